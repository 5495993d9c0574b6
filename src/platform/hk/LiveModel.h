#pragma once

#include "platform/hk/CharacteristicTraitsPool.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hk {

// What a home manager holds of the user's homes: the objects its applications see, and the
// indexes and set-aside objects that keep changes to them cheap. Written only through
// ModelWriter; read by the manager's accessors.
struct LiveModel {
    std::vector<std::shared_ptr<Home>> homes;
    std::optional<Uuid> primaryHome;
    // Caller-made objects set aside until their change is committed, so that applying the
    // change adopts the caller's object instead of making a new one.
    std::vector<std::shared_ptr<Trigger>> stashedTriggers;
    std::vector<std::pair<Uuid, std::shared_ptr<CharacteristicWriteAction>>> stashedActions;  // (action set, action)
    // Device events name accessories by identifier; this finds them without walking every home.
    std::unordered_map<Uuid, std::weak_ptr<Accessory>> accessoryIndex;
    // Characteristics alike share their traits.
    CharacteristicTraitsPool characteristicTraits;

    // The object of a list with that identifier (none if absent), and the same taken out.
    template <class T>
    static std::shared_ptr<T> find(const std::vector<std::shared_ptr<T>>& items, const Uuid& identifier) {
        for (const auto& item : items) {
            if (item->uniqueIdentifier() == identifier) return item;
        }
        return nullptr;
    }
    template <class T>
    static std::shared_ptr<T> erase(std::vector<std::shared_ptr<T>>& items, const Uuid& identifier) {
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const auto& item) { return item->uniqueIdentifier() == identifier; });
        if (it == items.end()) return nullptr;
        auto found = *it;
        items.erase(it);
        return found;
    }

    std::shared_ptr<Home> home(const Uuid& identifier) const;
    // An accessory that still belongs to a home (one that left its home is no longer found).
    std::shared_ptr<Accessory> accessory(const Uuid& identifier) const;
    void unstash(const Uuid& object);
};

}  // namespace hk
