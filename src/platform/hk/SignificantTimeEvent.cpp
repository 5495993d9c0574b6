/*
 * Stores a named event of the day with its offset and renders both as text, in a short and a debug
 * form.
 */
#include "platform/hk/SignificantTimeEvent.h"

#include <utility>

namespace hk {

SignificantTimeEvent::SignificantTimeEvent(std::string significantEvent, DateComponents offset, Uuid identifier)
    : Event(identifier), significantEvent_(std::move(significantEvent)), offset_(std::move(offset)) {}

std::string SignificantTimeEvent::description() const {
    // An empty offset is left out here, whereas debugDescription prints it regardless.
    if (offset_.isEmpty()) return significantEvent_;
    return significantEvent_ + ", offset " + offset_.description();
}

std::string SignificantTimeEvent::debugDescription() const {
    return "SignificantTimeEvent(event: " + significantEvent_ + ", offset: " + offset_.debugDescription() + ")";
}

}  // namespace hk
