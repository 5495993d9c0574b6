#pragma once

#include "platform/calendar/TimeZone.h"
#include "platform/hk/DateComponents.h"
#include "platform/hk/Forward.h"

#include <chrono>
#include <optional>
#include <string>

namespace Domivo {

// The automation screens' plain words for what a trigger is made of. Each reads the objects
// as they are now and cannot fail: a missing characteristic or accessory is named as such.

// "Carbon dioxide level of Capteur CO2 rises above 850 ppm", "Power state of Lampe becomes on",
// "Every day at 08:30", "30 min before sunset".
std::string eventText(const hk::Event& event);
// "Carbon dioxide level of Capteur CO2 is at least 850 ppm", "Between 08:30 and 19:45".
std::string predicateText(const hk::Predicate& predicate);
// "Sets power state of Lampe to on".
std::string actionText(const hk::CharacteristicWriteAction& action);
// The days an event trigger may fire on: "Mondays", "The last Monday of the month".
std::string recurrenceText(const hk::DateComponents& recurrence);
// A timer trigger: "From 2026-01-01 01:00, every month" (its fire date in the home's zone).
std::string timerText(const hk::TimerTrigger& trigger, const calendar::TimeZone& zone);

// A moment as the lists show it, in the home's zone: "today 16:44", "tomorrow 08:30",
// "yesterday 19:05", else "2026-12-21 08:30"; `none` when there is no moment.
std::string momentText(std::optional<std::chrono::sys_seconds> moment, std::chrono::sys_seconds now,
                       const calendar::TimeZone& zone, const std::string& none);

// The texts for no moment: a trigger that never fired, one with no next firing.
inline constexpr const char* neverText = "never";
inline constexpr const char* noNextFiringText = "\xE2\x80\x94";  // the dash, U+2014

}  // namespace Domivo
