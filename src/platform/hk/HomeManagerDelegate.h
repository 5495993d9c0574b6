#pragma once

#include "platform/hk/Forward.h"

#include <memory>

namespace hk {

// Hears of the home manager's homes. Every method defaults to doing nothing.
class HomeManagerDelegate {
public:
    virtual ~HomeManagerDelegate() = default;
    // The homes were loaded, or homes were added or removed elsewhere.
    virtual void homeManagerDidUpdateHomes(const std::shared_ptr<HomeManager>& manager) { (void)manager; }
    virtual void homeManagerDidUpdatePrimaryHome(const std::shared_ptr<HomeManager>& manager) { (void)manager; }
};

}  // namespace hk
