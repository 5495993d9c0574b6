/*
 * Builds event triggers, makes conditions for them and renders them as text. The shorter
 * constructor delegates to the longer one, which moves its arguments into the members, and nothing
 * here changes those members afterwards. The static predicate functions only forward to Predicate
 * and touch no trigger, so their result takes effect only once it is passed to a constructor.
 */
#include "platform/hk/EventTrigger.h"

#include "platform/hk/DescriptionText.h"
#include "platform/hk/Event.h"

#include <utility>

namespace hk {

namespace {

// The separator goes in only once something has been written, so events a and b give "[a, b]" and
// an empty list gives "[]". A null entry is printed as "(null)" instead of being dereferenced.
std::string eventList(const std::vector<std::shared_ptr<Event>>& events) {
    std::string out;
    for (const auto& e : events) {
        if (!out.empty()) out += ", ";
        out += e ? e->debugDescription() : std::string("(null)");
    }
    return "[" + out + "]";
}

}  // namespace

// Leaves the end events and recurrences empty.
EventTrigger::EventTrigger(std::string name, std::vector<std::shared_ptr<Event>> events,
                           std::shared_ptr<Predicate> predicate, Uuid identifier)
    : EventTrigger(std::move(name), std::move(events), {}, {}, std::move(predicate), identifier) {}

EventTrigger::EventTrigger(std::string name, std::vector<std::shared_ptr<Event>> events,
                           std::vector<std::shared_ptr<Event>> endEvents, std::vector<DateComponents> recurrences,
                           std::shared_ptr<Predicate> predicate, Uuid identifier)
    : Trigger(std::move(name), identifier),
      events_(std::move(events)),
      endEvents_(std::move(endEvents)),
      recurrences_(std::move(recurrences)),
      predicate_(std::move(predicate)) {}

std::shared_ptr<Predicate> EventTrigger::predicateForEvaluatingTriggerWithCharacteristic(
    std::shared_ptr<Characteristic> characteristic, PredicateOperator op, Value value) {
    return Predicate::characteristicComparison(std::move(characteristic), op, std::move(value));
}

std::shared_ptr<Predicate> EventTrigger::predicateForEvaluatingTriggerOccurringBetweenDates(DateComponents first,
                                                                                            DateComponents second) {
    return Predicate::timeWindow(std::move(first), std::move(second));
}

std::string EventTrigger::description() const {
    std::size_t n = events_.size();
    // Only a count of exactly 1 takes the singular, so an empty trigger reads "0 events".
    return "EventTrigger " + describe::quoted(name()) + " (" + (isEnabled() ? "enabled" : "disabled") + ", " +
           std::to_string(n) + (n == 1 ? " event)" : " events)");
}

std::string EventTrigger::debugDescription() const {
    std::string recurrences;
    for (const auto& r : recurrences_) {
        if (!recurrences.empty()) recurrences += ", ";
        recurrences += r.debugDescription();
    }
    // A null predicate means no condition and is printed as "none".
    return "EventTrigger(name: " + describe::quoted(name()) + ", " + commonDebugFields() +
           ", events: " + eventList(events_) + ", endEvents: " + eventList(endEvents_) + ", recurrences: [" +
           recurrences + "], predicate: " + (predicate_ ? predicate_->predicateFormat() : std::string("none")) + ")";
}

}  // namespace hk
