#pragma once

#include "platform/sim/Format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace sim {

// A value as a simulated device holds it. After coerceValue() a value is in the one
// representation of its characteristic's format: bool for "bool", a signed 64-bit integer
// for the whole-number formats, a double for "float", a text for "string".
using DeviceValue = std::variant<bool, std::int64_t, double, std::string>;

// Booleans count as 0 and 1; texts have no numeric value.
std::optional<double> numericValue(const DeviceValue& value);

// The value in the representation of `format`, or none when it does not fit that format:
// a boolean takes true/false or exactly 0/1; the whole-number formats take exact whole
// numbers within the format's own range (booleans as 0/1); "float" takes any number; a text
// takes only a text. Metadata bounds are checked elsewhere.
std::optional<DeviceValue> coerceValue(Format format, const DeviceValue& value);

// Plain text for logs and error messages: true/false, 42, 21.5, or the text in quotes.
std::string describeValue(const DeviceValue& value);

}  // namespace sim
