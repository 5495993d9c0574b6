/*
 * Builds event records in two steps: a shared helper sets the kind and a fresh identifier, then
 * each public function fills in the fields that belong to its kind. Fields of other kinds keep
 * their defaults.
 */
#include "platform/hk/testing/EventRecords.h"

#include <utility>

namespace hk::testing {

namespace {
// Two calls with the same arguments still give records with different identifiers, so a test that
// needs the identifier must keep the returned record.
EventRecord eventRecord(EventRecord::Kind kind) {
    EventRecord e;
    e.kind = kind;
    e.uniqueIdentifier = Uuid::random();
    return e;
}
}  // namespace

EventRecord thresholdEventRecord(const Uuid& characteristic, NumberRange range) {
    EventRecord e = eventRecord(EventRecord::Kind::characteristicThresholdRange);
    e.characteristicIdentifier = characteristic;
    e.thresholdRange = range;
    return e;
}

EventRecord characteristicEventRecord(const Uuid& characteristic, Value triggerValue) {
    EventRecord e = eventRecord(EventRecord::Kind::characteristic);
    e.characteristicIdentifier = characteristic;
    e.triggerValue = std::move(triggerValue);
    return e;
}

EventRecord calendarEventRecord(DateComponents fireDate) {
    EventRecord e = eventRecord(EventRecord::Kind::calendar);
    e.fireDateComponents = std::move(fireDate);
    return e;
}

EventRecord significantTimeEventRecord(std::string significantEvent, DateComponents offset) {
    EventRecord e = eventRecord(EventRecord::Kind::significantTime);
    e.significantEvent = std::move(significantEvent);
    e.offset = std::move(offset);
    return e;
}

}  // namespace hk::testing
