/*
 * Drives the trigger engine of a home against a clock that moves only when a test advances it, and
 * checks what it did from two sides: the values that reach the accessories' links, and the lines
 * the engine writes to the shared log ring. A test first calls startAt, which sets the clock,
 * loads the homes and fetches the engine; the other helpers need that done. It then builds action
 * sets, adds and enables triggers, and causes firings by pushing sensor values or advancing the
 * loop. Work finishes on the loop, so results are read after a run or an advance. The last test
 * does without the fixture and builds a fresh platform for each case.
 */
#include "Fixture.h"

#include "platform/calendar/TimeZone.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/ComponentsConversion.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Platform.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/hk/TriggerEngine.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using hktest::HomeFixture;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The zone has to be loadable wherever the tests run, since the loaded result is dereferenced
// directly.
calendar::TimeZone paris() { return *calendar::TimeZone::load("Europe/Paris"); }

// A wall-clock time in Paris.
sys_seconds parisTime(year_month_day date, hours h, minutes m = 0min) {
    // The date and hour are read as local time and converted with the offset in force that day:
    // 08:30 on June 10, 2026 is 06:30 UTC, as Paris is then two hours ahead.
    return paris().toUtc(local_days(date) + h + m);
}

// The home fixture with a trigger engine whose wall clock starts at a chosen instant and moves
// with the loop's manual clock, and the engine's log lines collected.
class TriggerEngineTest : public HomeFixture {
public:
    // The tests read the engine's lines from the log ring, which still receives them with the
    // journal switched off.
    TriggerEngineTest() { oslog::setJournalEnabled(false); }

    // Loads the homes with the wall clock at `wallNow`, in Paris.
    void startAt(sys_seconds wallNow) {
        // The clock and the log position are set before the homes load, so that anything the
        // engine decides or logs while loading already uses the chosen time and is seen by
        // logLines. The timer test, which looks for a line about missed firings, depends on this
        // order.
        env.platform->setWallClock(hk::TriggerEngine::anchoredClock(env.loop, wallNow));
        logStart = oslog::LogRing::shared().lastSequence();
        start();
        // Borrowed from the manager, not owned here.
        engine = manager->triggerEngine();
        // A fatal assertion returns from the function it stands in, which is why this helper has
        // to return void.
        ASSERT_NE(engine, nullptr);
        // A home that has no zone kept with it gets the machine's zone, so without this line the
        // expected times would depend on where the tests run.
        engine->setTimeZone(home->uniqueIdentifier(), paris());
    }

    // An action set of the home made through the platform, with writes.
    std::shared_ptr<hk::ActionSet> actionSet(const std::string& setName,
                                             std::vector<std::pair<std::shared_ptr<hk::Characteristic>, hk::Value>> writes) {
        std::shared_ptr<hk::ActionSet> made;
        home->addActionSet(setName, [&](std::shared_ptr<hk::ActionSet> set, hk::OptionalError) { made = set; });
        // The completion above fills `made` through a reference to this local, so the loop has to
        // run before `made` is used.
        env.run();
        EXPECT_TRUE(made);
        for (auto& [characteristic, value] : writes) {
            made->addAction(std::make_shared<hk::CharacteristicWriteAction>(characteristic, value), {});
        }
        // Lets the added write actions settle before the set is handed to a trigger.
        env.run();
        return made;
    }

