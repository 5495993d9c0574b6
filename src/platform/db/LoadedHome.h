#pragma once

#include "platform/hk/HomeStorage.h"
#include "platform/hk/Snapshot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace db {

// A characteristic as it was read: its own identifier and value, and which of the home's
// kinds it is (LoadedHome::kinds).
struct LoadedCharacteristic {
    hk::Uuid uniqueIdentifier;
    std::uint32_t kind = 0;
    hk::Value value;
};

// One service's characteristics, in their stored order.
struct LoadedCharacteristics {
    std::vector<LoadedCharacteristic> list;
};

// What the file holds, kept compact until it is handed out. The characteristics are most of
// a large home, and each full record carries its type, description, properties and metadata
// (several hundred bytes), though a home's thousands of them are of a few dozen kinds. So they
// stand apart from the records: each service's list holds only identifiers, values and kinds,
// and each kind is held once, as a record whose identifier and value are left empty.
struct LoadedHome {
    hk::Snapshot snapshot;                             // no service holds its characteristics
    std::vector<LoadedCharacteristics> characteristics;  // each service's, in the snapshot's order
    std::vector<hk::CharacteristicRecord> kinds;

    // The whole snapshot, every characteristic in its service.
    hk::Snapshot expand() &&;

    // Moves everything but the homes' accessories to `rest`, then hands each home's
    // accessories (characteristics filled in) to `parts` in order, at most `perPart` at a time.
    // What has been handed out is freed here, so a large home never stands whole as records.
    // `partMade` (when set) hears of each part on the thread that made it, before it is handed out.
    void handOut(hk::Snapshot& rest, std::size_t perPart, const hk::HomeStorage::AccessoryParts& parts,
                 const hk::HomeStorage::PartMade& partMade = {}) &&;

    // Fills the services of `accessory` from the lists from `next` on, and frees those lists.
    void fill(hk::AccessoryRecord& accessory, std::size_t& next);
};

}  // namespace db
