#pragma once

#include "platform/hk/Number.h"

#include <optional>
#include <string>

namespace hk {

// What a characteristic tells about its values. Formats and units are compared with
// the constants of CharacteristicConstants.h.
struct Metadata {
    std::optional<std::string> format;
    std::optional<std::string> units;
    std::optional<Number> minimumValue;
    std::optional<Number> maximumValue;
    std::optional<Number> stepValue;
    std::optional<int> maxLength;
    std::optional<std::string> manufacturerDescription;

    bool operator==(const Metadata&) const = default;
};

}  // namespace hk
