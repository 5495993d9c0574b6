#pragma once

#include "platform/hk/Snapshot.h"

#include <string>

// Quick event records for the triggers of test homes (HomeBuilder::trigger). Each gets a
// fresh identifier.
namespace hk::testing {

EventRecord thresholdEventRecord(const Uuid& characteristic, NumberRange range);
// Absent trigger value: any change fires.
EventRecord characteristicEventRecord(const Uuid& characteristic, Value triggerValue = Value());
EventRecord calendarEventRecord(DateComponents fireDate);
EventRecord significantTimeEventRecord(std::string significantEvent, DateComponents offset = DateComponents());

}  // namespace hk::testing
