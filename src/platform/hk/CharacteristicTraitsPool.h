#pragma once

#include "platform/hk/CharacteristicTraits.h"
#include "platform/hk/Snapshot.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace hk {

// Hands out one shared CharacteristicTraits for every characteristic record alike in type,
// description, properties and metadata, so that a home of thousands of characteristics of a
// few dozen kinds keeps a few dozen of them. Alike means exactly the same: numbers of the
// metadata match in kind and bits, not only in value.
class CharacteristicTraitsPool {
public:
    std::shared_ptr<const CharacteristicTraits> traitsFor(const CharacteristicRecord& record);
    std::size_t size() const { return traits_.size(); }
    // Takes in the traits of `other` (a pool filled on another thread, say) that this one has
    // none alike of; the characteristics that hold them keep them either way.
    void adopt(CharacteristicTraitsPool&& other);

private:
    std::unordered_multimap<std::size_t, std::shared_ptr<const CharacteristicTraits>> traits_;
};

}  // namespace hk
