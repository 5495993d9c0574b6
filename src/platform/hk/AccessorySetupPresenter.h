#pragma once

#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// What the set-up sheet shows.
struct AccessorySetupRequest {
    std::shared_ptr<Home> home;
    std::vector<NearbyAccessory> accessories;  // nearby, in no home
    std::vector<std::shared_ptr<Room>> rooms;  // the room for the entire home first, then the named rooms
};

// What the user chose.
struct AccessorySetupChoice {
    Uuid accessory;         // NearbyAccessory::accessory.uniqueIdentifier
    std::string setupCode;  // as typed; compared by its digits only
    std::shared_ptr<Room> room;  // none: the room for the entire home
};

// The platform's accessory set-up sheet. The screen toolkit implements it; hk only asks.
class AccessorySetupPresenter {
public:
    // No choice: the user cancelled.
    using Completion = std::function<void(std::optional<AccessorySetupChoice>)>;

    virtual ~AccessorySetupPresenter() = default;
    // Shows the sheet; calls `done` exactly once, on the main loop, when the user is done.
    virtual void presentAccessorySetup(const AccessorySetupRequest& request, Completion done) = 0;
};

}  // namespace hk
