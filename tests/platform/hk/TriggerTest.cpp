/*
 * Exercises triggers through their life in a home: adding, linking to an action set, enabling,
 * refusal, reloading from storage and unlinking. Two builders make event triggers of different
 * shapes, and activate() chains the three asynchronous steps so that each one starts only after
 * the last succeeded. Tests start operations, call env.run(), and only then read the logs or
 * Outcome objects the completions filled. Most results are checked twice, on the live objects and
 * in the storage snapshot, because the two must agree.
 */
#include "Fixture.h"

#include "platform/hk/CalendarEvent.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"

using hktest::HomeFixture;
using hktest::Outcome;

namespace {

class TriggerTest : public HomeFixture {
public:
    // The home, its characteristics and its action set are used directly by the test bodies, so
    // start() has to run before each of them.
    void SetUp() override { start(); }

    // Builds a trigger with every optional part filled in: a start event, an end event, a
    // recurrence and a predicate. The reload test depends on that variety. Nothing is attached to
    // a home here; the caller still has to add the result.
    std::shared_ptr<hk::EventTrigger> thresholdTrigger(const std::string& name) {
        // The two ranges leave a gap on purpose: a reading of 850 or more matches the start event,
        // 780 or less the end event, and 800 matches neither.
        auto start = std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMinValue(850));
        auto end = std::make_shared<hk::CharacteristicThresholdRangeEvent>(co2, hk::NumberRange::withMaxValue(780));
        hk::DateComponents weekly;
        weekly.weekday = 2;
        return std::make_shared<hk::EventTrigger>(
            name, std::vector<std::shared_ptr<hk::Event>>{start}, std::vector<std::shared_ptr<hk::Event>>{end},
            std::vector<hk::DateComponents>{weekly},
            hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
                co2, hk::PredicateOperator::greaterThanOrEqualTo, hk::Number::fromDouble(850.0f)));
    }

    // Covers the event kinds that thresholdTrigger() leaves out: three sunset events with
    // different offsets and one calendar event, guarded by a time window. It passes neither end
    // events nor recurrences.
    std::shared_ptr<hk::EventTrigger> sunsetTrigger(const std::string& name) {
        std::vector<std::shared_ptr<hk::Event>> events;
        for (long m : {0L, 5L, 65L}) {
            hk::DateComponents offset;
            // Offsets are negative, meaning before sunset, and split into hours and minutes. For m
            // = 65 the minute is -5 and the hour -1; for m = 5 only the minute is set, to -5; for
            // m = 0 the minute is an explicit 0 and the hour stays unset.
            offset.minute = -(m % 60);
            if (m >= 60) offset.hour = -(m / 60);
            events.push_back(std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset));
        }
        events.push_back(std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(8, 30)));
        return std::make_shared<hk::EventTrigger>(
            name, events,
            hk::EventTrigger::predicateForEvaluatingTriggerOccurringBetweenDates(hk::DateComponents::hourMinute(8, 30),
                                                                                 hk::DateComponents::hourMinute(19, 45)));
    }

    // Adds, links and enables, each step started from the completion of the one before.
    void activate(const std::shared_ptr<hk::Trigger>& trigger, std::vector<std::string>& log) {
        // The lambdas hold the trigger by value, which keeps it alive until the last step, but the
        // log by reference. The caller's log must therefore outlive the env.run() that delivers
        // the completions. A failed step writes its own entry and ends the chain, so the log shows
        // exactly how far it got.
        home->addTrigger(trigger, [this, trigger, &log](hk::OptionalError e) {
            log.push_back(e ? "add failed" : "added");
            if (e) return;
            trigger->addActionSet(zen, [trigger, &log](hk::OptionalError e) {
                log.push_back(e ? "link failed" : "linked");
                if (e) return;
                trigger->enable(true, [&log](hk::OptionalError e) { log.push_back(e ? "enable failed" : "enabled"); });
            });
        });
    }
};

}  // namespace

