/*
 * Rebuilds full characteristic records from the compact lists, either for the whole snapshot at
 * once or part by part through PartMaker. Both ways walk homes, accessories and services in stored
 * order, as the running next index pairs each service with its list.
 */
#include "platform/db/LoadedHome.h"

#include "platform/db/PartMaker.h"

#include <utility>

namespace db {

void LoadedHome::fill(hk::AccessoryRecord& accessory, std::size_t& next) {
    for (auto& service : accessory.services) {
        auto& loaded = characteristics.at(next++).list;
        service.characteristics.reserve(loaded.size());
        for (auto& c : loaded) {
            hk::CharacteristicRecord& record = service.characteristics.emplace_back(kinds.at(c.kind));
            record.uniqueIdentifier = c.uniqueIdentifier;
            record.value = std::move(c.value);
        }
        // Swapping with an empty vector gives the memory back now; clear() would keep the
        // capacity.
        std::vector<LoadedCharacteristic>().swap(loaded);
    }
}

hk::Snapshot LoadedHome::expand() && {
    std::size_t next = 0;
    for (auto& home : snapshot.homes) {
        for (auto& accessory : home.accessories) fill(accessory, next);
    }
    characteristics.clear();
    kinds.clear();
    return std::move(snapshot);
}

void LoadedHome::handOut(hk::Snapshot& rest, std::size_t perPart, const hk::HomeStorage::AccessoryParts& parts,
                         const hk::HomeStorage::PartMade& partMade) && {
    PartMaker maker(std::move(*this), rest, perPart, partMade);
    while (maker.takeNext(parts)) {
    }
}

}  // namespace db
