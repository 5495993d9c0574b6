/*
 * Writes a range as text, leaving out a bound that is not set; both public forms share one helper
 * and differ in how they wrap it.
 */
#include "platform/hk/NumberRange.h"

#include <charconv>

namespace hk {

namespace {

// The shortest text that reads back as the same float: 850, 0.1, -2.5.
std::string floatText(float v) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::string bounds(const std::optional<float>& min, const std::optional<float>& max) {
    std::string out;
    if (min) out += "min: " + floatText(*min);
    if (max) {
        if (!out.empty()) out += ", ";
        out += "max: " + floatText(*max);
    }
    return out;
}

}  // namespace

std::string NumberRange::description() const {
    std::string b = bounds(minValue_, maxValue_);
    return b.empty() ? std::string("(unbounded)") : b;
}

std::string NumberRange::debugDescription() const {
    return "NumberRange(" + bounds(minValue_, maxValue_) + ")";
}

}  // namespace hk
