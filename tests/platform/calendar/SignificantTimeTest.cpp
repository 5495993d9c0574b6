/*
 * Checks the search for the next sunset or sunrise, shifted by an offset, after a given instant.
 * Expected answers come from the solar functions for a named day plus the shift in seconds, so
 * these tests cover the choice of day and the shifting, not the astronomy. Paris serves for
 * ordinary days, Tromso for the weeks without a sunrise or sunset, and the pole for a search that
 * finds nothing. An error and an empty answer are told apart throughout.
 */
#include "platform/calendar/SignificantTime.h"

#include "platform/calendar/Solar.h"

#include "CalendarTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace calendar;
using namespace calendar::testing;
using std::chrono::year;

constexpr double kParisLatitude = 48.8566;
constexpr double kParisLongitude = 2.3522;
constexpr double kTromsoLatitude = 69.6492;
constexpr double kTromsoLongitude = 18.9553;

// Leaves the hour unset when it is 0, so offset(0, 30) carries a minute alone. Both parts need
// their own sign: an hour and five before is (-1, -5), which is -3600 - 300 = -3900 seconds.
Components offset(long hour, long minute) {
    Components c;
    if (hour != 0) c.hour = hour;
    c.minute = minute;
    return c;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. On an error the epoch comes back, and the test has already been marked as
// failed.
std::chrono::sys_seconds parisSunset(std::chrono::year_month_day date) {
    auto event = sunset(date, kParisLatitude, kParisLongitude);
    EXPECT_TRUE(event && event->occurs());
    return event ? event->instant : std::chrono::sys_seconds{};
}

// The search must compare the shifted time with the starting instant, not the event itself. Paris
// sunset on June 21 is about 21:58, so 65 minutes before is about 20:53: at 21:00 that has passed
// and the 22nd is expected, though the sun is still up. With 30 minutes added, 22:00 still gives
// the 21st.
TEST(SignificantTime, GivesTheNextShiftedSunsetOrSunrise) {
    const TimeZone paris = zone("Europe/Paris");
    struct Case {
        const char* what;
        SignificantTime kind;
        Components offset;
        const char* after;  // Paris wall-clock time
        std::chrono::year_month_day day;  // the day whose event, shifted, is expected
        long shiftSeconds;
    };
    const Case cases[] = {
        {"sunset itself", SignificantTime::sunset, Components{}, "2026-06-21 12:00:00", year(2026) / 6 / 21, 0},
        {"an hour and five before", SignificantTime::sunset, offset(-1, -5), "2026-06-21 12:00:00",
         year(2026) / 6 / 21, -3900},
        {"today's is past: tomorrow's", SignificantTime::sunset, offset(-1, -5), "2026-06-21 21:00:00",
         year(2026) / 6 / 22, -3900},
        {"after", SignificantTime::sunset, offset(0, 30), "2026-06-21 22:00:00", year(2026) / 6 / 21, 1800},
        {"the shift reaches back into the day before", SignificantTime::sunrise, offset(-8, 0), "2026-06-20 21:00:00",
         year(2026) / 6 / 21, -8 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextInstant next = nextSignificantTime(c.kind, c.offset, instantIn(paris, c.after), kParisLatitude,
                                               kParisLongitude, paris);
        ASSERT_TRUE(next) << next.error();
        ASSERT_TRUE(next->has_value());
        // The same functions with the same place yield the same second, so the comparison below
        // needs no tolerance.
        auto event = c.kind == SignificantTime::sunset ? sunset(c.day, kParisLatitude, kParisLongitude)
                                                       : sunrise(c.day, kParisLatitude, kParisLongitude);
        ASSERT_TRUE(event && event->occurs());
        EXPECT_EQ(**next, event->instant + std::chrono::seconds(c.shiftSeconds)) << wallText(**next, paris);
    }
    // Strictly after: asking again from a firing gives the next day's.
    auto first = nextSignificantTime(SignificantTime::sunset, {}, parisSunset(year(2026) / 6 / 21), kParisLatitude,
                                     kParisLongitude, paris);
    ASSERT_TRUE(first && first->has_value());
    // The start was the sunset of the 21st to the second, so an answer that allowed equality would
    // return it again and a repeating alarm would never advance.
    EXPECT_EQ(**first, parisSunset(year(2026) / 6 / 22));
}

// Starts inside the dark season for sunrise and inside the midnight sun for sunset, so the search
// has to pass over many days on which the event does not occur.
TEST(SignificantTime, PassesOverPolarDayAndNight) {
    const TimeZone oslo = zone("Europe/Oslo");
    struct Case {
        SignificantTime kind;
        const char* after;
    };
    for (Case c : {Case{SignificantTime::sunrise, "2026-12-01 00:00:00"}, Case{SignificantTime::sunset, "2026-06-01 00:00:00"}}) {
        NextInstant next =
            nextSignificantTime(c.kind, {}, instantIn(oslo, c.after), kTromsoLatitude, kTromsoLongitude, oslo);
        ASSERT_TRUE(next && next->has_value()) << c.after;
        // The answer is the event of the first day it occurs again (its solar day: a midnight
        // sun sets after midnight), and the day before has none.
        auto event = c.kind == SignificantTime::sunrise ? &sunrise : &sunset;
        auto local = std::chrono::floor<std::chrono::days>(oslo.toLocal(**next).time);
        std::optional<std::chrono::sys_days> found;
        // Tries the local date and the one before it, because a sunset shortly after midnight
        // belongs to the previous solar day. The date whose event equals the answer exactly is
        // kept.
        for (auto day : {local - std::chrono::days(1), local}) {
            std::chrono::sys_days date(day.time_since_epoch());
            auto e = event(std::chrono::year_month_day(date), kTromsoLatitude, kTromsoLongitude);
            ASSERT_TRUE(e);
            if (e->occurs() && e->instant == **next) found = date;
        }
        ASSERT_TRUE(found) << wallText(**next, oslo);
        auto previous = event(std::chrono::year_month_day(*found - std::chrono::days(1)), kTromsoLatitude,
                              kTromsoLongitude);
        // The call for the day before must succeed and report that the event does not occur, which
        // proves the answer is the first after the gap.
        ASSERT_TRUE(previous);
        EXPECT_FALSE(previous->occurs()) << wallText(**next, oslo);
        // Guards against a start outside the gap: an answer within 30 days would mean that the
        // long stretch was never crossed.
        EXPECT_GT(**next, instantIn(oslo, c.after) + std::chrono::days(30)) << wallText(**next, oslo);
    }
    // At the pole the sun is up or down for half a year at a time and never crosses the
    // horizon within a day: no sunrise in the whole search.
    NextInstant pole = nextSignificantTime(SignificantTime::sunrise, {}, utc("2026-04-01 00:00:00"), 90.0, 0.0,
                                           TimeZone::utc());
    // Finding nothing is a success with an empty value, unlike the refusals in the next test.
    ASSERT_TRUE(pole);
    EXPECT_FALSE(pole->has_value());
}

// An offset has to be a short length of time. A month and a weekday are refused, and so is a shift
// of 8 days, while 7 days back is accepted at the end.
TEST(SignificantTime, RefusesOffsetsAndPlacesItCannotUse) {
    const TimeZone paris = zone("Europe/Paris");
    Components monthly;
    monthly.month = 1;
    Components tooFar;
    tooFar.day = 8;
    Components weekday;
    weekday.weekday = 2;
    for (const Components& bad : {monthly, tooFar, weekday}) {
        EXPECT_FALSE(nextSignificantTime(SignificantTime::sunset, bad, utc("2026-06-21 00:00:00"), kParisLatitude,
                                         kParisLongitude, paris));
    }
    // The offset is fine here; the latitude beyond 90 degrees is what gets refused.
    EXPECT_FALSE(nextSignificantTime(SignificantTime::sunset, {}, utc("2026-06-21 00:00:00"), 91.0, 0.0, paris));
    Components week;
    week.day = -7;
    EXPECT_TRUE(nextSignificantTime(SignificantTime::sunset, week, utc("2026-06-21 00:00:00"), kParisLatitude,
                                    kParisLongitude, paris));
}

}  // namespace
