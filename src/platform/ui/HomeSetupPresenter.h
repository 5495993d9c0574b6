#pragma once

#include "platform/hk/AccessorySetupPresenter.h"

#include <memory>

namespace ui {

class Window;

// The platform's accessory set-up sheet on screen: shows AccessorySetupSheet over a
// window's screens and turns the user's choice into the platform's. Install it with
// hk::Platform::setSetupPresenter at start-up.
//
// Each nearby accessory is offered by its name; its label (kind and set-up code, as printed
// on the device) is shown in the code step. The rooms are offered in the request's order;
// picking the room for the entire home gives no room. `done` runs once, on the main loop.
class HomeSetupPresenter : public hk::AccessorySetupPresenter {
public:
    // `window` null: the launched application's window.
    explicit HomeSetupPresenter(std::weak_ptr<Window> window = {});

    void presentAccessorySetup(const hk::AccessorySetupRequest& request, Completion done) override;

private:
    std::weak_ptr<Window> window_;
};

}  // namespace ui
