/*
 * Checks computed sunrise and sunset against almanac times, and the answers for days without
 * either. Ordinary places are compared in their own local time with a small tolerance, since the
 * tables give whole minutes. High latitudes must yield a successful result that names polar day or
 * polar night, whereas impossible coordinates and dates must yield an error.
 */
#include "platform/calendar/Solar.h"

#include "CalendarTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace calendar;
using namespace calendar::testing;
using std::chrono::year;

// Degrees, positive to the north and east: New York has a negative longitude and Sydney a negative
// latitude. The zone only turns results into local time; the solar functions never receive it.
struct Place {
    const char* name;
    double latitude;
    double longitude;
    const char* zone;
};

const Place paris{"Paris", 48.8566, 2.3522, "Europe/Paris"};
const Place london{"London", 51.5074, -0.1278, "Europe/London"};
const Place newYork{"New York", 40.7128, -74.0060, "America/New_York"};
const Place sydney{"Sydney", -33.8688, 151.2093, "Australia/Sydney"};
const Place tromso{"Tromso", 69.6492, 18.9553, "Europe/Oslo"};

// Minutes between a computed instant's wall-clock time and a published "HH:MM" of that day.
long minutesOff(std::chrono::sys_seconds computed, const Place& place, std::chrono::year_month_day date,
                const char* published) {
    const TimeZone z = zone(place.zone);
    int hours = std::atoi(published);
    // Skips "HH:", so the hour needs two digits: "05:47" gives 5 and 47, while "5:47" would be
    // misread.
    int minutes = std::atoi(published + 3);
    auto expected = std::chrono::local_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes);
    // Both sides are wall-clock times counted from the same calendar date, so an instant that
    // landed on the wrong day shows up as about 1440 minutes instead of passing unnoticed.
    auto difference = z.toLocal(computed).time - expected;
    return static_cast<long>(std::chrono::round<std::chrono::minutes>(difference).count());
}

// Published sunrise and sunset times (almanac tables, local time, to the minute).
TEST(Solar, AgreesWithPublishedSunriseAndSunsetTimes) {
    struct Case {
        const Place& place;
        std::chrono::year_month_day date;
        const char* sunrise;
        const char* sunset;
    };
    const Case cases[] = {
        {paris, year(2026) / 6 / 21, "05:47", "21:58"},
        {paris, year(2026) / 12 / 21, "08:41", "16:56"},
        {london, year(2026) / 6 / 21, "04:43", "21:21"},
        {newYork, year(2026) / 6 / 21, "05:25", "20:31"},
        {newYork, year(2026) / 12 / 21, "07:17", "16:32"},
        {sydney, year(2026) / 12 / 21, "05:41", "20:05"},
        {sydney, year(2026) / 6 / 21, "07:00", "16:54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.place.name) + " " + text(std::chrono::sys_seconds(std::chrono::sys_days(c.date))));
        auto rise = sunrise(c.date, c.place.latitude, c.place.longitude);
        auto set = sunset(c.date, c.place.latitude, c.place.longitude);
        // Two steps in this order: the call must have succeeded before the result can be asked
        // whether the event occurs, and only then does its instant mean anything.
        ASSERT_TRUE(rise && set);
        ASSERT_TRUE(rise->occurs() && set->occurs());
        // The difference is already rounded to the nearest minute, so a limit of 2 lets through up
        // to two and a half minutes either way.
        EXPECT_LE(std::labs(minutesOff(rise->instant, c.place, c.date, c.sunrise)), 2);
        EXPECT_LE(std::labs(minutesOff(set->instant, c.place, c.date, c.sunset)), 2);
    }
}

// On such a day sunrise and sunset must agree on the reason. The same date gives opposite answers
// in the two hemispheres: June 21 is polar day at Tromso and polar night at 75 degrees south.
TEST(Solar, SaysWhenTheSunNeitherRisesNorSets) {
    struct Case {
        std::chrono::year_month_day date;
        double latitude;
        SolarEvent::Kind kind;
    };
    const Case cases[] = {
        {year(2026) / 6 / 21, tromso.latitude, SolarEvent::Kind::polarDay},
        {year(2026) / 12 / 21, tromso.latitude, SolarEvent::Kind::polarNight},
        {year(2026) / 12 / 21, -75.0, SolarEvent::Kind::polarDay},  // Antarctica in its summer
        {year(2026) / 6 / 21, -75.0, SolarEvent::Kind::polarNight},
        {year(2026) / 3 / 20, 90.0, SolarEvent::Kind::polarDay},    // the pole at the equinox: refraction lifts the sun
    };
    for (const Case& c : cases) {
        // Tromso's longitude serves for all rows, as only the latitude and the date decide between
        // these cases.
        auto rise = sunrise(c.date, c.latitude, tromso.longitude);
        auto set = sunset(c.date, c.latitude, tromso.longitude);
        ASSERT_TRUE(rise && set);
        EXPECT_EQ(rise->kind, c.kind) << c.latitude;
        EXPECT_EQ(set->kind, c.kind) << c.latitude;
    }
    // Between the two: Tromso's sun rises again in late January.
    auto february = sunrise(year(2026) / 2 / 1, tromso.latitude, tromso.longitude);
    ASSERT_TRUE(february);
    EXPECT_TRUE(february->occurs());
}

// Covers both sides of the latitude range, a longitude just beyond 180, and February 30, which a
// year_month_day can hold without complaint until it is checked.
TEST(Solar, RefusesPlacesOffTheGlobeAndBadDates) {
    auto day = year(2026) / 6 / 21;
    EXPECT_FALSE(sunrise(day, 90.5, 0));
    EXPECT_FALSE(sunrise(day, -91, 0));
    EXPECT_FALSE(sunset(day, 0, 180.5));
    // NaN compares false with any bound, so a test for "too small or too large" alone would let it
    // through.
    EXPECT_FALSE(sunset(day, std::nan(""), 0));
    EXPECT_FALSE(sunrise(year(2026) / 2 / 30, 0, 0));
    // The edge itself is a valid place: -180 is accepted where 180.5 is not.
    EXPECT_TRUE(sunrise(day, 0, -180));
}

}  // namespace
