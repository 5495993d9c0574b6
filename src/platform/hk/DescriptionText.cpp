/*
 * Forms the text pieces that descriptions share; valueText() tries a number first, then a text,
 * then the value's own description, and both it and characteristicLabel() quote through quoted().
 */
#include "platform/hk/DescriptionText.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"

#include <charconv>

namespace hk::describe {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

std::string valueText(const Value& value) {
    if (const Number* n = value.number()) {
        if (n->kind() == Number::Kind::floating) {
            double d = n->doubleValue();
            float f = static_cast<float>(d);
            // Unchanged by the trip through float, the value is written with the shortest digits
            // that identify that float: 0.10000000149011612 becomes 0.1. The double 0.1 changes on
            // the way and falls through to stringValue().
            if (static_cast<double>(f) == d) {
                char buffer[64];
                auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
                return std::string(buffer, result.ptr);
            }
        }
        return n->stringValue();
    }
    if (const std::string* text = value.text()) return quoted(*text);
    return value.description();
}

std::string characteristicLabel(const std::shared_ptr<Characteristic>& characteristic) {
    if (!characteristic) return "(no characteristic)";
    std::string label = characteristic->localizedDescription();
    if (auto accessory = characteristic->accessory()) label += " of " + quoted(accessory->name());
    return label;
}

}  // namespace hk::describe
