/*
 * Searches for the next instant whose wall-clock time in a zone fits a set of calendar components,
 * and tests given instants against such components. For the search, DayPattern and TimePattern
 * first fill in unset fields; then years, months and days are walked in order, fitting days are
 * scanned for fitting seconds, and each candidate is converted to UTC until one lies past the
 * starting instant. The day tests reuse DayPattern without the filling, so unset fields stay
 * unconstrained there. The window test looks at the time of day alone.
 */
#include "platform/calendar/CalendarMatch.h"

#include "platform/calendar/Civil.h"

#include <algorithm>
#include <cstdint>

namespace calendar {

namespace {

using std::chrono::local_seconds;
using std::chrono::seconds;
using std::chrono::sys_seconds;

// How many years a search looks ahead: the Gregorian calendar repeats every 400 years, so a
// pattern without a match in that span has none at all.
constexpr int kSearchYears = 401;

// The period a day-less pattern picks the first day of.
enum class Period { none, monthWeek, isoWeek, month, quarter, year, isoYear, era };

struct DayInfo {
    int year;
    int month;
    int day;
    int weekday;  // 1 = Sunday ... 7 = Saturday
    std::int64_t days;
};

DayInfo infoOf(std::int64_t days) {
    auto date = civil::dateOf(days);
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())), civil::weekdayOf(days) + 1, days};
}

int mondayIndex(const DayInfo& d) { return (d.weekday + 5) % 7; }  // 0 = Monday ... 6 = Sunday

struct IsoWeek {
    int year;
    int week;
};

// A week belongs to the year that holds its Thursday. Friday 1 January 2021 has Thursday 31
// December 2020, which is 365 days after 1 January 2020, so the result is year 2020, week 365 / 7
// + 1 = 53.
IsoWeek isoWeekOf(const DayInfo& d) {
    std::int64_t thursday = d.days - mondayIndex(d) + 3;
    int isoYear = static_cast<int>(civil::dateOf(thursday).year());
    return {isoYear, static_cast<int>((thursday - civil::daysFrom(isoYear, 1, 1)) / 7 + 1)};
}

// Weeks start on Monday, and the first may be short. firstIndex is the weekday of day 1, found by
// stepping back from this day. In January 2021 day 1 is a Friday (index 4), so days 1 to 3 are
// week 1 and Monday the 4th gives (3 + 4) / 7 + 1 = 2.
int weekOfMonthOf(const DayInfo& d) {
    int firstIndex = (mondayIndex(d) - (d.day - 1) % 7 + 7) % 7;
    return (d.day - 1 + firstIndex) / 7 + 1;
}

// The date fields of a pattern, after the unset ones below the largest set one took their
// first value, and the check of one day against them.
struct DayPattern {
    std::optional<long> year, quarter, month, day, weekday, weekdayOrdinal, weekOfMonth, weekOfYear, yearForWeekOfYear;
    Period firstOf = Period::none;

    // With fillBelow, unset fields get a first value so that a search lands on the start of a
    // period: year 2025 alone becomes 1 January 2025, and quarter 3 starts in month (3 - 1) * 3 +
    // 1 = 7. Without it, year 2025 fits each day of that year.
    static DayPattern of(const Components& c, bool fillBelow) {
        DayPattern p{c.year,    c.quarter,        c.month,       c.day,        c.weekday,
                     c.weekdayOrdinal, c.weekOfMonth, c.weekOfYear, c.yearForWeekOfYear};
        if (!fillBelow) return p;
        bool weekBased = c.weekOfYear || c.yearForWeekOfYear;
        if (!p.month && p.quarter && !weekBased) p.month = (*p.quarter - 1) * 3 + 1;
        if (!p.month && (c.year || c.era) && !weekBased) p.month = 1;
        if (!p.weekOfYear && p.yearForWeekOfYear && !p.month) p.weekOfYear = 1;
        // With no day field set, each day of the period would fit, so firstOf narrows it to the
        // first. The smallest period set decides, hence the order of the tests.
        if (!c.day && !c.weekday && !c.weekdayOrdinal) {
            if (p.weekOfMonth) p.firstOf = Period::monthWeek;
            else if (p.weekOfYear) p.firstOf = Period::isoWeek;
            else if (p.month) p.firstOf = Period::month;
            else if (p.quarter) p.firstOf = Period::quarter;
            else if (p.year) p.firstOf = Period::year;
            else if (p.yearForWeekOfYear) p.firstOf = Period::isoYear;
            else if (c.era) p.firstOf = Period::era;
        }
        return p;
    }

