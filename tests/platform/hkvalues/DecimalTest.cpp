/*
 * Pins down the decimal type's arithmetic with tables of text in and text out. Values go in
 * through dec() and come back through toString(), so most cases test parsing and formatting along
 * with the operation itself. The limits run through all of it: 38 significant digits, halves
 * rounded away from zero beyond that, underflow to zero and saturation at the largest value. Later
 * tests combine the operations into a slider calculation and cover conversion from and to binary
 * numbers.
 */
#include "platform/hk/Decimal.h"

#include "platform/hk/Number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using hk::Decimal;
using Mode = Decimal::RoundingMode;

// Parses text that a test expects to be valid. A failure is reported with the text, but zero is
// returned so that the remaining cases still run.
Decimal dec(const char* text) {
    auto d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal());
}

// These two are initialized in the order they are written, and the second is built from the first,
// so they must not be swapped.
const std::string nines38(38, '9');
// The saturation value as plain text: 38 nines followed by maxExponent zeros.
const std::string largest = nines38 + std::string(Decimal::maxExponent, '0');

// Different spellings of one number must give one text: no exponent, no plus sign, no needless
// zeros and no negative zero. When 38 digits are not enough the value is rounded, and the carry
// may run through all of them, as 38 nines and .5 become 1 followed by 38 zeros. An exponent out
// of range gives zero or the largest value, not a parse error.
TEST(DecimalTest, ParseGivesCanonicalPlainText) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"62.5", "62.5"},
        {"-0.25", "-0.25"},
        {"100", "100"},
        {"1e2", "100"},
        {"1.50", "1.5"},
        {"00012.3400", "12.34"},
        {"0.000", "0"},
        {"-0", "0"},
        {".5", "0.5"},
        {"5.", "5"},
        {"+3", "3"},
        {"1E-3", "0.001"},
        {"-12.5e-1", "-1.25"},
        {"0.00000000000000000000000000000000000000000001", "0.00000000000000000000000000000000000000000001"},
        // 39 significant digits round to 38, a half away from zero.
        {"123456789012345678901234567890123456785", "123456789012345678901234567890123456790"},
        {"-1.23456789012345678901234567890123456784", "-1.2345678901234567890123456789012345678"},
        {"99999999999999999999999999999999999999.5", "100000000000000000000000000000000000000"},
        {"1e-5000", "0"},
        {"1e999999999999999999", largest},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dec(text).toString(), expected);
        EXPECT_EQ(dec(expected.c_str()), dec(text));  // the plain text reads back as the same value
    }
}

// The whole text has to match, with at least one digit in the mantissa and one after any e.
// Spaces, a comma, hexadecimal and the names of special values are all refused, even though some
// common number parsers accept them.
TEST(DecimalTest, ParseRejectsAnythingButPlainDecimalText) {
    for (const char* text : {"", "-", "+", ".", "1e", "1e+", "e5", "abc", "1.2.3", " 1", "1 ", "0x10", "inf", "nan",
                             "1e5x", "--1", "1,5"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << '"' << text << '"';
    }
}

TEST(DecimalTest, Arithmetic) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"0.1", '+', "0.2", "0.3"},
        {"1", '-', "0.001", "0.999"},
        {"-5", '+', "3", "-2"},
        {"3", '-', "3", "0"},
        {"2.5", '*', "-4", "-10"},
        {"-0.5", '*', "-0.5", "0.25"},
        {"10", '/', "4", "2.5"},
        {"-1", '/', "8", "-0.125"},
        {"1", '/', "3", "0." + std::string(38, '3')},
        {"2", '/', "3", "0." + std::string(37, '6') + "7"},
        {"-2", '/', "3", "-0." + std::string(37, '6') + "7"},
        {"62.5", '/', "1", "62.5"},
        // Exact up to 38 digits, rounded (a half away from zero) beyond.
        {"1e37", '-', "0.5", std::string(37, '9') + ".5"},
        {"1e38", '-', "0.5", "1" + std::string(38, '0')},
        {"1e38", '-', "0.6", nines38},
        {nines38.c_str(), '+', "1", "1" + std::string(38, '0')},
        {nines38.c_str(), '+', "0.5", "1" + std::string(38, '0')},
        {"1e40", '+', "1", "1" + std::string(40, '0')},
        {"1", '+', "1e40", "1" + std::string(40, '0')},
        {"1e38", '-', "1e-30", "1" + std::string(38, '0')},
        {"1e-30", '-', "1e38", "-1" + std::string(38, '0')},
        {nines38.c_str(), '*', nines38.c_str(), std::string(37, '9') + "8" + std::string(38, '0')},
        // Beyond the exponent range: underflow to zero, overflow saturates.
        {"1e-4000", '*', "1e-4000", "0"},
        {"1e4000", '*', "1e4000", largest},
        {"-1e4000", '*', "1e4000", "-" + largest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
        Decimal a = dec(c.a), b = dec(c.b);
        Decimal r;
        switch (c.op) {
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        case '*': r = a * b; break;
        // Division returns an optional. Should it be empty, 999 is used instead, a result that no
        // case expects, so the comparison fails rather than the test throwing.
        case '/': r = a.dividedBy(b).value_or(Decimal(999, 0)); break;
        }
        EXPECT_EQ(r.toString(), c.expected);
    }
}

