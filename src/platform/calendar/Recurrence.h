#pragma once

#include "platform/calendar/CalendarMatch.h"
#include "platform/calendar/Components.h"
#include "platform/calendar/TimeZone.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace calendar {

// A timer trigger's firings: its fire date, then one every recurrence interval after it (none
// when the recurrence is absent or sets no field). The interval is the sum of the set fields:
// year, quarter and month in calendar months (a day past the month's end becomes its last
// day: January 31, then February 28, then March 31), weekOfYear and weekOfMonth in weeks and
// day in days, all at the fire date's wall-clock time in `zone` (so 07:00 stays 07:00 across
// a daylight-saving change; a time the clocks jump over fires at the first instant after it,
// one they repeat at the first); hour, minute and second in elapsed time. Firing k is
// computed from the fire date, never from firing k-1, so nothing drifts.
// Errors: a negative field, an interval of zero, fields that are no interval (era, weekday,
// weekdayOrdinal, yearForWeekOfYear, nanosecond).

// The first firing strictly after `after`; nothing when there is none.
NextInstant nextRecurrence(std::chrono::sys_seconds fireDate, const std::optional<Components>& recurrence,
                           std::chrono::sys_seconds after, const TimeZone& zone);

// How many firings fall after `from` and at or before `to` (0 when `to` is not after
// `from`): those a scheduler that was not running over that span has missed.
base::Result<std::uint64_t> missedFirings(std::chrono::sys_seconds fireDate, const std::optional<Components>& recurrence,
                                          std::chrono::sys_seconds from, std::chrono::sys_seconds to,
                                          const TimeZone& zone);

}  // namespace calendar
