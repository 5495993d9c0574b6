/*
 * Checks the search for the next moment whose wall-clock time matches a set of date fields, and
 * the tests for whether an instant falls on a given day or in a given time window. Most cases are
 * table rows holding fields, a zone and times as text; helpers turn the text into instants and the
 * answers back into text. Expected times carry their UTC offset because, when clocks are set back,
 * the same wall-clock reading occurs twice and only the offset tells the two apart.
 */
#include "platform/calendar/CalendarMatch.h"

#include "CalendarTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace calendar;
using namespace calendar::testing;

// Leaves the seconds and the date unset: the search takes second 0 and is free to choose the day.
Components hm(long hour, long minute) {
    Components c;
    c.hour = hour;
    c.minute = minute;
    return c;
}

// Components from a short text: "weekday=2 hour=8" (fields by name).
Components fields(std::map<std::string, long> values) {
    Components c;
    // The pointers lead into the local c, so a value written through the map lands in the result.
    std::map<std::string, std::optional<long>*> byName{
        {"era", &c.era},         {"year", &c.year},       {"quarter", &c.quarter},
        {"month", &c.month},     {"day", &c.day},         {"hour", &c.hour},
        {"minute", &c.minute},   {"second", &c.second},   {"nanosecond", &c.nanosecond},
        {"weekday", &c.weekday}, {"weekdayOrdinal", &c.weekdayOrdinal}, {"weekOfMonth", &c.weekOfMonth},
        {"weekOfYear", &c.weekOfYear}, {"yearForWeekOfYear", &c.yearForWeekOfYear}};
    for (const auto& [name, value] : values) {
        EXPECT_TRUE(byName.count(name)) << name;
        // An unknown name has already failed the expectation above. It must not reach the map's
        // operator[], which would add a null pointer that is then written through.
        if (byName.count(name)) *byName[name] = value;
    }
    return c;
}

struct MatchCase {
    const char* what;
    const char* zone;
    Components components;
    const char* after;     // wall-clock time in the zone, optionally with its offset
    const char* expected;  // wall-clock time with offset; empty: no match
};

// Runs every row and compares the answer as text. An ASSERT that fails leaves this function, so
// the rows after it are not tried.
void expectMatches(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + c.zone + " after " + c.after);
        const TimeZone z = zone(c.zone);
        NextInstant next = nextMatch(c.components, instantIn(z, c.after), z);
        // The answer has two layers: the outer one fails when the fields are refused, and the
        // inner one is empty when the fields are fine but no moment matches.
        ASSERT_TRUE(next) << next.error();
        if (!*c.expected) {
            // GoogleTest evaluates the message only when the expectation fails, which is when
            // there is a value to print.
            EXPECT_FALSE(next->has_value()) << wallText(**next, z);
            continue;
        }
        ASSERT_TRUE(next->has_value());
        EXPECT_EQ(wallText(**next, z), c.expected);
    }
}

