#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace hk {

// The platform's operations, as fault injection names them.
enum class Operation {
    addHome,
    removeHome,
    updatePrimaryHome,
    setupAccessory,
    removeAccessory,
    addTrigger,
    removeTrigger,
    identify,
    renameAccessory,
    renameService,
    read,
    write,
    enableNotification,
    addActionSet,       // Trigger::addActionSet: link an action set to a trigger
    removeActionSet,    // Trigger::removeActionSet
    enableTrigger,
    addRoom,
    removeRoom,
    renameRoom,
    assignAccessory,
    createActionSet,    // Home::addActionSet
    deleteActionSet,    // Home::removeActionSet
    renameActionSet,
    addAction,
};

const char* operationName(Operation operation);

// Makes operations fail on purpose: for one object (by identifier) or for every object,
// with a chosen error, or never complete. The target of an operation is the object it is
// called on (the manager's operations: the home, or a null Uuid for addHome). A failed
// operation changes nothing and its completion runs later, as always; a never-completing
// one keeps its completion (and what it holds) until clear() or clearAll().
class FaultInjector {
public:
    struct Fault {
        std::optional<Error> error;  // none: never complete
        int remaining = -1;          // how many more times; -1: until cleared
    };

    // `target` absent: every object.
    void failWith(Operation operation, std::optional<Uuid> target, Error error, int times = -1);
    void neverComplete(Operation operation, std::optional<Uuid> target, int times = -1);
    void clear(Operation operation, std::optional<Uuid> target);
    void clearAll();

    // The fault that applies to this call, if any (an object's own fault before a general one);
    // counts the use.
    std::optional<Fault> take(Operation operation, const Uuid& target);
    // Keeps a completion that is never to run.
    void park(std::function<void()> keepAlive) { parked_.push_back(std::move(keepAlive)); }
    std::size_t parkedCount() const { return parked_.size(); }

private:
    std::map<std::pair<Operation, std::optional<Uuid>>, Fault> faults_;
    std::vector<std::function<void()>> parked_;
};

}  // namespace hk