    bool matches(const DayInfo& d) const {
        if (year && d.year != *year) return false;
        if (month && d.month != *month) return false;
        if (quarter && (d.month - 1) / 3 + 1 != *quarter) return false;
        if (day && d.day != *day) return false;
        if (weekday && d.weekday != *weekday) return false;
        if (weekdayOrdinal) {
            // Positive ordinals count from the start of the month and negative ones from its end.
            // In a 31-day month day 15 is the 3rd of its weekday, day 25 is -1 (the last) and day
            // 24 is -2.
            long ordinal = *weekdayOrdinal > 0 ? (d.day - 1) / 7 + 1
                                               : -((civil::daysInMonth(d.year, d.month) - d.day) / 7 + 1);
            if (ordinal != *weekdayOrdinal) return false;
        }
        if (weekOfMonth && weekOfMonthOf(d) != *weekOfMonth) return false;
        if (weekOfYear || yearForWeekOfYear || firstOf == Period::isoYear) {
            IsoWeek iso = isoWeekOf(d);
            if (weekOfYear && iso.week != *weekOfYear) return false;
            if (yearForWeekOfYear && iso.year != *yearForWeekOfYear) return false;
            if (firstOf == Period::isoYear && !(iso.week == 1 && mondayIndex(d) == 0)) return false;
        }
        switch (firstOf) {
        case Period::none:
        case Period::isoYear:
            return true;
        case Period::monthWeek:
            // Week 1 of a month may begin midweek, so its first day is day 1; later weeks begin on
            // their Monday.
            return d.day == 1 || mondayIndex(d) == 0;
        case Period::isoWeek:
            return mondayIndex(d) == 0;
        case Period::month:
            return d.day == 1;
        case Period::quarter:
            return d.day == 1 && (d.month - 1) % 3 == 0;
        case Period::year:
            return d.day == 1 && d.month == 1;
        case Period::era:
            return d.days == civil::daysFrom(1, 1, 1);
        }
        return true;
    }

    // Whether a day of this month may match (a cheap filter before the days are tried).
    bool mayMatchMonth(int y, int m) const {
        if (month && m != *month) return false;
        if (quarter && (m - 1) / 3 + 1 != *quarter) return false;
        if (day && *day > civil::daysInMonth(y, m)) return false;
        return true;
    }
};

// The time fields of a pattern: each fixed, or free (any value).
struct TimePattern {
    std::optional<int> hour, minute, second;

    static TimePattern of(const Components& c) {
        TimePattern p;
        auto narrow = [](const std::optional<long>& v) { return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt; };
        p.hour = narrow(c.hour);
        p.minute = narrow(c.minute);
        p.second = narrow(c.second);
        // `larger` stays true once a bigger field is set, so unset fields below it become 0 while
        // those above stay free. Hour 9 alone means 09:00:00, minute 30 alone means half past each
        // hour, and a date alone means midnight.
        bool larger = c.hasDateFields();
        if (!p.hour && larger) p.hour = 0;
        larger = larger || c.hour;
        if (!p.minute && larger) p.minute = 0;
        larger = larger || c.minute;
        if (!p.second && larger) p.second = 0;
        return p;
    }

    // The first matching second of the day at or after `from`.
    std::optional<int> firstFrom(int from) const {
        const int fromHour = from / 3600;
        const int fromMinute = from / 60 % 60;
        const int fromSecond = from % 60;
        for (int h = hour.value_or(fromHour); h <= hour.value_or(23); ++h) {
            if (h < fromHour) continue;
            const bool sameHour = h == fromHour;
            for (int m = minute.value_or(sameHour ? fromMinute : 0); m <= minute.value_or(59); ++m) {
                if (sameHour && m < fromMinute) continue;
                const int firstSecond = (sameHour && m == fromMinute) ? fromSecond : 0;
                if (!second) return h * 3600 + m * 60 + firstSecond;
                if (*second >= firstSecond) return h * 3600 + m * 60 + *second;
            }
        }
        return std::nullopt;
    }
};

std::int64_t count(local_seconds t) { return t.time_since_epoch().count(); }

}  // namespace

