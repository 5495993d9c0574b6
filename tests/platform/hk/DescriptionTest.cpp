/*
 * Pins the exact texts that dates, ranges, events, predicates and triggers give for themselves.
 * Most types have two forms: description() is short and meant for reading, while
 * debugDescription() names the type and its fields. The texts nest, so a trigger's debug text
 * contains those of its events, which contain those of their ranges or date components. A change
 * to an inner format therefore shows up in several tests here. The triggers are also checked as
 * their state changes, from newly built to enabled with an action set.
 */
#include "Fixture.h"

#include "platform/hk/CalendarEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/DateComponents.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/NumberRange.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"

#include <chrono>

using hktest::HomeFixture;
using hktest::Outcome;

TEST(DateComponents, DescriptionsListTheSetFieldsLargestFirst) {
    struct Case {
        hk::DateComponents components;
        const char* description;
        const char* debugDescription;
    };
    // The fields are assigned out of order on purpose: the text must follow the fixed order from
    // year to time zone, not the order of assignment.
    hk::DateComponents all;
    all.timeZone = "Europe/Paris";
    all.second = 5;
    // A negative value counts as set and is printed, so it can't double as a marker for an absent
    // field.
    all.weekdayOrdinal = -1;
    all.weekday = 2;
    all.year = 2024;
    all.calendar = "gregorian";
    hk::DateComponents offset;
    offset.minute = -5;
    offset.hour = -1;
    // With no field set, the short form says so in words, while the debug form leaves its
    // parentheses empty.
    const Case cases[] = {
        {{}, "(no components)", "DateComponents()"},
        {hk::DateComponents::hourMinute(8, 30), "hour: 8, minute: 30", "DateComponents(hour: 8, minute: 30)"},
        {offset, "hour: -1, minute: -5", "DateComponents(hour: -1, minute: -5)"},
        {all, "year: 2024, weekday: 2, weekdayOrdinal: -1, second: 5, calendar: gregorian, timeZone: Europe/Paris",
         "DateComponents(year: 2024, weekday: 2, weekdayOrdinal: -1, second: 5, calendar: gregorian, timeZone: "
         "Europe/Paris)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.components.description(), c.description);
        EXPECT_EQ(c.components.debugDescription(), c.debugDescription);
    }
    EXPECT_TRUE(hk::DateComponents{}.isEmpty());
    EXPECT_FALSE(offset.isEmpty());
}

TEST(NumberRange, DescriptionsShowOnlyTheBoundsSet) {
    struct Case {
        hk::NumberRange range;
        const char* description;
        const char* debugDescription;
    };
    // The float 0.1f is about 0.100000001 when widened to double, yet the text must read 0.1.
    // Whole bounds such as 850 are shown without a decimal point.
    const Case cases[] = {
        {hk::NumberRange::withMinValue(850), "min: 850", "NumberRange(min: 850)"},
        {hk::NumberRange::withMaxValue(780), "max: 780", "NumberRange(max: 780)"},
        {hk::NumberRange::withMinValueMaxValue(0.1f, 20.5f), "min: 0.1, max: 20.5", "NumberRange(min: 0.1, max: 20.5)"},
        {hk::NumberRange(), "(unbounded)", "NumberRange()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.description(), c.description);
        EXPECT_EQ(c.range.debugDescription(), c.debugDescription);
    }
}

TEST_F(HomeFixture, EventAndPredicateTextsNameTheCharacteristicAndFields) {
    start();
    // The characteristic is shown by its type's text and the accessory's name, so the text needs
    // no identifier.
    auto threshold = std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMinValue(850));
    EXPECT_EQ(threshold->description(), "Carbon Dioxide Level of \"Capteur CO2\" in min: 850");
    EXPECT_EQ(threshold->debugDescription(),
              "CharacteristicThresholdRangeEvent(characteristic: Carbon Dioxide Level of \"Capteur CO2\", range: "
              "NumberRange(min: 850))");

    hk::CalendarEvent calendar(hk::DateComponents::hourMinute(8, 30));
    EXPECT_EQ(calendar.description(), "at hour: 8, minute: 30");
    EXPECT_EQ(calendar.debugDescription(), "CalendarEvent(fireDateComponents: DateComponents(hour: 8, minute: 30))");

    hk::DateComponents offset;
    // Each component of the offset has its own sign: an hour and 25 minutes before sunset is -1
    // and -25, not -1 and 25.
    offset.hour = -1;
    offset.minute = -25;
    hk::SignificantTimeEvent sunset(hk::SignificantEvent::sunset, offset);
    EXPECT_EQ(sunset.description(), "sunset, offset hour: -1, minute: -25");
    EXPECT_EQ(sunset.debugDescription(), "SignificantTimeEvent(event: sunset, offset: DateComponents(hour: -1, minute: -25))");
    // An empty offset leaves out the whole "offset" part instead of printing "(no components)".
    EXPECT_EQ(hk::SignificantTimeEvent(hk::SignificantEvent::sunrise, {}).description(), "sunrise");

    auto comparison = hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
        co2, hk::PredicateOperator::greaterThanOrEqualTo, hk::Number::fromDouble(850.0f));
    EXPECT_EQ(comparison->predicateFormat(), "characteristic Carbon Dioxide Level of \"Capteur CO2\" >= 850");
    EXPECT_EQ(comparison->debugDescription(),
              "Predicate(comparison: characteristic Carbon Dioxide Level of \"Capteur CO2\" >= 850)");
    // The float is widened to a double before it is stored, so printing it at full double
    // precision would give 0.10000000149011612. The expected text is the short float form.
    auto lessEqual = hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
        co2, hk::PredicateOperator::lessThanOrEqualTo, hk::Number::fromDouble(0.1f));
    EXPECT_EQ(lessEqual->predicateFormat(), "characteristic Carbon Dioxide Level of \"Capteur CO2\" <= 0.1");

    // The window includes its start and excludes its end: 8:30 satisfies it and 19:45 no longer
    // does.
    auto window = hk::EventTrigger::predicateForEvaluatingTriggerOccurringBetweenDates(
        hk::DateComponents::hourMinute(8, 30), hk::DateComponents::hourMinute(19, 45));
    EXPECT_EQ(window->predicateFormat(), "time >= {hour: 8, minute: 30} AND time < {hour: 19, minute: 45}");
    EXPECT_EQ(window->kind(), hk::Predicate::Kind::timeWindow);
    // The components can also be read back from the predicate, so callers don't have to parse the
    // text.
    EXPECT_EQ(window->startComponents(), hk::DateComponents::hourMinute(8, 30));
}

