/*
 * Checks requests to link, unlink, enable or disable and turns each into a change record for the
 * home manager. These methods leave the trigger's own fields alone: the record names home, trigger
 * and action set by identifier, and the manager is left to apply it. A request needs a home that
 * is still alive and has a manager, both reached through the weak home_ pointer. On each path
 * `done` is handed on once, either with an error or to the manager.
 */
#include "platform/hk/Trigger.h"

#include "platform/hk/ActionSet.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/PlatformErrors.h"

#include <algorithm>
#include <utility>

namespace hk {

Trigger::Trigger(std::string name, Uuid identifier) : name_(std::move(name)), uniqueIdentifier_(identifier) {}

void Trigger::addActionSet(std::shared_ptr<ActionSet> actionSet, Completion done) {
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("trigger"));
    if (!actionSet) return errors::complete(std::move(done), errors::invalidParameter("No action set was given."));
    // Compares the object and not just the identifier, so an action set with the same identifier
    // from another manager's model is refused too.
    if (home->actionSetWithIdentifier(actionSet->uniqueIdentifier()) != actionSet)
        return errors::complete(std::move(done), errors::invalidParameter("The action set belongs to another home."));
    if (std::find(actionSets_.begin(), actionSets_.end(), actionSet) != actionSets_.end())
        return errors::complete(std::move(done), errors::objectAlreadyExists("action set link"));
    manager->commitChange(Operation::addActionSet, uniqueIdentifier_,
                          change::TriggerActionSetAdded{home->uniqueIdentifier(), uniqueIdentifier_,
                                                        actionSet->uniqueIdentifier()},
                          std::move(done));
}

void Trigger::removeActionSet(std::shared_ptr<ActionSet> actionSet, Completion done) {
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("trigger"));
    // A null action set gives the same error as one that is not linked, so the dereference below
    // is not reached with null.
    if (!actionSet || std::find(actionSets_.begin(), actionSets_.end(), actionSet) == actionSets_.end())
        return errors::complete(std::move(done), errors::objectNotFound("action set link"));
    manager->commitChange(Operation::removeActionSet, uniqueIdentifier_,
                          change::TriggerActionSetRemoved{home->uniqueIdentifier(), uniqueIdentifier_,
                                                          actionSet->uniqueIdentifier()},
                          std::move(done));
}

void Trigger::enable(bool enabled, Completion done) {
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("trigger"));
    // The current state is not compared first: enabling an enabled trigger still commits a change.
    manager->commitChange(Operation::enableTrigger, uniqueIdentifier_,
                          change::TriggerEnabled{home->uniqueIdentifier(), uniqueIdentifier_, enabled}, std::move(done));
}

std::string Trigger::commonDebugFields() const {
    std::string sets;
    for (const auto& set : actionSets_) {
        if (!sets.empty()) sets += ", ";
        sets += describe::quoted(set->name());
    }
    return std::string("enabled: ") + describe::yesNo(enabled_) + ", actionSets: [" + sets + "]";
}

}  // namespace hk
