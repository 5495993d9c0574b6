#pragma once

#include "platform/calendar/CalendarMatch.h"
#include "platform/calendar/Components.h"
#include "platform/calendar/TimeZone.h"

#include <chrono>

namespace calendar {

enum class SignificantTime { sunrise, sunset };

// The first instant strictly after `after` that is a day's sunrise or sunset at the place plus
// `offset` (its day, hour, minute and second fields summed; negative ones move it earlier),
// passing over the days the event does not occur (polar day and night). Nothing when it does
// not occur within two years. Errors: other offset fields set, an offset beyond a week, a
// place outside the globe.
NextInstant nextSignificantTime(SignificantTime kind, const Components& offset, std::chrono::sys_seconds after,
                                double latitude, double longitude, const TimeZone& zone);

}  // namespace calendar
