#pragma once

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/Snapshot.h"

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
};

// Makes the device side of accessories (today: the simulator).
class AccessoryLinkProvider {
public:
    virtual ~AccessoryLinkProvider() = default;

    // The link of an accessory of a home. None: there is no such device (the accessory is
    // then never reachable). The platform makes at most one link per accessory identifier.
    virtual std::shared_ptr<AccessoryLink> makeLink(const AccessoryRecord& accessory) = 0;

    // The accessories that could be set up now. The platform leaves out those already in a home.
    virtual std::vector<NearbyAccessory> nearbyAccessories() = 0;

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
