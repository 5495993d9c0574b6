// The plain words of the automations screens for the event, condition and time kinds the
// screen test does not show.

#include "automations/AutomationText.h"

#include "platform/calendar/TimeZone.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/Predicate.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace Domivo {
namespace {

// Takes the fields by position: month, day, weekday, weekday ordinal, hour, minute. Passing {}
// leaves a field absent, which is not the same as zero: the wording under test depends on which
// fields are present.
hk::DateComponents components(std::optional<long> month, std::optional<long> day, std::optional<long> weekday,
                              std::optional<long> ordinal, std::optional<long> hour, std::optional<long> minute) {
    hk::DateComponents c;
    c.month = month;
    c.day = day;
    c.weekday = weekday;
    c.weekdayOrdinal = ordinal;
    c.hour = hour;
    c.minute = minute;
    return c;
}

// The events are passed to eventText through their base class, so the wording has to come from the
// event's actual type and contents.
TEST(AutomationText, CalendarAndSolarEventsReadAsTimes) {
    struct Case {
        std::shared_ptr<hk::Event> event;
        const char* text;
    };
    // Builds an offset from a solar event. The sign gives the direction: -1 hour with -25 minutes
    // reads as "1 h 25 min before", while 20 minutes without an hour reads as "20 min after".
    auto offset = [](std::optional<long> hour, std::optional<long> minute) {
        hk::DateComponents c;
        c.hour = hour;
        c.minute = minute;
        return c;
    };
    // Weekdays count from Sunday as 1, so 2 is Monday and 6 is Friday, and an ordinal of -1 means
    // the last one of the month. A weekday alone repeats weekly, a day alone monthly, a day with a
    // month yearly, and a lone minute hourly.
    const Case cases[] = {
        {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(8, 5)), "Every day at 08:05"},
        {std::make_shared<hk::CalendarEvent>(components({}, {}, 2, {}, 7, 0)), "Every Monday at 07:00"},
        {std::make_shared<hk::CalendarEvent>(components({}, {}, 6, -1, 18, 30)), "The last Friday of each month at 18:30"},
        {std::make_shared<hk::CalendarEvent>(components({}, 15, {}, {}, 9, 0)), "Day 15 of each month at 09:00"},
        {std::make_shared<hk::CalendarEvent>(components(12, 25, {}, {}, 8, 0)), "Every 25 December at 08:00"},
        {std::make_shared<hk::CalendarEvent>(components({}, {}, {}, {}, {}, 30)), "Every hour at minute 30"},
        {std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, hk::DateComponents()), "At sunset"},
        {std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset(-1, -25)), "1 h 25 min before sunset"},
        {std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunrise, offset({}, 20)), "20 min after sunrise"},
        {std::make_shared<hk::CharacteristicThresholdRangeEvent>(nullptr, hk::NumberRange::withMinValueMaxValue(500, 600.5f)),
         "A characteristic that is gone comes between 500 and 600.5"},
        {std::make_shared<hk::CharacteristicEvent>(nullptr), "A characteristic that is gone changes"},
    };
    for (const auto& c : cases) EXPECT_EQ(eventText(*c.event), c.text);
}

TEST(AutomationText, ComparisonsReadAsWordsAndTimeWindowsAsClockTimes) {
    struct Case {
        hk::PredicateOperator op;
        hk::Value value;
        const char* text;
    };
    // The comparisons are built without a characteristic, so the texts share their opening words
    // and differ in operator and value. Booleans read as yes or no, strings are quoted, and the
    // pattern operator keeps its keyword in capitals.
    const Case cases[] = {
        {hk::PredicateOperator::lessThan, hk::Number::fromInt(10), "A characteristic that is gone is below 10"},
        {hk::PredicateOperator::lessThanOrEqualTo, hk::Number::fromInt(500), "A characteristic that is gone is at most 500"},
        {hk::PredicateOperator::greaterThan, hk::Number::fromDouble(2.5), "A characteristic that is gone is above 2.5"},
        {hk::PredicateOperator::notEqualTo, hk::Number::fromBool(true), "A characteristic that is gone is not yes"},
        {hk::PredicateOperator::beginsWith, hk::Value(std::string("Sal")), "A characteristic that is gone begins with \"Sal\""},
        {hk::PredicateOperator::matches, hk::Value(std::string("a.*")), "A characteristic that is gone MATCHES \"a.*\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(predicateText(*hk::Predicate::characteristicComparison(nullptr, c.op, c.value)), c.text);
    }
    // A window that wraps midnight reads as given.
    EXPECT_EQ(predicateText(*hk::Predicate::timeWindow(hk::DateComponents::hourMinute(22, 0),
                                                       hk::DateComponents::hourMinute(6, 30))),
              "Between 22:00 and 06:30");
}

TEST(AutomationText, MomentsAreTodayTomorrowYesterdayOrADateInTheHomesZone) {
    auto zone = *calendar::TimeZone::load("Europe/Paris");
    // Turns a Paris wall-clock time into the UTC moment, so the cases can be written in the local
    // times the texts show.
    auto at = [&](year_month_day date, hours h, minutes m = 0min) { return zone.toUtc(local_days(date) + h + m); };
    const auto now = at(2026y / March / 28d, 23h, 30min);  // the eve of the spring change
    struct Case {
        std::optional<sys_seconds> moment;
        const char* text;
    };
    // "Today" and its neighbours go by local date, not by elapsed hours. On the 29th, 03:00 is
    // 01:00 UTC, just two and a half hours after now (22:30 UTC), yet it is tomorrow. The 27th at
    // 23:59 is less than 24 hours back, yet it is yesterday.
    const Case cases[] = {
        {std::nullopt, "never"},
        {at(2026y / March / 28d, 0h, 5min), "today 00:05"},
        {at(2026y / March / 29d, 3h), "tomorrow 03:00"},  // after the jump: the local date counts
        {at(2026y / March / 27d, 23h, 59min), "yesterday 23:59"},
        {at(2026y / April / 1d, 8h, 30min), "2026-04-01 08:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(momentText(c.moment, now, zone, neverText), c.text);

    // In a timer's recurrence the components are an interval, not a calendar position: month = 1
    // means every month, not January.
    hk::DateComponents monthly;
    monthly.month = 1;
    hk::TimerTrigger timer("Loyer", hk::Date(at(2026y / January / 31d, 9h)), monthly);
    EXPECT_EQ(timerText(timer, zone), "From 2026-01-31 09:00, every month");
    // Without a recurrence the timer has a single firing, hence "Once, at" instead of "From".
    hk::TimerTrigger once("Une fois", hk::Date(at(2026y / July / 14d, 22h)), std::nullopt);
    EXPECT_EQ(timerText(once, zone), "Once, at 2026-07-14 22:00");
}

}  // namespace
}  // namespace Domivo
