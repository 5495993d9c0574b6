#pragma once

#include "platform/hk/Decimal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace hk {

// The platform's number: a boolean, a signed 64-bit, an unsigned 64-bit or a double.
// Conversions are exact where the name says so (asWholeNumber, asBoolean) and lossy
// where it does not (integerValue drops a fraction, floatValue narrows).
class Number {
public:
    enum class Kind { boolean, signedInteger, unsignedInteger, floating };

    Number() = default;  // signed 0
    static Number fromBool(bool v);
    static Number fromInt(std::int64_t v);
    static Number fromUnsigned(std::uint64_t v);
    static Number fromDouble(double v);

    Kind kind() const { return kind_; }
    bool isBoolean() const { return kind_ == Kind::boolean; }

    // Only an exact whole number inside the signed 64-bit range; booleans are 0 and 1.
    std::optional<std::int64_t> asWholeNumber() const;
    // Only exactly 0 (false) or 1 (true); booleans qualify.
    std::optional<bool> asBoolean() const;

    std::int64_t integerValue() const;  // drops the fraction (saturates outside the range)
    double doubleValue() const;
    float floatValue() const;
    bool boolValue() const;             // non-zero
    Decimal decimalValue() const;
    // The number's own plain text: 100, 0.5, 21.5, -5, true/false as 1/0; no exponent for ordinary values.
    std::string stringValue() const;
    std::string description() const { return stringValue(); }

    bool operator==(const Number& other) const;  // numeric: 1 == 1.0 == true

private:
    Kind kind_ = Kind::signedInteger;
    union {
        bool b;
        std::int64_t i;
        std::uint64_t u;
        double d;
    } v_{.i = 0};
};

}  // namespace hk
