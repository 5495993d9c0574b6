/*
 * Bridges the platform's date types and the calendar library, and prints instants as local time.
 */
#include "platform/hk/ComponentsConversion.h"

#include <cstdio>

namespace hk {

calendar::Components toCalendar(const DateComponents& c) {
    // Copied field by field: a component added to DateComponents is lost unless it gets a line
    // here too.
    calendar::Components out;
    out.era = c.era;
    out.year = c.year;
    out.quarter = c.quarter;
    out.month = c.month;
    out.day = c.day;
    out.hour = c.hour;
    out.minute = c.minute;
    out.second = c.second;
    out.nanosecond = c.nanosecond;
    out.weekday = c.weekday;
    out.weekdayOrdinal = c.weekdayOrdinal;
    out.weekOfMonth = c.weekOfMonth;
    out.weekOfYear = c.weekOfYear;
    out.yearForWeekOfYear = c.yearForWeekOfYear;
    return out;
}

std::string formatWallClock(std::chrono::sys_seconds instant, const calendar::TimeZone& zone) {
    using namespace std::chrono;
    auto local = zone.toLocal(instant);
    // floor rounds down even before 1970: one second before the epoch gives the day before and
    // 23:59:59, not a negative time.
    auto day = floor<days>(local.time);
    year_month_day ymd{day};
    hh_mm_ss<seconds> time{local.time - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02ld:%02ld:%02ld", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), long(time.hours().count()), long(time.minutes().count()),
                  long(time.seconds().count()));
    std::string text = buffer;
    // A zone without an abbreviation leaves no trailing space.
    if (!local.abbreviation.empty()) text += " " + local.abbreviation;
    return text;
}

}  // namespace hk
