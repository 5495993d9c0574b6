#pragma once

#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/HomeDelegate.h"
#include "platform/hk/HomeManagerDelegate.h"

#include <memory>
#include <string>
#include <vector>

namespace hk::testing {

// A spy for every delegate interface of the platform: records each callback as one line, in
// the order they arrive, naming the objects by their names:
//   "homeManagerDidUpdateHomes", "homeManagerDidUpdatePrimaryHome",
//   "didAddAccessory Lamp", "didRemoveAccessory Lamp", "didAddRoom Salon", "didRemoveRoom Salon",
//   "didUpdateNameForRoom Salon", "didUpdateRoomForAccessory Salon Lamp",
//   "didEncounterErrorForAccessory Lamp <localized description>",
//   "accessoryDidUpdateName Lamp", "didUpdateNameForService Lamp Bulb",
//   "accessoryDidUpdateReachability Lamp NO", "accessoryDidUpdateServices Lamp",
//   "didUpdateValueForCharacteristic Lamp Bulb Brightness 50"
// Make it with std::make_shared and hand it to setDelegate (held weakly there).
class DelegateRecorder : public HomeManagerDelegate, public HomeDelegate, public AccessoryDelegate {
public:
    const std::vector<std::string>& events() const { return events_; }
    // The events so far, then forgets them.
    std::vector<std::string> take();
    void clear() { events_.clear(); }

    void homeManagerDidUpdateHomes(const std::shared_ptr<HomeManager>& manager) override;
    void homeManagerDidUpdatePrimaryHome(const std::shared_ptr<HomeManager>& manager) override;

    void didAddAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Accessory>& accessory) override;
    void didRemoveAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Accessory>& accessory) override;
    void didAddRoom(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room) override;
    void didRemoveRoom(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room) override;
    void didUpdateNameForRoom(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room) override;
    void didUpdateRoomForAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room,
                                   const std::shared_ptr<Accessory>& accessory) override;
    void didEncounterErrorForAccessory(const std::shared_ptr<Home>& home, const Error& error,
                                       const std::shared_ptr<Accessory>& accessory) override;

    void accessoryDidUpdateName(const std::shared_ptr<Accessory>& accessory) override;
    void didUpdateNameForService(const std::shared_ptr<Accessory>& accessory,
                                 const std::shared_ptr<Service>& service) override;
    void accessoryDidUpdateReachability(const std::shared_ptr<Accessory>& accessory) override;
    void accessoryDidUpdateServices(const std::shared_ptr<Accessory>& accessory) override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<Accessory>& accessory,
                                         const std::shared_ptr<Service>& service,
                                         const std::shared_ptr<Characteristic>& characteristic) override;

private:
    std::vector<std::string> events_;
};

}  // namespace hk::testing
