/*
 * Builds the two texts that describe a timer trigger and the UTC date format they share. Both read
 * the name and the enabled state through the base class at the moment of the call. The longer one
 * also takes in the base's common fields and writes an absent recurrence as "none".
 */
#include "platform/hk/TimerTrigger.h"

#include "platform/hk/DescriptionText.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace hk {

std::string formatDate(Date date) {
    std::time_t t = static_cast<std::time_t>(date.time_since_epoch().count());
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buffer[96];
    // std::tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

TimerTrigger::TimerTrigger(std::string name, Date fireDate, std::optional<DateComponents> recurrence, Uuid identifier)
    : Trigger(std::move(name), identifier), fireDate_(fireDate), recurrence_(std::move(recurrence)) {}

std::string TimerTrigger::description() const {
    return "TimerTrigger " + describe::quoted(name()) + " (" + (isEnabled() ? "enabled" : "disabled") + ", fires " +
           formatDate(fireDate_) + ")";
}

std::string TimerTrigger::debugDescription() const {
    return "TimerTrigger(name: " + describe::quoted(name()) + ", " + commonDebugFields() +
           ", fireDate: " + formatDate(fireDate_) +
           ", recurrence: " + (recurrence_ ? recurrence_->debugDescription() : std::string("none")) + ")";
}

}  // namespace hk
