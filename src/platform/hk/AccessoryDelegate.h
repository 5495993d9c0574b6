/*
 * Gives the application one overridable callback per kind of accessory change. The empty bodies
 * let a delegate override just what it needs, and each callback passes shared pointers to the
 * model objects concerned.
 */
#pragma once

#include "platform/hk/Forward.h"

#include <memory>

namespace hk {

// Hears of changes of one accessory. Every method defaults to doing nothing.
class AccessoryDelegate {
public:
    virtual ~AccessoryDelegate() = default;
    virtual void accessoryDidUpdateName([[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
    virtual void didUpdateNameForService([[maybe_unused]] const std::shared_ptr<Accessory>& accessory,
                                         [[maybe_unused]] const std::shared_ptr<Service>& service) {}
    // Carries no flag for the new state, so an override has to ask the accessory itself. The same
    // goes for the name and services callbacks.
    virtual void accessoryDidUpdateReachability([[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
    virtual void accessoryDidUpdateServices([[maybe_unused]] const std::shared_ptr<Accessory>& accessory) {}
    // Only for characteristics whose notifications are enabled.
    virtual void didUpdateValueForCharacteristic([[maybe_unused]] const std::shared_ptr<Accessory>& accessory,
                                                 [[maybe_unused]] const std::shared_ptr<Service>& service,
                                                 [[maybe_unused]] const std::shared_ptr<Characteristic>& characteristic) {}
};

}  // namespace hk
