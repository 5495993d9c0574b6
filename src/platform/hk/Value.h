#pragma once

#include "platform/hk/Number.h"

#include <string>
#include <variant>

namespace hk {

// A characteristic's value as the platform holds it: absent, a number, a text,
// or something else (an object of a kind the application does not expect).
class Value {
public:
    struct Other {
        std::string description;
        bool operator==(const Other&) const = default;
    };

    Value() = default;  // absent
    Value(Number n) : v_(n) {}
    Value(std::string text) : v_(std::move(text)) {}
    Value(Other other) : v_(std::move(other)) {}
    static Value absent() { return Value(); }

    bool isAbsent() const { return std::holds_alternative<std::monostate>(v_); }
    bool isNumber() const { return std::holds_alternative<Number>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isOther() const { return std::holds_alternative<Other>(v_); }
    const Number* number() const { return std::get_if<Number>(&v_); }
    const std::string* text() const { return std::get_if<std::string>(&v_); }

    std::string description() const;  // "(null)", the number's text, the text, or the other's description
    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, Number, std::string, Other> v_;
};

}  // namespace hk
