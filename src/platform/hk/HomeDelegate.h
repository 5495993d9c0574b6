/*
 * Lets an observer of a home override just the callbacks it needs; objects arrive as references to
 * shared pointers, so an implementation copies the pointer to keep one beyond the call.
 */
#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Forward.h"

#include <memory>

namespace hk {

// Hears of changes of one home. Every method defaults to doing nothing.
class HomeDelegate {
public:
    // Virtual so that deleting an implementation through a HomeDelegate pointer runs its own
    // destructor.
    virtual ~HomeDelegate() = default;
    // Since the defaults have bodies, a method whose signature differs slightly still compiles but
    // is not called; marking it override makes the compiler reject it.
    virtual void didAddAccessory([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
    virtual void didRemoveAccessory([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
    virtual void didAddRoom([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const std::shared_ptr<Room>& room) {}
    virtual void didRemoveRoom([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const std::shared_ptr<Room>& room) {}
    virtual void didUpdateNameForRoom([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const std::shared_ptr<Room>& room) {}
    virtual void didUpdateRoomForAccessory([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const std::shared_ptr<Room>& room,
                                           [[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
    // HomeManager posts this call and looks up the delegate only when the post runs, so one set in
    // between hears of the error. An accessory without a home reports nothing here.
    virtual void didEncounterErrorForAccessory([[maybe_unused]] const std::shared_ptr<Home>& home, [[maybe_unused]] const Error& error,
                                               [[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
};

}  // namespace hk