// Fields larger than the largest one set are free, and smaller ones left unset take their lowest
// value: hour 8 with second 10 means 08:00:10, and month 3 alone means March 1 at midnight. The
// start itself never counts, so 08:30 asked at exactly 08:30:00 gives the next day. Dates that do
// not exist are passed over, which is why February 29 asked in 2026 is found in 2028.
TEST(CalendarMatch, FindsTheNextWallClockTimeMatchingTheSetFields) {
    // Weekdays run from 1 for Sunday to 7 for Saturday, while weeks begin on Monday. June 2026
    // starts on a Monday, so the Monday of its second week is June 8; asked from June 9, the
    // answer moves to July. July 1 is a Wednesday, its week counts as the first, and the second
    // begins on Monday, July 6.
    expectMatches({
        {"daily 08:30", "Europe/Paris", hm(8, 30), "2026-06-10 08:29:59", "2026-06-10 08:30:00 +0200"},
        {"strictly after", "Europe/Paris", hm(8, 30), "2026-06-10 08:30:00", "2026-06-11 08:30:00 +0200"},
        {"second below hour is 0", "Europe/Paris", fields({{"hour", 8}, {"second", 10}}), "2026-06-10 09:00:00",
         "2026-06-11 08:00:10 +0200"},
        {"hourly at :30", "Europe/Paris", fields({{"minute", 30}}), "2026-06-10 08:45:00", "2026-06-10 09:30:00 +0200"},
        {"every minute at :15", "Europe/Paris", fields({{"second", 15}}), "2026-06-10 08:45:15",
         "2026-06-10 08:46:15 +0200"},
        {"each Monday", "Europe/Paris", fields({{"weekday", 2}}), "2026-06-10 12:00:00", "2026-06-15 00:00:00 +0200"},
        {"the 31st skips short months", "Europe/Paris", fields({{"day", 31}, {"hour", 7}}), "2026-04-01 00:00:00",
         "2026-05-31 07:00:00 +0200"},
        {"February 29", "Europe/Paris", fields({{"month", 2}, {"day", 29}}), "2026-01-01 00:00:00",
         "2028-02-29 00:00:00 +0100"},
        {"month alone is its first day", "Europe/Paris", fields({{"month", 3}}), "2026-03-10 00:00:00",
         "2027-03-01 00:00:00 +0100"},
        {"month below year is January", "Europe/Paris", fields({{"year", 2027}, {"day", 15}}), "2026-06-01 00:00:00",
         "2027-01-15 00:00:00 +0100"},
        {"quarter alone", "Europe/Paris", fields({{"quarter", 3}}), "2026-06-01 00:00:00", "2026-07-01 00:00:00 +0200"},
        {"Friday the 13th", "Europe/Paris", fields({{"weekday", 6}, {"day", 13}}), "2026-01-01 00:00:00",
         "2026-02-13 00:00:00 +0100"},
        {"fourth Thursday of November", "Europe/Paris", fields({{"month", 11}, {"weekday", 5}, {"weekdayOrdinal", 4}}),
         "2026-01-01 00:00:00", "2026-11-26 00:00:00 +0100"},
        {"Monday of ISO week 1", "Europe/Paris", fields({{"weekOfYear", 1}, {"weekday", 2}}), "2026-06-01 00:00:00",
         "2027-01-04 00:00:00 +0100"},
        {"ISO week 53 begins on its Monday", "Europe/Paris", fields({{"weekOfYear", 53}}), "2026-06-01 00:00:00",
         "2026-12-28 00:00:00 +0100"},
        {"a week-year's last Sunday in the next calendar year", "Europe/Paris",
         fields({{"yearForWeekOfYear", 2027}, {"weekOfYear", 52}, {"weekday", 1}}), "2026-06-01 00:00:00",
         "2028-01-02 00:00:00 +0100"},
        {"Monday of the month's second week", "Europe/Paris", fields({{"weekOfMonth", 2}, {"weekday", 2}}),
         "2026-06-09 00:00:00", "2026-07-06 00:00:00 +0200"},
        {"the month's second week alone", "Europe/Paris", fields({{"weekOfMonth", 2}}), "2026-06-09 00:00:00",
         "2026-07-06 00:00:00 +0200"},
        {"a year gone by", "Europe/Paris", fields({{"year", 2025}, {"hour", 8}}), "2026-01-01 00:00:00", ""},
        {"a day no month has", "Europe/Paris", fields({{"month", 2}, {"day", 30}}), "2026-01-01 00:00:00", ""},
        {"before the common era", "Europe/Paris", fields({{"era", 0}}), "2026-01-01 00:00:00", ""},
        {"half-hour offset", "Asia/Kolkata", hm(8, 30), "2026-03-29 08:30:00", "2026-03-30 08:30:00 +0530"},
    });
}

