/*
 * Runs the automation bench on simulated homes and checks what it leaves behind: triggers,
 * accessory calls and the exact log lines. The fixture builds a home and puts one characteristic
 * on a screen, and that characteristic decides the bench's course: a carbon-dioxide level builds
 * two triggers, a light level builds a sunset trigger, and a power state lists the existing ones.
 * The toggle probe has tests of its own. Results arrive through completion handlers, so tests
 * settle before looking, and they clear the shared log between runs whose lines must not mix.
 */
#include "CharacteristicFixture.h"

#include "bench/AutomationBench.h"
#include "bench/RegisterBenchActions.h"
#include "characteristic/CharacteristicView.h"
#include "characteristic/RegisterCharacteristicClasses.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/Platform.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/hk/testing/EventRecords.h"
#include "platform/oslog/LogRing.h"
#include "platform/ui/ClassRegistry.h"

#include <gmock/gmock.h>

namespace Domivo::testing {
namespace {

using hk::Number;
using hk::Value;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

using Lines = std::vector<std::string>;

// The bench appends this to the name it is given for a sunset trigger, so tests pass the bare name
// and look the trigger up with the suffix.
const std::string sunsetSuffix = " \xF0\x9F\x94\x84Quenzel";

// A home with a carbon-dioxide sensor, a light sensor, a lamp and a fan; action sets as given.
class BenchTest : public CharacteristicTest {
protected:
    // Filled by makeHome. Another call overwrites the identifiers, so they belong to the home
    // built last.
    struct Ids {
        hk::Uuid carbonDioxide, light, power, speed, mode;
    };

    // Action sets are added in the order given, which matters because the bench searches them in
    // that order and falls back on the first. With primary set to false the home exists but is not
    // the one the bench works on.
    std::shared_ptr<hk::Home> makeHome(const std::vector<std::string>& actionSets, bool primary = true) {
        hk::testing::HomeBuilder builder("Maison Quenzel");
        auto sensor = builder.accessory("Capteur CO2").service(hk::ServiceType::lightbulb, "Air");
        hk::Metadata ppm = metadata(hk::Format::floating, std::string(hk::Units::partsPerMillion));
        // 900 is above the bench's 850 threshold. The value and its unit appear together in the
        // first log line, "Valeur: 900.0ppm".
        ids.carbonDioxide = sensor.add(characteristicRecord(hk::CharacteristicType::carbonDioxideLevel, ppm,
                                                            Value(Number::fromDouble(900)), {hk::Property::readable}));
        hk::Metadata lux = metadata(hk::Format::floating, std::string(hk::Units::lux));
        ids.light = sensor.add(characteristicRecord(hk::CharacteristicType::currentLightLevel, lux,
                                                    Value(Number::fromDouble(320)), {hk::Property::readable}));
        auto lamp = builder.accessory("Lampe").service(hk::ServiceType::lightbulb, "Lampe");
        ids.power = lamp.add(characteristicRecord(hk::CharacteristicType::on, metadata(hk::Format::boolean),
                                                  Value(Number::fromBool(true)),
                                                  {hk::Property::readable, hk::Property::writable}));
        ids.speed = lamp.add(characteristicRecord(hk::CharacteristicType::rotationSpeed, metadata(hk::Format::integer),
                                                  Value(Number::fromInt(5)),
                                                  {hk::Property::readable, hk::Property::writable}));
        // This characteristic has no metadata, so there is no format to go by. The toggle probe
        // then logs a dash as its value and does not write.
        ids.mode = lamp.add(characteristicRecord(hk::CharacteristicType::targetHeatingCoolingState, std::nullopt,
                                                 Value(Number::fromInt(1)),
                                                 {hk::Property::readable, hk::Property::writable}));
        for (const auto& name : actionSets) builder.actionSet(name);
        return addHome(builder, primary);
    }

    // A null home yields a screen without a characteristic and a recorded failure. EXPECT is used
    // because ASSERT needs a function that returns void.
    std::shared_ptr<CharacteristicView> screenFor(const std::shared_ptr<hk::Home>& home, const hk::Uuid& id) {
        auto screen = std::make_shared<CharacteristicView>();
        screen->setCharacteristic(home ? home->characteristicWithIdentifier(id) : nullptr);
        EXPECT_TRUE(screen->characteristic());
        return screen;
    }

