/*
 * Turns triggers, events, conditions and actions into short English phrases for display. The
 * public functions at the end choose a form by the kind of event or by which date components are
 * set, then build it from the file-local helpers. Characteristic phrases share subject for the
 * name and, for most values, valueText, so names and units read alike in events, conditions and
 * actions. Moments and timer start dates pass through localText, whose fixed layout momentText
 * cuts up by position.
 */
#include "automations/AutomationText.h"

#include "characteristic/ValueFormatting.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/CalendarEvent.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicEvent.h"
#include "platform/hk/CharacteristicThresholdRangeEvent.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/Predicate.h"
#include "platform/hk/Service.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/hk/Text.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace Domivo {

namespace {

using std::chrono::sys_seconds;

constexpr std::array<const char*, 7> weekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> monthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};

// The cast to unsigned char matters: std::toupper is undefined for a negative char, which a UTF-8
// byte can be. Such text is changed in its first byte at most.
std::string capitalized(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// "Carbon Dioxide Level" -> "Carbon dioxide level": later words that are capitalised words
// (not acronyms such as "CO2") are lowered.
std::string sentenceCase(const std::string& text) {
    // Works word by word on a copy, splitting at single spaces. The first word is kept as it is,
    // and so are one-letter words and words with a digit or a second capital: "Sensor CO2 Level"
    // gives "Sensor CO2 level".
    std::string out = text;
    std::size_t start = 0;
    bool first = true;
    while (start < out.size()) {
        std::size_t end = out.find(' ', start);
        if (end == std::string::npos) end = out.size();
        if (!first && end > start + 1 && std::isupper(static_cast<unsigned char>(out[start]))) {
            bool restLower = true;
            for (std::size_t i = start + 1; i < end; ++i) {
                if (!std::islower(static_cast<unsigned char>(out[i]))) restLower = false;
            }
            if (restLower) out[start] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[start])));
        }
        first = false;
        start = end + 1;
    }
    return out;
}

// "Carbon dioxide level of Capteur CO2".
std::string subject(const std::shared_ptr<hk::Characteristic>& characteristic) {
    // A null characteristic still gives a usable phrase, so callers need no check of their own.
    // The " of ..." part is dropped when the service or its accessory cannot be reached.
    if (!characteristic) return "A characteristic that is gone";
    std::string text = sentenceCase(characteristic->localizedDescription());
    auto service = characteristic->service();
    auto accessory = service ? service->accessory() : nullptr;
    if (accessory) text += " of " + accessory->name();
    return text;
}

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A number with the characteristic's unit: "850 ppm", "80%", "21.5°C".
std::string withUnit(const std::string& number, const std::shared_ptr<hk::Characteristic>& characteristic) {
    std::string unit = characteristic ? unitSuffix(*characteristic) : std::string();
    if (unit.empty()) return number;
    // The two bytes are the UTF-8 degree sign; rfind with position 0 tests only for a prefix.
    // Percent and degree units join the number directly, others get a space.
    bool attached = unit == "%" || unit.rfind("\xC2\xB0", 0) == 0;  // "%", "°", "°C", "°F"
    return number + (attached ? "" : " ") + unit;
}

// The order of the tests counts: absent and text values are settled first, and what has no number
// after that falls back to its own description. Only real numbers reach the unit step.
std::string valueText(const hk::Value& value, const std::shared_ptr<hk::Characteristic>& characteristic) {
    if (value.isAbsent()) return "nothing";
    if (value.isText()) return "\"" + *value.text() + "\"";
    const hk::Number* number = value.number();
    if (!number) return value.description();
    // A plain number is also read as a boolean when its characteristic has the boolean format, so
    // a stored 1 shows as "yes", or "on" for the power characteristic, and not as "1".
    bool boolean = number->isBoolean() || (characteristic && isBoolFormat(*characteristic));
    if (boolean) {
        bool powerLike = characteristic && hk::text::equal(characteristic->characteristicType(), hk::CharacteristicType::on);
        if (powerLike) return number->boolValue() ? "on" : "off";
        return number->boolValue() ? "yes" : "no";
    }
    return withUnit(number->stringValue(), characteristic);
}

std::string twoDigits(long value) {
    // Two digits is a minimum width, not a limit. The buffer holds any 64-bit long: at most 20
    // characters with the sign, plus the terminator.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02ld", value);
    return buffer;
}

// A missing hour or minute counts as zero, so hour 7 alone reads "07:00".
std::string clockText(const hk::DateComponents& c) {
    return twoDigits(c.hour.value_or(0)) + ":" + twoDigits(c.minute.value_or(0));
}

// Weekdays count from 1 for Sunday, so 6 takes index 5, "Friday". A number outside 1 to 7 is
// printed as it is and never indexes the table.
std::string weekdayName(long weekday) {
    return weekday >= 1 && weekday <= 7 ? weekdayNames[static_cast<std::size_t>(weekday - 1)]
                                        : "weekday " + std::to_string(weekday);
}

