/*
 * Copies live triggers, events, predicates and write actions into plain records. fromTrigger is
 * the widest path: it calls fromEvent for each start and end event and fromPredicate for the
 * condition, while fromAction stands apart. Concrete classes are found by dynamic_cast and noted
 * in the record's kind, which tells a reader which fields carry meaning. Links to other objects
 * become identifiers, so a record holds no pointer into the object model.
 */
#include "platform/hk/RecordConversion.h"

#include "platform/hk/ActionSet.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"

namespace hk::records {

EventRecord fromEvent(const Event& event) {
    EventRecord r;
    r.uniqueIdentifier = event.uniqueIdentifier();
    // The first cast that succeeds decides the kind, and a cast also succeeds for derived classes,
    // so a more derived event class has to be tested before its base. An event that matches no
    // branch keeps the record's default kind, calendar, with empty components.
    if (auto* threshold = dynamic_cast<const CharacteristicThresholdRangeEvent*>(&event)) {
        r.kind = EventRecord::Kind::characteristicThresholdRange;
        // An event without a characteristic leaves the identifier unset; the rest of the record is
        // still filled.
        if (threshold->characteristic()) r.characteristicIdentifier = threshold->characteristic()->uniqueIdentifier();
        r.thresholdRange = threshold->thresholdRange();
    } else if (auto* value = dynamic_cast<const CharacteristicEvent*>(&event)) {
        r.kind = EventRecord::Kind::characteristic;
        if (value->characteristic()) r.characteristicIdentifier = value->characteristic()->uniqueIdentifier();
        r.triggerValue = value->triggerValue();
    } else if (auto* calendar = dynamic_cast<const CalendarEvent*>(&event)) {
        r.kind = EventRecord::Kind::calendar;
        r.fireDateComponents = calendar->fireDateComponents();
    } else if (auto* significant = dynamic_cast<const SignificantTimeEvent*>(&event)) {
        r.kind = EventRecord::Kind::significantTime;
        r.significantEvent = significant->significantEvent();
        r.offset = significant->offset();
    }
    return r;
}

PredicateRecord fromPredicate(const Predicate& predicate) {
    PredicateRecord r;
    r.kind = predicate.kind();
    // The fields of both kinds are copied without looking at the kind, so a reader must check it
    // before using the operator and value or the start and end.
    if (predicate.characteristic()) r.characteristicIdentifier = predicate.characteristic()->uniqueIdentifier();
    r.operatorType = predicate.operatorType();
    r.value = predicate.value();
    r.start = predicate.startComponents();
    r.end = predicate.endComponents();
    return r;
}

TriggerRecord fromTrigger(const Trigger& trigger) {
    TriggerRecord r;
    r.uniqueIdentifier = trigger.uniqueIdentifier();
    r.name = trigger.name();
    r.isEnabled = trigger.isEnabled();
    r.lastFireDate = trigger.lastFireDate();
    // Action sets are stored by identifier only, in the trigger's order; their actions are not
    // copied.
    for (const auto& set : trigger.actionSets()) r.actionSetIdentifiers.push_back(set->uniqueIdentifier());
    if (auto* eventTrigger = dynamic_cast<const EventTrigger*>(&trigger)) {
        r.kind = TriggerRecord::Kind::event;
        for (const auto& e : eventTrigger->events()) {
            // Null entries are skipped, so the record can hold fewer events than the trigger, with
            // the order of the others unchanged.
            if (e) r.events.push_back(fromEvent(*e));
        }
        for (const auto& e : eventTrigger->endEvents()) {
            if (e) r.endEvents.push_back(fromEvent(*e));
        }
        r.recurrences = eventTrigger->recurrences();
        // With no predicate the optional stays empty, which keeps "no condition" distinct from a
        // default predicate record.
        if (eventTrigger->predicate()) r.predicate = fromPredicate(*eventTrigger->predicate());
    } else if (auto* timer = dynamic_cast<const TimerTrigger*>(&trigger)) {
        r.kind = TriggerRecord::Kind::timer;
        r.fireDate = timer->fireDate();
        r.recurrence = timer->recurrence();
    }
    return r;
}

ActionRecord fromAction(const CharacteristicWriteAction& action) {
    ActionRecord r;
    r.uniqueIdentifier = action.uniqueIdentifier();
    // This identifier is not optional in the record: without a characteristic it keeps its
    // default-constructed value.
    if (action.characteristic()) r.characteristicIdentifier = action.characteristic()->uniqueIdentifier();
    r.targetValue = action.targetValue();
    return r;
}

}  // namespace hk::records
