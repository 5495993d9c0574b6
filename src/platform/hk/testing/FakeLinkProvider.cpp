/*
 * Keeps one fake link per accessory identifier, so asking again returns the same link with its
 * scripted state intact.
 */
#include "platform/hk/testing/FakeLinkProvider.h"

#include <algorithm>

namespace hk::testing {

std::shared_ptr<AccessoryLink> FakeLinkProvider::makeLink(const AccessoryRecord& accessory) {
    asked_.push_back(accessory.uniqueIdentifier);
    if (std::find(missing_.begin(), missing_.end(), accessory.uniqueIdentifier) != missing_.end()) return nullptr;
    // Comes after the missing-device check because operator[] inserts an empty slot, which the
    // lines below fill at once.
    auto& link = links_[accessory.uniqueIdentifier];
    if (!link) {
        link = std::make_shared<FakeLink>(accessory);
        if (!reachableByDefault_) link->setReachable(false);
    }
    return link;
}

std::shared_ptr<FakeLink> FakeLinkProvider::link(const Uuid& accessory) const {
    auto it = links_.find(accessory);
    return it == links_.end() ? nullptr : it->second;
}

}  // namespace hk::testing
