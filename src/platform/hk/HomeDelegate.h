#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Forward.h"

#include <memory>

namespace hk {

// Hears of changes of one home. Every method defaults to doing nothing.
class HomeDelegate {
public:
    virtual ~HomeDelegate() = default;
    virtual void didAddAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Accessory>& accessory) { (void)home; (void)accessory; }
    virtual void didRemoveAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Accessory>& accessory) { (void)home; (void)accessory; }
    virtual void didAddRoom(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room) { (void)home; (void)room; }
    virtual void didRemoveRoom(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room) { (void)home; (void)room; }
    virtual void didUpdateNameForRoom(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room) { (void)home; (void)room; }
    virtual void didUpdateRoomForAccessory(const std::shared_ptr<Home>& home, const std::shared_ptr<Room>& room,
                                           const std::shared_ptr<Accessory>& accessory) {
        (void)home; (void)room; (void)accessory;
    }
    virtual void didEncounterErrorForAccessory(const std::shared_ptr<Home>& home, const Error& error,
                                               const std::shared_ptr<Accessory>& accessory) {
        (void)home; (void)error; (void)accessory;
    }
};

}  // namespace hk
