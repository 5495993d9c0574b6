#pragma once

#include "home/GroupKey.h"
#include "platform/hk/Forward.h"
#include "platform/ui/TableViewCell.h"

#include <memory>

namespace ui {
class Label;
}

namespace Domivo {

// A row of the home screen: the accessory's name, a second line with its category text or
// its room (whichever the grouping does not give already), and a marker shown while the
// accessory cannot be reached. The labels are the storyboard prototype's outlets.
class AccessoryCell : public ui::TableViewCell {
public:
    static constexpr double markerCornerRadius = 10;

    AccessoryCell();

    // Outlets (weak: the cell's view tree owns the labels).
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Label> typeLabel;
    std::weak_ptr<ui::Label> unresponsiveLabel;

    const std::shared_ptr<hk::Accessory>& accessory() const { return accessory_; }
    // Updates the name line, the second line (category text) and the marker.
    void setAccessory(std::shared_ptr<hk::Accessory> accessory);

    GroupKey subtitleProperty() const { return subtitleProperty_; }
    // Updates the second line: the category text, or the room's name.
    void setSubtitleProperty(GroupKey property);

private:
    std::shared_ptr<hk::Accessory> accessory_;
    GroupKey subtitleProperty_ = GroupKey::category;
};

}  // namespace Domivo