    // Adds a trigger to the home, links the action sets and enables it, as a screen would.
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> trigger, const std::vector<std::shared_ptr<hk::ActionSet>>& sets) {
        hktest::Outcome added, enabled;
        home->addTrigger(trigger, added.completion());
        // The add is carried through before the sets are linked, and enabling comes last, so the
        // trigger is complete by the time it is switched on. An empty list of sets is allowed too:
        // the trigger is still added and enabled, which the run-now test uses.
        env.run();
        for (const auto& set : sets) trigger->addActionSet(set, {});
        trigger->enable(true, enabled.completion());
        env.run();
        EXPECT_TRUE(added.succeeded());
        EXPECT_TRUE(enabled.succeeded());
        return trigger;
    }

    // The argument order differs from the constructor's: here the predicate comes before the end
    // events and recurrences, because tests need it more often than those and can leave the rest
    // out. With the defaults the trigger has no condition, no end and no restriction on days.
    std::shared_ptr<hk::EventTrigger> eventTrigger(const std::string& triggerName,
                                                   std::vector<std::shared_ptr<hk::Event>> events,
                                                   std::shared_ptr<hk::Predicate> predicate = nullptr,
                                                   std::vector<std::shared_ptr<hk::Event>> endEvents = {},
                                                   std::vector<hk::DateComponents> recurrences = {}) {
        return std::make_shared<hk::EventTrigger>(triggerName, std::move(events), std::move(endEvents),
                                                  std::move(recurrences), std::move(predicate));
    }

    // The engine's log lines since the homes were loaded that contain `part`.
    std::vector<std::string> logLines(const std::string& part = "") const {
        std::vector<std::string> lines;
        // An empty `part` is found at position 0 of any text, so calling this without an argument
        // returns all the lines of the "triggers" category since the start.
        for (const auto& m : oslog::LogRing::shared().since(logStart)) {
            if (m.category == "triggers" && m.text.find(part) != std::string::npos) lines.push_back(m.text);
        }
        return lines;
    }

    // The wall-clock times of the firings of a trigger, from the log, "HH:MM" in Paris.
    std::vector<std::string> firings(const std::string& triggerName) const {
        std::vector<std::string> times;
        // Both quotes are part of the search, so "Soir" does not also collect the firings of
        // "Soirée", nor "Valeur 1" those of "Valeur 10".
        for (const auto& line : logLines("Trigger \"" + triggerName + "\" fired")) {
            // The last " at " is the one before the timestamp. An earlier one can occur in the
            // description of the event, as in "fired on the calendar event at hour: 2, minute: 30
            // at 2026-10-25 ...".
            auto at = line.rfind(" at ");
            // Skips the four characters of " at " and keeps nineteen: the date and the time to the
            // second, as the engine wrote them in the home's zone. The zone abbreviation after
            // them is cut off, so the two passes of a repeated hour look the same here.
            times.push_back(line.substr(at + 4, 19));  // "2026-03-29 03:00:00"
        }
        return times;
    }

    // Reports a value as the sensor would and runs the loop, so a firing it causes, writes
    // included, is over when this returns.
    void pushCo2(double value) {
        linkOf(sensorId)->pushValue(co2Id, hk::Number::fromDouble(value));
        env.run();
    }

    // The log ring is shared by the whole process; counting from this position keeps the lines of
    // earlier tests out.
    std::uint64_t logStart = 0;
    // Null until startAt has run.
    hk::TriggerEngine* engine = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Threshold ranges.

TEST_F(TriggerEngineTest, ACarbonDioxideTriggerFiresOnACrossingInsideItsTimeWindowOnly) {
    startAt(parisTime(2026y / June / 10d, 7h));
    auto open = actionSet("Ouvrir", {{brightness, hk::Number::fromInt(80)}});
    // The window limits when the crossing counts but starts nothing by itself; the range event
    // below is what fires.
    auto window = hk::EventTrigger::predicateForEvaluatingTriggerOccurringBetweenDates(
        hk::DateComponents::hourMinute(8, 0), hk::DateComponents::hourMinute(20, 0));
    add(eventTrigger("Aérer",
                     {std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMinValue(850))},
                     window),
        {open});

    env.loop.advance(30min);  // 07:30: outside the window
    // The value goes from 420 to 900 and so enters the range, but the predicate refuses. The lamp
    // keeps its brightness of 50, and the log names the condition that did not hold.
    pushCo2(900);
    EXPECT_EQ(linkOf(lampId)->value(brightnessId), hk::Value(hk::Number::fromInt(50)));
    auto refused = logLines("did not fire");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("outside time >= {hour: 8, minute: 0}"), std::string::npos) << refused[0];

    // Takes the value out of the range again. Without this step the 900 reported at 09:30 would
    // follow another 900 and be no crossing.
    pushCo2(400);
    env.loop.advance(2h);  // 09:30: inside
    pushCo2(900);
    EXPECT_EQ(linkOf(lampId)->value(brightnessId), hk::Value(hk::Number::fromInt(80)));
    EXPECT_EQ(firings("Aérer"), std::vector<std::string>{"2026-06-10 09:30:00"});
    EXPECT_EQ(logLines("Trigger \"Aérer\", action set \"Ouvrir\": 1 of 1 writes succeeded").size(), 1u);

    pushCo2(950);  // still inside the range: no crossing
    EXPECT_EQ(firings("Aérer").size(), 1u);
    // A firing also stamps the trigger in the model; the one just added is the last in the home's
    // list.
    EXPECT_TRUE(home->triggers().back()->lastFireDate());
}

