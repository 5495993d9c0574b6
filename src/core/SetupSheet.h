#pragma once

#include "platform/hk/AccessorySetupPresenter.h"

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

namespace Domivo {

// The platform's accessory set-up sheet, shown with the toolkit's alerts: the user picks a
// nearby accessory, types the set-up code printed on its label and picks a room. The
// platform then adds the accessory to the home (or refuses a wrong code).
class SetupSheet final : public hk::AccessorySetupPresenter {
public:
    // Finds the screen to present from.
    using PresenterLookup = std::function<std::shared_ptr<ui::ViewController>()>;

    // Without a lookup the sheet presents from the launched application's root screen.
    explicit SetupSheet(PresenterLookup presenter = {});

    // With no screen to present from (or one busy presenting), the answer is "cancelled".
    void presentAccessorySetup(const hk::AccessorySetupRequest& request, Completion done) override;

    // The text of an accessory's label in the code step: its kind and its set-up code.
    static std::string labelText(const hk::NearbyAccessory& accessory);

private:
    PresenterLookup presenter_;
};

}  // namespace Domivo
