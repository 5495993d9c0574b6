#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

namespace hk {

// Hears that the triggers of a home changed in a home manager's model: one was added or
// removed, enabled or disabled, linked to or unlinked from an action set, or fired (its last
// fire date moved); or the home's time zone or location changed, which moves its next
// firings. Told on a later turn of the main loop, after the trigger engine has taken the
// change up, so that what it says of the next firings is current. Several changes of one
// turn may be told as one.
class TriggerObserver {
public:
    virtual ~TriggerObserver() = default;
    virtual void homeManagerDidUpdateTriggers([[maybe_unused]] HomeManager& manager, [[maybe_unused]] const Uuid& home) {}
};

}  // namespace hk
