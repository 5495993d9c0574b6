/*
 * Checks how a characteristic's value, metadata and properties become display text, unit suffixes,
 * plain numbers and slider positions. Most tests run a table of cases: make adds a characteristic
 * to the fixture, the function under test reads it, and the result is compared with the expected
 * one. The slider tests build on each other: valueSpan gives the width of the range, steppedValue
 * a whole number of steps within it, and sliderValue the same offset moved up by the minimum.
 */
#include "CharacteristicFixture.h"

#include "characteristic/ValueFormatting.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"

#include <cstdint>
#include <limits>

namespace Domivo::testing {
namespace {

using hk::Number;
using hk::Value;

// Expected wherever a value cannot be shown: value, metadata or format is absent, or the value
// does not fit the format. Escaped UTF-8 bytes keep the comparison independent of the encoding
// assumed for the source.
const std::string dash = "\xE2\x80\x94";

Value integer(std::int64_t v) { return Value(Number::fromInt(v)); }
Value floating(double v) { return Value(Number::fromDouble(v)); }

class ValueFormattingTest : public CharacteristicTest {
protected:
    // The type stays brightness whatever the format, so results differ by metadata, value and
    // properties alone. A failed add is reported here but still returns a null pointer:
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used where a value is
    // returned.
    std::shared_ptr<hk::Characteristic> make(std::optional<hk::Metadata> meta, Value value,
                                             std::vector<std::string> properties = {}) {
        auto c = addCharacteristic(
            characteristicRecord(hk::CharacteristicType::brightness, std::move(meta), std::move(value), std::move(properties)));
        EXPECT_TRUE(c);
        return c;
    }
};

// In a row, std::nullopt means that the characteristic has no metadata at all, while Value() means
// that it has no value yet.
struct FormatCase {
    const char* what;
    std::optional<hk::Metadata> metadata;
    Value value;
    std::string expected;
};

TEST_F(ValueFormattingTest, FormattedValueFollowsFormatValueAndUnits) {
    // 2^63, the first number a signed 64-bit integer cannot hold. The cast comes before the
    // addition, because adding 1 to the signed maximum would overflow.
    const std::uint64_t beyondSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    // A format accepts only values that fit it: for int, 2.0 is shown as 2 but 2.5 gives the dash,
    // and bool takes 0 and 1 but not 2. Floats get one decimal: 21.25 is exact in binary, a true
    // tie, and goes to the even digit as 21.2, while 21.26 gives 21.3. The literals are split
    // before C and F because both are hexadecimal digits and would otherwise be read as part of
    // the preceding escape.
    const std::vector<FormatCase> cases = {
        {"no value", metadata(hk::Format::integer), Value(), dash},
        {"no metadata", std::nullopt, integer(5), dash},
        {"no format", metadata(std::nullopt, hk::Units::percentage), integer(5), dash},
        {"text", metadata(hk::Format::string), Value(std::string("Salon")), "Salon"},
        {"empty text", metadata(hk::Format::string), Value(std::string()), ""},
        {"text format, number value", metadata(hk::Format::string), integer(5), dash},
        {"text never takes a suffix", metadata(hk::Format::string, hk::Units::percentage), Value(std::string("a")), "a"},
        {"int with percentage", metadata(hk::Format::integer, hk::Units::percentage), integer(50), "50%"},
        {"negative keeps its sign", metadata(hk::Format::integer, hk::Units::percentage), integer(-5), "-5%"},
        {"2.0 is a whole number", metadata(hk::Format::integer, hk::Units::celsius), floating(2.0), "2\xC2\xB0" "C"},
        {"2.5 is not", metadata(hk::Format::integer, hk::Units::celsius), floating(2.5), dash},
        {"int format, text value", metadata(hk::Format::integer), Value(std::string("5")), dash},
        {"uint8", metadata(hk::Format::uint8), integer(200), "200"},
        {"uint32 in seconds", metadata(hk::Format::uint32, hk::Units::seconds), integer(3600), "3600s"},
        {"uint64 within the signed range", metadata(hk::Format::uint64),
         Value(Number::fromUnsigned(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))),
         "9223372036854775807"},
        {"uint64 beyond the signed range", metadata(hk::Format::uint64), Value(Number::fromUnsigned(beyondSigned)), dash},
        {"float rounds a binary half to even", metadata(hk::Format::floating, hk::Units::celsius), floating(21.25),
         "21.2\xC2\xB0" "C"},
        {"float above the half rounds up", metadata(hk::Format::floating, hk::Units::celsius), floating(21.26),
         "21.3\xC2\xB0" "C"},
        {"float zero without units", metadata(hk::Format::floating), floating(0), "0.0"},
        {"float from an integer value", metadata(hk::Format::floating, hk::Units::fahrenheit), integer(70), "70.0\xC2\xB0" "F"},
        {"float format, text value", metadata(hk::Format::floating), Value(std::string("1.5")), dash},
        {"bool 0", metadata(hk::Format::boolean), integer(0), "NO"},
        {"bool 1", metadata(hk::Format::boolean), integer(1), "YES"},
        {"bool 2", metadata(hk::Format::boolean), integer(2), dash},
        {"bool true, no suffix", metadata(hk::Format::boolean, hk::Units::percentage), Value(Number::fromBool(true)), "YES"},
        {"other format", metadata(hk::Format::data), integer(1), dash},
        {"unknown units give no suffix", metadata(hk::Format::integer, std::string("furlongs")), integer(7), "7"},
        {"ppm", metadata(hk::Format::floating, hk::Units::partsPerMillion), floating(412), "412.0ppm"},
        {"lux", metadata(hk::Format::floating, hk::Units::lux), floating(0.5), "0.5lx"},
        {"micrograms per cubic metre", metadata(hk::Format::floating, hk::Units::microgramsPerCubicMeter), floating(12),
         "12.0\xCE\xBCg/m\xC2\xB3"},
        {"arc degrees", metadata(hk::Format::integer, hk::Units::arcDegree), integer(90), "90\xC2\xB0"},
    };
    for (const auto& c : cases) {
        auto characteristic = make(c.metadata, c.value);
        // Ends the test on a null pointer, before the next line dereferences it.
        ASSERT_TRUE(characteristic) << c.what;
        EXPECT_EQ(formattedValue(*characteristic), c.expected) << c.what;
    }
}

// The suffix depends on the units alone and is empty without them. Whether it is appended is
// decided in formattedValue, which leaves it off text and booleans even when the metadata says
// percentage.
TEST_F(ValueFormattingTest, UnitSuffixNeedsMetadataAndUnits) {
    EXPECT_EQ(unitSuffix(*make(std::nullopt, integer(1))), "");
    EXPECT_EQ(unitSuffix(*make(metadata(hk::Format::integer), integer(1))), "");
    // The suffix is there even when the format does not use it.
    EXPECT_EQ(unitSuffix(*make(metadata(std::nullopt, hk::Units::percentage), integer(1))), "%");
}

TEST_F(ValueFormattingTest, FormatTestsAndProperties) {
    struct Case {
        const char* format;
        bool isBool, isInt, isFloat, isUnsigned;
    };
    // The four tests do not overlap: the uint formats count as unsigned and not as int, and string
    // matches none of them.
    const std::vector<Case> cases = {
        {hk::Format::boolean, true, false, false, false}, {hk::Format::integer, false, true, false, false},
        {hk::Format::floating, false, false, true, false}, {hk::Format::uint8, false, false, false, true},
        {hk::Format::uint16, false, false, false, true},   {hk::Format::uint32, false, false, false, true},
        {hk::Format::uint64, false, false, false, true},   {hk::Format::string, false, false, false, false},
    };
    for (const auto& c : cases) {
        auto characteristic = make(metadata(c.format), integer(0));
        EXPECT_EQ(isBoolFormat(*characteristic), c.isBool) << c.format;
        EXPECT_EQ(isIntFormat(*characteristic), c.isInt) << c.format;
        EXPECT_EQ(isFloatFormat(*characteristic), c.isFloat) << c.format;
        EXPECT_EQ(isUnsignedFormat(*characteristic), c.isUnsigned) << c.format;
    }
    // Missing metadata and metadata without a format both count as no match.
    auto noMetadata = make(std::nullopt, integer(0));
    EXPECT_FALSE(hasFormat(*noMetadata, hk::Format::integer));
    EXPECT_FALSE(hasFormat(*make(metadata(std::nullopt), integer(0)), hk::Format::integer));

    // Both properties are required, and their order in the list does not matter.
    EXPECT_TRUE(isReadWrite(*make(std::nullopt, Value(), {hk::Property::writable, hk::Property::readable})));
    EXPECT_FALSE(isReadWrite(*make(std::nullopt, Value(), {hk::Property::readable})));
    EXPECT_FALSE(isReadWrite(*make(std::nullopt, Value(), {hk::Property::writable})));
}

// Text is not parsed, even when it reads as a number: "12" gives no result, just like a missing
// value. A boolean is stored as a number, so true converts to 1.
TEST_F(ValueFormattingTest, ValueConversionsTakeNumbersOnly) {
    auto text = make(metadata(hk::Format::string), Value(std::string("12")));
    EXPECT_FALSE(valueAsFloat(*text));
    EXPECT_FALSE(valueAsDecimal(*text));
    EXPECT_FALSE(valueAsDecimal(*make(metadata(hk::Format::integer), Value())));

    auto boolean = make(metadata(hk::Format::boolean), Value(Number::fromBool(true)));
    EXPECT_EQ(valueAsDecimal(*boolean), hk::Decimal::fromInt(1));
    // 21.5 is exact in both double and float, so comparing for equality is sound here.
    EXPECT_EQ(valueAsFloat(*make(metadata(hk::Format::floating), floating(21.5))), 21.5f);
}

// Builds float metadata with an optional minimum, maximum and step. An argument left out leaves
// its field as metadata() made it, which lets the tests reach the defaults for missing bounds and
// steps.
hk::Metadata range(std::optional<double> minimum, std::optional<double> maximum, std::optional<double> step) {
    hk::Metadata m = metadata(hk::Format::floating);
    if (minimum) m.minimumValue = Number::fromDouble(*minimum);
    if (maximum) m.maximumValue = Number::fromDouble(*maximum);
    if (step) m.stepValue = Number::fromDouble(*step);
    return m;
}

// The span is maximum minus minimum, 38 - 10 = 28, and falls back to 1 when the metadata or the
// minimum is missing. It is not clamped: equal bounds give 0 and reversed ones a negative span, 2
// - 5 = -3, so callers have to handle both.
TEST_F(ValueFormattingTest, ValueSpanNeedsBothBounds) {
    EXPECT_EQ(valueSpan(*make(std::nullopt, Value())), hk::Decimal::fromInt(1));
    EXPECT_EQ(valueSpan(*make(range(std::nullopt, 100, 1), Value())), hk::Decimal::fromInt(1));
    EXPECT_EQ(valueSpan(*make(range(10, 38, 0.5), Value())), hk::Decimal::fromInt(28));
    EXPECT_EQ(valueSpan(*make(range(5, 5, 1), Value())), hk::Decimal());
    EXPECT_EQ(valueSpan(*make(range(5, 2, 1), Value())), hk::Decimal::fromInt(-3));
}

// The position is a share of the span, rounded to whole steps: 0.333 * 100 / 0.5 = 66.6 steps,
// rounded to 67, times 0.5 is 33.5. Halves go up here (62.5 becomes 63), unlike the half-to-even
// rounding of the display text.
TEST_F(ValueFormattingTest, SteppedValueRoundsToWholeSteps) {
    struct Case {
        const char* what;
        std::optional<hk::Metadata> metadata;
        float position;
        const char* expected;
    };
    // The result is an offset from the minimum, so position 1 on 10 to 38 gives 28, not 38. The
    // end of the range may be out of reach: 10 / 3 rounds to 3 steps, which is 9. A missing step
    // counts as 1, while a zero step yields 0.
    const std::vector<Case> cases = {
        {"no metadata, below a half", std::nullopt, 0.49f, "0"},
        {"no metadata, a half goes up", std::nullopt, 0.5f, "1"},
        {"no metadata, the end", std::nullopt, 1.0f, "1"},
        {"0-100 step 1, 62.5 goes up", range(0, 100, 1), 0.625f, "63"},
        {"0-100 step 0.5, 66.6 steps round to 67", range(0, 100, 0.5), 0.333f, "33.5"},
        {"position 0", range(0, 100, 1), 0.0f, "0"},
        {"position 1 gives the span", range(10, 38, 0.5), 1.0f, "28"},
        {"a span that is no multiple of the step", range(0, 10, 3), 1.0f, "9"},
        {"no step: step 1", range(0, 10, std::nullopt), 0.55f, "6"},
        {"a zero step has no multiple", range(0, 10, 0), 0.5f, "0"},
    };
    for (const auto& c : cases) {
        auto characteristic = make(c.metadata, Value());
        EXPECT_EQ(steppedValue(*characteristic, c.position).toString(), c.expected) << c.what;
    }
}

TEST_F(ValueFormattingTest, SliderCoversMinimumToMaximum) {
    // A thermostat's 10 to 38 degrees: the slider starts at the minimum and never goes below it.
    auto thermostat = make(range(10, 38, 0.5), floating(24));
    // The minimum is added to the stepped offset: position 0.25 gives 0.25 * 28 = 7, which is 14
    // whole steps of 0.5, and 10 + 7 = 17. The way back is (24 - 10) / 28 = 0.5.
    EXPECT_EQ(sliderValue(*thermostat, 0.0f), hk::Decimal::fromInt(10));
    EXPECT_EQ(sliderValue(*thermostat, 1.0f), hk::Decimal::fromInt(38));
    EXPECT_EQ(sliderValue(*thermostat, 0.25f), hk::Decimal::fromInt(17));
    EXPECT_EQ(sliderPosition(*thermostat), 0.5f);
    // Both directions stay inverse to each other.
    EXPECT_EQ(sliderValue(*thermostat, *sliderPosition(*thermostat)), hk::Decimal::fromInt(24));

    // Without bounds the minimum counts as 0 and the span as 1, so value and position are the same
    // number.
    auto noMinimum = make(range(std::nullopt, std::nullopt, std::nullopt), floating(0.25));
    EXPECT_EQ(sliderPosition(*noMinimum), 0.25f);

    // No step to take, or no range to cover: nothing to write, nowhere to move.
    auto zeroStep = make(range(0, 10, 0), floating(5));
    // steppedValue answers 0 for a zero step, but sliderValue returns nothing, so a caller can
    // tell "no value to write" from a real 0.
    EXPECT_FALSE(sliderValue(*zeroStep, 0.5f));
    auto zeroSpan = make(range(5, 5, 1), floating(5));
    EXPECT_FALSE(sliderValue(*zeroSpan, 0.5f));
    // A zero span would be the divisor of the position, so there is no result.
    EXPECT_FALSE(sliderPosition(*zeroSpan));
    // Here the span is 0 - 10 = -10, and a negative range is refused in both directions.
    auto inverted = make(range(10, 0, 1), floating(5));
    EXPECT_FALSE(sliderValue(*inverted, 0.5f));
    EXPECT_FALSE(sliderPosition(*inverted));
    EXPECT_FALSE(sliderPosition(*make(range(0, 10, 1), Value(std::string("5")))));
}

// The short type is the text before the first hyphen, or the whole text if there is none. Only
// leading zeros go: "1000-0" keeps its trailing ones, and a group of nothing but zeros ends up
// empty.
TEST_F(ValueFormattingTest, ShortTypeIsTheFirstGroupWithoutLeadingZeros) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0000003E-0000-1000-8000-0026BB765291", "3E"},
        {"00000000-0000-1000-8000-0026BB765291", ""},
        {"000000A1", "A1"},
        {"ABC-0", "ABC"},
        {"1000-0", "1000"},
        {"", ""},
    };
    for (const auto& [type, expected] : cases) {
        // Adds the record directly, because make would fix the type to brightness.
        auto c = addCharacteristic(characteristicRecord(type, std::nullopt, Value(), {}));
        ASSERT_TRUE(c) << type;
        EXPECT_EQ(shortType(*c), expected) << type;
    }
}

}  // namespace
}  // namespace Domivo::testing
