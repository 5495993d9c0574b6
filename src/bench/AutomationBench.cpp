/*
 * Tries out home automations from a characteristic's screen and logs, in French, what happens.
 * runAutomationTest chooses by the type of the characteristic: carbon dioxide and light level
 * build and add triggers, anything else lists the triggers the primary home already has. The
 * builders pick an action set first, then pass activateTrigger's completion to addTrigger, so
 * linking and enabling follow one after the other as callbacks. toggleValue stands apart: it reads
 * a boolean characteristic and writes back the opposite. Messages go through the view's logger,
 * and the callbacks keep the view alive for that.
 */
#include "bench/AutomationBench.h"

#include "characteristic/CharacteristicView.h"
#include "characteristic/ValueFormatting.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/Text.h"
#include "platform/hk/TimerTrigger.h"
#include "shared/HomeStore.h"

#include <vector>

namespace Domivo {

namespace {

// An error as the bench quotes it in its "Fin de ..." messages.
std::string optionalErrorText(const hk::Error& error) { return "Optional(" + error.debugDescription() + ")"; }

// A single-precision number, as the platform keeps the bench's thresholds.
hk::Value floatValue(float v) { return hk::Value(hk::Number::fromDouble(static_cast<double>(v))); }

}  // namespace

// Null when there is no home manager or no primary home; the callers test for it before they build
// or list triggers.
std::shared_ptr<hk::Home> benchHome() {
    const auto& manager = HomeStore::shared()->homeManager;
    return manager ? manager->primaryHome() : nullptr;
}

// ---- Action-set choice and the activation chain ----

std::shared_ptr<hk::ActionSet> findActionSet(const CharacteristicView& view, const hk::Home& home,
                                             std::string_view wantedName) {
    // The first set with the wanted name wins, and the names after it are not logged. If none
    // matches, the home's first set is taken: with sets Matin and Soir, a search for Ambiance Zen
    // gives Matin. The result is null only when the home has no set.
    for (const auto& actionSet : home.actionSets()) {
        view.logger().info("Liste Actions: %{public}s", actionSet->name());
        if (hk::text::equal(actionSet->name(), wantedName)) return actionSet;
    }
    if (home.actionSets().empty()) return nullptr;
    return home.actionSets().front();
}

// Builds the completion to pass to addTrigger. It links the action set and then enables the
// trigger, each step starting from the success callback of the one before; a failure logs its own
// message and ends the chain, leaving in place what the earlier steps did. The captured shared
// pointers keep the view, trigger and action set alive until the callbacks are done with them.
hk::Completion activateTrigger(std::shared_ptr<CharacteristicView> view, std::shared_ptr<hk::Trigger> trigger,
                               std::shared_ptr<hk::ActionSet> actionSet) {
    return [view = std::move(view), trigger = std::move(trigger),
            actionSet = std::move(actionSet)](hk::OptionalError error) {
        const oslog::Logger& log = view->logger();
        if (error) {
            log.info("Erreur:Fin de addTrigger: %{public}s", error->localizedDescription());
            log.info(" =>eventTrigger: %{public}s", trigger->debugDescription());
            return;
        }
        log.info("Début de completionHandler addTrigger");
        if (!actionSet) {
            // The home has no action set: the trigger stays added, with nothing to run.
            log.info(noActionSetMessage);
            return;
        }
        trigger->addActionSet(actionSet, [view, trigger](hk::OptionalError linkError) {
            const oslog::Logger& log = view->logger();
            if (linkError) {
                log.info("Erreur:Fin de addActionSet: %{public}s", optionalErrorText(*linkError));
                return;
            }
            log.info("Fin de addActionSet sans erreur");
            // Enabling comes last, so this chain does not switch on a trigger whose action set
            // failed to link.
            trigger->enable(true, [view](hk::OptionalError enableError) {
                const oslog::Logger& log = view->logger();
                if (enableError) {
                    log.info("Erreur:Fin de enable: %{public}s", optionalErrorText(*enableError));
                    return;
                }
                log.info("Fin de enable sans erreur");
            });
        });
    };
}

// ---- Trigger builders ----

void createThresholdTriggers(const std::shared_ptr<CharacteristicView>& view) {
    const auto& characteristic = view->characteristic();
    auto home = benchHome();
    if (!characteristic) return;
    if (!home) {
        view->logger().info(noPrimaryHomeMessage);
        return;
    }
    const oslog::Logger& log = view->logger();
    log.info("Valeur: %{public}s", formattedValue(*characteristic));

    // The start range begins at 850 and the end range below stops at 780. A reading of 800 lies in
    // neither, so small swings around 850 do not end what the trigger started.
    auto startEvent = std::make_shared<hk::CharacteristicThresholdRangeEvent>(
        characteristic, hk::NumberRange::withMinValue(850.0f));
    auto valuePredicate = hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
        characteristic, hk::PredicateOperator::greaterThanOrEqualTo, floatValue(850.0f));
    const hk::DateComponents morning = hk::DateComponents::hourMinute(8, 30);
    const hk::DateComponents evening = hk::DateComponents::hourMinute(19, 45);
    auto timePredicate = hk::EventTrigger::predicateForEvaluatingTriggerOccurringBetweenDates(morning, evening);
    auto endEvent = std::make_shared<hk::CharacteristicThresholdRangeEvent>(
        characteristic, hk::NumberRange::withMaxValue(780.0f));

