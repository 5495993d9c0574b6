#include "platform/hk/HomeStorage.h"

namespace hk {

std::optional<std::string> HomeStorage::deviceSideEntry(const std::string& key) {
    auto it = deviceSideEntries_.find(key);
    if (it == deviceSideEntries_.end()) return std::nullopt;
    return it->second;
}

OptionalError HomeStorage::setDeviceSideEntry(const std::string& key, const std::optional<std::string>& value) {
    if (value) {
        deviceSideEntries_[key] = *value;
    } else {
        deviceSideEntries_.erase(key);
    }
    return std::nullopt;
}

}  // namespace hk