    // Returns null when no trigger has the name, and also when the one that has it is not an event
    // trigger.
    std::shared_ptr<hk::EventTrigger> triggerNamed(const hk::Home& home, const std::string& name) {
        for (const auto& trigger : home.triggers()) {
            if (trigger->name() == name) return std::dynamic_pointer_cast<hk::EventTrigger>(trigger);
        }
        return nullptr;
    }

    static std::vector<std::string> actionSetNames(const hk::Trigger& trigger) {
        std::vector<std::string> names;
        for (const auto& set : trigger.actionSets()) names.push_back(set->name());
        return names;
    }

    // The debug text a trigger like this one had before it joined a home.
    static std::string debugBeforeAdding(const hk::EventTrigger& trigger) {
        // Rebuilds the trigger from its own parts but leaves out its action sets and enabled
        // state, because the bench logs the text before those are set.
        return hk::EventTrigger(trigger.name(), trigger.events(), trigger.endEvents(), trigger.recurrences(),
                                trigger.predicate())
            .debugDescription();
    }

    Ids ids;
    // Used by the button test, whose screen factory reads it when called. It has to be set before
    // the first screen is made.
    std::shared_ptr<hk::Home> home_;
};

const std::string triggerAName = "Test de déclencheur sur prédicats avec finQuenzel";
const std::string triggerBName = "Test de déclencheur horaire avec prédicats et finQuenzel";

// "Ambiance Zen" is the third of four action sets, so the search logs three names, stops at the
// match, and leaves "Nuit" out of the log.
TEST_F(BenchTest, CarbonDioxideBuildsTwoThresholdTriggers) {
    auto home = makeHome({"Réveil", "Soirée", "Ambiance Zen", "Nuit"});
    ASSERT_TRUE(home);
    auto screen = screenFor(home, ids.carbonDioxide);
    // Taken before the run, because the bench logs the home's description before either trigger
    // has been added.
    const std::string homeBefore = home->description();

    runAutomationTest(screen);
    settle();

    ASSERT_EQ(home->triggers().size(), 2u);
    EXPECT_EQ(home->triggers()[0]->name(), triggerAName);  // A is added before B
    EXPECT_EQ(home->triggers()[1]->name(), triggerBName);
    auto a = triggerNamed(*home, triggerAName);
    auto b = triggerNamed(*home, triggerBName);
    ASSERT_TRUE(a && b);

    const Lines log = logMessages();
    // Seven lines have a fixed order: one for the value, three for the action sets and three that
    // start with "==>". The size check keeps the iterator arithmetic below inside the log.
    ASSERT_GE(log.size(), 7u);
    // The value, the action sets examined up to the match, the three "==>" lines.
    EXPECT_EQ(Lines(log.begin(), log.begin() + 7),
              (Lines{"Valeur: 900.0ppm", "Liste Actions: Réveil", "Liste Actions: Soirée", "Liste Actions: Ambiance Zen",
                     "==>Home: " + homeBefore, "==>event: " + a->events().at(0)->debugDescription(),
                     "==>eventTrigger: " + debugBeforeAdding(*a)}));
    // Then each trigger's chain; the two chains may interleave.
    EXPECT_THAT(Lines(log.begin() + 7, log.end()),
                UnorderedElementsAreArray(Lines{"Début de completionHandler addTrigger", "Début de completionHandler addTrigger",
                                                "Fin de addActionSet sans erreur", "Fin de addActionSet sans erreur",
                                                "Fin de enable sans erreur", "Fin de enable sans erreur"}));

    // A: from 850 ppm up, until it falls to 780, between 8:30 and 19:45.
    ASSERT_EQ(a->events().size(), 1u);
    auto start = std::dynamic_pointer_cast<hk::CharacteristicThresholdRangeEvent>(a->events()[0]);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->characteristic(), screen->characteristic());
    EXPECT_EQ(start->thresholdRange(), hk::NumberRange::withMinValue(850));
    ASSERT_EQ(a->endEvents().size(), 1u);
    auto end = std::dynamic_pointer_cast<hk::CharacteristicThresholdRangeEvent>(a->endEvents()[0]);
    ASSERT_TRUE(end);
    // Starting at 850 and ending at 780 leaves a gap of 70 ppm, so a level that dips to 820 does
    // not end the trigger.
    EXPECT_EQ(end->thresholdRange(), hk::NumberRange::withMaxValue(780));
    ASSERT_TRUE(a->predicate());
    EXPECT_EQ(a->predicate()->kind(), hk::Predicate::Kind::timeWindow);
    EXPECT_EQ(a->predicate()->startComponents(), hk::DateComponents::hourMinute(8, 30));
    EXPECT_EQ(a->predicate()->endComponents(), hk::DateComponents::hourMinute(19, 45));
    EXPECT_TRUE(a->recurrences().empty());

