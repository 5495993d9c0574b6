/*
 * Checks when a repeating event fires in a time zone and how many firings fall between two
 * instants. Fire dates are Paris, Sydney or other wall-clock times turned into UTC instants, and
 * the interval is a set of calendar fields or nothing at all. One test walks from firing to firing
 * by feeding each answer back in as the next starting point, another compares counts with fixed
 * numbers, and a third holds the two ways of counting against each other. Results have two layers:
 * an error for an unusable interval, and an empty value when no further firing exists.
 */
#include "platform/calendar/Recurrence.h"

#include "CalendarTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace calendar;
using namespace calendar::testing;

// Sets the one field that the member pointer names and leaves the rest unset. Unset differs from
// zero: a Components with nothing set is accepted and means "once", while a day of 0 is refused.
Components interval(std::optional<long> Components::*field, long value) {
    Components c;
    c.*field = value;
    return c;
}

const Components daily = interval(&Components::day, 1);
const Components weekly = interval(&Components::weekOfYear, 1);
const Components monthly = interval(&Components::month, 1);
const Components yearly = interval(&Components::year, 1);
const Components twoHours = interval(&Components::hour, 2);
const Components fiveMinutes = interval(&Components::minute, 5);

// Each call gets the original fire date, so a firing moved by a clock change or a short month does
// not move those after it. Daily from March 28 02:30 gives 03:00 on the 29th, where 02:30 is
// skipped, then 02:30 again on the 30th; monthly from January 31 gives February 28, then March 31.
TEST(Recurrence, FiresAtTheFireDateThenEveryIntervalInWallClockTerms) {
    struct Case {
        const char* what;
        const char* fireDate;  // Paris wall-clock time, optionally with its offset
        std::optional<Components> recurrence;
        const char* after;
        // An empty string stands for "no further firing" and must come last, since the loop stops
        // there.
        std::vector<const char*> firings;  // the next ones, each asked after the one before
    };
    // Days, weeks, months and years keep the wall-clock time, but hours are counted in elapsed
    // time. Two hours after 00:00 +0100 on March 29 is 01:00 UTC, which the Paris clock shows as
    // 03:00 +0200. In the repeated hour of October 25 an offset in the text tells the two passes
    // apart.
    const std::vector<Case> cases = {
        {"the fire date first", "2026-03-27 07:00:00", daily, "2026-01-01 00:00:00",
         {"2026-03-27 07:00:00 +0100", "2026-03-28 07:00:00 +0100", "2026-03-29 07:00:00 +0200",
          "2026-03-30 07:00:00 +0200"}},
        {"daily at a time the clocks skip", "2026-03-28 02:30:00", daily, "2026-03-28 02:30:00",
         {"2026-03-29 03:00:00 +0200", "2026-03-30 02:30:00 +0200"}},
        {"daily at a time the clocks repeat", "2026-10-24 02:30:00", daily, "2026-10-24 02:30:00",
         {"2026-10-25 02:30:00 +0200", "2026-10-26 02:30:00 +0100"}},
        {"weekly over the change", "2026-10-19 08:00:00", weekly, "2026-10-19 08:00:00",
         {"2026-10-26 08:00:00 +0100", "2026-11-02 08:00:00 +0100"}},
        {"hours are elapsed time", "2026-03-29 00:00:00", twoHours, "2026-03-29 00:00:00",
         {"2026-03-29 03:00:00 +0200", "2026-03-29 05:00:00 +0200"}},
        {"hours through the repeated hour", "2026-10-25 01:00:00", twoHours, "2026-10-25 01:00:00",
         {"2026-10-25 02:00:00 +0100", "2026-10-25 04:00:00 +0100"}},
        {"monthly keeps the day where it can", "2026-01-31 09:00:00", monthly, "2026-01-31 09:00:00",
         {"2026-02-28 09:00:00 +0100", "2026-03-31 09:00:00 +0200", "2026-04-30 09:00:00 +0200"}},
        {"yearly from February 29", "2028-02-29 12:00:00", yearly, "2028-02-29 12:00:00",
         {"2029-02-28 12:00:00 +0100", "2030-02-28 12:00:00 +0100", "2031-02-28 12:00:00 +0100",
          "2032-02-29 12:00:00 +0100"}},
        {"far after the fire date", "2026-01-01 00:00:00", fiveMinutes, "2036-01-01 00:02:30",
         {"2036-01-01 00:05:00 +0100", "2036-01-01 00:10:00 +0100"}},
        {"a fire date in the second pass stays itself", "2026-10-25 02:30:00 +0100", daily, "2026-10-25 00:00:00",
         {"2026-10-25 02:30:00 +0100", "2026-10-26 02:30:00 +0100"}},
        {"no recurrence: once", "2026-03-27 07:00:00", std::nullopt, "2026-01-01 00:00:00",
         {"2026-03-27 07:00:00 +0100", ""}},
        {"an empty recurrence: once", "2026-03-27 07:00:00", Components{}, "2026-03-27 07:00:00", {""}},
    };
    const TimeZone paris = zone("Europe/Paris");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fireDate = instantIn(paris, c.fireDate);
        // The answer must be later than this instant, not equal to it. Rows that start before the
        // fire date therefore expect the fire date itself first, and rows that start at it expect
        // the firing that follows.
        auto after = instantIn(paris, c.after);
        for (const char* expected : c.firings) {
            NextInstant next = nextRecurrence(fireDate, c.recurrence, after, paris);
            // Only the outer layer is checked here: having no further firing is a valid answer and
            // not an error.
            ASSERT_TRUE(next) << next.error();
            if (!*expected) {
                EXPECT_FALSE(next->has_value());
                break;
            }
            ASSERT_TRUE(next->has_value()) << expected;
            EXPECT_EQ(wallText(**next, paris), expected);
            // Moves the starting point to the firing just found; without this the same firing
            // would come back for each expected text.
            after = **next;
        }
    }
}

