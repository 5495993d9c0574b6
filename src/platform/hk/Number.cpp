/*
 * Keeps a kind tag and a union in step: each factory sets both, and the conversions switch on the
 * tag so that they read the member that was stored. Conversions that must be exact return an empty
 * optional when the value does not fit, while the others truncate, round or saturate. Text for
 * doubles is made in two stages, first the shortest digits with a decimal exponent, then their
 * layout as plain or exponent notation. Equality works across kinds without turning an integer
 * into a double, so large values do not become equal by rounding.
 */
#include "platform/hk/Number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace hk {

namespace {

// Both powers are exact as doubles, but the largest signed 64-bit integer is not and would round
// up to 2^63. Upper range checks therefore compare against the power itself and exclude it.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

// The finite test is needed because truncating an infinity gives the same infinity, which would
// otherwise pass as whole.
bool isWholeDouble(double d) { return std::isfinite(d) && std::trunc(d) == d; }

// A double as the shortest digits that read back as the same value: "-1.25e+02" style parts.
struct ShortestDigits {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros, at least one digit
    int exponent = 0;    // of the first digit: value = d.ddd x 10^exponent
};

// Splits the scientific form into its parts: -125.0 is written "-1.25e+02" and becomes negative,
// digits "125", exponent 2. Dropping the point loses nothing, since it stands after the first
// digit.
ShortestDigits shortest(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    ShortestDigits r;
    if (ec != std::errc()) return r;
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    if (!s.empty() && s.front() == '-') {
        r.negative = true;
        s.remove_prefix(1);
    }
    std::size_t e = s.find('e');
    for (char c : s.substr(0, e)) {
        if (c != '.') r.digits.push_back(c);
    }
    std::string_view exp = s.substr(e + 1);
    // std::from_chars does not accept a leading plus, so leaving it in would keep the exponent at
    // 0.
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), r.exponent);
    while (r.digits.size() > 1 && r.digits.back() == '0') r.digits.pop_back();
    return r;
}

// Plain digits for ordinary magnitudes (1e-4 up to 1e17), printf's %g style exponent beyond.
std::string doubleText(double v) {
    // NaN and the infinities must leave here, because their text has no exponent part for
    // shortest() to split at.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    ShortestDigits d = shortest(v);
    std::string s = d.negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    // The exponent gets at least two digits: 1.5e-7 has digits "15" and exponent -7 and gives
    // "1.5e-07", while 1e17 gives "1e+17" with no point.
    if (d.exponent < -4 || d.exponent >= 17) {
        s += d.digits[0];
        if (count > 1) {
            s += '.';
            s.append(d.digits, 1);
        }
        s += d.exponent < 0 ? "e-" : "e+";
        int e = std::abs(d.exponent);
        if (e < 10) s += '0';
        s += std::to_string(e);
        return s;
    }
    // 0.05 has digit "5" and exponent -2, so one zero goes between "0." and the digit.
    if (d.exponent < 0) {
        s += "0.";
        s.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        s += d.digits;
    } else if (d.exponent + 1 >= count) {
        // The digits end at or before the units place, so zeros fill up to it: 1200 has digits
        // "12" and exponent 3, which adds two.
        s += d.digits;
        s.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
    } else {
        // The point falls inside the digits: 21.5 has digits "215" and exponent 1, so two digits
        // come before it.
        s.append(d.digits, 0, static_cast<std::size_t>(d.exponent + 1));
        s += '.';
        s.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
    }
    return s;
}

}  // namespace

Number Number::fromBool(bool v) {
    Number n;
    n.kind_ = Kind::boolean;
    n.v_.b = v;
    return n;
}

Number Number::fromInt(std::int64_t v) {
    Number n;
    n.kind_ = Kind::signedInteger;
    n.v_.i = v;
    return n;
}

Number Number::fromUnsigned(std::uint64_t v) {
    Number n;
    n.kind_ = Kind::unsignedInteger;
    n.v_.u = v;
    return n;
}

Number Number::fromDouble(double v) {
    Number n;
    n.kind_ = Kind::floating;
    n.v_.d = v;
    return n;
}

std::optional<std::int64_t> Number::asWholeNumber() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b ? 1 : 0;
    case Kind::signedInteger:
        return v_.i;
    case Kind::unsignedInteger:
        if (v_.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v_.u);
    case Kind::floating:
        // The range is half open: -2^63 fits and 2^63 does not. The test must come before the
        // cast, which is undefined for a double out of range.
        if (!isWholeDouble(v_.d) || v_.d < -twoTo63 || v_.d >= twoTo63) return std::nullopt;
        return static_cast<std::int64_t>(v_.d);
    }
    return std::nullopt;
}