// Threshold ranges fire when the value enters them; characteristic events when it changes to
// their trigger value, or on any change when they have none.
TEST_F(TriggerEngineTest, AValueEventFiresOnEnteringItsRangeOrOnAChangeToItsTriggerValue) {
    struct Case {
        const char* name;
        std::optional<hk::NumberRange> range;  // a threshold range event; none: a characteristic event
        hk::Value triggerValue;                // the characteristic event's (absent: any change)
        std::vector<double> values;            // reported in order; the sensor starts at 420
        int firings;
    };
    // A default-constructed value stands for "absent": in the characteristic event cases it means
    // there is no trigger value, and in the range cases it is not looked at.
    const hk::Value none;
    // Each count can be followed from the starting 420. With a minimum of 850, {900, 700, 860}
    // enters, leaves and enters again: 2. With 500 to 600, {700, 400} jumps over the range without
    // a reported value in it: 0. With no trigger value, {500, 600, 600, 420} holds three changes,
    // as the second 600 repeats the first.
    const Case cases[] = {
        {"range open above, one crossing", hk::NumberRange::withMinValue(850), none, {900, 950, 1000}, 1},
        {"range open above, out and in again", hk::NumberRange::withMinValue(850), none, {900, 700, 860}, 2},
        {"range open above, the bound itself is in", hk::NumberRange::withMinValue(850), none, {850}, 1},
        {"range open above, never reached", hk::NumberRange::withMinValue(850), none, {849, 600}, 0},
        {"range open below, already inside at start", hk::NumberRange::withMaxValue(780), none, {400, 300}, 0},
        {"range open below, left and entered", hk::NumberRange::withMaxValue(780), none, {800, 700}, 1},
        {"closed range, crossing over it is no entry", hk::NumberRange::withMinValueMaxValue(500, 600), none, {700, 400}, 0},
        {"closed range, entered from both sides", hk::NumberRange::withMinValueMaxValue(500, 600), none, {550, 700, 600}, 2},
        {"the trigger value fires", std::nullopt, hk::Number::fromInt(900), {900}, 1},
        {"another value does not", std::nullopt, hk::Number::fromInt(900), {899, 901, 1200}, 0},
        {"compared as numbers: 900 equals 900.0", std::nullopt, hk::Number::fromDouble(900.0), {900}, 1},
        {"reported again unchanged, it fires once", std::nullopt, hk::Number::fromInt(900), {900, 900, 900}, 1},
        {"left and reached again", std::nullopt, hk::Number::fromInt(900), {900, 500, 900}, 2},
        {"no trigger value: every change", std::nullopt, none, {500, 600, 600, 420}, 3},
        {"no trigger value: the value it had is no change", std::nullopt, none, {420}, 0},
    };
    startAt(parisTime(2026y / June / 10d, 12h));
    auto dim = actionSet("Tamiser", {{brightness, hk::Number::fromInt(10)}});
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes back to the common starting value before the trigger exists, so what the previous
        // case left behind can neither fire it nor count as the value it had.
        pushCo2(420);
        // All the cases share one home and one stretch of log, so each needs a name of its own for
        // its firings to be counted apart.
        std::string triggerName = "Valeur " + std::to_string(index++);
        std::shared_ptr<hk::Event> event;
        if (c.range) {
            event = std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, *c.range);
        } else {
            event = std::make_shared<hk::CharacteristicEvent>(co2, c.triggerValue);
        }
        auto trigger = add(eventTrigger(triggerName, {event}), {dim});
        for (double v : c.values) pushCo2(v);
        EXPECT_EQ(static_cast<int>(firings(triggerName).size()), c.firings);
        // Switched off before the next case, whose values would otherwise fire this trigger as
        // well.
        trigger->enable(false, {});
        env.run();
    }
}

// The start event compares a reported boolean with the number 1, the end event with false. Turning
// the switch on fires the trigger and raises the brightness from 50 to 100; turning it off ends it
// and brings back the 50 that was there before the firing.
TEST_F(TriggerEngineTest, ACharacteristicEventOnASwitchStartsAndEndsATrigger) {
    startAt(parisTime(2026y / June / 10d, 12h));
    auto bright = actionSet("Plein feu", {{brightness, hk::Number::fromInt(100)}});
    // The lamp's switch reports booleans; a trigger value of 1 is the same as true.
    add(eventTrigger("Allumage", {std::make_shared<hk::CharacteristicEvent>(on, hk::Number::fromInt(1))}, nullptr,
                     {std::make_shared<hk::CharacteristicEvent>(on, hk::Number::fromBool(false))}),
        {bright});
    linkOf(lampId)->pushValue(onId, hk::Number::fromBool(true));
    env.run();
    EXPECT_EQ(linkOf(lampId)->value(brightnessId), hk::Value(hk::Number::fromInt(100)));
    EXPECT_EQ(firings("Allumage").size(), 1u);
    linkOf(lampId)->pushValue(onId, hk::Number::fromBool(false));
    env.run();
    EXPECT_EQ(linkOf(lampId)->value(brightnessId), hk::Value(hk::Number::fromInt(50)));
    EXPECT_EQ(logLines("Trigger \"Allumage\" ended on").size(), 1u);
}

