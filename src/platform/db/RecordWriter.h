#pragma once

#include "platform/hk/Snapshot.h"

#include <cstdint>

namespace db {

class Connection;

// Writes the platform's records into the tables, children after their parents, each
// list keeping its order through a position column. Runs inside the caller's
// transaction; failures throw db::SqliteError.
class RecordWriter {
public:
    explicit RecordWriter(Connection& connection) : connection_(connection) {}

    // The position after the last one among the rows of `table` whose `parentColumn` is
    // `parent`. Table and column names are the program's own constants.
    std::int64_t nextPosition(const char* table, const char* parentColumn, const hk::Uuid& parent);
    std::int64_t nextHomePosition();

    void insertHome(const hk::HomeRecord& home, bool isPrimary);
    void insertRoom(const hk::Uuid& home, const hk::RoomRecord& room, std::int64_t position);
    void insertAccessory(const hk::Uuid& home, const hk::AccessoryRecord& accessory, std::int64_t position);
    void insertServices(const hk::Uuid& accessory, const std::vector<hk::ServiceRecord>& services);
    void insertActionSet(const hk::Uuid& home, const hk::ActionSetRecord& actionSet, std::int64_t position);
    void insertAction(const hk::Uuid& actionSet, const hk::ActionRecord& action, std::int64_t position);
    void insertTrigger(const hk::Uuid& home, const hk::TriggerRecord& trigger, std::int64_t position);
    void insertTriggerLink(const hk::Uuid& trigger, const hk::Uuid& actionSet, std::int64_t position);

private:
    void insertCharacteristic(const hk::Uuid& service, const hk::CharacteristicRecord& characteristic,
                              std::int64_t position);

    Connection& connection_;
};

}  // namespace db