// Each change of the clocks is tried from before it and from just after its firing, since a search
// that restarts from the last firing must neither repeat that event nor lose the next one.
TEST(CalendarMatch, FiresOnceWhenTheClocksJumpOrRepeat) {
    // In Paris on 2026-03-29 the clocks go from 02:00 to 03:00. Asked at 01:45, minute 30 would
    // next be 02:30, which is missing, so 03:00 stands in for it and 03:30 follows as usual. On
    // 2026-10-25 the hour from 02:00 is passed twice, first at +0200 and then at +0100. After
    // 02:30 +0200 the hourly event skips the second 02:30 and comes at 03:30 +0100, two hours
    // later in elapsed time.
    expectMatches({
        // Spring forward: 02:30 does not exist, so it fires at 03:00, once.
        {"02:30 on the jump", "Europe/Paris", hm(2, 30), "2026-03-28 12:00:00", "2026-03-29 03:00:00 +0200"},
        {"after the jump's firing", "Europe/Paris", hm(2, 30), "2026-03-29 03:00:00", "2026-03-30 02:30:00 +0200"},
        {"last Sunday of March at 02:30", "Europe/Paris",
         fields({{"month", 3}, {"weekday", 1}, {"weekdayOrdinal", -1}, {"hour", 2}, {"minute", 30}}),
         "2026-01-01 00:00:00", "2026-03-29 03:00:00 +0200"},
        {"hourly :30 in the jump", "Europe/Paris", fields({{"minute", 30}}), "2026-03-29 01:45:00",
         "2026-03-29 03:00:00 +0200"},
        {"hourly :30 after it", "Europe/Paris", fields({{"minute", 30}}), "2026-03-29 03:00:00",
         "2026-03-29 03:30:00 +0200"},
        {"hourly :00 fires 03:00 once", "Europe/Paris", fields({{"minute", 0}}), "2026-03-29 03:00:00",
         "2026-03-29 04:00:00 +0200"},
        // Fall back: 02:30 happens twice; it fires the first time only.
        {"02:30 on the repeat", "Europe/Paris", hm(2, 30), "2026-10-24 12:00:00", "2026-10-25 02:30:00 +0200"},
        {"not again an hour later", "Europe/Paris", hm(2, 30), "2026-10-25 02:30:00 +0200", "2026-10-26 02:30:00 +0100"},
        {"from inside the second pass", "Europe/Paris", hm(2, 30), "2026-10-25 02:15:00 +0100",
         "2026-10-26 02:30:00 +0100"},
        {"hourly :30 on the repeat", "Europe/Paris", fields({{"minute", 30}}), "2026-10-25 02:30:00 +0200",
         "2026-10-25 03:30:00 +0100"},
        {"spring forward", "America/New_York", hm(2, 30), "2026-03-07 12:00:00", "2026-03-08 03:00:00 -0400"},
        {"fall back", "America/New_York", hm(1, 30), "2026-10-31 12:00:00", "2026-11-01 01:30:00 -0400"},
        {"fall back, once", "America/New_York", hm(1, 30), "2026-11-01 01:30:00 -0400", "2026-11-02 01:30:00 -0500"},
        {"southern spring forward", "Australia/Sydney", hm(2, 30), "2026-10-03 12:00:00", "2026-10-04 03:00:00 +1100"},
        {"southern fall back", "Australia/Sydney", hm(2, 30), "2026-04-05 02:30:00 +1100", "2026-04-06 02:30:00 +1000"},
        {"past the listed changes", "Europe/Paris", hm(2, 30), "2040-03-24 12:00:00", "2040-03-25 03:00:00 +0200"},
    });
}

