/*
 * Checks the number type that holds a boolean, a signed or unsigned integer, or a double behind
 * one interface. The conversions come in two styles: the exact ones return nothing when the value
 * does not fit, while the plain ones always return something, cutting or saturating as needed.
 * Text, equality and decimal conversion follow the numeric value, so the way a number was created
 * should not show. The cases gather around the places where int64, uint64 and double stop
 * agreeing.
 */
#include "platform/hk/Number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using hk::Number;

// The integer limits serve both as inputs and as expected saturation results.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t uint64Max = std::numeric_limits<std::uint64_t>::max();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One number with the results of both exact conversions. An empty optional means the conversion
// must refuse, which is distinct from returning 0 or false.
struct ExactCase {
    const char* name;
    Number number;
    std::optional<std::int64_t> whole;
    std::optional<bool> boolean;
};

// A whole number qualifies whatever its stored kind, provided int64 can hold it. The range is
// lopsided for doubles: -2^63 fits, but 2^63 does not. Since the int64 maximum itself rounds to
// 2^63 as a double, a careless upper bound would let that value through. Only numbers equal to 0
// or 1 qualify as booleans, so 2 is a whole number but not a boolean.
TEST(NumberTest, ExactConversionsQualifyOnlyExactValues) {
    const std::vector<ExactCase> cases = {
        {"true", Number::fromBool(true), 1, true},
        {"false", Number::fromBool(false), 0, false},
        {"int 0", Number::fromInt(0), 0, false},
        {"int 1", Number::fromInt(1), 1, true},
        {"int 2", Number::fromInt(2), 2, std::nullopt},
        {"int -1", Number::fromInt(-1), -1, std::nullopt},
        {"int min", Number::fromInt(int64Min), int64Min, std::nullopt},
        {"unsigned 1", Number::fromUnsigned(1), 1, true},
        {"unsigned int64 max", Number::fromUnsigned(uint64Max >> 1), int64Max, std::nullopt},
        {"unsigned above int64 max", Number::fromUnsigned((uint64Max >> 1) + 1), std::nullopt, std::nullopt},
        {"unsigned max", Number::fromUnsigned(uint64Max), std::nullopt, std::nullopt},
        {"double 2.0", Number::fromDouble(2.0), 2, std::nullopt},
        {"double 2.5", Number::fromDouble(2.5), std::nullopt, std::nullopt},
        {"double 1.0", Number::fromDouble(1.0), 1, true},
        {"double -0.0", Number::fromDouble(-0.0), 0, false},
        {"double 0.5", Number::fromDouble(0.5), std::nullopt, std::nullopt},
        {"double -2^63", Number::fromDouble(-9223372036854775808.0), int64Min, std::nullopt},
        {"double 2^63", Number::fromDouble(9223372036854775808.0), std::nullopt, std::nullopt},
        {"double 1e300", Number::fromDouble(1e300), std::nullopt, std::nullopt},
        {"double nan", Number::fromDouble(nan), std::nullopt, std::nullopt},
        {"double inf", Number::fromDouble(inf), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.number.asWholeNumber(), c.whole);
        EXPECT_EQ(c.number.asBoolean(), c.boolean);
    }
}

// The fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Values out of range stop at
// the nearest limit and NaN gives 0. These cases need handling before any cast, because converting
// such a double to an integer is undefined in C++.
TEST(NumberTest, IntegerValueDropsTheFractionAndSaturates) {
    const std::vector<std::pair<Number, std::int64_t>> cases = {
        {Number::fromDouble(2.9), 2},
        {Number::fromDouble(-2.9), -2},
        {Number::fromDouble(1e300), int64Max},
        {Number::fromDouble(-1e300), int64Min},
        {Number::fromDouble(-inf), int64Min},
        {Number::fromDouble(nan), 0},
        {Number::fromUnsigned(uint64Max), int64Max},
        {Number::fromBool(true), 1},
        {Number::fromInt(-7), -7},
    };
    for (const auto& [n, expected] : cases) {
        SCOPED_TRACE(n.stringValue());
        EXPECT_EQ(n.integerValue(), expected);
    }
}

TEST(NumberTest, FloatingConversionsAndTruth) {
    EXPECT_EQ(Number::fromDouble(0.333).floatValue(), 0.333f);
    EXPECT_EQ(Number::fromBool(true).doubleValue(), 1.0);
    // The largest uint64 has no exact double; the nearest one is 2^64, one higher.
    EXPECT_EQ(Number::fromUnsigned(uint64Max).doubleValue(), 18446744073709551616.0);
    EXPECT_TRUE(Number::fromInt(2).boolValue());
    // Truth is decided on the full value, not on its integer part, so 0.1 is true although cutting
    // its fraction would leave 0.
    EXPECT_TRUE(Number::fromDouble(0.1).boolValue());
    EXPECT_FALSE(Number::fromDouble(-0.0).boolValue());
    EXPECT_FALSE(Number::fromUnsigned(0).boolValue());
}