TEST_F(HomeFixture, TriggerDebugTextsFollowTheirStateAndAreStable) {
    start();
    // Builds a separate trigger with separate events on each call, so comparing the texts of two
    // of them shows whether anything specific to an instance gets in.
    auto build = [&] {
        return std::make_shared<hk::EventTrigger>(
            "Test",
            std::vector<std::shared_ptr<hk::Event>>{
                std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMinValue(850))},
            std::vector<std::shared_ptr<hk::Event>>{
                std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMaxValue(780))},
            std::vector<hk::DateComponents>{},
            hk::EventTrigger::predicateForEvaluatingTriggerOccurringBetweenDates(hk::DateComponents::hourMinute(8, 30),
                                                                                 hk::DateComponents::hourMinute(19, 45)));
    };
    auto trigger = build();
    // A newly built trigger is disabled and has no action sets, so those parts read NO and []. The
    // end events have a list of their own.
    const std::string expectedFresh =
        "EventTrigger(name: \"Test\", enabled: NO, actionSets: [], events: [CharacteristicThresholdRangeEvent("
        "characteristic: Carbon Dioxide Level of \"Capteur CO2\", range: NumberRange(min: 850))], endEvents: "
        "[CharacteristicThresholdRangeEvent(characteristic: Carbon Dioxide Level of \"Capteur CO2\", range: "
        "NumberRange(max: 780))], recurrences: [], predicate: time >= {hour: 8, minute: 30} AND time < {hour: 19, "
        "minute: 45})";
    EXPECT_EQ(trigger->debugDescription(), expectedFresh);
    EXPECT_EQ(build()->debugDescription(), expectedFresh);  // no identifiers or addresses in the text
    // The trigger has one event and one end event, and the text says "1 event": end events aren't
    // counted.
    EXPECT_EQ(trigger->description(), "EventTrigger \"Test\" (disabled, 1 event)");

    // The steps build on each other, so the loop runs after each: the trigger is in the home
    // before it gets its action set, and has that before it is enabled.
    Outcome added, linked, enabled;
    home->addTrigger(trigger, added.completion());
    env.run();
    trigger->addActionSet(zen, linked.completion());
    env.run();
    trigger->enable(true, enabled.completion());
    env.run();
    ASSERT_TRUE(added.succeeded() && linked.succeeded() && enabled.succeeded());
    EXPECT_EQ(trigger->description(), "EventTrigger \"Test\" (enabled, 1 event)");
    // Looks only for the part that changed. The rest of the text is already fixed by the
    // comparison above.
    EXPECT_NE(trigger->debugDescription().find("enabled: YES, actionSets: [\"Ambiance Zen\"], events: ["),
              std::string::npos);

    hk::DateComponents daily;
    daily.day = 1;
    using namespace std::chrono;
    // sys_days counts whole days from the Unix epoch in UTC. 1 March 2024 is day 19783, which is
    // 1709251200 seconds, and seven hours bring it to 1709276400, printed as 07:00:00 +0000.
    hk::Date fire{duration_cast<seconds>(sys_days{year{2024} / March / 1}.time_since_epoch()) + hours{7}};
    hk::TimerTrigger timer("Réveil", fire, daily);
    EXPECT_EQ(timer.debugDescription(),
              "TimerTrigger(name: \"Réveil\", enabled: NO, actionSets: [], fireDate: 2024-03-01 07:00:00 +0000, "
              "recurrence: DateComponents(day: 1))");
    // The short form gives the fire date but leaves out the recurrence, although this timer has
    // one.
    EXPECT_EQ(timer.description(), "TimerTrigger \"Réveil\" (disabled, fires 2024-03-01 07:00:00 +0000)");
    // Built without a recurrence, the timer prints "none" and not an empty DateComponents().
    EXPECT_EQ(hk::TimerTrigger("Once", fire).debugDescription(),
              "TimerTrigger(name: \"Once\", enabled: NO, actionSets: [], fireDate: 2024-03-01 07:00:00 +0000, "
              "recurrence: none)");
}
