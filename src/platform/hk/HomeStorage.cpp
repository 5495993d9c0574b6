#include "platform/hk/HomeStorage.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace hk {

OptionalError HomeStorage::loadInParts(Snapshot& snapshot, const AccessoryParts& parts, const PartMade&) {
    // Read on a short-lived thread while this one waits. The records are hundreds of
    // thousands of small blocks that live only until the model is built from them. Made on
    // their own thread, they come from that thread's allocator arena instead of filling the
    // holes between the model's objects, so the model's objects lie packed together (which
    // keeps later work fast) and the records' memory can go back to the system whole once they
    // are freed. Nothing runs meanwhile on this thread, so the storage is never used from two
    // threads at once.
    OptionalError error;
    auto read = [&] {
        try {
            error = load(snapshot);
        } catch (const std::exception& e) {
            error = Error::make(ErrorCode::storageFailure, std::string("The homes could not be read: ") + e.what());
        }
        if (error) snapshot = Snapshot{};
    };
    try {
        std::thread(read).join();
    } catch (const std::system_error&) {
        read();  // no thread to be had: read here
    }
    if (error) return error;
    std::vector<std::vector<AccessoryRecord>> accessories;
    accessories.reserve(snapshot.homes.size());
    for (auto& home : snapshot.homes) accessories.push_back(std::exchange(home.accessories, {}));
    for (std::size_t home = 0; home < accessories.size(); ++home) {
        if (!accessories[home].empty()) parts(home, accessories[home]);
    }
    return std::nullopt;
}

std::unique_ptr<HomeStorage::PartSource> HomeStorage::openInParts(Snapshot&, OptionalError&, const PartMade&) {
    return nullptr;
}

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
