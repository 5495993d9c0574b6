/*
 * Finds homes and accessories by identifier and drops set-aside objects.
 */
#include "platform/hk/LiveModel.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/Home.h"
#include "platform/hk/Trigger.h"

namespace hk {

std::shared_ptr<Home> LiveModel::home(const Uuid& identifier) const { return find(homes, identifier); }

std::shared_ptr<Accessory> LiveModel::accessory(const Uuid& identifier) const {
    auto it = accessoryIndex.find(identifier);
    if (it == accessoryIndex.end()) return nullptr;
    // The index holds weak pointers, so an entry may outlive its accessory; one that is still
    // alive but has no home counts as absent too.
    auto found = it->second.lock();
    return found && found->home() ? found : nullptr;
}

void LiveModel::unstash(const Uuid& object) {
    std::erase_if(stashedTriggers, [&](const auto& t) { return t->uniqueIdentifier() == object; });
    std::erase_if(stashedActions, [&](const auto& a) { return a.second->uniqueIdentifier() == object; });
}

}  // namespace hk
