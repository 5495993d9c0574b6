#pragma once

#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/testing/FakeLink.h"

#include <algorithm>
#include <functional>
#include <string>
#include <map>
#include <memory>
#include <vector>

namespace hk::testing {

// Makes a FakeLink for every accessory the platform asks for (reachable by default) and keeps
// it, so a test can script the device: provider.link(accessoryId)->setReachable(false).
// Holds the nearby accessories that the set-up flow offers.
class FakeLinkProvider : public AccessoryLinkProvider {
public:
    std::shared_ptr<AccessoryLink> makeLink(const AccessoryRecord& accessory) override;
    std::vector<NearbyAccessory> nearbyAccessories() override { return nearby_; }

    // The link of an accessory; none until the platform made it.
    std::shared_ptr<FakeLink> link(const Uuid& accessory) const;
    // Accessories for which makeLink answers "no such device".
    void withoutDevice(const Uuid& accessory) { missing_.push_back(accessory); }
    // Makes devices of these kinds only (none given: of every kind); the accessories asked
    // for are kept in order, made or not.
    void makesOnly(std::vector<std::string> kinds) { kinds_ = std::move(kinds); }
    bool makesDevicesOfKind(const std::string& deviceKind) const override {
        return kinds_.empty() || std::find(kinds_.begin(), kinds_.end(), deviceKind) != kinds_.end();
    }
    const std::vector<Uuid>& asked() const { return asked_; }
    // Whether new links start reachable.
    void setReachableByDefault(bool reachable) { reachableByDefault_ = reachable; }

    void addNearby(NearbyAccessory accessory) { nearby_.push_back(std::move(accessory)); }

    // Devices that check their code: `pairing` answers each pairing (none: not supported).
    using Pairing = std::function<void(const PairingTarget&, const std::string& setupCode, PairCompletion)>;
    void setPairing(Pairing pairing) { pairing_ = std::move(pairing); }
    void pairAccessory(const PairingTarget& target, const std::string& setupCode, PairCompletion done) override {
        if (!pairing_) return AccessoryLinkProvider::pairAccessory(target, setupCode, std::move(done));
        pairing_(target, setupCode, std::move(done));
    }
    void abandonPairing(const PairedAccessory& paired) override { abandoned_.push_back(paired.accessory.uniqueIdentifier); }
    // The accessories whose pairing the platform undid.
    const std::vector<Uuid>& abandoned() const { return abandoned_; }
    bool offersAddressEntry() const override { return bool(pairing_); }
    std::vector<NearbyAccessory>& nearby() { return nearby_; }

private:
    std::map<Uuid, std::shared_ptr<FakeLink>> links_;
    std::vector<Uuid> missing_;
    std::vector<std::string> kinds_;
    std::vector<Uuid> asked_;
    std::vector<NearbyAccessory> nearby_;
    bool reachableByDefault_ = true;
    Pairing pairing_;
    std::vector<Uuid> abandoned_;
};

}  // namespace hk::testing