TEST_F(TriggerEngineTest, RunNowRunsTheActionSetsAsAFiringDoesWhateverTheEvents) {
    startAt(parisTime(2026y / June / 10d, 12h));
    auto evening = actionSet("Soirée", {{on, hk::Number::fromBool(true)}, {brightness, hk::Number::fromInt(80)}});
    // A calendar event far off, a predicate that does not hold and the trigger disabled:
    // running it by hand asks none of them.
    auto trigger = add(eventTrigger("Soirée", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(23, 0))},
                                    hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
                                        co2, hk::PredicateOperator::greaterThan, hk::Number::fromInt(5000))),
                       {evening});
    // The add helper enables what it adds, so the trigger has to be disabled afterwards.
    trigger->enable(false, {});
    env.run();
    // One of the two writes is made to fail, to show that a run by hand reports the error and
    // still carries out the other write.
    env.platform->faults().failWith(hk::Operation::write, brightnessId,
                                    hk::Error::make(hk::ErrorCode::communicationFailure, "The lamp did not answer."));
    hktest::Outcome ran;
    // The outcome has to stay untouched until the loop runs: a caller may rely on the completion
    // not being called from within runNow itself.
    engine->runNow(trigger, ran.completion());
    EXPECT_EQ(ran.calls, 0);  // never inside the call
    env.run();
    ASSERT_EQ(ran.calls, 1);
    ASSERT_TRUE(ran.error);
    EXPECT_EQ(ran.error->localizedDescription(), "The lamp did not answer.");
    EXPECT_EQ(linkOf(lampId)->value(onId), hk::Value(hk::Number::fromBool(true)));
    // A run by hand leaves the same traces as a firing: the log line, the count of writes and the
    // last fire date, all at 12:00 since the clock has not moved.
    EXPECT_EQ(firings("Soirée"), std::vector<std::string>{"2026-06-10 12:00:00"});
    EXPECT_EQ(logLines("Trigger \"Soirée\", action set \"Soirée\": 1 of 2 writes succeeded").size(), 1u);
    ASSERT_TRUE(trigger->lastFireDate());
    EXPECT_EQ(sys_seconds(*trigger->lastFireDate()), parisTime(2026y / June / 10d, 12h));

    // Errors: a trigger without action sets, one that is in no home.
    auto bare = add(eventTrigger("Nu", {}), {});
    hktest::Outcome noSets, homeless;
    engine->runNow(bare, noSets.completion());
    // This trigger is built but never added, so the engine finds no home for it; the one before is
    // in the home but has nothing to run.
    engine->runNow(eventTrigger("Hors maison", {}), homeless.completion());
    env.run();
    EXPECT_EQ(noSets.code(), hk::ErrorCode::invalidParameter);
    EXPECT_EQ(homeless.code(), hk::ErrorCode::objectNotFound);
}

TEST_F(TriggerEngineTest, RecurrencesRestrictTheDaysATriggerFiresOn) {
    startAt(parisTime(2026y / June / 9d, 12h));  // a Tuesday
    auto dim = actionSet("Tamiser", {{brightness, hk::Number::fromInt(10)}});
    hk::DateComponents monday;
    // Weekdays count from Sunday as 1, so Monday is 2.
    monday.weekday = 2;
    add(eventTrigger("Lundi",
                     {std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMinValue(850))},
                     nullptr, {}, {monday}),
        {dim});
    // The value enters the range on a Tuesday. The event is noticed but the day refuses it, which
    // leaves one line in the log and no firing.
    pushCo2(900);
    EXPECT_TRUE(firings("Lundi").empty());
    EXPECT_EQ(logLines("is not one of its days").size(), 1u);
    // Leaves the range, so that the 900 six days later, on June 15, is a new entry and not a
    // repeated value.
    pushCo2(400);
    env.loop.advance(24h * 6);  // the next Monday
    pushCo2(900);
    EXPECT_EQ(firings("Lundi"), std::vector<std::string>{"2026-06-15 12:00:00"});
}

// ---------------------------------------------------------------------------------------------
// Timed events.

TEST_F(TriggerEngineTest, ASunsetTriggerFiresAtSunsetPlusEachOffset) {
    startAt(parisTime(2026y / June / 21d, 12h));
    // Latitude first, then longitude, in degrees. Sunrise and sunset cannot be worked out without
    // them.
    engine->setLocation(home->uniqueIdentifier(), hk::TriggerEngine::Location{48.8566, 2.3522});
    auto dim = actionSet("Tamiser", {{brightness, hk::Number::fromInt(10)}});
    // Leaves a zero part unset, so offset(0, 0) gives empty components, which mean the event
    // itself. Negative parts go before it: -1 hour and -5 minutes turn 21:57:53 into 20:52:53.
    auto offset = [](long h, long m) {
        hk::DateComponents c;
        if (h) c.hour = h;
        if (m) c.minute = m;
        return c;
    };
    add(eventTrigger("Coucher", {std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset(0, 0)),
                                 std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset(-1, -5)),
                                 std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset(0, 20))}),
        {dim});
    // Runs to noon the next day, which takes in one sunset with its three offsets. The firings are
    // expected in order of time, not in the order the events were listed.
    env.loop.advance(24h);
    // Sunset in Paris on the solstice is at 21:57:53 CEST (21:58 in the almanacs).
    EXPECT_EQ(firings("Coucher"),
              (std::vector<std::string>{"2026-06-21 20:52:53", "2026-06-21 21:57:53", "2026-06-21 22:17:53"}));
}

