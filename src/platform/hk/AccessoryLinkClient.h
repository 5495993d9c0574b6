#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <string>
#include <vector>

namespace hk {

class AccessoryLink;

// What a device reports to the platform through its link. Called on the main loop; the
// platform turns each into the delegate callbacks, always posted. Defaults do nothing.
class AccessoryLinkClient {
public:
    virtual ~AccessoryLinkClient() = default;
    // A characteristic's value changed on the device (a sensor reading, a write echoed, ...).
    virtual void linkDidUpdateValue([[maybe_unused]] AccessoryLink& link, [[maybe_unused]] const Uuid& characteristic, [[maybe_unused]] const Value& value) {}
    virtual void linkDidUpdateReachability([[maybe_unused]] AccessoryLink& link, [[maybe_unused]] bool reachable) {}
    // The device renamed itself.
    virtual void linkDidUpdateName([[maybe_unused]] AccessoryLink& link, [[maybe_unused]] const std::string& name) {}
    // The device's services changed (a firmware update added or removed some).
    virtual void linkDidUpdateServices([[maybe_unused]] AccessoryLink& link, [[maybe_unused]] const std::vector<ServiceRecord>& services) {}
    // The device side wants its opaque state kept (AccessoryRecord::deviceState), with the
    // values of the characteristics that changed since its last report.
    virtual void linkDidUpdateDeviceState([[maybe_unused]] AccessoryLink& link, [[maybe_unused]] const std::string& deviceState,
                                          [[maybe_unused]] const std::vector<CharacteristicValueRecord>& values) {}
    // Something went wrong on the device that no operation reported.
    virtual void linkDidEncounterError([[maybe_unused]] AccessoryLink& link, [[maybe_unused]] const Error& error) {}
};

}  // namespace hk
