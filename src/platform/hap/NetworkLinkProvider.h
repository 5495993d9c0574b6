#pragma once

#include "platform/hap/Discovery.h"
#include "platform/hap/NetworkDevice.h"
#include "platform/hap/NetworkRecords.h"
#include "platform/hap/Pairing.h"
#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/HomeStorage.h"
#include "platform/runloop/RunLoop.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hap {

class NetworkLink;

// The device side of accessories on the network: links for the accessories of the homes
// that were paired over the network (AccessoryRecord::deviceKind networkDeviceKind), the
// unpaired accessories that discovery finds, offered nearby, and pairing with the set-up code
// the user types, by discovery or by address.
//
// The controller's identity (a pairing id and an Ed25519 key) is made on first use and kept
// in the storage's device-side entries; it is never logged. A bridge's accessories share one
// session, keyed by the accessory's pairing id. Removing an accessory from its home removes
// the controller's pairing from it; when it cannot be reached the removal is remembered and
// made when the accessory is met again.
class NetworkLinkProvider : public hk::AccessoryLinkProvider,
                            public DiscoveryListener,
                            public std::enable_shared_from_this<NetworkLinkProvider> {
public:
    struct Options {
        // Browse the network for accessories (off in tests that add them by address).
        bool discover = true;
        NetworkDevice::Options device;
    };

    static std::shared_ptr<NetworkLinkProvider> make(std::shared_ptr<hk::HomeStorage> storage, Options options,
                                                     runloop::RunLoop& loop = runloop::RunLoop::main());
    ~NetworkLinkProvider() override;

    std::shared_ptr<hk::AccessoryLink> makeLink(const hk::AccessoryRecord& accessory) override;
    bool makesDevicesOfKind(const std::string& deviceKind) const override { return deviceKind == networkDeviceKind; }
    std::vector<hk::NearbyAccessory> nearbyAccessories() override;
    void pairAccessory(const hk::PairingTarget& target, const std::string& setupCode, PairCompletion done) override;
    void abandonPairing(const hk::PairedAccessory& paired) override;
    bool offersAddressEntry() const override { return true; }
    std::optional<std::string> nearbyNote() const override;

    // The session of a paired device, while one of its accessories has a link.
    std::shared_ptr<NetworkDevice> deviceFor(const std::string& pairingId) const;
    // The controller's identity, made and kept on first use; none when the storage refuses it.
    std::optional<ControllerIdentity> identity();
    // The devices whose pairing is still to be removed, by pairing id.
    std::vector<std::string> pendingRemovals();

    // DiscoveryListener.
    void didFindAccessory(Discovery&, const DiscoveredAccessory& accessory) override;
    void didUpdateAccessory(Discovery&, const DiscoveredAccessory& accessory, const AccessoryChanges& changes) override;

private:
    NetworkLinkProvider(std::shared_ptr<hk::HomeStorage> storage, Options options, runloop::RunLoop& loop);
    void startDiscovery();
    void linkRemoved(NetworkLink& link);
    void rememberRemoval(const NetworkAccessoryState& where);
    void forgetRemoval(const std::string& pairingId);
    std::vector<NetworkAccessoryState> readRemovals();
    void writeRemovals(const std::vector<NetworkAccessoryState>& removals);
    void retryRemoval(const std::string& pairingId, const std::string& host, std::uint16_t port);
    std::shared_ptr<NetworkDevice> deviceAt(const NetworkAccessoryState& where);

    std::shared_ptr<hk::HomeStorage> storage_;
    Options options_;
    runloop::RunLoop& loop_;
    std::shared_ptr<Discovery> discovery_;
    std::optional<ControllerIdentity> identity_;
    std::map<std::string, std::weak_ptr<NetworkDevice>> devices_;
    // Removals on their way, so that one is not started twice.
    std::map<std::string, bool> removing_;
};

}  // namespace hap
