#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Snapshot.h"

// Turns caller-made objects (triggers, events, predicates, actions) into the records a
// storage keeps.
namespace hk::records {

TriggerRecord fromTrigger(const Trigger& trigger);
EventRecord fromEvent(const Event& event);
PredicateRecord fromPredicate(const Predicate& predicate);
ActionRecord fromAction(const CharacteristicWriteAction& action);

}  // namespace hk::records
