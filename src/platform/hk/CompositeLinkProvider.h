#pragma once

#include "platform/hk/AccessoryLinkProvider.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace hk {

// Several device sides as one (the simulator and the network accessories): a link comes from
// the first part that makes devices of the accessory's kind and makes one; the accessories nearby are those of every part, in order;
// pairing goes to the part that offered the accessory (an address to the first part that
// takes addresses). The nearby state is the first part's: only it keeps one.
class CompositeLinkProvider final : public AccessoryLinkProvider {
public:
    explicit CompositeLinkProvider(std::vector<std::shared_ptr<AccessoryLinkProvider>> parts);
    ~CompositeLinkProvider() override;
    CompositeLinkProvider(const CompositeLinkProvider&) = delete;
    CompositeLinkProvider& operator=(const CompositeLinkProvider&) = delete;

    std::shared_ptr<AccessoryLink> makeLink(const AccessoryRecord& accessory) override;
    void prepareLinks(const std::vector<AccessoryRecord>& accessories) override;
    void dropPreparedLinks() override;
    std::vector<NearbyAccessory> nearbyAccessories() override;
    void restoreNearbyState(const std::string& state) override;
    void pairAccessory(const PairingTarget& target, const std::string& setupCode, PairCompletion done) override;
    void abandonPairing(const PairedAccessory& paired) override;
    bool offersAddressEntry() const override;
    std::optional<std::string> nearbyNote() const override;

    const std::vector<std::shared_ptr<AccessoryLinkProvider>>& parts() const { return parts_; }

private:
    AccessoryLinkProvider* partFor(const PairingTarget& target) const;

    std::vector<std::shared_ptr<AccessoryLinkProvider>> parts_;
    // Which part offered each accessory nearby, as last listed.
    std::unordered_map<Uuid, AccessoryLinkProvider*> offeredBy_;
};

}  // namespace hk
