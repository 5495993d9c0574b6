/*
 * Keeps a table of planned faults, keyed by operation and target, and hands them out as operations
 * ask for them. The failing and never-completing setters fill the same table, and take() looks a
 * fault up and counts its use. Carrying the fault out is left to the caller of take(), which can
 * park a completion here.
 */
#include "platform/hk/FaultInjector.h"

namespace hk {

const char* operationName(Operation operation) {
    // There is no default case, so a compiler that warns about switches can point out a new
    // enumerator without a name.
    switch (operation) {
        case Operation::addHome: return "addHome";
        case Operation::removeHome: return "removeHome";
        case Operation::updatePrimaryHome: return "updatePrimaryHome";
        case Operation::setupAccessory: return "setupAccessory";
        case Operation::removeAccessory: return "removeAccessory";
        case Operation::addTrigger: return "addTrigger";
        case Operation::removeTrigger: return "removeTrigger";
        case Operation::identify: return "identify";
        case Operation::renameAccessory: return "renameAccessory";
        case Operation::renameService: return "renameService";
        case Operation::read: return "read";
        case Operation::write: return "write";
        case Operation::enableNotification: return "enableNotification";
        case Operation::addActionSet: return "addActionSet";
        case Operation::removeActionSet: return "removeActionSet";
        case Operation::enableTrigger: return "enableTrigger";
        case Operation::addRoom: return "addRoom";
        case Operation::removeRoom: return "removeRoom";
        case Operation::renameRoom: return "renameRoom";
        case Operation::assignAccessory: return "assignAccessory";
        case Operation::createActionSet: return "createActionSet";
        case Operation::deleteActionSet: return "deleteActionSet";
        case Operation::renameActionSet: return "renameActionSet";
        case Operation::addAction: return "addAction";
    }
    return "unknown";
}

// Setting a fault for the same operation and target replaces the earlier one, its count and kind
// included.
void FaultInjector::failWith(Operation operation, std::optional<Uuid> target, Error error, int times) {
    faults_[{operation, target}] = Fault{std::move(error), times};
}

void FaultInjector::neverComplete(Operation operation, std::optional<Uuid> target, int times) {
    // An absent error is what tells this fault from a failing one.
    faults_[{operation, target}] = Fault{std::nullopt, times};
}

void FaultInjector::clear(Operation operation, std::optional<Uuid> target) { faults_.erase({operation, target}); }

// Parked completions are destroyed here without being run.
void FaultInjector::clearAll() {
    faults_.clear();
    parked_.clear();
}

std::optional<FaultInjector::Fault> FaultInjector::take(Operation operation, const Uuid& target) {
    // The target's own key is tried before the empty one, so a general fault is neither returned
    // nor counted while a specific one exists.
    for (const std::optional<Uuid>& key : {std::optional<Uuid>(target), std::optional<Uuid>()}) {
        auto it = faults_.find({operation, key});
        if (it == faults_.end()) continue;
        // Copied first, because the entry may be erased on the next line.
        Fault fault = it->second;
        // Only positive counts run down: with 2, the first call leaves 1 and the second erases the
        // entry, while -1 stays until cleared.
        if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

}  // namespace hk