TEST_F(TriggerEngineTest, ASolarTriggerWithoutLocationNeverFiresAndSaysWhyOnce) {
    startAt(parisTime(2026y / June / 21d, 12h));
    auto dim = actionSet("Tamiser", {{brightness, hk::Number::fromInt(10)}});
    auto trigger = add(eventTrigger("Lever", {std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunrise,
                                                                                        hk::DateComponents{})}),
                       {dim});
    // Two sunrises go by in these 48 hours, yet the reason is logged once and there is no next
    // firing to report.
    env.loop.advance(48h);
    EXPECT_TRUE(firings("Lever").empty());
    EXPECT_EQ(logLines("has no location").size(), 1u);
    EXPECT_FALSE(engine->nextFiring(trigger->uniqueIdentifier()));

    // Giving the place is enough to schedule the waiting trigger; it need not be added or enabled
    // again. The 24 hours that follow, from noon to noon, hold one sunrise.
    engine->setLocation(home->uniqueIdentifier(), hk::TriggerEngine::Location{48.8566, 2.3522});
    env.loop.advance(24h);
    EXPECT_EQ(firings("Lever").size(), 1u);
}

// Covers a significant event that is neither sunrise nor sunset, and an hour of 25. Enabling such
// a trigger succeeds; it just gets no next firing, and the reason goes to the log.
TEST_F(TriggerEngineTest, AnEventThatCannotBeScheduledNeverFiresAndSaysWhyOnce) {
    struct Case {
        const char* name;
        std::shared_ptr<hk::Event> event;
        const char* why;
    };
    const Case cases[] = {
        {"Midi", std::make_shared<hk::SignificantTimeEvent>("noon", hk::DateComponents{}), "is not sunrise or sunset"},
        {"Vingt-cinq", std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(25, 0)), "cannot be scheduled"},
    };
    startAt(parisTime(2026y / June / 21d, 12h));
    engine->setLocation(home->uniqueIdentifier(), hk::TriggerEngine::Location{48.8566, 2.3522});
    std::vector<std::shared_ptr<hk::EventTrigger>> added;
    // Kept in the order of `cases`, so that one index serves both lists below.
    for (const auto& c : cases) added.push_back(add(eventTrigger(c.name, {c.event}), {zen}));
    env.loop.advance(48h);
    // A change of zone makes the engine schedule its triggers again, and so meet the same obstacle
    // a second time. The counts of 1 below show that the reason is not repeated.
    engine->setTimeZone(home->uniqueIdentifier(), *calendar::TimeZone::load("UTC"));  // scheduled anew
    for (std::size_t i = 0; i < added.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(firings(cases[i].name).empty());
        EXPECT_FALSE(engine->nextFiring(added[i]->uniqueIdentifier()));
        // The first count takes any line that starts an explanation for this trigger, the second
        // the expected reason, so a second line with another wording would be noticed too.
        EXPECT_EQ(logLines(std::string("Trigger \"") + cases[i].name + "\": ").size(), 1u);
        EXPECT_EQ(logLines(cases[i].why).size(), 1u);
    }
}

// Daily triggers at a time the clocks skip or repeat, and at an ordinary time, over the
// three days around a change.
class DaylightSavingTest : public TriggerEngineTest {
public:
    // Starts at midnight and runs 72 real hours, not three calendar days. In spring that ends at
    // 01:00 on March 31, before a fourth 02:30; in autumn it ends at 23:00 on October 26. Either
    // way each trigger has exactly three days to fire on.
    void runAround(year_month_day day) {
        startAt(parisTime(day, 0h));
        add(eventTrigger("02:30", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(2, 30))}), {zen});
        add(eventTrigger("08:00", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(8, 0))}), {zen});
        env.loop.advance(72h);
    }
};

// On March 29 the clock goes from 02:00 straight to 03:00, so 02:30 does not exist. The trigger
// fires at the first moment after the gap instead of dropping the day, and is back at 02:30 on the
// next one.
TEST_F(DaylightSavingTest, InSpringASkippedTimeFiresAtTheJumpAndOthersKeepTheirTime) {
    runAround(2026y / March / 28d);  // clocks go forward at 02:00 on March 29
    EXPECT_EQ(firings("02:30"), (std::vector<std::string>{"2026-03-28 02:30:00", "2026-03-29 03:00:00", "2026-03-30 02:30:00"}));
    EXPECT_EQ(firings("08:00"), (std::vector<std::string>{"2026-03-28 08:00:00", "2026-03-29 08:00:00", "2026-03-30 08:00:00"}));
}

// On October 25 the time 02:30 comes twice, at 00:30 UTC in summer time and at 01:30 UTC in winter
// time. The list of firings proves there is one but cannot tell which, so the zone abbreviation in
// the log line is checked as well.
TEST_F(DaylightSavingTest, InAutumnARepeatedTimeFiresOnceAndOthersKeepTheirTime) {
    runAround(2026y / October / 24d);  // clocks go back at 03:00 on October 25
    EXPECT_EQ(firings("02:30"), (std::vector<std::string>{"2026-10-24 02:30:00", "2026-10-25 02:30:00", "2026-10-26 02:30:00"}));
    EXPECT_EQ(firings("08:00"), (std::vector<std::string>{"2026-10-24 08:00:00", "2026-10-25 08:00:00", "2026-10-26 08:00:00"}));
    // Once, the first time: 00:30 UTC, while summer time still holds.
    auto autumn = logLines("Trigger \"02:30\" fired on the calendar event at hour: 2, minute: 30 at 2026-10-25");
    ASSERT_EQ(autumn.size(), 1u);
    EXPECT_NE(autumn[0].find("CEST"), std::string::npos) << autumn[0];
}