// The span leaves out its start and includes its end. From March 10 07:00 to March 20 07:00 a
// daily 07:00 event counts the 11th to the 20th, which is 10.
TEST(Recurrence, CountsTheFiringsMissedBetweenTwoInstants) {
    struct Case {
        const char* what;
        const char* zone;
        const char* fireDate;
        std::optional<Components> recurrence;
        const char* from;
        const char* to;
        std::uint64_t missed;
    };
    // The expected counts can be worked out by hand. On the 25-hour day the firing at the opening
    // midnight is left out and the one at the closing midnight is counted, giving 25. Every 5
    // minutes is 288 a day, and the ten years have 3652 days with the leap days of 2028 and 2032:
    // 3652 * 288 = 1051776.
    const Case cases[] = {
        {"ten days", "Europe/Paris", "2026-03-01 07:00:00", daily, "2026-03-10 06:00:00", "2026-03-20 06:00:00", 10},
        {"after from, up to to", "Europe/Paris", "2026-03-01 07:00:00", daily, "2026-03-10 07:00:00",
         "2026-03-20 07:00:00", 10},
        {"a year of days", "America/New_York", "2026-01-01 07:00:00", daily, "2025-12-31 00:00:00",
         "2026-12-31 23:59:59", 365},
        {"the 25-hour day", "Europe/Paris", "2026-10-25 00:00:00", interval(&Components::hour, 1),
         "2026-10-25 00:00:00", "2026-10-26 00:00:00", 25},
        {"the 23-hour day", "Europe/Paris", "2026-03-29 00:00:00", interval(&Components::hour, 1),
         "2026-03-29 00:00:00", "2026-03-30 00:00:00", 23},
        {"months", "Europe/Paris", "2026-01-31 09:00:00", monthly, "2026-01-31 09:00:00", "2026-12-31 09:00:00", 11},
        {"before the fire date", "Europe/Paris", "2026-03-01 07:00:00", daily, "2026-01-01 00:00:00",
         "2026-03-01 06:59:59", 0},
        {"once, inside", "Europe/Paris", "2026-03-01 07:00:00", std::nullopt, "2026-02-01 00:00:00",
         "2026-03-01 07:00:00", 1},
        {"once, already past", "Europe/Paris", "2026-03-01 07:00:00", std::nullopt, "2026-03-01 07:00:00",
         "2026-04-01 00:00:00", 0},
        {"an empty span", "Europe/Paris", "2026-03-01 07:00:00", daily, "2026-04-01 00:00:00", "2026-03-01 00:00:00",
         0},
        {"every 5 minutes for ten years", "Asia/Kolkata", "2026-01-01 00:00:00", fiveMinutes, "2026-01-01 00:00:00",
         "2036-01-01 00:00:00", 1051776},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimeZone z = zone(c.zone);
        // All three texts are read in the row's own zone, so a day's length in hours follows that
        // zone's clock changes.
        auto missed = missedFirings(instantIn(z, c.fireDate), c.recurrence, instantIn(z, c.from), instantIn(z, c.to), z);
        ASSERT_TRUE(missed) << missed.error();
        EXPECT_EQ(*missed, c.missed);
    }
}