NextInstant nextMatch(const Components& components, sys_seconds after, const TimeZone& zone) {
    if (auto ranges = components.checkRanges(); !ranges) return base::failure(ranges.error());
    if (components.isEmpty()) return base::failure(std::string("no date components are set"));
    if (components.era && *components.era == 0) return std::optional<sys_seconds>();

    const DayPattern days = DayPattern::of(components, true);
    const TimePattern times = TimePattern::of(components);

    // Every wall-clock time up to that of `after` maps to an instant at or before it, so the
    // search starts one second later and takes the first candidate past `after`.
    const std::int64_t start = count(zone.toLocal(after).time) + 1;
    const std::int64_t startDay = civil::floorDiv(start, civil::kSecondsPerDay);
    const DayInfo first = infoOf(startDay);

    int fromYear = first.year;
    int toYear = first.year + kSearchYears;
    // A fixed year shrinks the range to that year; one already past leaves it empty, and the
    // search finds nothing.
    if (days.year) {
        fromYear = std::max<int>(fromYear, static_cast<int>(*days.year));
        toYear = std::min<int>(toYear, static_cast<int>(*days.year));
    }
    // An ISO year can spill into both neighbouring calendar years: 2020 runs from 30 December 2019
    // to 3 January 2021.
    if (days.yearForWeekOfYear) {
        fromYear = std::max<int>(fromYear, static_cast<int>(*days.yearForWeekOfYear) - 1);
        toYear = std::min<int>(toYear, static_cast<int>(*days.yearForWeekOfYear) + 1);
    }
    for (int y = fromYear; y <= toYear; ++y) {
        for (int m = 1; m <= 12; ++m) {
            if ((y == first.year && m < first.month) || !days.mayMatchMonth(y, m)) continue;
            const int length = civil::daysInMonth(y, m);
            const int fromDay = (y == first.year && m == first.month) ? first.day : 1;
            for (int d = fromDay; d <= length; ++d) {
                if (days.day && d != *days.day) continue;
                const std::int64_t dayNumber = civil::daysFrom(y, m, d);
                if (!days.matches(infoOf(dayNumber))) continue;
                // Only the starting day begins partway through. If `after` is 23:59:59 local time,
                // the extra second has already moved the start to midnight of the next day.
                int from = dayNumber == startDay ? static_cast<int>(start - dayNumber * civil::kSecondsPerDay) : 0;
                while (auto second = times.firstFrom(from)) {
                    local_seconds wall(seconds(dayNumber * civil::kSecondsPerDay + *second));
                    sys_seconds instant = zone.toUtc(wall);
                    // When clocks go back, a later wall time can map to an instant that is not
                    // past `after`. Such a candidate is passed over and the scan resumes one
                    // second later.
                    if (instant > after) return std::optional<sys_seconds>(instant);
                    from = *second + 1;
                }
            }
        }
    }
    return std::optional<sys_seconds>();
}

// Time fields play no part, so a recurrence holding only an hour fits each day. Components that
// fail the range check give false here, where nextMatch() returns an error.
bool matchesDay(const Components& recurrence, sys_seconds instant, const TimeZone& zone) {
    if (!recurrence.checkRanges()) return false;
    if (recurrence.era && *recurrence.era == 0) return false;
    std::int64_t day = civil::floorDiv(count(zone.toLocal(instant).time), civil::kSecondsPerDay);
    return DayPattern::of(recurrence, false).matches(infoOf(day));
}

bool matchesAnyDay(std::span<const Components> recurrences, sys_seconds instant, const TimeZone& zone) {
    // No recurrences means no restriction; any_of would return false for an empty span.
    if (recurrences.empty()) return true;
    return std::any_of(recurrences.begin(), recurrences.end(),
                       [&](const Components& r) { return matchesDay(r, instant, zone); });
}

// The start is included and the end is not, so equal times give an empty window. A start later
// than the end wraps past midnight: 22:00 to 06:00 holds 23:00 and 03:00 but not noon. Date fields
// are ignored, and unset time fields count as 0.
bool inWindow(const Components& start, const Components& end, sys_seconds instant, const TimeZone& zone) {
    auto secondOfDay = [](const Components& c) {
        return c.hour.value_or(0) * 3600 + c.minute.value_or(0) * 60 + c.second.value_or(0);
    };
    std::int64_t wall = count(zone.toLocal(instant).time);
    long now = static_cast<long>(wall - civil::floorDiv(wall, civil::kSecondsPerDay) * civil::kSecondsPerDay);
    long from = secondOfDay(start);
    long to = secondOfDay(end);
    if (from <= to) return from <= now && now < to;
    return now >= from || now < to;
}

}  // namespace calendar