    // The two triggers complement each other. A starts on the level and has the time of day as its
    // condition; B starts at 08:30 and has the level as its condition. If the level reaches 900 at
    // 07:00, A's condition is not met, but if it is still 900 at 08:30, B's condition of at least
    // 850 holds.
    auto triggerA = std::make_shared<hk::EventTrigger>(
        "Test de déclencheur sur prédicats avec finQuenzel", std::vector<std::shared_ptr<hk::Event>>{startEvent},
        std::vector<std::shared_ptr<hk::Event>>{endEvent}, std::vector<hk::DateComponents>{}, timePredicate);
    auto calendarEvent = std::make_shared<hk::CalendarEvent>(morning);
    auto triggerB = std::make_shared<hk::EventTrigger>("Test de déclencheur horaire avec prédicats et finQuenzel",
                                                       std::vector<std::shared_ptr<hk::Event>>{calendarEvent},
                                                       valuePredicate);

    auto actionSet = findActionSet(*view, *home, "Ambiance Zen");

    log.info("==>Home: %{public}@", home);
    log.info("==>event: %{public}s", startEvent->debugDescription());
    log.info("==>eventTrigger: %{public}s", triggerA->debugDescription());

    // Both additions are requested without waiting for the first to finish. Each has a completion
    // of its own, so a failure of one does not stop the other.
    home->addTrigger(triggerA, activateTrigger(view, triggerA, actionSet));
    home->addTrigger(triggerB, activateTrigger(view, triggerB, actionSet));
}

void createSunsetTrigger(const std::shared_ptr<CharacteristicView>& view, const std::string& name,
                         std::shared_ptr<hk::Characteristic> characteristic, long spanMinutes) {
    auto home = benchHome();
    if (!home) {
        view->logger().info(noPrimaryHomeMessage);
        return;
    }
    auto actionSet = findActionSet(*view, *home, "Économies");
    const std::string triggerName = name + " \xF0\x9F\x94\x84Quenzel";  // U+1F504

    // Sunset, then every 5 minutes before it; the hour is set only from one hour before on.
    std::vector<std::shared_ptr<hk::Event>> events;
    // The end is excluded: a span of 60 gives 12 events, from 0 to 55 minutes before sunset. A
    // span of 0 or less gives none.
    for (long m = 0; m < spanMinutes; m += 5) {
        hk::DateComponents offset;
        // Both parts are negative, since the offset counts from sunset: m = 65 gives minute -5 and
        // hour -1, and m = 60 gives minute 0 and hour -1.
        offset.minute = -(m % 60);
        if (m >= 60) offset.hour = -(m / 60);
        events.push_back(std::make_shared<hk::SignificantTimeEvent>(hk::SignificantEvent::sunset, offset));
    }
    // Each event is a moment at which the level is tested, so the trigger can fire early on a dark
    // evening: at 480 the condition holds, at 520 it does not.
    auto predicate = hk::EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
        std::move(characteristic), hk::PredicateOperator::lessThanOrEqualTo, floatValue(500.0f));
    auto trigger = std::make_shared<hk::EventTrigger>(triggerName, std::move(events), predicate);

    home->addTrigger(trigger, activateTrigger(view, trigger, actionSet));
}

// ---- Trigger inventory ----

