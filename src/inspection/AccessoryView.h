#pragma once

#include "core/AccessoryEventListener.h"
#include "platform/hk/Forward.h"
#include "platform/ui/TableViewController.h"

#include <memory>

namespace Domivo {

// The accessory screen: the detail pane of the split screen. It shows one accessory, or
// nothing (the placeholder at launch). Every assignment of the accessory rebuilds the
// screen from the platform (refreshAccessory).
class AccessoryView : public ui::TableViewController, public AccessoryEventListener {
public:
    AccessoryView();

    const std::shared_ptr<hk::Accessory>& accessory() const { return accessory_; }
    // Stores the accessory (none to clear the screen), then refreshAccessory().
    void setAccessory(std::shared_ptr<hk::Accessory> accessory);

    // Rebuilds the title and the lists from the accessory.
    void refreshAccessory();

    unsigned answeredAccessoryEvents() const override;

private:
    std::shared_ptr<hk::Accessory> accessory_;
};

}  // namespace Domivo
