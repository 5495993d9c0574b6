#pragma once

#include "platform/hk/Forward.h"

#include <memory>

namespace hk {

// Hears of the home manager's homes. Every method defaults to doing nothing.
class HomeManagerDelegate {
public:
    virtual ~HomeManagerDelegate() = default;
    // The homes were loaded, or homes were added or removed elsewhere.
    virtual void homeManagerDidUpdateHomes([[maybe_unused]] const std::shared_ptr<HomeManager>& manager) {}
    virtual void homeManagerDidUpdatePrimaryHome([[maybe_unused]] const std::shared_ptr<HomeManager>& manager) {}
};

}  // namespace hk