// Counts the same firings in two ways, by stepping through them and by asking for the number
// directly. The fire date is chosen to be awkward: 02:30 lies in the hour that Sydney skips in
// October and repeats in April, and the 31st is missing from several months. The span covers
// changes in both directions.
TEST(Recurrence, MissedCountsAgreeWithStepping) {
    const TimeZone sydney = zone("Australia/Sydney");
    const auto fireDate = instantIn(sydney, "2026-01-31 02:30:00");
    const auto from = instantIn(sydney, "2026-02-15 00:00:00");
    const auto to = instantIn(sydney, "2027-06-01 00:00:00");
    // Three days and five hours: a calendar part and an elapsed part in one interval, so the time
    // of day moves on with each firing.
    Components mixed = interval(&Components::day, 3);
    mixed.hour = 5;
    for (const Components& recurrence : {daily, weekly, monthly, twoHours, mixed}) {
        std::uint64_t stepped = 0;
        auto t = from;
        for (;;) {
            NextInstant next = nextRecurrence(fireDate, recurrence, t, sydney);
            ASSERT_TRUE(next && next->has_value());
            // A firing exactly at the end still counts, which matches the inclusive end of the
            // direct count.
            if (**next > to) break;
            // Besides checking the order, this keeps the loop finite: an answer that did not move
            // forward would otherwise repeat forever.
            ASSERT_GT(**next, t);
            t = **next;
            ++stepped;
        }
        auto missed = missedFirings(fireDate, recurrence, from, to, sydney);
        ASSERT_TRUE(missed);
        EXPECT_EQ(*missed, stepped);
    }
}

TEST(Recurrence, RefusesWhatIsNoInterval) {
    const TimeZone paris = zone("Europe/Paris");
    const auto fireDate = utc("2026-03-01 07:00:00");
    // Negative and zero amounts, fields that name a position rather than a length (weekday, era,
    // weekdayOrdinal), a unit finer than the whole seconds used here, and an hour count that is
    // refused for its size alone.
    const Components bad[] = {
        interval(&Components::day, -1),       interval(&Components::day, 0),
        interval(&Components::weekday, 2),    interval(&Components::era, 1),
        interval(&Components::nanosecond, 1), interval(&Components::weekdayOrdinal, 1),
        interval(&Components::hour, 1000000),
    };
    // The fire date, zone and span are ordinary, so a refusal can only come from the interval.
    // Both functions have to refuse the same ones.
    for (const Components& recurrence : bad) {
        EXPECT_FALSE(nextRecurrence(fireDate, recurrence, fireDate, paris));
        EXPECT_FALSE(missedFirings(fireDate, recurrence, fireDate, fireDate + std::chrono::hours(1), paris));
    }
}

}  // namespace
