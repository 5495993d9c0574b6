#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Predicate.h"
#include "platform/hk/Trigger.h"
#include "platform/hk/Value.h"

#include <memory>
#include <vector>

namespace hk {

// A trigger started by events (and, optionally, ended by end events), with an optional
// condition (predicate) and optional recurrences.
class EventTrigger : public Trigger {
public:
    EventTrigger(std::string name, std::vector<std::shared_ptr<Event>> events, std::shared_ptr<Predicate> predicate,
                 Uuid identifier = Uuid::random());
    EventTrigger(std::string name, std::vector<std::shared_ptr<Event>> events,
                 std::vector<std::shared_ptr<Event>> endEvents, std::vector<DateComponents> recurrences,
                 std::shared_ptr<Predicate> predicate, Uuid identifier = Uuid::random());

    const std::vector<std::shared_ptr<Event>>& events() const { return events_; }
    const std::vector<std::shared_ptr<Event>>& endEvents() const { return endEvents_; }
    const std::vector<DateComponents>& recurrences() const { return recurrences_; }
    // None when the trigger has no condition.
    const std::shared_ptr<Predicate>& predicate() const { return predicate_; }

    // A condition on a characteristic's value: "the characteristic's value <op> value".
    static std::shared_ptr<Predicate> predicateForEvaluatingTriggerWithCharacteristic(
        std::shared_ptr<Characteristic> characteristic, PredicateOperator op, Value value);
    // A condition on the time of day: between the first and the second date components.
    static std::shared_ptr<Predicate> predicateForEvaluatingTriggerOccurringBetweenDates(DateComponents first,
                                                                                         DateComponents second);

    // EventTrigger "Morning" (disabled, 2 events)
    std::string description() const override;
    // EventTrigger(name: "Morning", enabled: NO, actionSets: [], events: [...], endEvents: [...],
    //              recurrences: [...], predicate: ...)
    std::string debugDescription() const override;

private:
    std::vector<std::shared_ptr<Event>> events_;
    std::vector<std::shared_ptr<Event>> endEvents_;
    std::vector<DateComponents> recurrences_;
    std::shared_ptr<Predicate> predicate_;
};

}  // namespace hk
