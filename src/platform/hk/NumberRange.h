#pragma once

#include <optional>
#include <string>

namespace hk {

// A range of characteristic values with an optional minimum and an optional maximum
// (single precision, as the platform keeps threshold bounds).
class NumberRange {
public:
    NumberRange() = default;
    NumberRange(std::optional<float> minValue, std::optional<float> maxValue)
        : minValue_(minValue), maxValue_(maxValue) {}
    static NumberRange withMinValue(float minValue) { return NumberRange(minValue, std::nullopt); }
    static NumberRange withMaxValue(float maxValue) { return NumberRange(std::nullopt, maxValue); }
    static NumberRange withMinValueMaxValue(float minValue, float maxValue) { return NumberRange(minValue, maxValue); }

    std::optional<float> minValue() const { return minValue_; }
    std::optional<float> maxValue() const { return maxValue_; }

    // "min: 850", "max: 780", "min: 10, max: 20", "(unbounded)".
    std::string description() const;
    // "NumberRange(min: 850)", "NumberRange(min: 10, max: 20)", "NumberRange()".
    std::string debugDescription() const;

    bool operator==(const NumberRange&) const = default;

private:
    std::optional<float> minValue_;
    std::optional<float> maxValue_;
};

}  // namespace hk
