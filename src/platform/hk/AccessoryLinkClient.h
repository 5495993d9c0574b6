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
    virtual void linkDidUpdateValue(AccessoryLink& link, const Uuid& characteristic, const Value& value) {
        (void)link; (void)characteristic; (void)value;
    }
    virtual void linkDidUpdateReachability(AccessoryLink& link, bool reachable) { (void)link; (void)reachable; }
    // The device renamed itself.
    virtual void linkDidUpdateName(AccessoryLink& link, const std::string& name) { (void)link; (void)name; }
    // The device's services changed (a firmware update added or removed some).
    virtual void linkDidUpdateServices(AccessoryLink& link, const std::vector<ServiceRecord>& services) {
        (void)link; (void)services;
    }
    // The device side wants its opaque state kept (AccessoryRecord::deviceState), with the
    // values of the characteristics that changed since its last report.
    virtual void linkDidUpdateDeviceState(AccessoryLink& link, const std::string& deviceState,
                                          const std::vector<CharacteristicValueRecord>& values) {
        (void)link; (void)deviceState; (void)values;
    }
    // Something went wrong on the device that no operation reported.
    virtual void linkDidEncounterError(AccessoryLink& link, const Error& error) { (void)link; (void)error; }
};

}  // namespace hk