    // B: at 8:30, when the level is at least 850.
    ASSERT_EQ(b->events().size(), 1u);
    auto calendar = std::dynamic_pointer_cast<hk::CalendarEvent>(b->events()[0]);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->fireDateComponents(), hk::DateComponents::hourMinute(8, 30));
    EXPECT_TRUE(b->endEvents().empty());
    // B turns A's roles round: the time of day is the event and the level is the condition, so B
    // looks at the level once, at 8:30, instead of following it.
    ASSERT_TRUE(b->predicate());
    EXPECT_EQ(b->predicate()->kind(), hk::Predicate::Kind::characteristicComparison);
    EXPECT_EQ(b->predicate()->operatorType(), hk::PredicateOperator::greaterThanOrEqualTo);
    EXPECT_EQ(b->predicate()->value(), Value(Number::fromDouble(850)));
    EXPECT_EQ(b->predicate()->characteristic(), screen->characteristic());

    // Both triggers must be linked to the action set found by name, not to the first one in the
    // home, and must end up enabled.
    for (const auto& trigger : {a, b}) {
        EXPECT_TRUE(trigger->isEnabled()) << trigger->name();
        EXPECT_EQ(actionSetNames(*trigger), Lines{"Ambiance Zen"}) << trigger->name();
    }
}

// With no match the search runs through the whole list, so both names are logged, and the link
// then falls back on "Réveil", the first set. The comparison starts at the second line to skip the
// value.
TEST_F(BenchTest, WithoutMatchingNameTheFirstActionSetIsLinked) {
    auto home = makeHome({"Réveil", "Nuit"});
    auto screen = screenFor(home, ids.carbonDioxide);
    runAutomationTest(screen);
    settle();
    const Lines log = logMessages();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Lines(log.begin() + 1, log.begin() + 3), (Lines{"Liste Actions: Réveil", "Liste Actions: Nuit"}));
    ASSERT_EQ(home->triggers().size(), 2u);
    for (const auto& trigger : home->triggers()) EXPECT_EQ(actionSetNames(*trigger), Lines{"Réveil"});
}

TEST_F(BenchTest, ActionSetNamesCompareByCanonicalEquivalence) {
    // "Économies" written with a combining accent; the lower-case one does not match.
    const std::string decomposed = "E\xCC\x81" "conomies";
    // The lower-case name comes first, so a comparison that ignored case would stop there and
    // return the wrong set.
    auto home = makeHome({"économies", decomposed, "Nuit"});
    auto screen = screenFor(home, ids.light);
    // The name sought has a precomposed É, other bytes than the E with a combining accent in the
    // home, so a plain string comparison would not find it.
    auto found = findActionSet(*screen, *home, "\xC3\x89" "conomies");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), decomposed);
    EXPECT_EQ(logMessages(), (Lines{"Liste Actions: économies", "Liste Actions: " + decomposed}));

    // A home without action sets gives null, the case the callers have to handle before linking
    // anything.
    auto none = makeHome({}, false);
    EXPECT_EQ(findActionSet(*screen, *none, "Économies"), nullptr);
}

