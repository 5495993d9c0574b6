#pragma once

#include "platform/hk/Decimal.h"
#include "platform/hk/Forward.h"

#include <optional>
#include <string>
#include <string_view>

namespace Domivo {

// The text that stands for a value that cannot be shown: U+2014 EM DASH.
inline constexpr std::string_view dashText = "\xE2\x80\x94";

// Small, stateless readings of one characteristic: its value as display text, and the
// numbers the characteristic cell's controls work with. Each reads the characteristic's
// current state, keeps nothing and cannot fail: whatever is missing or of an unexpected
// kind gives the dash, false or no result.

// The one display text of the value: a string as is, a whole number or a one-decimal float
// followed by the unit suffix, YES/NO for a boolean; the dash when it cannot be shown.
std::string formattedValue(const hk::Characteristic& characteristic);
// "%", "ppm", "°C", "°F", "s", "lx", "μg/m³", "°"; empty for no units or unknown ones.
std::string unitSuffix(const hk::Characteristic& characteristic);

// True only when the metadata has a format equal to `format`.
bool hasFormat(const hk::Characteristic& characteristic, std::string_view format);
bool isBoolFormat(const hk::Characteristic& characteristic);
bool isIntFormat(const hk::Characteristic& characteristic);    // the signed integer format only
bool isFloatFormat(const hk::Characteristic& characteristic);
bool isUnsignedFormat(const hk::Characteristic& characteristic);  // uint8, uint16, uint32 or uint64
// Integer, float or unsigned format.
bool isNumericFormat(const hk::Characteristic& characteristic);

// Whether the properties contain `property` (text equality).
bool hasProperty(const hk::Characteristic& characteristic, std::string_view property);
// Readable and writable.
bool isReadWrite(const hk::Characteristic& characteristic);
bool isReadable(const hk::Characteristic& characteristic);
bool isWritable(const hk::Characteristic& characteristic);

// The value when it is a number (booleans included).
std::optional<float> valueAsFloat(const hk::Characteristic& characteristic);
std::optional<hk::Decimal> valueAsDecimal(const hk::Characteristic& characteristic);

// Maximum minus minimum when the metadata has both, else 1 (negative when the maximum is
// below the minimum).
hk::Decimal valueSpan(const hk::Characteristic& characteristic);

// A slider position (0 to 1, a share of the span) as a whole number of steps times the
// step (step 1 without one): round(position x span / step) x step, a half going away from
// zero. Position 0 gives 0, position 1 the span rounded to a multiple of the step. A zero
// step admits no multiple of itself: the result is then 0.
hk::Decimal steppedValue(const hk::Characteristic& characteristic, float position);

// The first group of the type identifier without its leading zeros: 0000003E-... gives 3E.
std::string shortType(const hk::Characteristic& characteristic);

// The slider covers the range from the minimum (0 without one) to the maximum, so both
// directions are offset by the minimum and a slider never writes below it.
//
// The value a slider position stands for: minimum + steppedValue. None when the step is
// zero or the span is not positive: there is no value to write then.
std::optional<hk::Decimal> sliderValue(const hk::Characteristic& characteristic, float position);
// Where the slider shows the current value: (value - minimum) / span. None without a
// numeric value, or when the span is not positive (the slider stays where it is).
std::optional<float> sliderPosition(const hk::Characteristic& characteristic);

}  // namespace Domivo