TEST_F(TriggerEngineTest, ATimerFiresAtEachRecurrenceAndDoesNotReplayWhatItMissedBeforeStart) {
    hk::TriggerRecord record;
    record.kind = hk::TriggerRecord::Kind::timer;
    record.uniqueIdentifier = hk::Uuid::random();
    record.name = "Réveil";
    record.isEnabled = true;
    record.actionSetIdentifiers = {zenId};
    record.fireDate = hk::Date(parisTime(2026y / January / 10d, 7h));
    hk::DateComponents daily;
    // In a timer's recurrence the components are an interval, so this means one day after another,
    // not the first of the month.
    daily.day = 1;
    record.recurrence = daily;
    // Written to the storage before startAt, because the trigger has to be there when the homes
    // are loaded, as after a restart.
    env.storage->mutableSnapshot().homes[0].triggers.push_back(record);

    startAt(parisTime(2026y / January / 12d, 12h));  // three firings (10th, 11th, 12th) went by
    env.run();
    auto missed = logLines("missed");
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_NE(missed[0].find("missed 3 firing(s)"), std::string::npos) << missed[0];
    // The missed firings are counted and logged but not made up for: the lamp keeps its 50, and
    // the next firing is the coming 07:00, on the 13th.
    EXPECT_TRUE(firings("Réveil").empty());
    EXPECT_EQ(linkOf(lampId)->value(brightnessId), hk::Value(hk::Number::fromInt(50)));
    EXPECT_EQ(engine->nextFiring(record.uniqueIdentifier), parisTime(2026y / January / 13d, 7h));

    // Runs to noon on the 14th, past two firings; the action set sets the brightness to 20.
    env.loop.advance(48h);
    EXPECT_EQ(firings("Réveil"), (std::vector<std::string>{"2026-01-13 07:00:00", "2026-01-14 07:00:00"}));
    EXPECT_EQ(linkOf(lampId)->value(brightnessId), hk::Value(hk::Number::fromInt(20)));
    auto trigger = home->triggerWithIdentifier(record.uniqueIdentifier);
    EXPECT_EQ(trigger->lastFireDate(), hk::Date(parisTime(2026y / January / 14d, 7h)));
}

// ---------------------------------------------------------------------------------------------
// Ending, failures, disabling.

TEST_F(TriggerEngineTest, AnEndEventRestoresWhatTheFiringWrote) {
    startAt(parisTime(2026y / June / 10d, 12h));
    auto evening = actionSet("Soirée", {{on, hk::Number::fromBool(true)}, {brightness, hk::Number::fromInt(80)}});
    add(eventTrigger("Soirée", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(20, 0))}, nullptr,
                     {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(23, 0))}),
        {evening});
    auto lampLink = linkOf(lampId);
    env.loop.advance(9h);  // 21:00
    EXPECT_EQ(lampLink->value(onId), hk::Value(hk::Number::fromBool(true)));
    EXPECT_EQ(lampLink->value(brightnessId), hk::Value(hk::Number::fromInt(80)));
    env.loop.advance(3h);  // 00:00
    EXPECT_EQ(lampLink->value(onId), hk::Value(hk::Number::fromBool(false)));
    EXPECT_EQ(lampLink->value(brightnessId), hk::Value(hk::Number::fromInt(50)));
    // The home's own characteristic has to follow the restored value too, not just the accessory
    // behind the link.
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(50)));
    EXPECT_EQ(logLines("Trigger \"Soirée\" ended: 2 of 2 values restored").size(), 1u);
}

// Started at 21:00, the trigger has missed its 20:00 firing for that day. When the end event comes
// at 23:00 there are no earlier values to go back to, so nothing is written and no end is logged.
TEST_F(TriggerEngineTest, AnEndEventWithoutAFiringRestoresNothing) {
    startAt(parisTime(2026y / June / 10d, 21h));  // after the start time, before the end
    auto evening = actionSet("Soirée", {{brightness, hk::Number::fromInt(80)}});
    add(eventTrigger("Soirée", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(20, 0))}, nullptr,
                     {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(23, 0))}),
        {evening});
    // Adding and enabling may have used the link, so its record of calls is emptied before the
    // stretch that is being checked.
    linkOf(lampId)->clearCalls();
    env.loop.advance(3h);
    EXPECT_TRUE(linkOf(lampId)->calls().empty());
    EXPECT_TRUE(logLines("ended").empty());
}