// The text does not reveal the stored kind: 100 and 100.0 both read 100, and true reads 1. Doubles
// use the shortest digits that identify them, so 0.1 + 0.2 shows its error. Very large and very
// small ones switch to an exponent: 1e16 is still written out, 1e17 is not.
TEST(NumberTest, StringValueIsTheNumbersOwnPlainText) {
    const std::vector<std::pair<Number, std::string>> cases = {
        {Number::fromInt(100), "100"},
        {Number::fromDouble(100.0), "100"},
        {Number::fromDouble(0.5), "0.5"},
        {Number::fromDouble(21.5), "21.5"},
        {Number::fromInt(-5), "-5"},
        {Number::fromDouble(-5.0), "-5"},
        {Number::fromDouble(0.1), "0.1"},
        {Number::fromDouble(0.1 + 0.2), "0.30000000000000004"},
        {Number::fromDouble(double(0.333f)), "0.3330000042915344"},
        {Number::fromDouble(0.0001), "0.0001"},
        {Number::fromDouble(1e16), "10000000000000000"},
        {Number::fromDouble(123456.789), "123456.789"},
        {Number::fromDouble(1e17), "1e+17"},
        {Number::fromDouble(1.5e-7), "1.5e-07"},
        {Number::fromDouble(-2.5e300), "-2.5e+300"},
        {Number::fromDouble(0.0), "0"},
        {Number::fromDouble(nan), "nan"},
        {Number::fromDouble(-inf), "-inf"},
        {Number::fromBool(true), "1"},
        {Number::fromBool(false), "0"},
        {Number::fromUnsigned(uint64Max), "18446744073709551615"},
        {Number::fromInt(int64Min), "-9223372036854775808"},
    };
    for (const auto& [n, expected] : cases) {
        EXPECT_EQ(n.stringValue(), expected);
        // The description has to stay identical to the string value for every kind of number.
        EXPECT_EQ(n.description(), expected);
    }
}

// Kinds may be mixed, but nothing may be rounded or wrapped to make two numbers equal. A plain C++
// comparison would turn -1 into the largest uint64, and converting that maximum to double would
// make it equal to 2^64. NaN differs even from itself.
TEST(NumberTest, EqualityIsNumericAndExact) {
    struct Case {
        Number a, b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {Number::fromInt(1), Number::fromDouble(1.0), true},
        {Number::fromInt(1), Number::fromBool(true), true},
        {Number::fromDouble(1.0), Number::fromBool(true), true},
        {Number::fromUnsigned(0), Number::fromBool(false), true},
        {Number::fromInt(5), Number::fromUnsigned(5), true},
        {Number::fromDouble(0.0), Number::fromDouble(-0.0), true},
        {Number::fromInt(2), Number::fromBool(true), false},
        {Number::fromDouble(0.5), Number::fromInt(0), false},
        {Number::fromInt(-1), Number::fromUnsigned(uint64Max), false},
        // 2^53 + 1 is not a double; converting the integer to double would call them equal.
        {Number::fromInt((std::int64_t(1) << 53) + 1), Number::fromDouble(9007199254740992.0), false},
        {Number::fromUnsigned(uint64Max), Number::fromDouble(18446744073709551616.0), false},
        {Number::fromInt(int64Max), Number::fromDouble(9223372036854775808.0), false},
        {Number::fromDouble(nan), Number::fromDouble(nan), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.stringValue() + " vs " + c.b.stringValue());
        EXPECT_EQ(c.a == c.b, c.equal);
        // Checked in both directions, since the operands often differ in kind and may take
        // different paths.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// Integers keep every digit, including the uint64 maximum, which a detour through double would
// change. A double gives its shortest text, so 0.1 becomes exactly 0.1.
TEST(NumberTest, DecimalValueIsExact) {
    EXPECT_EQ(Number::fromDouble(0.1).decimalValue().toString(), "0.1");
    EXPECT_EQ(Number::fromUnsigned(uint64Max).decimalValue().toString(), "18446744073709551615");
    EXPECT_EQ(Number::fromInt(int64Min).decimalValue().toString(), "-9223372036854775808");
    EXPECT_EQ(Number::fromBool(true).decimalValue().toString(), "1");
}

}  // namespace
