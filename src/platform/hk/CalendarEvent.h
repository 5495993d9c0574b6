#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Event.h"

namespace hk {

// Fires whenever the clock matches the set fields of its date components.
class CalendarEvent : public Event {
public:
    explicit CalendarEvent(DateComponents fireDateComponents, Uuid identifier = Uuid::random());

    const DateComponents& fireDateComponents() const { return fireDateComponents_; }

    // "at hour: 8, minute: 30"
    std::string description() const override;
    // "CalendarEvent(fireDateComponents: DateComponents(hour: 8, minute: 30))"
    std::string debugDescription() const override;

private:
    DateComponents fireDateComponents_;
};

}  // namespace hk
