/*
 * Turns a characteristic's metadata and value into display text and into the numbers behind a
 * slider. formattedValue picks a branch by the metadata's format, not by the kind of value that
 * arrived, and unitSuffix completes the numeric texts. For the slider, steppedValue snaps a
 * position to whole steps, sliderValue adds the minimum, and sliderPosition goes the other way
 * without snapping. The slider arithmetic runs in hk::Decimal; float appears only as the position
 * going in or coming out.
 */
#include "characteristic/ValueFormatting.h"

#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/Number.h"
#include "platform/hk/Text.h"

#include <array>
#include <charconv>
#include <utility>

namespace Domivo {

namespace {

const hk::Number* valueNumber(const hk::Characteristic& characteristic) {
    return characteristic.value().number();
}

bool isWholeNumberFormat(const hk::Characteristic& characteristic) {
    return hasFormat(characteristic, hk::Format::integer) || hasFormat(characteristic, hk::Format::uint8) ||
           hasFormat(characteristic, hk::Format::uint16) || hasFormat(characteristic, hk::Format::uint32) ||
           hasFormat(characteristic, hk::Format::uint64);
}

// printf's "%.1f" of the widened value, but always with a point whatever the locale.
std::string oneDecimal(float value) {
    // Ample room: the largest float has 39 digits before the point, so with sign, point and one
    // decimal it takes 42 characters.
    std::array<char, 512> buffer{};
    // The float is widened exactly and then rounded, so its binary error shows: 21.55 is held as
    // about 21.549999 and gives 21.5.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                   std::chars_format::fixed, 1);
    if (ec != std::errc()) return std::string(dashText);
    return std::string(buffer.data(), end);
}

// sliderValue adds this and sliderPosition subtracts it; both must use the same offset, or the
// slider would jump after a write.
hk::Decimal minimumOrZero(const hk::Characteristic& characteristic) {
    const auto& metadata = characteristic.metadata();
    if (metadata && metadata->minimumValue) return metadata->minimumValue->decimalValue();
    return hk::Decimal();
}

}  // namespace

std::string formattedValue(const hk::Characteristic& characteristic) {
    const hk::Value& value = characteristic.value();
    const auto& metadata = characteristic.metadata();
    // Without a format the value cannot be read as any kind, so even a number that is present
    // gives the dash.
    if (value.isAbsent() || !metadata || !metadata->format) return std::string(dashText);

    if (hasFormat(characteristic, hk::Format::string)) {
        // The format promises text but the value may be of another kind; the pointer is null then.
        if (const std::string* text = value.text()) return *text;
        return std::string(dashText);
    }
    if (isWholeNumberFormat(characteristic)) {
        const hk::Number* number = value.number();
        // Two ways to have no result here: the value is not a number, or the number does not
        // convert to a whole one.
        std::optional<std::int64_t> whole = number ? number->asWholeNumber() : std::nullopt;
        if (!whole) return std::string(dashText);
        // No space goes before the suffix: 45 with percentage units gives 45%.
        return std::to_string(*whole) + unitSuffix(characteristic);
    }
    if (hasFormat(characteristic, hk::Format::floating)) {
        std::optional<float> f = valueAsFloat(characteristic);
        if (!f) return std::string(dashText);
        return oneDecimal(*f) + unitSuffix(characteristic);
    }
    if (hasFormat(characteristic, hk::Format::boolean)) {
        const hk::Number* number = value.number();
        std::optional<bool> b = number ? number->asBoolean() : std::nullopt;
        if (!b) return std::string(dashText);
        return *b ? "YES" : "NO";
    }
    // Reached by a format that none of the branches above names.
    return std::string(dashText);
}

std::string unitSuffix(const hk::Characteristic& characteristic) {
    const auto& metadata = characteristic.metadata();
    if (!metadata || !metadata->units) return {};
    // The degree sign stands in a literal apart from C and F because both letters are hex digits:
    // joined, the escape would run on and swallow the letter.
    static const std::array<std::pair<const char*, const char*>, 8> suffixes{{
        {hk::Units::percentage, "%"},
        {hk::Units::partsPerMillion, "ppm"},
        {hk::Units::celsius, "\xC2\xB0" "C"},
        {hk::Units::fahrenheit, "\xC2\xB0" "F"},
        {hk::Units::seconds, "s"},
        {hk::Units::lux, "lx"},
        {hk::Units::microgramsPerCubicMeter, "\xCE\xBC" "g/m\xC2\xB3"},
        {hk::Units::arcDegree, "\xC2\xB0"},
    }};
    for (const auto& [units, suffix] : suffixes) {
        if (hk::text::equal(*metadata->units, units)) return suffix;
    }
    return {};
}

bool hasFormat(const hk::Characteristic& characteristic, std::string_view format) {
    const auto& metadata = characteristic.metadata();
    // The order matters: metadata and format are each tested before they are read, and the format
    // predicates below rely on that to give false when either is absent.
    return metadata && metadata->format && hk::text::equal(*metadata->format, format);
}

bool isBoolFormat(const hk::Characteristic& characteristic) { return hasFormat(characteristic, hk::Format::boolean); }
bool isIntFormat(const hk::Characteristic& characteristic) { return hasFormat(characteristic, hk::Format::integer); }
bool isFloatFormat(const hk::Characteristic& characteristic) { return hasFormat(characteristic, hk::Format::floating); }

bool isUnsignedFormat(const hk::Characteristic& characteristic) {
    return hasFormat(characteristic, hk::Format::uint8) || hasFormat(characteristic, hk::Format::uint16) ||
           hasFormat(characteristic, hk::Format::uint32) || hasFormat(characteristic, hk::Format::uint64);
}

bool isNumericFormat(const hk::Characteristic& characteristic) {
    return isIntFormat(characteristic) || isFloatFormat(characteristic) || isUnsignedFormat(characteristic);
}

bool hasProperty(const hk::Characteristic& characteristic, std::string_view property) {
    for (const auto& p : characteristic.properties()) {
        if (hk::text::equal(p, property)) return true;
    }
    return false;
}

bool isReadable(const hk::Characteristic& characteristic) { return hasProperty(characteristic, hk::Property::readable); }
bool isWritable(const hk::Characteristic& characteristic) { return hasProperty(characteristic, hk::Property::writable); }
bool isReadWrite(const hk::Characteristic& characteristic) { return isReadable(characteristic) && isWritable(characteristic); }

std::optional<float> valueAsFloat(const hk::Characteristic& characteristic) {
    if (const hk::Number* number = valueNumber(characteristic)) return number->floatValue();
    return std::nullopt;
}

std::optional<hk::Decimal> valueAsDecimal(const hk::Characteristic& characteristic) {
    if (const hk::Number* number = valueNumber(characteristic)) return number->decimalValue();
    return std::nullopt;
}

hk::Decimal valueSpan(const hk::Characteristic& characteristic) {
    const auto& metadata = characteristic.metadata();
    if (metadata && metadata->maximumValue && metadata->minimumValue) {
        return metadata->maximumValue->decimalValue() - metadata->minimumValue->decimalValue();
    }
    // One bound alone is not enough: a minimum of 10 without a maximum also gives 1, so the slider
    // then covers 10 to 11.
    return hk::Decimal::fromInt(1);
}

// Worked example with minimum 10, maximum 35 and step 0.5: position 0.25 gives 0.25 x 25 = 6.25,
// which is 12.5 steps, rounded to 13, so the result is 6.5. The minimum is not included;
// sliderValue adds it and gets 16.5.
hk::Decimal steppedValue(const hk::Characteristic& characteristic, float position) {
    const auto& metadata = characteristic.metadata();
    const hk::Decimal step = metadata && metadata->stepValue ? metadata->stepValue->decimalValue() : hk::Decimal::fromInt(1);
    const hk::Decimal p = hk::Decimal::fromDouble(static_cast<double>(position));
    std::optional<hk::Decimal> q = (p * valueSpan(characteristic)).dividedBy(step);
    if (!q) return hk::Decimal();
    return q->rounded(0, hk::Decimal::RoundingMode::plain) * step;
}

std::string shortType(const hk::Characteristic& characteristic) {
    std::string_view type = characteristic.characteristicType();
    // Without a dash, find gives npos and substr keeps the whole identifier.
    type = type.substr(0, type.find('-'));
    const std::size_t first = type.find_first_not_of('0');
    // A first group of zeros alone, or an empty one, has no digit to keep and gives an empty text.
    if (first == std::string_view::npos) return {};
    return std::string(type.substr(first));
}

std::optional<hk::Decimal> sliderValue(const hk::Characteristic& characteristic, float position) {
    const auto& metadata = characteristic.metadata();
    // Has to come before steppedValue, which answers a zero step with 0: added to the minimum,
    // that would pass for a real value to write.
    if (metadata && metadata->stepValue && metadata->stepValue->decimalValue().isZero()) return std::nullopt;
    const hk::Decimal span = valueSpan(characteristic);
    if (span.isZero() || span.isNegative()) return std::nullopt;
    return minimumOrZero(characteristic) + steppedValue(characteristic, position);
}

std::optional<float> sliderPosition(const hk::Characteristic& characteristic) {
    std::optional<hk::Decimal> value = valueAsDecimal(characteristic);
    if (!value) return std::nullopt;
    const hk::Decimal span = valueSpan(characteristic);
    if (span.isZero() || span.isNegative()) return std::nullopt;
    // With bounds 10 and 35, a value of 16.5 gives 6.5 / 25 = 0.26, so a slider released at 0.25
    // settles at 0.26 once the snapped value is shown. The result is not clamped: a value of 40
    // gives 1.2.
    std::optional<hk::Decimal> position = (*value - minimumOrZero(characteristic)).dividedBy(span);
    if (!position) return std::nullopt;
    return position->toNumber().floatValue();
}

}  // namespace Domivo
