#include "platform/sim/DeviceKind.h"

namespace sim {

const std::string& BehaviourSpec::key() const {
    return std::visit([](const auto& r) -> const std::string& { return r.key; }, rule);
}

std::chrono::milliseconds BehaviourSpec::interval() const {
    if (const auto* r = std::get_if<DriftRule>(&rule)) return r->every;
    if (const auto* r = std::get_if<ApproachRule>(&rule)) return r->every;
    if (const auto* r = std::get_if<PulseRule>(&rule)) return r->every;
    return std::chrono::milliseconds{0};
}

const CharacteristicSpec* DeviceKind::characteristic(std::string_view key) const {
    for (const ServiceSpec& s : services) {
        for (const CharacteristicSpec& c : s.characteristics) {
            if (c.key == key) return &c;
        }
    }
    return nullptr;
}

const ServiceSpec* DeviceKind::service(std::string_view key) const {
    for (const ServiceSpec& s : services) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

}  // namespace sim