std::string monthName(long month) {
    return month >= 1 && month <= 12 ? monthNames[static_cast<std::size_t>(month - 1)] : "month " + std::to_string(month);
}

std::string ordinalText(long n) {
    // -1 counts from the end of the month, so it must be handled before the table, which covers 1
    // to 5.
    if (n == -1) return "last";
    static constexpr std::array<const char*, 5> words = {"first", "second", "third", "fourth", "fifth"};
    if (n >= 1 && n <= 5) return words[static_cast<std::size_t>(n - 1)];
    return std::to_string(n) + "th";
}

std::string calendarText(const hk::DateComponents& c) {
    std::string when;
    // A minute is shown alone only when no hour is set; with an hour it is already part of the
    // clock text.
    if (c.hour) {
        when = " at " + clockText(c);
    } else if (c.minute) {
        when = " at minute " + std::to_string(*c.minute);
    }
    // The first matching combination wins, so fuller ones must come before their parts: month 12,
    // day 25, hour 7 gives "Every 25 December at 07:00", while testing the day first would lose
    // the month. A weekday is left out when a day is set.
    if (c.month && c.day) return "Every " + std::to_string(*c.day) + " " + monthName(*c.month) + when;
    if (c.day) return "Day " + std::to_string(*c.day) + " of each month" + when;
    if (c.weekday && c.weekdayOrdinal)
        return "The " + ordinalText(*c.weekdayOrdinal) + " " + weekdayName(*c.weekday) + " of each month" + when;
    if (c.weekday) return "Every " + weekdayName(*c.weekday) + when;
    if (c.month) return "Every day of " + monthName(*c.month) + when;
    if (c.hour) return "Every day" + when;
    if (c.minute) return "Every hour" + when;
    return "Calendar time " + c.description();
}

std::string solarText(const hk::SignificantTimeEvent& event) {
    const auto& offset = event.offset();
    // Hour, minute and second are summed with their signs before the direction is chosen. Hour -1
    // with minute -30 gives -90 minutes, or -5400 seconds, and reads "1 h 30 min before" the
    // event.
    long minutes = offset.hour.value_or(0) * 60 + offset.minute.value_or(0);
    long seconds = minutes * 60 + offset.second.value_or(0);
    const std::string& what = event.significantEvent();
    if (seconds == 0) return "At " + what;
    long magnitude = seconds < 0 ? -seconds : seconds;
    std::string span;
    // Zero parts are left out, and each later part adds a space only if something precedes it. The
    // span cannot be empty here, since a zero offset has already returned.
    if (magnitude >= 3600) span += std::to_string(magnitude / 3600) + " h";
    if (magnitude % 3600 >= 60) span += (span.empty() ? "" : " ") + std::to_string(magnitude % 3600 / 60) + " min";
    if (magnitude % 60) span += (span.empty() ? "" : " ") + std::to_string(magnitude % 60) + " s";
    return span + (seconds < 0 ? " before " : " after ") + what;
}

std::string thresholdText(const hk::CharacteristicThresholdRangeEvent& event) {
    const auto& range = event.thresholdRange();
    const auto& c = event.characteristic();
    std::string who = subject(c);
    // With both bounds the unit is written once, after the upper one: "comes between 18 and
    // 21.5°C".
    if (range.minValue() && range.maxValue())
        return who + " comes between " + numberText(*range.minValue()) + " and " +
               withUnit(numberText(*range.maxValue()), c);
    if (range.minValue()) return who + " rises above " + withUnit(numberText(*range.minValue()), c);
    if (range.maxValue()) return who + " falls below " + withUnit(numberText(*range.maxValue()), c);
    return who + " changes";
}

// "every month", "every 2 hours and 30 minutes".
std::string everyText(const hk::DateComponents& c) {
    std::vector<std::string> parts;
    // Missing and zero components are skipped, and 1 drops the number: day 1 with hour 2 gives
    // "every day and 2 hours". If nothing is left, the answer is "once".
    auto add = [&](const std::optional<long>& n, const char* unit) {
        if (!n || *n == 0) return;
        parts.push_back(*n == 1 ? std::string(unit) : std::to_string(*n) + " " + unit + "s");
    };
    add(c.year, "year");
    add(c.month, "month");
    add(c.weekOfYear, "week");
    add(c.day, "day");
    add(c.hour, "hour");
    add(c.minute, "minute");
    add(c.second, "second");
    if (parts.empty()) return "once";
    std::string text = "every ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " and " : "") + parts[i];
    return text;
}

