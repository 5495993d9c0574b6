#pragma once

#include "platform/hk/AccessoryDelegate.h"

namespace Domivo {

// The five accessory events that the home store forwards, as bits of a mask.
namespace AccessoryEvent {
inline constexpr unsigned name = 1u << 0;                 // accessoryDidUpdateName
inline constexpr unsigned reachability = 1u << 1;         // accessoryDidUpdateReachability
inline constexpr unsigned services = 1u << 2;             // accessoryDidUpdateServices
inline constexpr unsigned serviceName = 1u << 3;          // didUpdateNameForService
inline constexpr unsigned characteristicValue = 1u << 4;  // didUpdateValueForCharacteristic
inline constexpr unsigned all = name | reachability | services | serviceName | characteristicValue;
}  // namespace AccessoryEvent

// A screen that follows accessory events through the home store (HomeStore::subscribe).
//
// A listener overrides the hk::AccessoryDelegate methods it handles and says which ones
// those are in answeredAccessoryEvents(): the store calls a listener only for the events
// in its mask, so a listener is never handed an event it does not handle, and one that
// answers nothing (mask 0) is never called. The mask is read at each event.
//
//   class ServiceView : public ui::TableViewController, public AccessoryEventListener {
//       unsigned answeredAccessoryEvents() const override {
//           return AccessoryEvent::serviceName | AccessoryEvent::characteristicValue;
//       }
//       void didUpdateNameForService(...) override;
//       void didUpdateValueForCharacteristic(...) override;
//   };
class AccessoryEventListener : public hk::AccessoryDelegate {
public:
    virtual unsigned answeredAccessoryEvents() const = 0;
};

}  // namespace Domivo
