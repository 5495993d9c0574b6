#pragma once

#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/Error.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// What the user chose.
struct AccessorySetupChoice {
    AccessorySetupChoice() = default;
    AccessorySetupChoice(Uuid accessory, std::string setupCode, std::shared_ptr<Room> room)
        : accessory(accessory), setupCode(std::move(setupCode)), room(std::move(room)) {}

    Uuid accessory;         // NearbyAccessory::accessory.uniqueIdentifier
    std::string setupCode;  // as typed; compared by its digits only
    std::shared_ptr<Room> room;  // none: the room for the entire home
    // Set: the accessory at this host and port (typed by the user) instead of one nearby;
    // `accessory` is then the null identifier.
    std::optional<std::string> host;
    std::uint16_t port = 0;
};

// What the set-up sheet shows.
struct AccessorySetupRequest {
    std::shared_ptr<Home> home;
    std::vector<NearbyAccessory> accessories;  // nearby, in no home
    std::vector<std::shared_ptr<Room>> rooms;  // the room for the entire home first, then the named rooms
    // Whether the sheet offers adding an accessory by its host and port.
    bool offersAddressEntry = false;
    // A sentence about accessories that cannot be offered now (none: nothing to say).
    std::optional<std::string> note;
    // For an accessory that checks its code itself (NearbyAccessory::pairsWithCode) or one at
    // a typed address: pairs with it using the code as typed. The sheet stays open meanwhile
    // and, on an error, shows its text and lets the user try again or cancel. Calls `done`
    // once, later.
    std::function<void(const AccessorySetupChoice&, std::function<void(OptionalError)>)> pair;
    // For an accessory whose code the platform knows (not `pairsWithCode`): the error the
    // code as typed would end in (incorrectSetupCode), none when it is the accessory's own.
    // The sheet asks before the room, so that a wrong code can be typed again.
    std::function<OptionalError(const AccessorySetupChoice&)> checkCode;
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
