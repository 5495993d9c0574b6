/*
 * Fills the labels of one home-screen row from an accessory. Setting the accessory rewrites the
 * second line as category text whatever subtitle property is stored, so a caller that wants the
 * room there sets the property afterwards.
 */
#include "home/AccessoryCell.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Room.h"
#include "platform/ui/Label.h"
#include "shared/CategoryName.h"

namespace Domivo {

AccessoryCell::AccessoryCell() = default;

void AccessoryCell::setAccessory(std::shared_ptr<hk::Accessory> accessory) {
    accessory_ = std::move(accessory);
    auto name = nameLabel.lock();
    auto type = typeLabel.lock();
    auto marker = unresponsiveLabel.lock();
    if (accessory_) {
        if (name) name->setText(accessory_->name());
        if (type) type->setText(categoryName(*accessory_));
        if (marker) {
            marker->setCornerRadius(markerCornerRadius);
            // Reachability is read once, at this call; the cell does not follow later changes by
            // itself.
            marker->setHidden(accessory_->isReachable());
        }
    } else {
        if (name) name->setText(std::nullopt);
        if (type) type->setText(std::nullopt);
        if (marker) marker->setHidden(true);
    }
}

void AccessoryCell::setSubtitleProperty(GroupKey property) {
    subtitleProperty_ = property;
    auto type = typeLabel.lock();
    if (!type) return;
    std::optional<std::string> text;
    if (accessory_) {
        if (property == GroupKey::category) {
            text = categoryName(*accessory_);
        } else if (auto room = accessory_->room()) {
            text = room->name();
        }
    }
    // With no accessory, or one without a room, the text is still unset here and clears the line.
    type->setText(std::move(text));
}

}  // namespace Domivo
