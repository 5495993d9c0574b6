#pragma once

#include "platform/base/Result.h"

#include <optional>

namespace calendar {

// Date components in the Gregorian calendar: each field set or not. The same fields as the
// home platform's date components (the trigger engine copies them across), without the
// calendar and time zone, which it resolves itself.
//   weekday: 1 = Sunday ... 7 = Saturday
//   weekdayOrdinal: the n-th such weekday of the month (1..5), or counted from the end (-1 the last)
//   weekOfMonth: weeks starting on Monday, week 1 holding the 1st of the month (1..6)
//   weekOfYear, yearForWeekOfYear: ISO 8601 weeks (Monday first, week 1 holding January 4)
//   era: 1 for the common era (the only one instants after 1970 are in), 0 before it
struct Components {
    std::optional<long> era;
    std::optional<long> year;
    std::optional<long> quarter;
    std::optional<long> month;
    std::optional<long> day;
    std::optional<long> hour;
    std::optional<long> minute;
    std::optional<long> second;
    std::optional<long> nanosecond;
    std::optional<long> weekday;
    std::optional<long> weekdayOrdinal;
    std::optional<long> weekOfMonth;
    std::optional<long> weekOfYear;
    std::optional<long> yearForWeekOfYear;

    bool hasDateFields() const;
    bool hasTimeFields() const { return hour || minute || second || nanosecond; }
    bool isEmpty() const { return !hasDateFields() && !hasTimeFields(); }

    // Whether every set field lies in its range (a calendar match needs that; an interval or
    // an offset checks its own fields). The error names the first field out of range.
    base::Result<void> checkRanges() const;

    bool operator==(const Components&) const = default;
};

}  // namespace calendar
