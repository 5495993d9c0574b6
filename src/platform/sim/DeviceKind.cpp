/*
 * Answers lookups on a device kind by visiting a behaviour's rule or scanning the service lists in
 * order.
 */
#include "platform/sim/DeviceKind.h"

namespace sim {

const std::string& BehaviourDefinition::key() const {
    // The explicit return type avoids returning a dangling reference to a copied key.
    return std::visit([](const auto& r) -> const std::string& { return r.key; }, rule);
}

std::chrono::milliseconds BehaviourDefinition::interval() const {
    if (const auto* r = std::get_if<DriftRule>(&rule)) return r->every;
    if (const auto* r = std::get_if<ApproachRule>(&rule)) return r->every;
    if (const auto* r = std::get_if<PulseRule>(&rule)) return r->every;
    // A new timed rule needs its own branch above, or it reports zero here.
    return std::chrono::milliseconds{0};
}

const CharacteristicDefinition* DeviceKind::characteristic(std::string_view key) const {
    for (const ServiceDefinition& s : services) {
        for (const CharacteristicDefinition& c : s.characteristics) {
            // Points into the kind's own vectors, so changing them can invalidate it.
            if (c.key == key) return &c;
        }
    }
    return nullptr;
}

const ServiceDefinition* DeviceKind::service(std::string_view key) const {
    for (const ServiceDefinition& s : services) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

}  // namespace sim