// Feeds each answer back in as the next start, the way a repeating event is scheduled, and does so
// for 365 firings in three zones that change their clocks and one that does not.
TEST(CalendarMatch, ADailyEventFiresOnceEveryDayOfAYear) {
    for (const char* name : {"Europe/Paris", "America/New_York", "Australia/Sydney", "Asia/Kolkata"}) {
        SCOPED_TRACE(name);
        const TimeZone z = zone(name);
        const Components daily = hm(2, 30);
        // Midnight on January 1 lies before that day's 02:30, so the first firing is on January 1
        // and the 365th should be on December 31.
        auto t = instantIn(z, "2026-01-01 00:00:00");
        std::vector<std::string> firings;
        for (int i = 0; i < 365; ++i) {
            NextInstant next = nextMatch(daily, t, z);
            ASSERT_TRUE(next && next->has_value());
            // Without strict progress the same firing would be returned again and again.
            ASSERT_GT(**next, t);
            t = **next;
            // Keeps the 19 characters of date and time and drops the offset, so that the time can
            // be compared on both sides of a clock change.
            firings.push_back(wallText(t, z).substr(0, 19));
        }
        // One firing per calendar day, each at 02:30 but on the day the clocks skip it.
        std::string previousDay;
        int moved = 0;
        for (const std::string& f : firings) {
            // The firings are in rising order, so comparing each date with the one before is
            // enough to rule out two on the same day.
            EXPECT_NE(f.substr(0, 10), previousDay);
            previousDay = f.substr(0, 10);
            if (f.substr(11) != "02:30:00") {
                EXPECT_EQ(f.substr(11), "03:00:00") << f;
                ++moved;
            }
        }
        // With 365 firings on different dates of a 365-day year, ending on the last day shows that
        // no day was left out.
        EXPECT_EQ(firings.back().substr(0, 10), "2026-12-31");
        // The clocks skip 02:30 once during 2026 in Paris, New York and Sydney, and not at all in
        // Kolkata.
        EXPECT_EQ(moved, std::string(name) == "Asia/Kolkata" ? 0 : 1);
    }
}

// A field outside its range is an error with a text, unlike a combination such as February 30,
// whose fields are each in range and which simply has no match. An ordinal of 0 is refused, while
// -1 is valid and means the last such weekday of the month.
TEST(CalendarMatch, RefusesComponentsItCannotMatch) {
    struct Case {
        Components components;
        const char* error;
    };
    const Case cases[] = {
        {Components{}, "no date components are set"},
        {fields({{"hour", 24}}), "hour 24 is out of range"},
        {fields({{"minute", -1}}), "minute -1 is out of range"},
        {fields({{"month", 13}}), "month 13 is out of range"},
        {fields({{"weekday", 0}}), "weekday 0 is out of range"},
        {fields({{"weekdayOrdinal", 0}, {"weekday", 2}}), "weekdayOrdinal 0 is out of range"},
        {fields({{"nanosecond", 5}}), "nanosecond 5 is out of range (instants are whole seconds)"},
    };
    const TimeZone paris = zone("Europe/Paris");
    for (const Case& c : cases) {
        NextInstant next = nextMatch(c.components, utc("2026-01-01 00:00:00"), paris);
        ASSERT_FALSE(next) << c.error;
        EXPECT_EQ(next.error(), c.error);
    }
}