// The offsets are the multiples of five strictly below the span. A span of 5 gives just 0, 6 gives
// 0 and 5, 60 stops at 55, and 61 adds 60 itself.
TEST_F(BenchTest, SunsetTriggerOffsetsEveryFiveMinutes) {
    auto home = makeHome({"Économies"});
    auto screen = screenFor(home, ids.light);

    struct Case {
        long span;
        std::size_t events;
        std::optional<long> lastHour;
        long lastMinute;
    };
    // Below sixty minutes the hour is absent, not zero. At 60 the offset becomes hour -1 and
    // minute 0. A span of 0 still creates the trigger, but without events.
    const std::vector<Case> cases = {
        {5, 1, std::nullopt, 0}, {6, 2, std::nullopt, -5}, {60, 12, std::nullopt, -55}, {61, 13, -1, 0}, {0, 0, {}, 0},
    };
    // The runs share one home, so the span goes into the name to tell their triggers apart.
    for (const auto& c : cases) {
        const std::string name = "Essai " + std::to_string(c.span);
        createSunsetTrigger(screen, name, screen->characteristic(), c.span);
        settle();
        auto trigger = triggerNamed(*home, name + sunsetSuffix);
        ASSERT_TRUE(trigger) << c.span;
        ASSERT_EQ(trigger->events().size(), c.events) << c.span;
        // With no events there is no last one, and calling back() on an empty list would be
        // undefined.
        if (c.events == 0) continue;
        auto last = std::dynamic_pointer_cast<hk::SignificantTimeEvent>(trigger->events().back());
        ASSERT_TRUE(last);
        EXPECT_EQ(last->offset().hour, c.lastHour) << c.span;
        EXPECT_EQ(last->offset().minute, c.lastMinute) << c.span;
    }

    // The dispatch: "Fermeture anticipée volets", 90 minutes, the light level at most 500.
    oslog::LogRing::shared().clear();
    runAutomationTest(screen);
    settle();
    auto trigger = triggerNamed(*home, "Fermeture anticipée volets" + sunsetSuffix);
    ASSERT_TRUE(trigger);
    std::vector<std::pair<std::optional<long>, std::optional<long>>> offsets;
    for (const auto& event : trigger->events()) {
        auto sunset = std::dynamic_pointer_cast<hk::SignificantTimeEvent>(event);
        ASSERT_TRUE(sunset);
        EXPECT_EQ(sunset->significantEvent(), hk::SignificantEvent::sunset);
        // Holds nothing but the hour and minute of the offset. Equality with the whole offset
        // therefore shows that the other components were left unset.
        hk::DateComponents onlyHourAndMinute;
        onlyHourAndMinute.hour = sunset->offset().hour;
        onlyHourAndMinute.minute = sunset->offset().minute;
        EXPECT_EQ(sunset->offset(), onlyHourAndMinute);
        offsets.emplace_back(sunset->offset().hour, sunset->offset().minute);
    }
    // Ninety minutes give 18 events, from 0 to 85: twelve without an hour, then six in the second
    // hour. Both parts are negative there, so 85 minutes before sunset is hour -1 with minute -25.
    std::vector<std::pair<std::optional<long>, std::optional<long>>> expected;
    for (long m : {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}) expected.emplace_back(std::nullopt, -m);
    for (long m : {0, 5, 10, 15, 20, 25}) expected.emplace_back(-1, -m);
    EXPECT_EQ(offsets, expected);
    ASSERT_TRUE(trigger->predicate());
    EXPECT_EQ(trigger->predicate()->operatorType(), hk::PredicateOperator::lessThanOrEqualTo);
    EXPECT_EQ(trigger->predicate()->value(), Value(Number::fromDouble(500)));
    EXPECT_TRUE(trigger->endEvents().empty());
    EXPECT_TRUE(trigger->isEnabled());
    EXPECT_EQ(actionSetNames(*trigger), Lines{"Économies"});
    // The log must hold exactly these lines, so this run logs no value line, unlike the
    // carbon-dioxide run.
    EXPECT_EQ(logMessages(), (Lines{"Liste Actions: Économies", "Début de completionHandler addTrigger",
                                    "Fin de addActionSet sans erreur", "Fin de enable sans erreur"}));
}

// The sunset trigger of a 5-minute span, as built by the bench, before it joins a home.
std::string sunsetDebug(const std::string& name, const std::shared_ptr<hk::Characteristic>& characteristic) {
    hk::DateComponents offset;
    // A span of 5 has a single event at sunset itself. Its minute is an explicit 0, not an absent
    // value, just as the offset test expects of the bench.
    offset.minute = 0;
    return hk::EventTrigger(name + sunsetSuffix,
                            {std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset)},
                            hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
                                characteristic, hk::PredicateOperator::lessThanOrEqualTo, Value(Number::fromDouble(500))))
        .debugDescription();
}