// A zero divisor gives an empty result, even for zero divided by zero and for a divisor written as
// -0.0. Zero divided by something else is an ordinary zero.
TEST(DecimalTest, DivisionByZeroGivesNoResult) {
    EXPECT_FALSE(dec("1").dividedBy(Decimal()).has_value());
    EXPECT_FALSE(Decimal().dividedBy(dec("-0.0")).has_value());
    EXPECT_EQ(Decimal().dividedBy(dec("5")), Decimal());
}

// Order follows the numeric value, not the digits or exponent as written, so 100 equals 1e2 and
// 1e5 is greater than 99999. The long cases differ from 12.5 by so little that a comparison
// through double would call them equal.
TEST(DecimalTest, EqualityAndOrderingAreNumeric) {
    using O = std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    };
    const std::vector<Case> cases = {
        {"1", "1.0", O::equal},
        {"100", "1e2", O::equal},
        {"-0", "0", O::equal},
        {"-1", "0", O::less},
        {"-2", "-1", O::less},
        {"0.1", "0.11", O::less},
        {"1e5", "99999", O::greater},
        {"12.5", "12.49999999999999999999999999999999999", O::greater},
        {"-12.5", "-12.49999999999999999999999999999999999", O::less},
        {"0", "0.0000001", O::less},
        {"-0.0000001", "0", O::less},
        {"1e4000", "1e3999", O::greater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        Decimal a = dec(c.a), b = dec(c.b);
        EXPECT_EQ(a <=> b, c.expected);
        // Comparing 0 with an ordering reverses it: less becomes greater and equal stays equal.
        // That is the result the swapped operands must give.
        EXPECT_EQ(b <=> a, 0 <=> c.expected);
        EXPECT_EQ(a == b, c.expected == O::equal);
    }
}

// The scale counts digits kept after the point, and a negative one rounds to the left of it: 1250
// at scale -2 gives 1300. Plain takes a half away from zero, bankers to the even neighbour. Up and
// down follow the number line rather than the magnitude, so -2.9 goes up to -2 and -2.1 goes down
// to -3.
TEST(DecimalTest, Rounding) {
    struct Case {
        const char* value;
        int scale;
        Mode mode;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"62.5", 0, Mode::plain, "63"},
        {"-62.5", 0, Mode::plain, "-63"},
        {"62.49", 0, Mode::plain, "62"},
        {"0.49", 0, Mode::plain, "0"},
        {"0.5", 0, Mode::plain, "1"},
        {"9.5", 0, Mode::plain, "10"},
        {"99.96", 1, Mode::plain, "100"},
        {"1.005", 2, Mode::plain, "1.01"},
        {"1250", -2, Mode::plain, "1300"},
        {"1234", -2, Mode::plain, "1200"},
        {"0.001", 0, Mode::plain, "0"},
        {"5", 3, Mode::plain, "5"},
        {"2.5", 0, Mode::bankers, "2"},
        {"3.5", 0, Mode::bankers, "4"},
        {"2.51", 0, Mode::bankers, "3"},
        {"-2.5", 0, Mode::bankers, "-2"},
        {"2.1", 0, Mode::up, "3"},
        {"-2.9", 0, Mode::up, "-2"},
        {"0.001", 0, Mode::up, "1"},
        {"2.9", 0, Mode::down, "2"},
        {"-2.1", 0, Mode::down, "-3"},
        {"-0.001", 0, Mode::down, "-1"},
        {"123.456", -1000, Mode::plain, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " scale " + std::to_string(c.scale) + " mode " +
                     std::to_string(static_cast<int>(c.mode)));
        EXPECT_EQ(dec(c.value).rounded(c.scale, c.mode).toString(), c.expected);
    }
}

// The slider's value: position x span / step, rounded to whole steps, times the step.
Decimal stepped(float position, const Decimal& span, const Decimal& step, Decimal* steps = nullptr) {
    // Widening float to double is exact, so the float's own error stays visible: 0.333f arrives as
    // 0.3330000042915344.
    Decimal p = Decimal::fromDouble(static_cast<double>(position));
    // The product is formed before the division, and value() throws if the step is zero, so
    // callers need a nonzero step.
    Decimal q = (p * span).dividedBy(step).value();
    if (steps) *steps = q;
    // Rounds with the default mode, which takes halves away from zero: 62.5 steps become 63. For
    // 0.333f, a span of 100 and a step of 0.5, about 66.6 steps become 67, and 67 times 0.5 is
    // 33.5.
    return q.rounded(0) * step;
}

