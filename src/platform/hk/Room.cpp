/*
 * Answers a room's questions by asking its home, which it holds only weakly so that room and home
 * do not keep each other alive. The accessory list is not stored here; once the home is gone, the
 * queries return empty results and a rename completes with an error.
 */
#include "platform/hk/Room.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/Home.h"
#include "platform/hk/PlatformErrors.h"

#include <utility>

namespace hk {

Room::Room(std::string name, Uuid identifier) : name_(std::move(name)), uniqueIdentifier_(identifier) {}

std::vector<std::shared_ptr<Accessory>> Room::accessories() const {
    auto home = home_.lock();
    if (!home) return {};
    return home->accessoriesInRoom(*this);
}

std::size_t Room::accessoryCount() const {
    auto home = home_.lock();
    return home ? home->accessoriesInRoom(*this).size() : 0;
}

std::shared_ptr<Accessory> Room::accessoryAt(std::size_t index) const {
    auto home = home_.lock();
    if (!home) return nullptr;
    const auto& list = home->accessoriesInRoom(*this);
    // An index equal to the size is already past the end and gives null.
    return index < list.size() ? list[index] : nullptr;
}

bool Room::isRoomForEntireHome() const {
    auto home = home_.lock();
    // Compares object identity, not identifiers.
    return home && home->roomForEntireHome().get() == this;
}

void Room::updateName(const std::string& name, Completion done) {
    auto home = home_.lock();
    if (!home) return errors::complete(std::move(done), errors::objectNotFound("room"));
    // shared_from_this needs the room to be owned by a shared_ptr; otherwise it throws.
    home->renameRoom(std::const_pointer_cast<Room>(shared_from_this()), name, std::move(done));
}

std::string Room::description() const { return "Room " + describe::quoted(name_); }

}  // namespace hk
