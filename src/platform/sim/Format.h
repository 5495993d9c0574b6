#pragma once

#include <optional>
#include <string_view>

namespace sim {

// The value formats a simulated characteristic can have, named as the accessory protocol
// names them in the catalog ("bool", "uint8", "uint16", "uint32", "uint64", "int", "float",
// "string").
enum class Format { boolean, uint8, uint16, uint32, uint64, int32, float32, string };

std::optional<Format> parseFormat(std::string_view name);
std::string_view formatName(Format format);

// Whole-number formats (signed and unsigned).
bool isIntegerFormat(Format format);
// Whole-number and floating formats; booleans and texts are not numeric.
bool isNumericFormat(Format format);

// The range a format can hold at all, whatever the metadata says (uint8: 0 to 255 ...).
// Floating and unbounded formats give no limit.
std::optional<double> formatMinimum(Format format);
std::optional<double> formatMaximum(Format format);

}  // namespace sim