std::string comparisonWords(hk::PredicateOperator op) {
    switch (op) {
        case hk::PredicateOperator::lessThan: return "is below";
        case hk::PredicateOperator::lessThanOrEqualTo: return "is at most";
        case hk::PredicateOperator::greaterThan: return "is above";
        case hk::PredicateOperator::greaterThanOrEqualTo: return "is at least";
        case hk::PredicateOperator::equalTo: return "is";
        case hk::PredicateOperator::notEqualTo: return "is not";
        case hk::PredicateOperator::beginsWith: return "begins with";
        case hk::PredicateOperator::endsWith: return "ends with";
        case hk::PredicateOperator::contains: return "contains";
        case hk::PredicateOperator::in: return "is one of";
        case hk::PredicateOperator::between: return "is between";
        // Operators without words of their own are shown by their symbol.
        default: return hk::predicateOperatorSymbol(op);
    }
}

std::string localText(sys_seconds instant, const calendar::TimeZone& zone) {
    auto local = zone.toLocal(instant).time;
    // Flooring, unlike truncation, keeps the time of day from going negative for moments before
    // 1970. Seconds are dropped, not rounded.
    auto day = std::chrono::floor<std::chrono::days>(local);
    std::chrono::year_month_day date(day);
    std::chrono::hh_mm_ss time(local - day);
    char buffer[48];
    // momentText relies on this layout: the date and the space take 11 characters for a four-digit
    // year. Change both together.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()));
    return buffer;
}

}  // namespace

std::string eventText(const hk::Event& event) {
    // The concrete event class picks the wording, and the first cast that succeeds decides. An
    // event of no listed class shows its own description.
    if (auto* threshold = dynamic_cast<const hk::CharacteristicThresholdRangeEvent*>(&event)) return thresholdText(*threshold);
    if (auto* value = dynamic_cast<const hk::CharacteristicEvent*>(&event)) {
        // An absent trigger value means that the event fires on any change, so it must not reach
        // valueText, which would say "becomes nothing".
        if (value->triggerValue().isAbsent()) return subject(value->characteristic()) + " changes";
        return subject(value->characteristic()) + " becomes " + valueText(value->triggerValue(), value->characteristic());
    }
    if (auto* calendar = dynamic_cast<const hk::CalendarEvent*>(&event)) return calendarText(calendar->fireDateComponents());
    if (auto* solar = dynamic_cast<const hk::SignificantTimeEvent*>(&event)) return solarText(*solar);
    return event.description();
}

std::string predicateText(const hk::Predicate& predicate) {
    // A time window returns before the characteristic is read and shows only hours and minutes.
    if (predicate.kind() == hk::Predicate::Kind::timeWindow)
        return "Between " + clockText(predicate.startComponents()) + " and " + clockText(predicate.endComponents());
    const auto& c = predicate.characteristic();
    return subject(c) + " " + comparisonWords(predicate.operatorType()) + " " + valueText(predicate.value(), c);
}

std::string actionText(const hk::CharacteristicWriteAction& action) {
    const auto& c = action.characteristic();
    std::string who = subject(c);
    // The name now stands mid-sentence, so its first letter is lowered: "Brightness of Lamp" set
    // to 80 percent gives "Sets brightness of Lamp to 80%".
    if (c) who[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(who[0])));
    return "Sets " + who + " to " + valueText(action.targetValue(), c);
}

std::string recurrenceText(const hk::DateComponents& c) {
    // The ordinal form must come before the plain weekday, which would otherwise hide it: weekday
    // 6 with ordinal -1 gives "The last Friday of the month", weekday 6 alone gives "Fridays".
    // Empty components mean no restriction, hence "Every day".
    if (c.weekday && c.weekdayOrdinal)
        return capitalized("the " + ordinalText(*c.weekdayOrdinal) + " " + weekdayName(*c.weekday) + " of the month");
    if (c.weekday) return weekdayName(*c.weekday) + "s";
    if (c.day) return "Day " + std::to_string(*c.day) + " of the month";
    if (c.isEmpty()) return "Every day";
    return capitalized(c.description());
}

// The fire date is the start of a repeating timer and the single firing of one without recurrence.
std::string timerText(const hk::TimerTrigger& trigger, const calendar::TimeZone& zone) {
    std::string from = localText(sys_seconds(trigger.fireDate()), zone);
    if (!trigger.recurrence()) return "Once, at " + from;
    return "From " + from + ", " + everyText(*trigger.recurrence());
}

std::string momentText(std::optional<sys_seconds> moment, sys_seconds now, const calendar::TimeZone& zone,
                       const std::string& none) {
    if (!moment) return none;
    // Days are compared as calendar dates in the given zone, not as spans of 24 hours: at 23:50, a
    // moment 20 minutes ahead is "tomorrow 00:10".
    auto dayOf = [&](sys_seconds instant) { return std::chrono::floor<std::chrono::days>(zone.toLocal(instant).time); };
    auto days = (dayOf(*moment) - dayOf(now)).count();
    std::string text = localText(*moment, zone);
    // Skips the date and the space: "2024-05-01 19:05" leaves "19:05". Moments more than one day
    // away keep the full text.
    std::string clock = text.substr(11);
    if (days == 0) return "today " + clock;
    if (days == 1) return "tomorrow " + clock;
    if (days == -1) return "yesterday " + clock;
    return text;
}

}  // namespace Domivo
