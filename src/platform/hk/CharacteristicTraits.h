#pragma once

#include "platform/hk/Metadata.h"

#include <optional>
#include <string>
#include <vector>

namespace hk {

// What a characteristic is, apart from its identity and value: its type, description,
// properties and metadata. Immutable once made; characteristics that are alike in all of it
// (every lamp's brightness) share one (CharacteristicTraitsPool).
struct CharacteristicTraits {
    std::string characteristicType;
    std::string localizedDescription;
    // The description is the one the type gives (the record named none).
    bool describedByType = true;
    std::vector<std::string> properties;  // hk::Property constants
    std::optional<Metadata> metadata;
};

}  // namespace hk