// Lets one step of the chain fail at a time. The steps before it must have taken effect, and the
// later ones must leave no trace in the log or in the trigger.
TEST_F(BenchTest, ChainStopsAtTheFirstError) {
    const hk::Error refused = hk::Error::make(hk::ErrorCode::storageFailure, "The home could not be saved.");
    struct Case {
        const char* what;
        hk::Operation failing;
        bool added, linked, enabled;
    };
    const std::vector<Case> cases = {
        {"add", hk::Operation::addTrigger, false, false, false},
        {"link", hk::Operation::addActionSet, true, false, false},
        {"enable", hk::Operation::enableTrigger, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case keeps the triggers of earlier cases out of the lookup.
        auto home = makeHome({"Économies"});
        auto screen = screenFor(home, ids.light);
        // The fault names no target, because the trigger's identifier does not exist until the
        // bench creates the trigger. It is set after the home is built and cleared before the next
        // one.
        platform().faults().failWith(c.failing, std::nullopt, refused);
        oslog::LogRing::shared().clear();
        createSunsetTrigger(screen, c.what, screen->characteristic(), 5);
        settle();
        platform().faults().clearAll();

        Lines expected{"Liste Actions: Économies"};
        // The failures are worded differently. A failed add logs the localized description and
        // then the trigger itself, while the later steps log the debug text inside
        // "Optional(...)".
        if (c.failing == hk::Operation::addTrigger) {
            expected.push_back("Erreur:Fin de addTrigger: " + refused.localizedDescription());
            expected.push_back(" =>eventTrigger: " + sunsetDebug(c.what, screen->characteristic()));
        } else {
            expected.push_back("Début de completionHandler addTrigger");
            if (c.failing == hk::Operation::addActionSet) {
                expected.push_back("Erreur:Fin de addActionSet: Optional(" + refused.debugDescription() + ")");
            } else {
                expected.push_back("Fin de addActionSet sans erreur");
                expected.push_back("Erreur:Fin de enable: Optional(" + refused.debugDescription() + ")");
            }
        }
        EXPECT_EQ(logMessages(), expected);
        auto trigger = triggerNamed(*home, c.what + sunsetSuffix);
        EXPECT_EQ(trigger != nullptr, c.added);
        // After a failed add there is no trigger left to examine.
        if (!trigger) continue;
        EXPECT_EQ(trigger->actionSets().empty(), !c.linked);
        EXPECT_EQ(trigger->isEnabled(), c.enabled);
    }
}

// Adding comes before linking, so a home without action sets still gains the trigger. The chain
// then ends with a message, and the trigger stays disabled.
TEST_F(BenchTest, WithoutActionSetTheTriggerStaysAddedButIdle) {
    auto home = makeHome({});
    auto screen = screenFor(home, ids.light);
    createSunsetTrigger(screen, "Seul", screen->characteristic(), 5);
    settle();
    EXPECT_EQ(logMessages(), (Lines{"Début de completionHandler addTrigger", noActionSetMessage}));
    auto trigger = triggerNamed(*home, "Seul" + sunsetSuffix);
    ASSERT_TRUE(trigger);
    EXPECT_FALSE(trigger->isEnabled());
    EXPECT_TRUE(trigger->actionSets().empty());
}

// The three characteristics lead to the bench's three courses: threshold triggers, sunset trigger
// and listing. The home has a matching action set but is not primary, so each course must end at
// the same single message.
TEST_F(BenchTest, WithoutPrimaryHomeNothingIsBuilt) {
    auto home = makeHome({"Ambiance Zen"}, false);
    for (const hk::Uuid& id : {ids.carbonDioxide, ids.light, ids.power}) {
        oslog::LogRing::shared().clear();
        runAutomationTest(screenFor(home, id));
        settle();
        EXPECT_EQ(logMessages(), Lines{noPrimaryHomeMessage});
    }
    EXPECT_TRUE(home->triggers().empty());
}

// ---- Trigger listing ----

using hk::testing::calendarEventRecord;
using hk::testing::thresholdEventRecord;

// Builds a sunset event whose minute is signed: -5 is five minutes before sunset. The hour stays
// absent.
hk::EventRecord sunsetEvent(long minute) {
    hk::EventRecord e;
    e.kind = hk::EventRecord::Kind::significantTime;
    e.uniqueIdentifier = hk::Uuid::random();
    e.significantEvent = hk::SignificantEvent::sunset;
    e.offset.minute = minute;
    return e;
}

// A timer record also gets a fixed fire date. Event records go without one and receive their
// events from the test.
hk::TriggerRecord triggerRecord(std::string name, hk::TriggerRecord::Kind kind) {
    hk::TriggerRecord t;
    t.kind = kind;
    t.uniqueIdentifier = hk::Uuid::random();
    t.name = std::move(name);
    if (kind == hk::TriggerRecord::Kind::timer) t.fireDate = hk::Date(std::chrono::seconds(1700000000));
    return t;
}

TEST_F(BenchTest, DumpDescribesEveryTriggerKindAndEventKind) {
    hk::testing::HomeBuilder builder("Maison");
    auto service = builder.accessory("Capteur").service(hk::ServiceType::lightbulb, "Air");
    const hk::Uuid level = service.add(characteristicRecord(hk::CharacteristicType::carbonDioxideLevel,
                                                            metadata(hk::Format::floating), Value(), {hk::Property::readable}));
    // The listing is run from this characteristic. A screen on the carbon-dioxide level would
    // build new triggers instead of describing these.
    const hk::Uuid other = service.add(characteristicRecord(hk::CharacteristicType::on, metadata(hk::Format::boolean),
                                                            Value(), {hk::Property::readable}));

    auto full = triggerRecord("Complet", hk::TriggerRecord::Kind::event);
    full.events = {thresholdEventRecord(level, hk::NumberRange::withMinValue(850)), calendarEventRecord(hk::DateComponents::hourMinute(8, 30)),
                   sunsetEvent(-5)};
    full.endEvents = {thresholdEventRecord(level, hk::NumberRange::withMaxValue(780))};
    hk::PredicateRecord window;
    window.kind = hk::Predicate::Kind::timeWindow;
    window.start = hk::DateComponents::hourMinute(8, 30);
    window.end = hk::DateComponents::hourMinute(19, 45);
    full.predicate = window;
    builder.trigger(full);
    // An event trigger with no events, end events or predicate must yield just its name and debug
    // lines.
    builder.trigger(triggerRecord("Vide", hk::TriggerRecord::Kind::event));
    builder.trigger(triggerRecord("Minuteur", hk::TriggerRecord::Kind::timer));
    auto weekly = triggerRecord("Hebdomadaire", hk::TriggerRecord::Kind::timer);
    hk::DateComponents everyWeek;
    everyWeek.weekOfYear = 1;
    weekly.recurrence = everyWeek;
    builder.trigger(weekly);
    auto monthly = triggerRecord("Mensuel", hk::TriggerRecord::Kind::timer);
    // Weekday 3 with ordinal 2 is the second Tuesday, counting weekdays from Sunday as 1. The
    // ordinal is what adds the "WeekDayOrdinal" line, which the weekly timer does not get.
    hk::DateComponents secondTuesday;
    secondTuesday.weekday = 3;
    secondTuesday.weekdayOrdinal = 2;
    monthly.recurrence = secondTuesday;
    builder.trigger(monthly);
    auto home = addHome(builder, true);
    ASSERT_TRUE(home);
    ASSERT_EQ(home->triggers().size(), 5u);

    auto screen = screenFor(home, other);
    runAutomationTest(screen);
    settle();

    const auto& t = home->triggers();
    auto complete = std::dynamic_pointer_cast<hk::EventTrigger>(t[0]);
    ASSERT_TRUE(complete);
    const auto& e = complete->events();
    const std::string levelName = home->characteristicWithIdentifier(level)->localizedDescription();
    // Threshold and calendar events have two lines each, a general one and one for their kind,
    // while the sunset event has the general line alone. Triggers come in the order they were
    // added, and within one the events precede the end events and the predicate.
    const Lines expected = {
        "\n\nNom: Complet",
        "Debug: " + t[0]->debugDescription(),
        "Évenements déclencheurs: " + e[0]->debugDescription(),
        "Évenement HMCharacteristicThresholdRangeEvent: " + levelName + " NumberRange(min: 850)",
        "Évenements déclencheurs: " + e[1]->debugDescription(),
        "Évenement calendrier: DateComponents(hour: 8, minute: 30)",
        "Évenements déclencheurs: " + e[2]->debugDescription(),
        "Évenements de fin: " + complete->endEvents()[0]->debugDescription(),
        "Évenement HMCharacteristicThresholdRangeEvent: " + levelName + " NumberRange(max: 780)",
        "Predicat: time >= {hour: 8, minute: 30} AND time < {hour: 19, minute: 45}",
        "\n\nNom: Vide",
        "Debug: " + t[1]->debugDescription(),
        "\n\nNom: Minuteur",
        "Debug: " + t[2]->debugDescription(),
        "TimerTrigger",
        "Pas de récurrence",
        "\n\nNom: Hebdomadaire",
        "Debug: " + t[3]->debugDescription(),
        "TimerTrigger",
        "Description: " + everyWeek.description(),
        "Debugdescription: " + everyWeek.debugDescription(),
        "\n\nNom: Mensuel",
        "Debug: " + t[4]->debugDescription(),
        "TimerTrigger",
        "Description: " + secondTuesday.description(),
        "Debugdescription: " + secondTuesday.debugDescription(),
        "WeekDayOrdinal: 2",
    };
    EXPECT_EQ(logMessages(), expected);
}

// An empty home lists nothing, not even a heading. A screen without a characteristic takes the
// listing course too, so it can show what the carbon-dioxide run has added.
TEST_F(BenchTest, DumpOfAHomeWithoutTriggersOrWithoutCharacteristic) {
    auto home = makeHome({"Nuit"});
    runAutomationTest(screenFor(home, ids.power));
    settle();
    EXPECT_TRUE(logMessages().empty());

    // After the carbon-dioxide run, the listing names both new triggers; so does a screen
    // without characteristic.
    runAutomationTest(screenFor(home, ids.carbonDioxide));
    settle();
    oslog::LogRing::shared().clear();
    runAutomationTest(std::make_shared<CharacteristicView>());
    settle();
    Lines names;
    for (const auto& line : logMessages()) {
        // Comparing rfind at position 0 with 0 tests for the prefix. The prefix is seven
        // characters long, two line breaks and "Nom: ", so substr(7) leaves the name.
        if (line.rfind("\n\nNom: ", 0) == 0) names.push_back(line.substr(7));
    }
    EXPECT_EQ(names, (Lines{triggerAName, triggerBName}));
}

// ---- Toggle probe ----

TEST_F(BenchTest, ToggleProbeInvertsABoolean) {
    auto home = makeHome({});
    auto power = screenFor(home, ids.power);
    toggleValue(power);
    settle();
    // The first line shows the value as the screen formats it before the read, the third the value
    // just read: the same boolean appears as "YES" and then as "true".
    EXPECT_EQ(logMessages(), (Lines{"Valeur: YES", "Début de completionHandler readValue", "Valeur lue: true",
                                    "Début de completionHandler writeValue"}));
    EXPECT_EQ(power->characteristic()->value(), Value(Number::fromBool(false)));

    oslog::LogRing::shared().clear();
    // The second probe starts from the false that the first one wrote, so the value must come back
    // to true.
    toggleValue(power);
    settle();
    EXPECT_EQ(logMessages(), (Lines{"Valeur: NO", "Début de completionHandler readValue", "Valeur lue: false",
                                    "Début de completionHandler writeValue"}));
    EXPECT_EQ(power->characteristic()->value(), Value(Number::fromBool(true)));
}

TEST_F(BenchTest, ToggleProbeReadsButNeverWritesOtherFormats) {
    auto home = makeHome({});
    // One characteristic has an integer format and the other has no metadata, so neither counts as
    // a boolean.
    for (const hk::Uuid& id : {ids.speed, ids.mode}) {
        oslog::LogRing::shared().clear();
        auto screen = screenFor(home, id);
        auto& device = link(*screen->characteristic()->accessory());
        // Calls made before the probe are dropped, so the single call counted below is the probe's
        // own read.
        device.clearCalls();
        toggleValue(screen);
        settle();
        const Lines log = logMessages();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], "Début de completionHandler readValue");
        EXPECT_EQ(device.calls().size(), 1u);
        EXPECT_EQ(device.calls().at(0).rfind("read ", 0), 0u);
    }
    // The log was cleared at the start of each pass, so what is left belongs to the last
    // characteristic, the one without metadata.
    EXPECT_EQ(logMessages()[0], "Valeur: " + std::string("\xE2\x80\x94"));  // no metadata: the dash
}

