#pragma once

#include "platform/base/Result.h"
#include "platform/calendar/Components.h"
#include "platform/calendar/TimeZone.h"

#include <chrono>
#include <optional>
#include <span>

namespace calendar {

// The next instant of a search, or nothing when no later instant qualifies; an error when
// the search's input cannot be used (a field out of range, say), naming what was wrong.
using NextInstant = base::Result<std::optional<std::chrono::sys_seconds>>;

// The first instant strictly after `after` whose wall-clock time in `zone` matches every set
// field of `components`. Unset fields above the largest set one are free; unset fields below
// it take their first value (hour 8 = 08:00:00 each day; weekday 2 = each Monday at
// 00:00:00; month 3 = March 1 at 00:00:00). A wall-clock time the clocks jump over matches at
// the first instant after it; one they repeat matches once, the first time.
NextInstant nextMatch(const Components& components, std::chrono::sys_seconds after, const TimeZone& zone);

// Whether the wall-clock date of `instant` matches every set date field of `recurrence`
// (time fields are ignored; nothing set matches every day; a field out of range matches no day).
bool matchesDay(const Components& recurrence, std::chrono::sys_seconds instant, const TimeZone& zone);
// Whether any of the recurrences matches; none at all restrict nothing.
bool matchesAnyDay(std::span<const Components> recurrences, std::chrono::sys_seconds instant, const TimeZone& zone);

// Whether the wall-clock time of day of `instant` lies in [start, end) (hour, minute and second;
// unset ones are 0). When end is earlier than start the window wraps midnight; when they are
// equal it is empty.
bool inWindow(const Components& start, const Components& end, std::chrono::sys_seconds instant, const TimeZone& zone);

}  // namespace calendar
