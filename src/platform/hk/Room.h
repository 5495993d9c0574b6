#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <memory>
#include <string>
#include <vector>

namespace hk {

// A room of a home. Its name and accessory list are read live from the home.
class Room : public std::enable_shared_from_this<Room> {
public:
    Room(std::string name, Uuid identifier);

    const std::string& name() const { return name_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    // The home's accessories that stand in this room, in the home's accessory order.
    std::vector<std::shared_ptr<Accessory>> accessories() const;
    // The same list's length and one of its members (none past the end), without a copy.
    std::size_t accessoryCount() const;
    std::shared_ptr<Accessory> accessoryAt(std::size_t index) const;
    std::shared_ptr<Home> home() const { return home_.lock(); }
    bool isRoomForEntireHome() const;

    // Same as Home::renameRoom on the room's home.
    void updateName(const std::string& name, Completion done);

    // Room "Salon"
    std::string description() const;

private:
    friend class ModelWriter;
    std::string name_;
    Uuid uniqueIdentifier_;
    std::weak_ptr<Home> home_;
};

}  // namespace hk
