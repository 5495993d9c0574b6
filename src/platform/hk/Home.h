#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/GeoLocation.h"
#include "platform/hk/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hk {

// A home: its rooms (plus the room for the entire home), accessories, action sets and
// triggers. Every change is committed to the platform's storage before it shows here and
// before its completion runs; a failed change leaves the home as it was.
class Home : public std::enable_shared_from_this<Home> {
public:
    Home(std::string name, Uuid identifier);

    const std::string& name() const { return name_; }
    // The time zone its timed triggers follow, by name (none: the machine's), and its place
    // on the globe (none: unknown), as kept with the home.
    const std::optional<std::string>& timeZoneName() const { return timeZone_; }
    const std::optional<GeoLocation>& location() const { return location_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    bool isPrimary() const;
    const std::vector<std::shared_ptr<Accessory>>& accessories() const { return accessories_; }
    // The named rooms, in the order they were added (without the room for the entire home).
    const std::vector<std::shared_ptr<Room>>& rooms() const { return rooms_; }
    const std::shared_ptr<Room>& roomForEntireHome() const { return roomForEntireHome_; }
    const std::vector<std::shared_ptr<Trigger>>& triggers() const { return triggers_; }
    const std::vector<std::shared_ptr<ActionSet>>& actionSets() const { return actionSets_; }
    std::shared_ptr<HomeManager> homeManager() const { return manager_.lock(); }

    std::shared_ptr<Accessory> accessoryWithIdentifier(const Uuid& identifier) const;
    // The accessories standing in a room of this home, in the home's accessory order (empty
    // for a room of another home). Answered from an index built on first use after a change.
    const std::vector<std::shared_ptr<Accessory>>& accessoriesInRoom(const Room& room) const;
    // Grows whenever the accessory list, an accessory's room, or the rooms (added, removed,
    // renamed) change: what was derived from these (and from the accessories' categories,
    // which never change) at one version still holds while the version stays the same.
    std::uint64_t groupingVersion() const { return groupingVersion_; }
    std::shared_ptr<Room> roomWithIdentifier(const Uuid& identifier) const;  // the room for the entire home too
    std::shared_ptr<Trigger> triggerWithIdentifier(const Uuid& identifier) const;
    std::shared_ptr<ActionSet> actionSetWithIdentifier(const Uuid& identifier) const;
    std::shared_ptr<Service> serviceWithIdentifier(const Uuid& identifier) const;
    std::shared_ptr<Characteristic> characteristicWithIdentifier(const Uuid& identifier) const;

    // One delegate, held weakly; replaced by the next call.
    void setDelegate(std::weak_ptr<HomeDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<HomeDelegate> delegate() const { return delegate_.lock(); }

    // The platform's own set-up flow: the set-up sheet (Platform::setupPresenter) offers the
    // accessories nearby that belong to no home; the user picks one, types its set-up code and
    // picks a room. The accessory (a bridge with its bridged accessories) joins the home, the
    // home's delegate hears didAddAccessory, then the completion reports success. Errors:
    // cancelled, incorrectSetupCode (nothing added), notSupported (no sheet installed).
    void addAndSetupAccessories(Completion done);
    // Removes an accessory of this home (a bridge with its bridged accessories).
    void removeAccessory(std::shared_ptr<Accessory> accessory, Completion done);
    // Adds a trigger made by the caller; the same object then stands in triggers().
    // Errors: it belongs to a home already (objectAlreadyExists), a blank name (nameInvalid,
    // see text::isBlank).
    void addTrigger(std::shared_ptr<Trigger> trigger, Completion done);
    void removeTrigger(std::shared_ptr<Trigger> trigger, Completion done);
    // Rooms. Errors: a blank name (nameInvalid, see text::isBlank), a room of another home
    // (objectNotFound), the room for the entire home cannot be removed (invalidParameter).
    // The accessories of a removed room move to the room for the entire home.
    void addRoom(const std::string& name, std::function<void(std::shared_ptr<Room>, OptionalError)> done);
    void removeRoom(std::shared_ptr<Room> room, Completion done);
    void renameRoom(std::shared_ptr<Room> room, const std::string& name, Completion done);
    // Moves an accessory to a room of this home (the room for the entire home included).
    void assignAccessory(std::shared_ptr<Accessory> accessory, std::shared_ptr<Room> room, Completion done);
    // Adds an empty action set. Errors: a blank name (nameInvalid, see text::isBlank), a name
    // in use (nameInUse).
    void addActionSet(const std::string& name, std::function<void(std::shared_ptr<ActionSet>, OptionalError)> done);
    void removeActionSet(std::shared_ptr<ActionSet> actionSet, Completion done);

    // Home(name: "Maison", primary: YES, rooms: 3, accessories: 12, actionSets: 3, triggers: 2)
    std::string description() const;

private:
    friend class ModelWriter;
    // Called by the model writer. The room index follows each change of membership in
    // place (a home of thousands of accessories is not walked again for one of them);
    // groupingVersion grows with every change the groups follow from.
    // A room was added or renamed: who stands where is unchanged.
    void roomsChanged() { ++groupingVersion_; }
    // Many accessories changed rooms at once (a room removed): the index is rebuilt on use.
    void roomMembershipChanged() {
        roomIndexValid_ = false;
        ++groupingVersion_;
    }
    // The accessory stands in accessories_ and in its room now / has left accessories_ or
    // is about to leave its room (its room is still the one it leaves).
    // `appended`: new in the list (it takes the next place), otherwise it moved rooms.
    void accessoryJoined(const std::shared_ptr<Accessory>& accessory, bool appended);
    void accessoryLeaving(const std::shared_ptr<Accessory>& accessory);
    // The index's key for the accessory's room (the room for the entire home when none).
    const Room* indexKey(const Accessory& accessory) const;

    std::string name_;
    Uuid uniqueIdentifier_;
    std::optional<std::string> timeZone_;
    std::optional<GeoLocation> location_;
    std::vector<std::shared_ptr<Accessory>> accessories_;
    std::vector<std::shared_ptr<Room>> rooms_;
    std::shared_ptr<Room> roomForEntireHome_;
    std::vector<std::shared_ptr<Trigger>> triggers_;
    std::vector<std::shared_ptr<ActionSet>> actionSets_;
    std::weak_ptr<HomeManager> manager_;
    std::weak_ptr<HomeDelegate> delegate_;
    // Room -> its accessories, in the home's order; built in one pass over accessories_
    // when invalid, so that listing every room costs one walk of the home rather than one
    // per room, and kept up to date in place as accessories come, go and move.
    mutable std::unordered_map<const Room*, std::vector<std::shared_ptr<Accessory>>> roomIndex_;
    mutable bool roomIndexValid_ = false;
    // The position of each accessory in accessories_ as an ever-growing number (the list
    // only grows at its end), so that an accessory moving rooms is put in its place.
    mutable std::uint64_t nextOrder_ = 0;
    std::uint64_t groupingVersion_ = 0;
};

}  // namespace hk
