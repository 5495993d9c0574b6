/*
 * Loads the whole snapshot, empties each home's accessory list and hands the accessories over in
 * slices, tagged with the home's index.
 */
#include "platform/hk/testing/PartsStorage.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace hk::testing {

OptionalError PartsStorage::loadInParts(Snapshot& snapshot, const AccessoryParts& parts, const PartMade& made) {
    if (auto error = load(snapshot)) return error;
    std::vector<std::vector<AccessoryRecord>> accessories;
    for (auto& home : snapshot.homes) accessories.push_back(std::exchange(home.accessories, {}));
    // A step of zero would keep the slicing loop from ever advancing.
    const std::size_t perPart = std::max<std::size_t>(perPart_, 1);
    for (std::size_t home = 0; home < accessories.size(); ++home) {
        auto& all = accessories[home];
        for (std::size_t first = 0; first < all.size(); first += perPart) {
            auto begin = all.begin() + static_cast<std::ptrdiff_t>(first);
            // Five accessories at two per part give [0,2), [2,4) and [4,5).
            auto end = all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + perPart));
            std::vector<AccessoryRecord> part(std::make_move_iterator(begin), std::make_move_iterator(end));
            // Joining at once lets the thread borrow `part` and finishes `made` before `parts`
            // runs.
            if (made) std::thread([&] { made(part); }).join();
            parts(home, part);
        }
    }
    return std::nullopt;
}

}  // namespace hk::testing
