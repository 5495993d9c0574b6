/*
 * Shows an accessory's name and room in a table row, skipping any label that is not connected.
 */
#include "inspection/BridgedAccessoryCell.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Room.h"
#include "platform/ui/Label.h"

namespace Domivo {

void BridgedAccessoryCell::setAccessory(std::shared_ptr<hk::Accessory> accessory) {
    accessory_ = std::move(accessory);
    auto name = nameLabel.lock();
    auto room = roomLabel.lock();
    if (!accessory_) {
        if (name) name->setText(std::nullopt);
        if (room) room->setText(std::nullopt);
        return;
    }
    if (room) {
        auto accessoryRoom = accessory_->room();
        // An accessory without a room clears the label, so a reused cell cannot keep the previous
        // row's room name.
        room->setText(accessoryRoom ? std::optional<std::string>(accessoryRoom->name()) : std::nullopt);
    }
    if (name) name->setText(accessory_->name());
}

}  // namespace Domivo
