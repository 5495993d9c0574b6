#pragma once

#include "platform/hk/Forward.h"

#include <memory>
#include <string>
#include <string_view>

namespace Domivo {

class CharacteristicView;

// The automation test bench of the characteristic screen. It shows nothing: its whole
// output is French messages on the screen's log channel (CharacteristicView::logger), at
// the info level with every argument public. It works on the primary home of the home
// store's home manager, read afresh by each operation; with no primary home an operation
// logs one line saying so and does nothing.
//
// The completions it hands to the platform hold the screen (for its log channel) and
// whatever their later steps need, until they have run.

// The message logged when there is no primary home to work on.
inline constexpr const char* noPrimaryHomeMessage = "Pas de maison principale: le banc d'essai ne fait rien";
// The message logged when a trigger was added to a home that has no action set to link.
inline constexpr const char* noActionSetMessage =
    "Aucun ensemble d'actions dans la maison: déclencheur ajouté, ni lié ni activé";

// The primary home of the home store's home manager, if any.
std::shared_ptr<hk::Home> benchHome();

// Walks the home's action sets in order, logging "Liste Actions: <name>" for each until one
// is named `wantedName` (canonical equivalence, no case folding); without a match, the
// first action set; none when the home has none.
std::shared_ptr<hk::ActionSet> findActionSet(const CharacteristicView& view, const hk::Home& home,
                                             std::string_view wantedName);

// The completion to hand to Home::addTrigger for `trigger`: on success it links the action
// set, then enables the trigger, logging each step; the first error ends the chain.
hk::Completion activateTrigger(std::shared_ptr<CharacteristicView> view, std::shared_ptr<hk::Trigger> trigger,
                               std::shared_ptr<hk::ActionSet> actionSet);

// For a carbon-dioxide level: two event triggers with fixed thresholds (850 and 780) and
// time windows (8:30 to 19:45), linked to "Ambiance Zen" (or the first action set).
void createThresholdTriggers(const std::shared_ptr<CharacteristicView>& view);
// One event trigger named `name` + " 🔄Quenzel" firing at sunset and every 5 minutes
// before it, up to `spanMinutes` before, while the characteristic is at most 500; linked
// to "Économies" (or the first action set).
void createSunsetTrigger(const std::shared_ptr<CharacteristicView>& view, const std::string& name,
                         std::shared_ptr<hk::Characteristic> characteristic, long spanMinutes);

// Describes every trigger of the primary home, with the events, end events and predicate
// of event triggers and the recurrence of timer triggers.
void dumpTriggers(const CharacteristicView& view);
// The calendar or threshold details of one event; other kinds log nothing.
void dumpEvent(const CharacteristicView& view, const hk::Event& event);

// Reads the screen's characteristic and, when it is a boolean, writes back the opposite.
void toggleValue(const std::shared_ptr<CharacteristicView>& view);

// What "Automatisme" does, by the type of the screen's characteristic: the threshold
// triggers for a carbon-dioxide level, the sunset trigger for a current light level, the
// trigger listing for anything else (or no characteristic).
void runAutomationTest(const std::shared_ptr<CharacteristicView>& view);

// The name and span that runAutomationTest gives the sunset trigger.
inline constexpr const char* sunsetTriggerName = "Fermeture anticipée volets";
inline constexpr long sunsetTriggerSpanMinutes = 90;

}  // namespace Domivo
