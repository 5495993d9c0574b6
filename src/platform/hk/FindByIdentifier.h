#pragma once

#include "platform/hk/Uuid.h"

#include <memory>
#include <vector>

namespace hk {

// The platform object of a list with this identifier, or none.
template <class T>
std::shared_ptr<T> findIn(const std::vector<std::shared_ptr<T>>& items, const Uuid& id) {
    for (const auto& item : items) {
        if (item->uniqueIdentifier() == id) return item;
    }
    return nullptr;
}

}  // namespace hk
