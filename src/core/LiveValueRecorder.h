#pragma once

#include "platform/base/ObserverList.h"
#include "shared/AccessoryEventListener.h"

#include <memory>

namespace hk {
class Platform;
}

namespace Domivo {

// Stands in for a recorder of value history while the platform has none: it keeps the
// values the accessories of the shown home report while Domivo runs, in memory, so the
// charts have something to draw. It records only value events (what the home store hears),
// numbers and booleans of readable characteristics, at the platform's wall-clock time.
class LiveValueRecorder final : public AccessoryEventListener {
public:
    // Gives `platform` an in-memory history and starts recording into it, unless the
    // platform has a history already: then nothing is made (none is returned).
    static std::shared_ptr<LiveValueRecorder> installIfNone(hk::Platform& platform);

    unsigned answeredAccessoryEvents() const override { return AccessoryEvent::characteristicValue; }
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                         const std::shared_ptr<hk::Service>& service,
                                         const std::shared_ptr<hk::Characteristic>& characteristic) override;

private:
    explicit LiveValueRecorder(std::weak_ptr<hk::Platform> platform) : platform_(std::move(platform)) {}

    std::weak_ptr<hk::Platform> platform_;
    base::Subscription subscription_;
};

}  // namespace Domivo