// Identity matters here: the home must list the very object the caller created, not a copy, so
// that the caller's pointer can go on to be linked and enabled.
TEST_F(TriggerTest, TheAddedObjectItselfJoinsTheHomeAndCanThenBeLinkedAndEnabled) {
    auto trigger = thresholdTrigger("CO2");
    Outcome early;
    // Enabling before the trigger belongs to a home must fail with objectNotFound, and the failure
    // must not spoil the later add of the same object.
    trigger->enable(true, early.completion());  // not in a home yet
    env.run();
    EXPECT_EQ(early.code(), hk::ErrorCode::objectNotFound);

    std::vector<std::string> log;
    activate(trigger, log);
    env.run();
    EXPECT_EQ(log, (std::vector<std::string>{"added", "linked", "enabled"}));
    EXPECT_EQ(home->triggers(), (std::vector<std::shared_ptr<hk::Trigger>>{trigger}));
    EXPECT_EQ(trigger->home(), home);
    EXPECT_TRUE(trigger->isEnabled());
    EXPECT_EQ(trigger->actionSets(), (std::vector<std::shared_ptr<hk::ActionSet>>{zen}));
    // The stored record has to carry the enabled flag and the link too, since a reload has nothing
    // else to rebuild them from.
    const auto& kept = env.storage->snapshot().homes[0].triggers;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].isEnabled);
    EXPECT_EQ(kept[0].actionSetIdentifiers, std::vector<hk::Uuid>{zenId});
}

// Both chains are started before anything runs, so their steps may interleave. Each log must still
// show its own three steps in order, and the home must list the triggers in the order of the
// addTrigger() calls.
TEST_F(TriggerTest, TwoTriggersAddedWithoutWaitingBothArriveInOrder) {
    auto a = thresholdTrigger("A");
    auto b = sunsetTrigger("B");
    std::vector<std::string> logA, logB;
    activate(a, logA);
    activate(b, logB);
    env.run();
    EXPECT_EQ(logA, (std::vector<std::string>{"added", "linked", "enabled"}));
    EXPECT_EQ(logB, logA);
    EXPECT_EQ(home->triggers(), (std::vector<std::shared_ptr<hk::Trigger>>{a, b}));
}

// Runs a table of calls that must be refused, each with its own error code, and proves that none
// of them changes storage or either home.
TEST_F(TriggerTest, RefusedTriggersAndLinks) {
    auto trigger = thresholdTrigger("CO2");
    Outcome added;
    home->addTrigger(trigger, added.completion());
    env.run();
    ASSERT_TRUE(added.succeeded());

    // A second home with its own sensor and action set is needed for the cases that mix objects
    // from two homes. It enters through an external change, so it can only be looked up once
    // env.run() has applied that change.
    hk::testing::HomeBuilder otherBuilder("Chalet");
    auto otherSensor = otherBuilder.accessory("Capteur", hk::CategoryType::sensor);
    hk::Uuid otherCo2 = otherSensor.service(hk::ServiceType::carbonDioxideSensor, "CO2")
                            .add(hk::testing::floatCharacteristic(hk::CharacteristicType::carbonDioxideLevel, 0, 5000, 1, 400));
    hk::Uuid otherSet = otherBuilder.actionSet("Ailleurs");
    Outcome external;
    env.platform->applyExternalChange(hk::change::HomeAdded{otherBuilder.record(), false}, external.completion());
    env.run();
    ASSERT_TRUE(external.succeeded());
    auto chalet = manager->homeWithIdentifier(otherBuilder.id());
    ASSERT_TRUE(chalet);

    // One refused call. The lambda receives the completion to pass on, so the loop below can treat
    // every operation alike.
    struct Case {
        const char* name;
        std::function<void(hk::Completion)> call;
        hk::ErrorCode expected;
    };
    const Case cases[] = {
        {"added twice", [&](hk::Completion d) { home->addTrigger(trigger, d); }, hk::ErrorCode::objectAlreadyExists},
        {"added to a second home", [&](hk::Completion d) { chalet->addTrigger(trigger, d); },
         hk::ErrorCode::objectAlreadyExists},
        {"empty name", [&](hk::Completion d) { home->addTrigger(thresholdTrigger(""), d); }, hk::ErrorCode::nameInvalid},
        {"characteristic of another home", [&](hk::Completion d) { chalet->addTrigger(thresholdTrigger("X"), d); },
         hk::ErrorCode::invalidParameter},
        {"characteristic event on another home's characteristic",
         [&](hk::Completion d) {
             // The predicate is null, so the event's characteristic is the only thing here that
             // belongs to the other home and can cause the refusal.
             chalet->addTrigger(std::make_shared<hk::EventTrigger>(
                                    "Y", std::vector<std::shared_ptr<hk::Event>>{std::make_shared<hk::CharacteristicEvent>(co2)},
                                    nullptr),
                                d);
         },
         hk::ErrorCode::invalidParameter},
        {"action set of another home",
         [&](hk::Completion d) { trigger->addActionSet(chalet->actionSetWithIdentifier(otherSet), d); },
         hk::ErrorCode::invalidParameter},
        {"no trigger", [&](hk::Completion d) { home->addTrigger(nullptr, d); }, hk::ErrorCode::invalidParameter},
    };
    (void)otherCo2;
    // Taken after the successful add and the arrival of the second home, so the comparison after
    // the loop sees only what the refused calls did.
    auto before = env.storage->snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        c.call(outcome.completion());
        env.run();
        // A refusal must still report back, and exactly once: neither a dropped completion nor a
        // second call is acceptable.
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code(), c.expected);
    }
    EXPECT_EQ(env.storage->snapshot(), before);
    EXPECT_EQ(home->triggers().size(), 1u);
    EXPECT_TRUE(chalet->triggers().empty());

    Outcome linked, again;
    trigger->addActionSet(zen, linked.completion());
    env.run();
    // The first link has already completed when the same set is linked again, so the second call
    // meets an existing link and is refused as a duplicate.
    trigger->addActionSet(zen, again.completion());
    env.run();
    EXPECT_TRUE(linked.succeeded());
    EXPECT_EQ(again.code(), hk::ErrorCode::objectAlreadyExists);
}