// Anything other than 0 or 1 gives no answer, so 2, 0.5 and NaN are all empty; negative zero
// equals 0.0 and gives false.
std::optional<bool> Number::asBoolean() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b;
    case Kind::signedInteger:
        if (v_.i == 0 || v_.i == 1) return v_.i == 1;
        return std::nullopt;
    case Kind::unsignedInteger:
        if (v_.u == 0 || v_.u == 1) return v_.u == 1;
        return std::nullopt;
    case Kind::floating:
        if (v_.d == 0.0 || v_.d == 1.0) return v_.d == 1.0;
        return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t Number::integerValue() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b ? 1 : 0;
    case Kind::signedInteger:
        return v_.i;
    case Kind::unsignedInteger:
        if (v_.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(v_.u);
    case Kind::floating:
        // NaN fails both range comparisons below and would reach the cast, which is undefined for
        // it.
        if (std::isnan(v_.d)) return 0;
        if (v_.d <= -twoTo63) return std::numeric_limits<std::int64_t>::min();
        if (v_.d >= twoTo63) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(v_.d);  // truncates toward zero
    }
    return 0;
}

// Integers beyond 2^53 in magnitude may be rounded to the nearest double.
double Number::doubleValue() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b ? 1.0 : 0.0;
    case Kind::signedInteger:
        return static_cast<double>(v_.i);
    case Kind::unsignedInteger:
        return static_cast<double>(v_.u);
    case Kind::floating:
        return v_.d;
    }
    return 0.0;
}

float Number::floatValue() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b ? 1.0f : 0.0f;
    case Kind::signedInteger:
        return static_cast<float>(v_.i);
    case Kind::unsignedInteger:
        return static_cast<float>(v_.u);
    case Kind::floating:
        return static_cast<float>(v_.d);
    }
    return 0.0f;
}

// Looser than asBoolean: 2 and 0.5 are true here, and so is NaN, since it compares unequal to
// zero.
bool Number::boolValue() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b;
    case Kind::signedInteger:
        return v_.i != 0;
    case Kind::unsignedInteger:
        return v_.u != 0;
    case Kind::floating:
        return v_.d != 0.0;
    }
    return false;
}

Decimal Number::decimalValue() const {
    switch (kind_) {
    case Kind::boolean:
        return Decimal::fromInt(v_.b ? 1 : 0);
    case Kind::signedInteger:
        return Decimal::fromInt(v_.i);
    case Kind::unsignedInteger:
        return Decimal::fromUnsigned(v_.u);
    case Kind::floating:
        return Decimal::fromDouble(v_.d);
    }
    return Decimal();
}

std::string Number::stringValue() const {
    switch (kind_) {
    case Kind::boolean:
        return v_.b ? "1" : "0";
    case Kind::signedInteger:
        return std::to_string(v_.i);
    case Kind::unsignedInteger:
        return std::to_string(v_.u);
    case Kind::floating:
        return doubleText(v_.d);
    }
    return {};
}

// Mixed kinds are compared in the integer's own type. The integer 2^53 + 1 differs from the double
// 2^53, though converting it to double would round it to that value. NaN is unequal to everything,
// itself included.
bool Number::operator==(const Number& other) const {
    // Booleans compare as the integers 0 and 1.
    auto integral = [](const Number& n) {
        return n.kind_ == Kind::boolean ? fromInt(n.v_.b ? 1 : 0) : n;
    };
    const Number a = integral(*this), b = integral(other);
    if (a.kind_ == Kind::floating && b.kind_ == Kind::floating) return a.v_.d == b.v_.d;
    if (a.kind_ == Kind::floating || b.kind_ == Kind::floating) {
        // Exact: a double equals an integer only when it is that whole number.
        const Number& f = a.kind_ == Kind::floating ? a : b;
        const Number& n = a.kind_ == Kind::floating ? b : a;
        double d = f.v_.d;
        if (!isWholeDouble(d)) return false;
        if (n.kind_ == Kind::signedInteger) {
            // The range test comes first, so the cast is reached just for values the integer type
            // can hold.
            return d >= -twoTo63 && d < twoTo63 && static_cast<std::int64_t>(d) == n.v_.i;
        }
        return d >= 0 && d < twoTo64 && static_cast<std::uint64_t>(d) == n.v_.u;
    }
    if (a.kind_ == b.kind_) return a.kind_ == Kind::signedInteger ? a.v_.i == b.v_.i : a.v_.u == b.v_.u;
    const Number& s = a.kind_ == Kind::signedInteger ? a : b;
    const Number& u = a.kind_ == Kind::signedInteger ? b : a;
    // Without the sign test, -1 would convert to the largest unsigned value and compare equal to
    // it.
    return s.v_.i >= 0 && static_cast<std::uint64_t>(s.v_.i) == u.v_.u;
}

}  // namespace hk