TEST_F(TriggerEngineTest, AFailedWriteIsLoggedAndTheOtherWritesAreDone) {
    startAt(parisTime(2026y / June / 10d, 12h));
    auto evening = actionSet("Soirée", {{on, hk::Number::fromBool(true)},
                                        {brightness, hk::Number::fromInt(80)},
                                        {name, hk::Value(std::string("Lueur"))}});
    // The fault is tied to the brightness and stays in force: it fails the write of "Soirée" and
    // then the single write of the second set, which is also to the brightness. That the second
    // set is tried at all shows that a failed set does not stop the next.
    env.platform->faults().failWith(hk::Operation::write, brightnessId,
                                    hk::Error::make(hk::ErrorCode::communicationFailure, "The lamp did not answer."));
    add(eventTrigger("Soirée", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(20, 0))}),
        {evening, zen});
    env.loop.advance(9h);
    EXPECT_EQ(linkOf(lampId)->value(onId), hk::Value(hk::Number::fromBool(true)));
    auto lines = logLines("action set \"Soirée\"");
    ASSERT_EQ(lines.size(), 1u);
    // The name is read-only: the platform refuses that write too, and says why.
    EXPECT_NE(lines[0].find("1 of 3 writes succeeded"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("failed: The lamp did not answer."), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Name of"), std::string::npos) << lines[0];
    EXPECT_EQ(logLines("action set \"Ambiance Zen\": 0 of 1 writes succeeded").size(), 1u);
}

TEST_F(TriggerEngineTest, ATriggerDisabledOrLeftWithoutActionSetsMidDayNeverFiresAgain) {
    startAt(parisTime(2026y / June / 10d, 8h, 30min));
    hk::DateComponents hourly;
    // With just the minute given, the event recurs at each full hour.
    hourly.minute = 0;
    // Makes a new event on each call, so the three triggers do not share one.
    auto event = [&] { return std::vector<std::shared_ptr<hk::Event>>{std::make_shared<hk::CalendarEvent>(hourly)}; };
    auto disabled = add(eventTrigger("Désactivé", event()), {zen});
    auto unlinked = add(eventTrigger("Sans scène", event()), {zen});
    add(eventTrigger("Témoin", event()), {zen});
    env.loop.advance(2h);  // 09:00 and 10:00
    // Two ways of taking a trigger out of service: switching it off, and removing its last action
    // set. Both have to disarm it, or its next hourly firing would still come.
    disabled->enable(false, {});
    unlinked->removeActionSet(zen, {});
    env.run();
    EXPECT_FALSE(engine->isArmed(disabled->uniqueIdentifier()));
    EXPECT_FALSE(engine->isArmed(unlinked->uniqueIdentifier()));
    env.loop.advance(24h);
    EXPECT_EQ(firings("Désactivé").size(), 2u);
    EXPECT_EQ(firings("Sans scène").size(), 2u);
    // The untouched trigger proves that the clock and the engine went on working: 2 firings until
    // 10:30, then 24 more in the next 24 hours.
    EXPECT_EQ(firings("Témoin").size(), 26u);
}

TEST_F(TriggerEngineTest, OneManagerOfAPlatformRunsTheTriggersAndTheNextTakesOver) {
    startAt(parisTime(2026y / June / 10d, 8h, 30min));
    auto second = env.makeManager();
    // While the first manager runs the triggers, a second one on the same platform has no engine,
    // so no trigger is run twice.
    EXPECT_EQ(second->triggerEngine(), nullptr);
    hk::DateComponents hourly;
    hourly.minute = 0;
    add(eventTrigger("Horaire", {std::make_shared<hk::CalendarEvent>(hourly)}), {zen});
    env.loop.advance(1h);
    EXPECT_EQ(firings("Horaire").size(), 1u);

    // The handles to the home and its parts are let go along with the manager, so that they cannot
    // keep the first one's objects alive. The `engine` member came from that manager and is not
    // used after this point.
    home.reset();
    salon.reset();
    cuisine.reset();
    lamp.reset();
    sensor.reset();
    bridge.reset();
    bulb.reset();
    on.reset();
    brightness.reset();
    name.reset();
    co2.reset();
    zen.reset();
    manager.reset();
    ASSERT_NE(second->triggerEngine(), nullptr);
    env.loop.advance(1h);
    // The firing at 10:00 comes from the second manager, although it was made before the trigger
    // was added through the first.
    EXPECT_EQ(firings("Horaire").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// What the engine keeps with the homes.

TEST_F(TriggerEngineTest, TheZoneThePlaceAndEachFiringAreStoredWithTheHome) {
    startAt(parisTime(2026y / June / 10d, 8h, 30min));
    const hk::TriggerEngine::Location capeTown{-33.9249, 18.4241};
    engine->setLocation(home->uniqueIdentifier(), capeTown);
    hk::DateComponents hourly;
    hourly.minute = 0;
    auto trigger = add(eventTrigger("Horaire", {std::make_shared<hk::CalendarEvent>(hourly)}), {zen});
    env.loop.advance(1h);
    // Gives the loop a further turn, so that storing the firing is finished before the snapshot is
    // read.
    env.run();
    ASSERT_EQ(firings("Horaire").size(), 1u);

    const auto& stored = env.storage->snapshot().homes.front();
    // Nothing in this test sets the zone: it was handed to the engine by startAt, and setting it
    // there also stores it.
    EXPECT_EQ(stored.timeZone, "Europe/Paris");
    EXPECT_EQ(stored.location, capeTown);
    ASSERT_EQ(stored.triggers.size(), 1u);
    // The time of the firing, 09:00, and not 09:30, where the clock stands now.
    EXPECT_EQ(stored.triggers.front().lastFireDate, hk::Date(parisTime(2026y / June / 10d, 9h)));
    EXPECT_EQ(home->timeZoneName(), "Europe/Paris") << "the model has what the storage has";
    EXPECT_EQ(home->location(), capeTown);
    EXPECT_EQ(trigger->lastFireDate(), stored.triggers.front().lastFireDate);

    engine->setLocation(home->uniqueIdentifier(), std::nullopt);
    env.run();
    EXPECT_FALSE(env.storage->snapshot().homes.front().location) << "a location taken away is forgotten";
    EXPECT_TRUE(logLines("Could not store").empty());
}

TEST_F(TriggerEngineTest, ANewZoneMovesEveryTimedTriggerAndEachCanStillBeTakenOut) {
    startAt(parisTime(2026y / June / 10d, 8h, 30min));  // 06:30 UTC
    auto afternoon = add(eventTrigger("Après-midi", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(14, 0))}), {zen});
    auto evening = add(eventTrigger("Soir", {std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(20, 0))}), {zen});
    EXPECT_EQ(engine->nextFiring(afternoon->uniqueIdentifier()), parisTime(2026y / June / 10d, 14h));

    // Kolkata is five and a half hours ahead of UTC, so it is noon there at this moment. Both
    // 14:00 (08:30 UTC) and 20:00 (14:30 UTC) still lie ahead on the same day.
    auto kolkata = *calendar::TimeZone::load("Asia/Kolkata");
    engine->setTimeZone(home->uniqueIdentifier(), kolkata);
    // The loop has not run since the zone was changed: the new times hold as soon as setTimeZone
    // returns.
    EXPECT_EQ(engine->nextFiring(afternoon->uniqueIdentifier()), kolkata.toUtc(local_days(2026y / June / 10d) + 14h));
    EXPECT_EQ(engine->nextFiring(evening->uniqueIdentifier()), kolkata.toUtc(local_days(2026y / June / 10d) + 20h));

    // Disabling one takes out its own firing, not the other's.
    hktest::Outcome disabled;
    // Done after the move on purpose: the engine has to find the firing under its new time to take
    // it out, and must leave the other trigger's in place.
    afternoon->enable(false, disabled.completion());
    env.run();
    ASSERT_TRUE(disabled.succeeded());
    env.loop.advance(9h);  // 15:30 UTC, 21:00 in Kolkata
    env.run();
    EXPECT_TRUE(firings("Après-midi").empty());
    EXPECT_EQ(firings("Soir"), std::vector<std::string>{"2026-06-10 20:00:00"}) << "told in the home's zone";
    EXPECT_EQ(engine->nextFiring(evening->uniqueIdentifier()), kolkata.toUtc(local_days(2026y / June / 11d) + 20h));
}

