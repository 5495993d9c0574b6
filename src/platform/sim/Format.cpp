/*
 * Ties each format to its catalog name, its class (whole number, numeric or neither) and the range
 * it can hold. One table serves both directions of the name lookup, so parseFormat() and
 * formatName() cannot disagree. The ranges are doubles because coerceValue() compares in doubles.
 */
#include "platform/sim/Format.h"

#include <array>
#include <utility>

namespace sim {

namespace {

// The size must match the number of entries. A size left too large would add an entry of
// Format::boolean with an empty name, and parseFormat() would then accept an empty text as a
// boolean.
constexpr std::array<std::pair<Format, std::string_view>, 8> names{{
    {Format::boolean, "bool"},
    {Format::uint8, "uint8"},
    {Format::uint16, "uint16"},
    {Format::uint32, "uint32"},
    {Format::uint64, "uint64"},
    {Format::int32, "int"},
    {Format::float32, "float"},
    {Format::string, "string"},
}};

}  // namespace

std::optional<Format> parseFormat(std::string_view name) {
    for (const auto& [format, text] : names) {
        if (text == name) return format;
    }
    return std::nullopt;
}

std::string_view formatName(Format format) {
    for (const auto& [f, text] : names) {
        if (f == format) return text;
    }
    // Reached only for a format without a table entry; parseFormat() does not accept this text
    // back.
    return "?";
}

bool isIntegerFormat(Format format) {
    switch (format) {
    case Format::uint8:
    case Format::uint16:
    case Format::uint32:
    case Format::uint64:
    case Format::int32:
        return true;
    default:
        return false;
    }
}

bool isNumericFormat(Format format) { return isIntegerFormat(format) || format == Format::float32; }

std::optional<double> formatMinimum(Format format) {
    switch (format) {
    case Format::uint8:
    case Format::uint16:
    case Format::uint32:
    case Format::uint64:
        return 0.0;
    case Format::int32:
        return -2147483648.0;
    // Boolean, float and string have no limit here, so callers must handle none.
    default:
        return std::nullopt;
    }
}

std::optional<double> formatMaximum(Format format) {
    switch (format) {
    case Format::uint8:
        return 255.0;
    case Format::uint16:
        return 65535.0;
    case Format::uint32:
        return 4294967295.0;
    case Format::uint64:
        // A double cannot hold this number exactly and rounds it to 2^64. The 32-bit and smaller
        // limits are exact.
        return 18446744073709551615.0;
    case Format::int32:
        return 2147483647.0;
    default:
        return std::nullopt;
    }
}

}  // namespace sim
