#pragma once

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"

#include <cstdint>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hk {

class AccessoryLink;

// An accessory nearby that belongs to no home, offered by the set-up flow.
struct NearbyAccessory {
    std::string displayName;
    AccessoryCategory category;
    std::string setupCode;  // as printed on the device's label, e.g. "123-45-678"
    AccessoryRecord accessory;  // what joins the home (roomIdentifier is set by the flow)
    std::vector<AccessoryRecord> bridgedAccessories;  // for a bridge: the accessories behind it
    // Set: the device checks the set-up code itself (AccessoryLinkProvider::pairAccessory);
    // `setupCode` is then empty and `accessory` only names it until it is paired.
    bool pairsWithCode = false;
};

// What pairing with a device gives: the records that join the home.
struct PairedAccessory {
    AccessoryRecord accessory;
    std::vector<AccessoryRecord> bridgedAccessories;
};

// Which device to pair with: one offered nearby, or one at an address the user typed.
struct PairingTarget {
    std::optional<Uuid> nearby;
    std::string host;
    std::uint16_t port = 0;
};

// Makes the device side of accessories (today: the simulator).
class AccessoryLinkProvider {
public:
    virtual ~AccessoryLinkProvider() = default;

    // The link of an accessory of a home. None: there is no such device (the accessory is
    // then never reachable). The platform makes at most one link per accessory identifier.
    virtual std::shared_ptr<AccessoryLink> makeLink(const AccessoryRecord& accessory) = 0;
    // Whether this side makes the devices of that kind (AccessoryRecord::deviceKind). Several
    // sides together ask only the one that does, so that the others do not report an
    // accessory that is not theirs as a device missing. By default every kind.
    virtual bool makesDevicesOfKind([[maybe_unused]] const std::string& deviceKind) const { return true; }

    // Links of accessories that makeLink() will soon be asked for, made ahead of it as far as
    // that needs no main loop, so that a large home's devices are made on another thread while
    // the main loop builds the model. Called from any one thread besides the main loop's,
    // while that may call makeLink(); makeLink() then finishes and hands out what was made
    // here for the same record, and makes the rest itself. Nothing by default.
    virtual void prepareLinks([[maybe_unused]] const std::vector<AccessoryRecord>& accessories) {}
    // Forgets what prepareLinks() made and makeLink() did not take (on the main loop).
    virtual void dropPreparedLinks() {}

    // The accessories that could be set up now. The platform leaves out those already in a home.
    virtual std::vector<NearbyAccessory> nearbyAccessories() = 0;

    // Devices that check the set-up code themselves. Pairs with the device using the code as
    // typed and reads what it holds; calls `done` once, later, with the records or the error
    // (a wrong code is ErrorCode::incorrectSetupCode). None by default.
    using PairCompletion = std::function<void(std::optional<PairedAccessory>, OptionalError)>;
    virtual void pairAccessory(const PairingTarget& target, const std::string& setupCode, PairCompletion done);
    // The home did not take an accessory that was paired for it (the user cancelled): undo it.
    virtual void abandonPairing([[maybe_unused]] const PairedAccessory& paired) {}
    // Whether accessories can be added by host and port.
    virtual bool offersAddressEntry() const { return false; }
    // A sentence about accessories that cannot be offered now ("Accessories on the network
    // cannot be found: ..."); none when all is well.
    virtual std::optional<std::string> nearbyNote() const { return std::nullopt; }

    // What the device side keeps between runs about its accessories nearby (those that went
    // back there from a home, say), as a text of its own: stored with the homes whenever the
    // provider reports it, and handed back when the homes are loaded (empty when nothing was
    // kept). Opaque to the platform.
    virtual void restoreNearbyState([[maybe_unused]] const std::string& state) {}
    // Where reports go; set by the platform.
    void setNearbyStateHandler(std::function<void(const std::string&)> handler) { nearbyHandler_ = std::move(handler); }

protected:
    // Asks the platform to keep this text (replacing what it kept before).
    void reportNearbyState(const std::string& state) {
        if (nearbyHandler_) nearbyHandler_(state);
    }

private:
    std::function<void(const std::string&)> nearbyHandler_;
};

}  // namespace hk
