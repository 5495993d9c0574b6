#pragma once

#include "platform/hk/Forward.h"

#include <memory>

namespace hk {

// Hears of changes of one accessory. Every method defaults to doing nothing.
class AccessoryDelegate {
public:
    virtual ~AccessoryDelegate() = default;
    virtual void accessoryDidUpdateName(const std::shared_ptr<Accessory>& accessory) { (void)accessory; }
    virtual void didUpdateNameForService(const std::shared_ptr<Accessory>& accessory,
                                         const std::shared_ptr<Service>& service) {
        (void)accessory; (void)service;
    }
    virtual void accessoryDidUpdateReachability(const std::shared_ptr<Accessory>& accessory) { (void)accessory; }
    virtual void accessoryDidUpdateServices(const std::shared_ptr<Accessory>& accessory) { (void)accessory; }
    // Only for characteristics whose notifications are enabled.
    virtual void didUpdateValueForCharacteristic(const std::shared_ptr<Accessory>& accessory,
                                                 const std::shared_ptr<Service>& service,
                                                 const std::shared_ptr<Characteristic>& characteristic) {
        (void)accessory; (void)service; (void)characteristic;
    }
};

}  // namespace hk
