#pragma once

#include "platform/hk/Uuid.h"

#include <string>

namespace hk {

// An event that starts (or ends) an event trigger. Kinds: CharacteristicEvent,
// CharacteristicThresholdRangeEvent, CalendarEvent, SignificantTimeEvent (use std::dynamic_pointer_cast to tell them apart).
// Events are immutable once made.
class Event {
public:
    virtual ~Event() = default;

    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    virtual std::string description() const = 0;
    virtual std::string debugDescription() const = 0;

protected:
    explicit Event(Uuid identifier) : uniqueIdentifier_(identifier) {}

private:
    Uuid uniqueIdentifier_;
};

}  // namespace hk
