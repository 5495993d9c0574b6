#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Event.h"

#include <string>

// Significant events of the day.
namespace hk::SignificantEvent {
inline constexpr const char* sunrise = "sunrise";
inline constexpr const char* sunset = "sunset";
}  // namespace hk::SignificantEvent

namespace hk {

// Fires at sunrise or sunset, shifted by an offset (negative fields: before the event).
class SignificantTimeEvent : public Event {
public:
    SignificantTimeEvent(std::string significantEvent, DateComponents offset, Uuid identifier = Uuid::random());

    const std::string& significantEvent() const { return significantEvent_; }
    const DateComponents& offset() const { return offset_; }

    // "sunset, offset hour: -1, minute: -5"; "sunset" when no offset field is set
    std::string description() const override;
    // "SignificantTimeEvent(event: sunset, offset: DateComponents(hour: -1, minute: -5))"
    std::string debugDescription() const override;

private:
    std::string significantEvent_;
    DateComponents offset_;
};

}  // namespace hk
