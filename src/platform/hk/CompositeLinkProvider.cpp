/*
 * Presents several providers as one by asking them in the order given. Links go by device kind,
 * pairing by who last listed the accessory, and the nearby state to the first part alone.
 * nearbyAccessories() must therefore run before a nearby accessory can be paired.
 */
#include "platform/hk/CompositeLinkProvider.h"

#include "platform/hk/AccessoryLink.h"

namespace hk {

CompositeLinkProvider::CompositeLinkProvider(std::vector<std::shared_ptr<AccessoryLinkProvider>> parts)
    : parts_(std::move(parts)) {
    // Done first, so that front() and every later loop can use a part without a null check.
    std::erase(parts_, nullptr);
    if (!parts_.empty()) {
        // The handler holds a bare pointer to this object, which is why the class cannot be copied
        // and the destructor unhooks it.
        parts_.front()->setNearbyStateHandler([this](const std::string& state) { reportNearbyState(state); });
    }
}

// The first part may outlive this (its owner holds it too): it reports nowhere then.
CompositeLinkProvider::~CompositeLinkProvider() {
    if (!parts_.empty()) parts_.front()->setNearbyStateHandler({});
}

std::shared_ptr<AccessoryLink> CompositeLinkProvider::makeLink(const AccessoryRecord& accessory) {
    bool claimed = false;
    for (const auto& p : parts_) {
        if (!p->makesDevicesOfKind(accessory.deviceKind)) continue;
        claimed = true;
        // A part that claims the kind but makes no link lets the next one try.
        if (auto link = p->makeLink(accessory)) return link;
    }
    // A kind no part makes: the first part says so as it always has.
    if (!claimed && !parts_.empty()) return parts_.front()->makeLink(accessory);
    return nullptr;
}

// Each part makes ahead only the kinds it makes; the first to claim a kind is also the first
// makeLink() asks.
void CompositeLinkProvider::prepareLinks(const std::vector<AccessoryRecord>& accessories) {
    for (const auto& p : parts_) p->prepareLinks(accessories);
}

void CompositeLinkProvider::dropPreparedLinks() {
    for (const auto& p : parts_) p->dropPreparedLinks();
}

std::vector<NearbyAccessory> CompositeLinkProvider::nearbyAccessories() {
    std::vector<NearbyAccessory> out;
    // Rebuilt on each listing, so accessories no longer nearby cannot be paired through an old
    // entry.
    offeredBy_.clear();
    for (const auto& p : parts_) {
        for (auto& n : p->nearbyAccessories()) {
            // Must come before the move below, which may empty n.
            offeredBy_[n.accessory.uniqueIdentifier] = p.get();
            out.push_back(std::move(n));
        }
    }
    return out;
}

void CompositeLinkProvider::restoreNearbyState(const std::string& state) {
    if (!parts_.empty()) parts_.front()->restoreNearbyState(state);
}

AccessoryLinkProvider* CompositeLinkProvider::partFor(const PairingTarget& target) const {
    if (target.nearby) {
        auto it = offeredBy_.find(*target.nearby);
        // An unlisted accessory gets no part; it does not fall through to address entry.
        return it == offeredBy_.end() ? nullptr : it->second;
    }
    for (const auto& p : parts_) {
        if (p->offersAddressEntry()) return p.get();
    }
    return nullptr;
}

void CompositeLinkProvider::pairAccessory(const PairingTarget& target, const std::string& setupCode, PairCompletion done) {
    if (auto* part = partFor(target)) return part->pairAccessory(target, setupCode, std::move(done));
    // No part takes the target, so the base class answers. done is still intact, being moved only
    // when a part was found.
    AccessoryLinkProvider::pairAccessory(target, setupCode, std::move(done));
}

void CompositeLinkProvider::abandonPairing(const PairedAccessory& paired) {
    // Goes to every part, so each is also told of pairings it did not make.
    for (const auto& p : parts_) p->abandonPairing(paired);
}

bool CompositeLinkProvider::offersAddressEntry() const {
    for (const auto& p : parts_) {
        if (p->offersAddressEntry()) return true;
    }
    return false;
}

std::optional<std::string> CompositeLinkProvider::nearbyNote() const {
    for (const auto& p : parts_) {
        // The first part with a note wins; notes are not joined.
        if (auto note = p->nearbyNote()) return note;
    }
    return std::nullopt;
}

}  // namespace hk