// Only the date fields count here, and they are compared with the date in the given zone, so one
// instant can match in Paris and not in UTC. Unset fields put no limit on the day, and with no
// fields set every day matches. A weekday of 8, which nextMatch would refuse as out of range, just
// does not match.
TEST(CalendarMatch, MatchesTheDaysARecurrenceAllows) {
    struct Case {
        Components recurrence;
        const char* zone;
        const char* instant;  // UTC
        bool matches;
    };
    // For the ordinal rows: the Mondays of June 2026 are the 1st, 8th, 15th, 22nd and 29th, so -1
    // accepts the 29th and not the 22nd.
    const Case cases[] = {
        // 2026-06-14 22:30 UTC is Sunday in UTC and already Monday in Paris.
        {fields({{"weekday", 2}}), "Europe/Paris", "2026-06-14 22:30:00", true},
        {fields({{"weekday", 2}}), "UTC", "2026-06-14 22:30:00", false},
        {fields({{"weekday", 1}}), "UTC", "2026-06-14 22:30:00", true},
        {fields({{"weekday", 2}, {"hour", 8}}), "Europe/Paris", "2026-06-14 22:30:00", true},  // time ignored
        {fields({{"day", 15}, {"month", 6}}), "Europe/Paris", "2026-06-14 22:30:00", true},
        {fields({{"day", 1}}), "Europe/Paris", "2026-06-14 22:30:00", false},  // no first-day filling
        {fields({{"weekdayOrdinal", -1}, {"weekday", 2}}), "Europe/Paris", "2026-06-29 10:00:00", true},
        {fields({{"weekdayOrdinal", -1}, {"weekday", 2}}), "Europe/Paris", "2026-06-22 10:00:00", false},
        {Components{}, "Europe/Paris", "2026-06-14 22:30:00", true},
        {fields({{"weekday", 8}}), "Europe/Paris", "2026-06-14 22:30:00", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesDay(c.recurrence, utc(c.instant), zone(c.zone)), c.matches) << c.zone << " " << c.instant;
    }

    const TimeZone paris = zone("Europe/Paris");
    // One match in the list is enough. An empty list, as in the last check, sets no limit and
    // accepts a Monday too.
    const std::vector<Components> weekend{fields({{"weekday", 7}}), fields({{"weekday", 1}})};
    EXPECT_TRUE(matchesAnyDay(weekend, utc("2026-06-13 10:00:00"), paris));   // Saturday
    EXPECT_TRUE(matchesAnyDay(weekend, utc("2026-06-14 10:00:00"), paris));   // Sunday
    EXPECT_FALSE(matchesAnyDay(weekend, utc("2026-06-15 10:00:00"), paris));  // Monday
    EXPECT_TRUE(matchesAnyDay({}, utc("2026-06-15 10:00:00"), paris));
}

// The window includes its start and excludes its end: from 08:30 to 19:45, 08:30:00 is inside and
// 19:45:00 is not. A start later than the end means a window across midnight, so from 22:00 to
// 06:00 both 23:59:59 and 05:59:59 are inside, and 12:00 is outside. Equal ends give an empty
// window and not a whole day.
TEST(CalendarMatch, TellsWhetherAnInstantLiesInATimeWindow) {
    struct Case {
        Components start;
        Components end;
        const char* local;  // Paris wall-clock time
        bool inside;
    };
    const Case cases[] = {
        {hm(8, 30), hm(19, 45), "2026-06-10 08:29:59", false},
        {hm(8, 30), hm(19, 45), "2026-06-10 08:30:00", true},
        {hm(8, 30), hm(19, 45), "2026-06-10 19:44:59", true},
        {hm(8, 30), hm(19, 45), "2026-06-10 19:45:00", false},
        // Wrapping midnight.
        {hm(22, 0), hm(6, 0), "2026-06-10 22:00:00", true},
        {hm(22, 0), hm(6, 0), "2026-06-10 23:59:59", true},
        {hm(22, 0), hm(6, 0), "2026-06-11 05:59:59", true},
        {hm(22, 0), hm(6, 0), "2026-06-11 06:00:00", false},
        {hm(22, 0), hm(6, 0), "2026-06-11 12:00:00", false},
        {hm(22, 0), hm(6, 0), "2026-06-11 21:59:59", false},
        // Equal ends: empty.
        {hm(8, 0), hm(8, 0), "2026-06-10 08:00:00", false},
        // Wall-clock time, not elapsed time: 03:00 right after the jump is inside 02:45-03:15.
        {hm(2, 45), hm(3, 15), "2026-03-29 03:00:00", true},
    };
    const TimeZone paris = zone("Europe/Paris");
    for (const Case& c : cases) {
        // The same zone reads the text and judges the window, so the rows can be written entirely
        // in Paris time.
        EXPECT_EQ(inWindow(c.start, c.end, instantIn(paris, c.local), paris), c.inside) << c.local;
    }
}

}  // namespace
