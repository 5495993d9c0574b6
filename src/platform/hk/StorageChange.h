#pragma once

#include "platform/hk/Error.h"
#include "platform/hk/Snapshot.h"

#include <string>
#include <variant>
#include <vector>

// Every mutation the platform makes to what it keeps. A storage applies each as one
// transaction. The rules for applying them are those of applyChange() below, which the
// in-memory storage uses and every other storage must match.
namespace hk::change {

struct HomeAdded {
    HomeRecord home;
    bool makePrimary = false;  // the first home becomes the primary home
};
struct HomeRemoved {
    Uuid home;  // if it was the primary home, there is no primary home afterwards
};
struct HomeRenamed {
    Uuid home;
    std::string name;
};
struct PrimaryHomeSet {
    Uuid home;
};
struct RoomAdded {
    Uuid home;
    RoomRecord room;  // appended to the named rooms
};
struct RoomRenamed {
    Uuid home;
    Uuid room;  // may be the room for the entire home
    std::string name;
};
struct RoomRemoved {
    Uuid home;
    Uuid room;  // its accessories move to the room for the entire home
};
struct AccessoriesAdded {
    Uuid home;
    std::vector<AccessoryRecord> accessories;  // a bridge first, then its bridged accessories
};
struct AccessoriesRemoved {
    Uuid home;
    std::vector<Uuid> accessories;  // a bridge and its bridged accessories; actions on their characteristics go too
};
struct AccessoryRenamed {
    Uuid home;
    Uuid accessory;
    std::string name;
};
struct AccessoryRoomChanged {
    Uuid home;
    Uuid accessory;
    std::optional<Uuid> room;  // absent: the room for the entire home
};
struct AccessoryStateChanged {
    Uuid home;
    Uuid accessory;
    std::string deviceState;
    // The characteristics' values that changed with the state, kept as their last known
    // values in the same transaction, so that the file never holds a state and values that
    // disagree. A characteristic the accessory no longer has is passed over.
    std::vector<CharacteristicValueRecord> values = {};
};
struct AccessoryServicesChanged {
    Uuid home;
    Uuid accessory;
    std::vector<ServiceRecord> services;
};
struct ServiceRenamed {
    Uuid home;
    Uuid accessory;
    Uuid service;
    std::string name;
};
struct CharacteristicValueChanged {
    Uuid home;
    Uuid accessory;
    Uuid characteristic;
    Value value;
};
struct ActionSetAdded {
    Uuid home;
    ActionSetRecord actionSet;
};
struct ActionSetRemoved {
    Uuid home;
    Uuid actionSet;  // and its links from triggers
};
struct ActionSetRenamed {
    Uuid home;
    Uuid actionSet;
    std::string name;
};
struct ActionAdded {
    Uuid home;
    Uuid actionSet;
    ActionRecord action;
};
struct TriggerAdded {
    Uuid home;
    TriggerRecord trigger;
};
struct TriggerRemoved {
    Uuid home;
    Uuid trigger;
};
struct TriggerActionSetAdded {
    Uuid home;
    Uuid trigger;
    Uuid actionSet;
};
struct TriggerActionSetRemoved {
    Uuid home;
    Uuid trigger;
    Uuid actionSet;
};
struct TriggerEnabled {
    Uuid home;
    Uuid trigger;
    bool enabled = false;
};
struct HomeTimeZoneSet {
    Uuid home;
    std::optional<std::string> timeZone;  // a zone name; none: the machine's zone
};
struct HomeLocationSet {
    Uuid home;
    std::optional<GeoLocation> location;  // none: no known place
};
struct TriggerFired {
    Uuid home;
    Uuid trigger;
    Date date;  // becomes its last fire date
};
// The device side's text about the accessories nearby (Snapshot::nearbyState). It concerns
// no home: `home` stays the null identifier.
struct NearbyStateChanged {
    std::string state;
    Uuid home;
};

}  // namespace hk::change

namespace hk {

using StorageChange =
    std::variant<change::HomeAdded, change::HomeRemoved, change::HomeRenamed, change::PrimaryHomeSet,
                 change::RoomAdded, change::RoomRenamed, change::RoomRemoved, change::AccessoriesAdded,
                 change::AccessoriesRemoved, change::AccessoryRenamed, change::AccessoryRoomChanged,
                 change::AccessoryStateChanged, change::AccessoryServicesChanged, change::ServiceRenamed,
                 change::CharacteristicValueChanged, change::ActionSetAdded, change::ActionSetRemoved,
                 change::ActionSetRenamed, change::ActionAdded, change::TriggerAdded, change::TriggerRemoved,
                 change::TriggerActionSetAdded, change::TriggerActionSetRemoved, change::TriggerEnabled,
                 change::HomeTimeZoneSet, change::HomeLocationSet, change::TriggerFired, change::NearbyStateChanged>;

// The home a change concerns (the null identifier for the nearby state, which concerns none).
Uuid homeOf(const StorageChange& change);
// A short text for logs: "AccessoryRenamed(accessory: <id>, name: \"Lamp\")".
std::string describeChange(const StorageChange& change);

// Applies a change to a snapshot by the platform's rules. An error (objectNotFound for an
// unknown home, room, accessory ...; objectAlreadyExists for a duplicate identifier) leaves
// the snapshot unchanged.
OptionalError applyChange(Snapshot& snapshot, const StorageChange& change);

}  // namespace hk
