#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace hk {

// A point in time as the platform keeps it for timer triggers: whole seconds since 1970 UTC.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// Date components: each field is set or not; nothing is set by default, there is no
// calendar and no time zone unless one is set. Used for recurrences, calendar events,
// significant-time offsets and time-window predicates.
struct DateComponents {
    std::optional<long> era;
    std::optional<long> year;
    std::optional<long> month;
    std::optional<long> day;
    std::optional<long> hour;
    std::optional<long> minute;
    std::optional<long> second;
    std::optional<long> nanosecond;
    std::optional<long> weekday;
    std::optional<long> weekdayOrdinal;
    std::optional<long> quarter;
    std::optional<long> weekOfMonth;
    std::optional<long> weekOfYear;
    std::optional<long> yearForWeekOfYear;
    std::optional<std::string> calendar;  // a calendar identifier such as "gregorian"
    std::optional<std::string> timeZone;  // a time zone name such as "Europe/Paris"

    static DateComponents hourMinute(long hour, long minute);

    bool isEmpty() const;
    // The set fields, largest unit first: "hour: 8, minute: 30"; "(no components)" when none is set.
    std::string description() const;
    // "DateComponents(hour: 8, minute: 30)"; "DateComponents()" when none is set.
    std::string debugDescription() const;

    bool operator==(const DateComponents&) const = default;
};

}  // namespace hk