// Saves three kinds of trigger, loads them through a new manager and compares them with the
// originals.
TEST_F(TriggerTest, TriggersComeBackFromStorageAsTheyWere) {
    auto threshold = thresholdTrigger("Seuils");
    auto sunset = sunsetTrigger("Coucher");
    using namespace std::chrono;
    hk::DateComponents daily;
    daily.day = 1;
    auto timer = std::make_shared<hk::TimerTrigger>("Réveil", hk::Date{seconds{1'709'276'400}}, daily);
    std::vector<std::string> log;
    activate(threshold, log);
    activate(sunset, log);
    // The timer is added with an empty completion and is neither linked nor enabled, so a plain,
    // disabled trigger is reloaded beside the activated ones.
    home->addTrigger(timer, {});
    env.run();
    ASSERT_EQ(home->triggers().size(), 3u);

    auto reloaded = env.makeManager();
    auto again = reloaded->homeWithIdentifier(home->uniqueIdentifier());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->triggers().size(), 3u);
    // Triggers are compared by position, so this also requires the reload to keep their order; the
    // casts below rely on it as well, with the threshold trigger at 0 and the timer at 2.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again->triggers()[i]->debugDescription(), home->triggers()[i]->debugDescription());
        EXPECT_EQ(again->triggers()[i]->uniqueIdentifier(), home->triggers()[i]->uniqueIdentifier());
    }
    // The reloaded events and predicate point at the reloaded home's own characteristic.
    auto back = std::dynamic_pointer_cast<hk::EventTrigger>(again->triggers()[0]);
    ASSERT_TRUE(back);
    auto event = std::dynamic_pointer_cast<hk::CharacteristicThresholdRangeEvent>(back->events().at(0));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->characteristic(), again->characteristicWithIdentifier(co2Id));
    EXPECT_EQ(back->predicate()->characteristic(), again->characteristicWithIdentifier(co2Id));
    EXPECT_EQ(back->actionSets().at(0), again->actionSetWithIdentifier(zenId));
    auto timerBack = std::dynamic_pointer_cast<hk::TimerTrigger>(again->triggers()[2]);
    ASSERT_TRUE(timerBack);
    EXPECT_EQ(timerBack->fireDate(), timer->fireDate());
    EXPECT_EQ(timerBack->recurrence(), daily);
}

// Removing an action set must also drop the links that point to it, both in the live trigger and
// in its stored record; otherwise the trigger would refer to a set that no longer exists.
TEST_F(TriggerTest, RemovingAnActionSetUnlinksItFromTriggers) {
    auto trigger = thresholdTrigger("CO2");
    std::vector<std::string> log;
    activate(trigger, log);
    env.run();
    ASSERT_EQ(trigger->actionSets().size(), 1u);
    Outcome removed;
    home->removeActionSet(zen, removed.completion());
    env.run();
    EXPECT_TRUE(removed.succeeded());
    EXPECT_TRUE(trigger->actionSets().empty());
    EXPECT_TRUE(home->actionSets().empty());
    EXPECT_TRUE(env.storage->snapshot().homes[0].triggers[0].actionSetIdentifiers.empty());
}
