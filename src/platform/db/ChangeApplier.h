#pragma once

#include "platform/db/RecordWriter.h"
#include "platform/hk/Error.h"
#include "platform/hk/StorageChange.h"

namespace db {

class Connection;

// Applies one StorageChange to the tables by the platform's rules (hk::applyChange): the
// same checks, in the same order, with the same errors, and the same effects on every
// list. Runs inside the caller's transaction: a rule error comes back as a value (and the
// caller rolls back), a failure of SQLite throws db::SqliteError.
class ChangeApplier {
public:
    explicit ChangeApplier(Connection& connection) : connection_(connection), writer_(connection) {}

    hk::OptionalError apply(const hk::StorageChange& change);

    hk::OptionalError operator()(const hk::change::HomeAdded& c);
    hk::OptionalError operator()(const hk::change::HomeRemoved& c);
    hk::OptionalError operator()(const hk::change::HomeRenamed& c);
    hk::OptionalError operator()(const hk::change::PrimaryHomeSet& c);
    hk::OptionalError operator()(const hk::change::RoomAdded& c);
    hk::OptionalError operator()(const hk::change::RoomRenamed& c);
    hk::OptionalError operator()(const hk::change::RoomRemoved& c);
    hk::OptionalError operator()(const hk::change::AccessoriesAdded& c);
    hk::OptionalError operator()(const hk::change::AccessoriesRemoved& c);
    hk::OptionalError operator()(const hk::change::AccessoryRenamed& c);
    hk::OptionalError operator()(const hk::change::AccessoryRoomChanged& c);
    hk::OptionalError operator()(const hk::change::AccessoryStateChanged& c);
    hk::OptionalError operator()(const hk::change::AccessoryServicesChanged& c);
    hk::OptionalError operator()(const hk::change::ServiceRenamed& c);
    hk::OptionalError operator()(const hk::change::CharacteristicValueChanged& c);
    hk::OptionalError operator()(const hk::change::ActionSetAdded& c);
    hk::OptionalError operator()(const hk::change::ActionSetRemoved& c);
    hk::OptionalError operator()(const hk::change::ActionSetRenamed& c);
    hk::OptionalError operator()(const hk::change::ActionAdded& c);
    hk::OptionalError operator()(const hk::change::TriggerAdded& c);
    hk::OptionalError operator()(const hk::change::TriggerRemoved& c);
    hk::OptionalError operator()(const hk::change::TriggerActionSetAdded& c);
    hk::OptionalError operator()(const hk::change::TriggerActionSetRemoved& c);
    hk::OptionalError operator()(const hk::change::TriggerEnabled& c);
    hk::OptionalError operator()(const hk::change::HomeTimeZoneSet& c);
    hk::OptionalError operator()(const hk::change::HomeLocationSet& c);
    hk::OptionalError operator()(const hk::change::TriggerFired& c);
    hk::OptionalError operator()(const hk::change::NearbyStateChanged& c);

private:
    // True when the query, bound with the given identifiers as ?1, ?2 ..., returns a row.
    bool exists(const char* sql, std::initializer_list<hk::Uuid> ids);
    // Runs an UPDATE or DELETE bound the same way; returns the number of rows it touched.
    int modify(const char* sql, std::initializer_list<hk::Uuid> ids);
    bool homeExists(const hk::Uuid& home);
    bool accessoryInHome(const hk::Uuid& home, const hk::Uuid& accessory);
    // A named room of the home, or its room for the entire home.
    bool roomInHome(const hk::Uuid& home, const hk::Uuid& room);
    bool isRoomForEntireHome(const hk::Uuid& home, const hk::Uuid& room);
    // The home's and the accessory's existence, checked as the platform checks them.
    hk::OptionalError checkAccessory(const hk::Uuid& home, const hk::Uuid& accessory);
    hk::OptionalError checkTrigger(const hk::Uuid& home, const hk::Uuid& trigger);
    // A characteristic's value, when the accessory has that characteristic (else false).
    bool storeValue(const hk::Uuid& accessory, const hk::Uuid& characteristic, const hk::Value& value);

    Connection& connection_;
    RecordWriter writer_;
};

}  // namespace db
