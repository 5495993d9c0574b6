#pragma once

#include "platform/calendar/Components.h"
#include "platform/calendar/TimeZone.h"
#include "platform/hk/DateComponents.h"

#include <chrono>
#include <string>

namespace hk {

// The calendar library's copy of date components (calendar and time zone left out: the
// trigger engine resolves those itself).
calendar::Components toCalendar(const DateComponents& components);

// An instant as the zone's wall clock shows it: "2026-03-29 03:00:00 CEST".
std::string formatWallClock(std::chrono::sys_seconds instant, const calendar::TimeZone& zone);

}  // namespace hk
