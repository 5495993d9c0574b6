/*
 * Gives a room and a category the same face: a name and a list of accessories. Which alternative
 * the variant holds decides, on each call, where the answer comes from.
 */
#include "home/AccessoryGroup.h"

#include "platform/hk/Room.h"

namespace Domivo {

// The room must not be null, since the accessors dereference it unchecked.
AccessoryGroup::AccessoryGroup(std::shared_ptr<hk::Room> room) : source_(std::move(room)) {}

// Only the address is kept, so a temporary Category would leave the group dangling.
AccessoryGroup::AccessoryGroup(const Category& category) : source_(&category) {}

std::string AccessoryGroup::name() const {
    if (auto room = std::get_if<std::shared_ptr<hk::Room>>(&source_)) return (*room)->name();
    return std::get<const Category*>(source_)->name;
}

std::vector<std::shared_ptr<hk::Accessory>> AccessoryGroup::accessories() const {
    if (auto room = std::get_if<std::shared_ptr<hk::Room>>(&source_)) return (*room)->accessories();
    return std::get<const Category*>(source_)->accessories;
}

std::size_t AccessoryGroup::accessoryCount() const {
    if (auto room = std::get_if<std::shared_ptr<hk::Room>>(&source_)) return (*room)->accessoryCount();
    return std::get<const Category*>(source_)->accessories.size();
}

std::shared_ptr<hk::Accessory> AccessoryGroup::accessoryAt(std::size_t row) const {
    if (auto room = std::get_if<std::shared_ptr<hk::Room>>(&source_)) {
        return (*room)->accessoryAt(row);
    }
    const auto& list = std::get<const Category*>(source_)->accessories;
    // With three accessories, row 2 gives the last one and row 3 gives null.
    return row < list.size() ? list[row] : nullptr;
}

std::shared_ptr<hk::Room> AccessoryGroup::room() const {
    if (auto room = std::get_if<std::shared_ptr<hk::Room>>(&source_)) return *room;
    return nullptr;
}

}  // namespace Domivo