TEST_F(BenchTest, ToggleProbeLogsFailedReadsAndWrites) {
    auto home = makeHome({});
    auto screen = screenFor(home, ids.power);
    auto& device = link(*screen->characteristic()->accessory());
    const hk::Error failure = hk::Error::make(hk::ErrorCode::communicationFailure, "The accessory did not answer.");

    // A failed read ends the probe: no value line and no write follow, and the characteristic
    // keeps its value.
    device.setFailure(hk::testing::FakeLink::Op::read, failure);
    toggleValue(screen);
    settle();
    EXPECT_EQ(logMessages(), (Lines{"Valeur: YES", "Début de completionHandler readValue",
                                    "Fin de readValue: Optional(" + failure.debugDescription() + ")"}));
    EXPECT_EQ(screen->characteristic()->value(), Value(Number::fromBool(true)));

    // The read failure is lifted first, because otherwise the probe would stop there and not reach
    // the failing write.
    device.setFailure(hk::testing::FakeLink::Op::read, std::nullopt);
    device.setFailure(hk::testing::FakeLink::Op::write, failure);
    oslog::LogRing::shared().clear();
    toggleValue(screen);
    settle();
    EXPECT_EQ(logMessages(), (Lines{"Valeur: YES", "Début de completionHandler readValue", "Valeur lue: true",
                                    "Début de completionHandler writeValue",
                                    "Fin de writeValue: Optional(" + failure.debugDescription() + ")"}));
    // The write was refused, so the characteristic must still hold the old value and not the
    // inverted one that was sent.
    EXPECT_EQ(screen->characteristic()->value(), Value(Number::fromBool(true)));

    // No characteristic: no probe.
    oslog::LogRing::shared().clear();
    toggleValue(std::make_shared<CharacteristicView>());
    settle();
    EXPECT_TRUE(logMessages().empty());
}

