#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hk {

class Number;

// A base-10 number: a significand of up to 38 decimal digits and a signed power-of-ten
// exponent, value = significand x 10^exponent. Arithmetic that would need more digits
// rounds the significand (plain mode) and moves the exponent; exact results stay exact.
// Values are kept in one canonical form (no trailing zeros in the significand), so equal
// numbers have equal fields. Exponents stay within [minExponent, maxExponent]: a result
// below that range is rounded at minExponent (it may become zero), one above it
// saturates at the largest magnitude of its sign.
class Decimal {
public:
    // plain: a half goes away from zero; down: toward minus infinity; up: toward plus
    // infinity; bankers: a half goes to the even digit.
    enum class RoundingMode { plain, down, up, bankers };

    static constexpr int maxDigits = 38;
    static constexpr int minExponent = -4096;
    static constexpr int maxExponent = 4096;

    Decimal() = default;  // zero
    Decimal(std::int64_t significand, int exponent);

    static Decimal fromInt(std::int64_t v);
    static Decimal fromUnsigned(std::uint64_t v);
    // The shortest decimal text that reads back as the same double (17 significant digits at most).
    // Not-a-number gives zero; an infinity saturates like any result beyond the exponent range.
    static Decimal fromDouble(double v);
    // Plain decimal text: optional sign, digits, optional point and digits, optional e/E exponent.
    static std::optional<Decimal> parse(std::string_view text);

    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    Decimal operator-() const;
    // Division by zero is reported as no result.
    std::optional<Decimal> dividedBy(const Decimal& divisor) const;
    // Rounds to `scale` digits after the point (negative scale: to tens, hundreds, ...).
    Decimal rounded(int scale, RoundingMode mode = RoundingMode::plain) const;

    bool isZero() const;
    bool isNegative() const;
    bool operator==(const Decimal& other) const;  // numeric: 1.0 == 1
    std::strong_ordering operator<=>(const Decimal& other) const;

    double toDouble() const;
    float toFloat() const;
    Number toNumber() const;          // a whole value in range becomes an integer number, else a double
    std::string toString() const;     // plain text, no exponent: 62.5, -0.25, 100

private:
    // Stored as magnitude + sign; the magnitude never exceeds 38 digits.
    __extension__ using Magnitude = unsigned __int128;
    Magnitude magnitude_ = 0;
    int exponent_ = 0;
    bool negative_ = false;

    static Decimal make(bool negative, Magnitude magnitude, int exponent);
    friend class DecimalAccess;
};

}  // namespace hk
