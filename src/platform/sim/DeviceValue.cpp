/*
 * Moves device values between the representations that the formats call for. coerceValue() is the
 * gate: a text passes only for the string format, and other values go through numericValue()
 * before the rules of the target format decide. A value that does not fit gives none; nothing is
 * rounded or clamped. describeValue() only renders a value and has no part in the conversion.
 */
#include "platform/sim/DeviceValue.h"

#include <cmath>
#include <cstdio>

namespace sim {

std::optional<double> numericValue(const DeviceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const double* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

std::optional<DeviceValue> coerceValue(Format format, const DeviceValue& value) {
    if (format == Format::string) {
        if (std::holds_alternative<std::string>(value)) return value;
        return std::nullopt;
    }
    const std::optional<double> number = numericValue(value);
    // A text has no number, so the text "5" is refused here for a numeric format, not parsed. NaN
    // and the infinities must stop here too, before the comparisons and the cast below.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    if (format == Format::float32) return DeviceValue{*number};
    if (format == Format::boolean) {
        // Only the two exact numbers count as a boolean: 2 or 0.5 gives none, not true.
        if (*number == 0.0) return DeviceValue{false};
        if (*number == 1.0) return DeviceValue{true};
        return std::nullopt;
    }
    // Whole-number formats: exact whole numbers inside the format's range, kept in a signed
    // 64-bit integer. An integer given as such is compared exactly, so no precision is lost
    // to the double detour.
    std::int64_t whole = 0;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        whole = *i;
    } else {
        if (std::trunc(*number) != *number) return std::nullopt;
        // The cast below is undefined outside the 64-bit range, so this test must come first.
        // -2^63 is itself a valid integer and passes, while 2^63 is the first double too large and
        // does not.
        if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
        whole = static_cast<std::int64_t>(*number);
    }
    // For uint8 the limits are 0 and 255: the double 42.0 becomes the integer 42, while 300 and -1
    // give none.
    const double low = formatMinimum(format).value_or(-9223372036854775808.0);
    const double high = formatMaximum(format).value_or(9223372036854775807.0);
    if (static_cast<double>(whole) < low || static_cast<double>(whole) > high) return std::nullopt;
    return DeviceValue{whole};
}

std::string describeValue(const DeviceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const double* d = std::get_if<double>(&value)) {
        char buffer[64];
        // Ten significant digits without trailing zeros: 21.5 gives 21.5, and the double 21.0
        // gives 21, just like the integer 21.
        std::snprintf(buffer, sizeof buffer, "%.10g", *d);
        return buffer;
    }
    return "\"" + std::get<std::string>(value) + "\"";
}

}  // namespace sim