TEST(TriggerEngineStartTest, TakesTheZoneAndPlaceKeptWithTheHome) {
    oslog::setJournalEnabled(false);
    struct Case {
        std::optional<std::string> kept;
        std::string zone;          // the one the engine then uses
        bool saysItCannotReadIt;
    };
    // A home without a kept zone gets the machine's zone and no remark; a name that cannot be read
    // gets the same zone, but with one line in the log.
    const Case cases[] = {
        {"Asia/Kolkata", "Asia/Kolkata", false},
        {"UTC", "UTC", false},
        {std::nullopt, hk::TriggerEngine::machineTimeZone().name(), false},
        {"Mars/Olympus_Mons", hk::TriggerEngine::machineTimeZone().name(), true},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that the manager made below loads this record and is not
        // affected by the manager of the case before.
        hk::testing::TestPlatform platform;
        hk::testing::HomeBuilder built("Maison");
        built.installIn(*platform.storage);
        // A reference into the storage itself: the zone and place have to be written through it
        // before the manager is made, since that is when they are read.
        auto& record = platform.storage->mutableSnapshot().homes.front();
        record.timeZone = c.kept;
        record.location = hk::GeoLocation{64.1466, -21.9426};
        // Taken anew for each case, or the line logged for one unreadable zone would count in the
        // cases after it.
        auto since = oslog::LogRing::shared().lastSequence();
        auto started = platform.makeManager();
        ASSERT_NE(started->triggerEngine(), nullptr);
        EXPECT_EQ(started->triggerEngine()->timeZone(built.id()).name(), c.zone) << c.kept.value_or("none");
        // The place is taken over in each case, so a zone that cannot be read does not cost the
        // home its location.
        EXPECT_EQ(started->triggerEngine()->location(built.id()), (hk::GeoLocation{64.1466, -21.9426}));
        std::size_t unreadable = 0;
        for (const auto& m : oslog::LogRing::shared().since(since)) {
            if (m.category == "triggers" && m.text.find("cannot be read") != std::string::npos) ++unreadable;
        }
        EXPECT_EQ(unreadable, c.saysItCannotReadIt ? 1u : 0u) << c.kept.value_or("none");
    }
}

}  // namespace
