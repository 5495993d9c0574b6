#pragma once

#include "platform/hk/Forward.h"
#include "platform/ui/TableViewCell.h"

#include <memory>

namespace ui {
class Label;
}

namespace Domivo {

// One row of the accessory screen's "Bridged Accessories" section: the name of an
// accessory behind the bridge and the name of its room.
class BridgedAccessoryCell : public ui::TableViewCell {
public:
    BridgedAccessoryCell() = default;

    // Outlets, filled by the storyboard prototype "BridgedAccessoryCell".
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Label> roomLabel;

    const std::shared_ptr<hk::Accessory>& accessory() const { return accessory_; }
    // Stores the accessory and updates the labels; none clears them.
    void setAccessory(std::shared_ptr<hk::Accessory> accessory);

private:
    std::shared_ptr<hk::Accessory> accessory_;
};

}  // namespace Domivo
