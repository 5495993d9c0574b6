/*
 * Checks requests to add an action or rename the set, then hands them to the home manager as
 * change records. Neither method touches actions_ or name_ itself, so the set still shows its old
 * state when the call returns. Refusals reach the caller through errors::complete.
 */
#include "platform/hk/ActionSet.h"

#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/RecordConversion.h"
#include "platform/hk/Text.h"

#include <utility>

namespace hk {

ActionSet::ActionSet(std::string name, Uuid identifier) : name_(std::move(name)), uniqueIdentifier_(identifier) {}

void ActionSet::addAction(std::shared_ptr<CharacteristicWriteAction> action, Completion done) {
    // The home is held weakly, so a set whose home or manager is gone ends here with
    // objectNotFound.
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("action set"));
    // Compares objects, not just identifiers: a characteristic that merely shares its identifier
    // with one of this home is refused.
    if (!action || !action->characteristic() ||
        home->characteristicWithIdentifier(action->characteristic()->uniqueIdentifier()) != action->characteristic())
        return errors::complete(std::move(done),
                                errors::invalidParameter("The action writes no characteristic of this home."));
    // Only the same action object counts as a duplicate; two separate actions writing the same
    // characteristic both pass.
    for (const auto& a : actions_) {
        if (a == action) return errors::complete(std::move(done), errors::objectAlreadyExists("action"));
    }
    if (!manager->passesFaults(Operation::addAction, uniqueIdentifier_, done)) return;
    // The change carries only a record of the action, so the object itself is stashed under its
    // identifier first. The completion below removes it on success and on failure alike.
    manager->stashAction(uniqueIdentifier_, action);
    std::weak_ptr<HomeManager> weak = manager;
    Uuid id = action->uniqueIdentifier();
    manager->commit(change::ActionAdded{home->uniqueIdentifier(), uniqueIdentifier_, records::fromAction(*action)},
                    [weak, id, done = std::move(done)](OptionalError error) {
                        if (auto m = weak.lock()) m->unstash(id);
                        if (done) done(error);
                    });
}

void ActionSet::updateName(const std::string& name, Completion done) {
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("action set"));
    if (text::isBlank(name)) return errors::complete(std::move(done), errors::nameInvalid());
    for (const auto& set : home->actionSets()) {
        // Skips this set, so giving it the name it already has is not a clash.
        if (set.get() != this && text::equal(set->name(), name))
            return errors::complete(std::move(done), errors::nameInUse(name));
    }
    manager->commitChange(Operation::renameActionSet, uniqueIdentifier_,
                          change::ActionSetRenamed{home->uniqueIdentifier(), uniqueIdentifier_, name}, std::move(done));
}

std::string ActionSet::description() const {
    std::size_t n = actions_.size();
    return "ActionSet " + describe::quoted(name_) + " (" + std::to_string(n) + (n == 1 ? " action)" : " actions)");
}

}  // namespace hk
