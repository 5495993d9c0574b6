#pragma once

#include "platform/hk/MemoryStorage.h"

#include <cstddef>

namespace hk::testing {

// A storage in memory that hands each home's accessories out `perPart` at a time, as the
// database does: each part told of first on a thread of its own, then handed out.
class PartsStorage : public MemoryStorage {
public:
    PartsStorage(Snapshot snapshot, std::size_t perPart) : MemoryStorage(std::move(snapshot)), perPart_(perPart) {}

    OptionalError loadInParts(Snapshot& snapshot, const AccessoryParts& parts, const PartMade& made) override;

private:
    std::size_t perPart_;
};

}  // namespace hk::testing
