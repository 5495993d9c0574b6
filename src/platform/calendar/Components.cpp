/*
 * Tells whether date fields are set and checks the set fields against a table of inclusive limits,
 * field by field, without checking combinations: month 2 with day 31 passes.
 */
#include "platform/calendar/Components.h"

#include <string>

namespace calendar {

bool Components::hasDateFields() const {
    return era || year || quarter || month || day || weekday || weekdayOrdinal || weekOfMonth || weekOfYear ||
           yearForWeekOfYear;
}

base::Result<void> Components::checkRanges() const {
    struct Range {
        const char* name;
        const std::optional<long>& field;
        long low;
        long high;
    };
    // Table order decides which error is reported: with month 13 and hour 24 both set, the month
    // is named.
    const Range ranges[] = {
        {"era", era, 0, 1},
        {"year", year, 1, 999999},
        {"quarter", quarter, 1, 4},
        {"month", month, 1, 12},
        {"day", day, 1, 31},
        {"hour", hour, 0, 23},
        {"minute", minute, 0, 59},
        {"second", second, 0, 59},
        {"nanosecond", nanosecond, 0, 0},
        {"weekday", weekday, 1, 7},
        {"weekdayOrdinal", weekdayOrdinal, -5, 5},
        {"weekOfMonth", weekOfMonth, 1, 6},
        {"weekOfYear", weekOfYear, 1, 53},
        {"yearForWeekOfYear", yearForWeekOfYear, 1, 999999},
    };
    for (const Range& range : ranges) {
        if (!range.field) continue;
        long value = *range.field;
        // Range holds references, so comparing addresses tells which field a row stands for. The
        // limits -5..5 span a 0 that names no weekday of the month, hence the extra test.
        bool bad = value < range.low || value > range.high || (&range.field == &weekdayOrdinal && value == 0);
        if (bad) {
            std::string reason = std::string(range.name) + " " + std::to_string(value) + " is out of range";
            if (&range.field == &nanosecond) reason += " (instants are whole seconds)";
            return base::failure(reason);
        }
    }
    return {};
}

}  // namespace calendar
