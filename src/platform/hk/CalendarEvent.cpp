/*
 * Passes the identifier to the Event base and builds both texts around those of the date
 * components, so a change in their wording shows here too.
 */
#include "platform/hk/CalendarEvent.h"

#include <utility>

namespace hk {

CalendarEvent::CalendarEvent(DateComponents fireDateComponents, Uuid identifier)
    : Event(identifier), fireDateComponents_(std::move(fireDateComponents)) {}

std::string CalendarEvent::description() const { return "at " + fireDateComponents_.description(); }

std::string CalendarEvent::debugDescription() const {
    return "CalendarEvent(fireDateComponents: " + fireDateComponents_.debugDescription() + ")";
}

}  // namespace hk