// ---- The screen's two buttons ----

// The characteristic screen knows nothing of the bench: its two bar buttons' actions exist
// once the bench has bound them to the screen's class, and then run the bench on the screen
// that was tapped.
TEST_F(BenchTest, TheBenchBindsTheScreensTwoButtons) {
    // Uses a separate registry with just the characteristic classes in it, which shows that the
    // action is missing until the bench registers it.
    EXPECT_EQ(registerCharacteristicClasses(*ui::ClassRegistry::make()).info()->action("tapOnOff:"), nullptr)
        << "not bound by the screen itself";

    // A registry of its own, so the screens are made by the entry the bench binds.
    auto registry = ui::ClassRegistry::make();
    auto entry = registry->add<CharacteristicView>("CharacteristicView");
    EXPECT_TRUE(entry.info()->actionNames().empty());
    registerBenchActions(entry);
    EXPECT_EQ(entry.info()->actionNames(), (std::vector<std::string>{"tapAutomatism:", "tapOnOff:"}));
    // Makes the screen through the registry entry, the way the actions will find its class. home_
    // is read at the time of the call, so it may be assigned after this line.
    auto make = [&](const hk::Uuid& id) {
        auto screen = std::dynamic_pointer_cast<CharacteristicView>(entry.info()->make());
        if (screen) screen->setCharacteristic(home_->characteristicWithIdentifier(id));
        return screen;
    };

    home_ = makeHome({});
    auto power = make(ids.power);
    ASSERT_TRUE(power);
    ASSERT_TRUE(ui::ClassRegistry::sendAction(power, "tapOnOff:", nullptr));
    settle();
    EXPECT_EQ(logMessages(), (Lines{"Valeur: YES", "Début de completionHandler readValue", "Valeur lue: true",
                                    "Début de completionHandler writeValue"}));
    EXPECT_EQ(power->characteristic()->value(), Value(Number::fromBool(false)));

    auto sensor = make(ids.carbonDioxide);
    ASSERT_TRUE(ui::ClassRegistry::sendAction(sensor, "tapAutomatism:", power));  // any sender
    settle();
    // This home has no action sets, so the chains stop after adding. The count still shows that
    // the button started the carbon-dioxide course.
    EXPECT_EQ(home_->triggers().size(), 2u) << "the threshold triggers of a carbon-dioxide level";
}

}  // namespace
}  // namespace Domivo::testing