void dumpTriggers(const CharacteristicView& view) {
    const oslog::Logger& log = view.logger();
    auto home = benchHome();
    if (!home) {
        log.info(noPrimaryHomeMessage);
        return;
    }
    for (const auto& trigger : home->triggers()) {
        log.info("\n\nNom: %{public}s", trigger->name());
        log.info("Debug: %{public}s", trigger->debugDescription());
        // Only event and timer triggers get details; for another kind, the name and debug text
        // above are all that is logged.
        if (auto eventTrigger = std::dynamic_pointer_cast<hk::EventTrigger>(trigger)) {
            for (const auto& event : eventTrigger->events()) {
                log.info("Évenements déclencheurs: %{public}s", event->debugDescription());
                dumpEvent(view, *event);
            }
            for (const auto& event : eventTrigger->endEvents()) {
                log.info("Évenements de fin: %{public}s", event->debugDescription());
                dumpEvent(view, *event);
            }
            if (const auto& predicate = eventTrigger->predicate()) {
                log.info("Predicat: %{public}s", predicate->predicateFormat());
            }
        } else if (auto timerTrigger = std::dynamic_pointer_cast<hk::TimerTrigger>(trigger)) {
            log.info("TimerTrigger");
            const auto& recurrence = timerTrigger->recurrence();
            if (!recurrence) {
                log.info("Pas de récurrence");
            } else {
                log.info("Description: %{public}s", recurrence->description());
                log.info("Debugdescription: %{public}s", recurrence->debugDescription());
                if (recurrence->weekdayOrdinal) log.info("WeekDayOrdinal: %{public}ld", *recurrence->weekdayOrdinal);
            }
        }
    }
}

// Adds detail for calendar and threshold events. Other kinds add nothing to the debug line the
// caller has already logged.
void dumpEvent(const CharacteristicView& view, const hk::Event& event) {
    const oslog::Logger& log = view.logger();
    if (const auto* calendar = dynamic_cast<const hk::CalendarEvent*>(&event)) {
        log.info("Évenement calendrier: %{public}s", calendar->fireDateComponents().debugDescription());
    }
    if (const auto* threshold = dynamic_cast<const hk::CharacteristicThresholdRangeEvent*>(&event)) {
        const auto& characteristic = threshold->characteristic();
        log.info("Évenement HMCharacteristicThresholdRangeEvent: %{public}s %{public}s",
                 characteristic ? characteristic->localizedDescription() : std::string("(null)"),
                 threshold->thresholdRange().debugDescription());
    }
}

// ---- Boolean toggle probe ----

void toggleValue(const std::shared_ptr<CharacteristicView>& view) {
    // A copy of the pointer, since the callbacks below may use it after this function has
    // returned.
    auto characteristic = view->characteristic();
    if (!characteristic) return;
    view->logger().info("Valeur: %{public}s", formattedValue(*characteristic));
    // The value is read first, because inverting a stale one could write the state the device
    // already has.
    characteristic->readValue([view, characteristic](hk::OptionalError error) {
        const oslog::Logger& log = view->logger();
        log.info("Début de completionHandler readValue");
        if (error) {
            log.info("Fin de readValue: %{public}s", optionalErrorText(*error));
            return;
        }
        if (!isBoolFormat(*characteristic)) return;
        // A boolean characteristic that read back no boolean has nothing to invert.
        const hk::Number* number = characteristic->value().number();
        std::optional<bool> on = number ? number->asBoolean() : std::nullopt;
        if (!on) return;
        log.info("Valeur lue: %{bool,public}d", *on);
        characteristic->writeValue(hk::Value(hk::Number::fromBool(!*on)), [view](hk::OptionalError writeError) {
            const oslog::Logger& log = view->logger();
            log.info("Début de completionHandler writeValue");
            if (writeError) log.info("Fin de writeValue: %{public}s", optionalErrorText(*writeError));
        });
    });
}

// ---- Entry point ----

void runAutomationTest(const std::shared_ptr<CharacteristicView>& view) {
    const auto& characteristic = view->characteristic();
    if (characteristic && hk::text::equal(characteristic->characteristicType(), hk::CharacteristicType::carbonDioxideLevel)) {
        createThresholdTriggers(view);
    } else if (characteristic &&
               hk::text::equal(characteristic->characteristicType(), hk::CharacteristicType::currentLightLevel)) {
        createSunsetTrigger(view, sunsetTriggerName, characteristic, sunsetTriggerSpanMinutes);
    } else {
        // Reached for a null characteristic as well, which the listing does not need.
        dumpTriggers(*view);
    }
}

}  // namespace Domivo