TEST(DecimalTest, SteppedSliderValues) {
    struct Case {
        float position;
        const char* span;
        const char* step;
        // A prefix is enough because the float's error leaves a tail of digits, such as
        // 66.60000085830688.
        const char* steps;  // before rounding, as a prefix
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0.625f, "100", "1", "62.5", "63"},
        {0.333f, "100", "0.5", "66.6", "33.5"},
        {0.49f, "1", "1", "0.49", "0"},
        {0.5f, "1", "1", "0.5", "1"},
        {1.0f, "1", "1", "1", "1"},
        {0.0f, "100", "1", "0", "0"},
        {1.0f, "100", "0.5", "200", "100"},
        {0.5f, "-10", "1", "-5", "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " x " + c.span + " / " + c.step);
        Decimal steps;
        Decimal result = stepped(c.position, dec(c.span), dec(c.step), &steps);
        // rfind() with position 0 can only match at the start, so this is a test for the prefix.
        EXPECT_EQ(steps.toString().rfind(c.steps, 0), 0u) << steps.toString();
        EXPECT_EQ(result.toString(), c.expected);
    }
    EXPECT_EQ(stepped(0.333f, dec("100"), dec("0.5")).toFloat(), 33.5f);
}

// The decimal takes the shortest text that identifies the double, not its full binary expansion,
// so 0.1 stays 0.1. Even the smallest double, 5e-324, is kept, with 323 zeros after the point.
TEST(DecimalTest, FromDoubleIsTheShortestRoundTripText) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.1, "0.1"},
        {0.625, "0.625"},
        {double(0.333f), "0.3330000042915344"},
        {-21.5, "-21.5"},
        {1e21, "1" + std::string(21, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {-0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), largest},
    };
    for (const auto& [v, expected] : cases) {
        SCOPED_TRACE(v);
        Decimal d = Decimal::fromDouble(v);
        EXPECT_EQ(d.toString(), expected);
        // NaN becomes zero and infinity the largest decimal, so only finite inputs are required to
        // come back unchanged.
        if (std::isfinite(v)) {
            EXPECT_EQ(d.toDouble(), v);
        }
    }
    // The loop cannot catch a kept minus sign, because -0.0 compares equal to 0.0; the sign needs
    // its own check.
    EXPECT_FALSE(Decimal::fromDouble(-0.0).isNegative());
}

TEST(DecimalTest, ConversionsOut) {
    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    EXPECT_EQ(dec("33.5").toFloat(), 33.5f);
    EXPECT_EQ(dec("0.1").toFloat(), 0.1f);  // read directly as float, not through double
    EXPECT_EQ(dec("1e400").toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(dec("-1e400").toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(dec("1e-400").toDouble(), 0.0);
    // 1e39 is an ordinary double but lies beyond the range of float, so the limit that applies is
    // that of the target type.
    EXPECT_EQ(dec("1e39").toFloat(), std::numeric_limits<float>::infinity());
    // The constructor takes a coefficient and a power of ten. The lowest int64 is a case of its
    // own, since its magnitude does not fit in an int64.
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min(), 0).toString(), "-9223372036854775808");
    EXPECT_EQ(Decimal(-125, -2).toString(), "-1.25");
    EXPECT_EQ(Decimal::fromUnsigned(std::numeric_limits<std::uint64_t>::max()).toString(), "18446744073709551615");

    // toNumber() picks the kind by value: a whole number within int64 becomes a signed integer,
    // anything else a double. 1e3 therefore becomes the integer 1000, while 9223372036854775808,
    // one above the int64 maximum, becomes a double and loses its last digits in text.
    struct Case {
        const char* text;
        hk::Number::Kind kind;
        std::string string;
    };
    const std::vector<Case> cases = {
        {"63", hk::Number::Kind::signedInteger, "63"},
        {"1e3", hk::Number::Kind::signedInteger, "1000"},
        {"62.5", hk::Number::Kind::floating, "62.5"},
        {"9223372036854775807", hk::Number::Kind::signedInteger, "9223372036854775807"},
        {"-9223372036854775808", hk::Number::Kind::signedInteger, "-9223372036854775808"},
        {"9223372036854775808", hk::Number::Kind::floating, "9.223372036854776e+18"},
        {"1e30", hk::Number::Kind::floating, "1e+30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        hk::Number n = dec(c.text).toNumber();
        EXPECT_EQ(n.kind(), c.kind);
        EXPECT_EQ(n.stringValue(), c.string);
    }
}

}  // namespace
