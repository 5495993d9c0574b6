/*
 * Stores a home's record tree as rows: each insert method binds one record, runs the insert, then
 * hands the record's lists to the methods for the level below. A parent's identifier is passed
 * down as the child's foreign key or link, so the parent's row is written before its children.
 * Positions within a nested list count up from 0, while a home added to the table takes the next
 * free one. Rows of one parent are therefore appended in rising position, the order in which
 * SnapshotReader can read them with a plain table scan. No transaction is begun here, so a failure
 * halfway leaves earlier rows for the caller's transaction to undo.
 */
#include "platform/db/RecordWriter.h"

#include "platform/db/Columns.h"
#include "platform/db/Connection.h"
#include "platform/db/JsonCodec.h"

#include <string>

namespace db {

// Takes the highest position in use plus one, so gaps left by removed rows are not refilled:
// positions 0, 1 and 4 give 5. With no rows max() is NULL, and coalesce turns that into 0.
std::int64_t RecordWriter::nextPosition(const char* table, const char* parentColumn, const hk::Uuid& parent) {
    // SQL cannot take a table or column name as a bound parameter, so the names are joined into
    // the text; only the parent's identifier is bound.
    Statement& query = connection_.cached(std::string("SELECT coalesce(max(position) + 1, 0) FROM ") + table +
                                          " WHERE " + parentColumn + " = ?1");
    Columns::bindUuid(query, 1, parent);
    // An aggregate without GROUP BY yields exactly one row even for an empty table, so there is a
    // row to read after this step.
    query.step();
    std::int64_t position = query.int64(0);
    // The value is copied out before this, since a reset ends the current row. The reset also
    // closes the read and leaves the cached statement ready for its next use.
    query.reset();
    return position;
}

// Homes have no parent, so the position is counted over the whole table.
std::int64_t RecordWriter::nextHomePosition() {
    Statement& query = connection_.cached("SELECT coalesce(max(position) + 1, 0) FROM homes");
    query.step();
    std::int64_t position = query.int64(0);
    query.reset();
    return position;
}

// Writes the home and everything in it. The identifiers of the home and of its room for the entire
// home are both UNIQUE in the table, so a home that is already stored makes the insert fail.
void RecordWriter::insertHome(const hk::HomeRecord& home, bool isPrimary) {
    // Clears the old mark before the new row brings its own, so that one home at most is primary.
    // A home that is not primary leaves the present mark alone.
    if (isPrimary) connection_.cached("UPDATE homes SET is_primary = 0 WHERE is_primary <> 0").run();
    Statement& insert = connection_.cached(
        "INSERT INTO homes (id, position, name, is_primary, entire_room_id, entire_room_name, time_zone, latitude, "
        "longitude) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Columns::bindUuid(insert, 1, home.uniqueIdentifier);
    // The position is asked for before this home's row exists, so it counts only the homes already
    // stored: the first gets 0, the next 1.
    insert.bind(2, nextHomePosition()).bind(3, home.name).bind(4, isPrimary);
    Columns::bindUuid(insert, 5, home.roomForEntireHome.uniqueIdentifier);
    insert.bind(6, home.roomForEntireHome.name).bind(7, home.timeZone);
    // Latitude and longitude are stored both or neither; the reader makes a location only when
    // both columns are filled.
    if (home.location) {
        insert.bind(8, home.location->latitude).bind(9, home.location->longitude);
    } else {
        // SQLite's own reset keeps a statement's bindings, so NULL is bound explicitly rather than
        // left to whatever an earlier home had put there.
        insert.bindNull(8).bindNull(9);
    }
    insert.run();

    const hk::Uuid& id = home.uniqueIdentifier;
    // The count starts again for each list, because a position only orders rows of the same table
    // and parent.
    std::int64_t position = 0;
    for (const auto& room : home.rooms) insertRoom(id, room, position++);
    position = 0;
    for (const auto& accessory : home.accessories) insertAccessory(id, accessory, position++);
    position = 0;
    for (const auto& actionSet : home.actionSets) insertActionSet(id, actionSet, position++);
    position = 0;
    for (const auto& trigger : home.triggers) insertTrigger(id, trigger, position++);
}

void RecordWriter::insertRoom(const hk::Uuid& home, const hk::RoomRecord& room, std::int64_t position) {
    Statement& insert = connection_.cached("INSERT INTO rooms (id, home_id, position, name) VALUES (?1, ?2, ?3, ?4)");
    Columns::bindUuid(insert, 1, room.uniqueIdentifier);
    Columns::bindUuid(insert, 2, home);
    insert.bind(3, position).bind(4, room.name);
    insert.run();
}

// Writes the accessory's row, then its services, whose accessory_id refers to that row.
void RecordWriter::insertAccessory(const hk::Uuid& home, const hk::AccessoryRecord& a, std::int64_t position) {
    Statement& insert = connection_.cached(
        "INSERT INTO accessories (id, home_id, position, name, room_id, category_type, manufacturer, model, "
        "firmware_version, is_bridged, bridged_ids, is_blocked, supports_identify, device_kind, device_state) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    Columns::bindUuid(insert, 1, a.uniqueIdentifier);
    Columns::bindUuid(insert, 2, home);
    insert.bind(3, position).bind(4, a.name);
    // An accessory without a room identifier gets NULL here, which the schema defines as the room
    // for the entire home.
    Columns::bindUuid(insert, 5, a.roomIdentifier);
    insert.bind(6, a.categoryType).bind(7, a.manufacturer).bind(8, a.model).bind(9, a.firmwareVersion);
    insert.bind(10, a.isBridged);
    Columns::bindUuidList(insert, 11, a.bridgedAccessoryIdentifiers);
    insert.bind(12, a.isBlocked).bind(13, a.supportsIdentify).bind(14, a.deviceKind);
    // The device side's state is opaque: kept as bytes, whatever they are.
    insert.bindBlob(15, std::span(reinterpret_cast<const std::uint8_t*>(a.deviceState.data()), a.deviceState.size()));
    insert.run();
    insertServices(a.uniqueIdentifier, a.services);
}

// Numbers the services from 0, so it expects an accessory with no stored services; beside existing
// rows the positions would repeat.
void RecordWriter::insertServices(const hk::Uuid& accessory, const std::vector<hk::ServiceRecord>& services) {
    std::int64_t position = 0;
    for (const auto& s : services) {
        Statement& insert = connection_.cached(
            "INSERT INTO services (id, accessory_id, position, service_type, name, associated_service_type, "
            "localized_description, is_primary, is_user_interactive) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        Columns::bindUuid(insert, 1, s.uniqueIdentifier);
        Columns::bindUuid(insert, 2, accessory);
        insert.bind(3, position++).bind(4, s.serviceType).bind(5, s.name).bind(6, s.associatedServiceType);
        insert.bind(7, s.localizedDescription).bind(8, s.isPrimaryService).bind(9, s.isUserInteractive);
        insert.run();
        std::int64_t characteristicPosition = 0;
        // Characteristics follow directly after their own service, so those of one service stand
        // together in their table. The reader relies on such runs to move a whole list at once.
        for (const auto& c : s.characteristics) insertCharacteristic(s.uniqueIdentifier, c, characteristicPosition++);
    }
}

void RecordWriter::insertCharacteristic(const hk::Uuid& service, const hk::CharacteristicRecord& c,
                                        std::int64_t position) {
    Statement& insert = connection_.cached(
        "INSERT INTO characteristics (id, service_id, position, characteristic_type, localized_description, "
        "properties, has_metadata, format, units, minimum_kind, minimum, maximum_kind, maximum, step_kind, step, "
        "max_length, manufacturer_description, value_kind, value) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
    Columns::bindUuid(insert, 1, c.uniqueIdentifier);
    Columns::bindUuid(insert, 2, service);
    insert.bind(3, position).bind(4, c.characteristicType).bind(5, c.localizedDescription);
    insert.bind(6, Columns::textList(c.properties));
    // A characteristic without metadata borrows this empty one, so the same binds serve both cases
    // and the NOT NULL kind columns still get a value. It is a named object so that the reference
    // below can bind to it without a copy.
    const hk::Metadata none;
    const hk::Metadata& m = c.metadata ? *c.metadata : none;
    // This flag alone tells missing metadata from metadata whose fields are all empty: the reader
    // ignores the metadata columns when it is 0.
    insert.bind(7, c.metadata.has_value()).bind(8, m.format).bind(9, m.units);
    // Each number fills two parameters, its kind and its value: 10 and 11 here, then 12 and 13,
    // then 14 and 15, which is why the plain binds go on at 16.
    Columns::bindNumber(insert, 10, m.minimumValue);
    Columns::bindNumber(insert, 12, m.maximumValue);
    Columns::bindNumber(insert, 14, m.stepValue);
    insert.bind(16, m.maxLength).bind(17, m.manufacturerDescription);
    // Fills 18 with the value's kind and 19 with the value itself.
    Columns::bindValue(insert, 18, c.value);
    insert.run();
}

void RecordWriter::insertActionSet(const hk::Uuid& home, const hk::ActionSetRecord& set, std::int64_t position) {
    Statement& insert =
        connection_.cached("INSERT INTO action_sets (id, home_id, position, name) VALUES (?1, ?2, ?3, ?4)");
    Columns::bindUuid(insert, 1, set.uniqueIdentifier);
    Columns::bindUuid(insert, 2, home);
    insert.bind(3, position).bind(4, set.name);
    insert.run();
    std::int64_t actionPosition = 0;
    for (const auto& action : set.actions) insertAction(set.uniqueIdentifier, action, actionPosition++);
}

// The characteristic's identifier is stored without a check that it exists, as the column is no
// foreign key. The target takes parameters 5 and 6, kind and value.
void RecordWriter::insertAction(const hk::Uuid& actionSet, const hk::ActionRecord& action, std::int64_t position) {
    Statement& insert = connection_.cached(
        "INSERT INTO actions (id, action_set_id, position, characteristic_id, target_kind, target) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    Columns::bindUuid(insert, 1, action.uniqueIdentifier);
    Columns::bindUuid(insert, 2, actionSet);
    insert.bind(3, position);
    Columns::bindUuid(insert, 4, action.characteristicIdentifier);
    Columns::bindValue(insert, 5, action.targetValue);
    insert.run();
}

void RecordWriter::insertTrigger(const hk::Uuid& home, const hk::TriggerRecord& t, std::int64_t position) {
    Statement& insert = connection_.cached(
        "INSERT INTO triggers (id, home_id, position, kind, name, is_enabled, details, last_fire_date) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Columns::bindUuid(insert, 1, t.uniqueIdentifier);
    Columns::bindUuid(insert, 2, home);
    // The reader accepts just these two words and throws on others, so a further kind needs its
    // own word both here and in decodeTrigger.
    insert.bind(3, position).bind(4, t.kind == hk::TriggerRecord::Kind::timer ? "timer" : "event");
    insert.bind(5, t.name).bind(6, t.isEnabled).bind(7, JsonCodec::encodeDetails(t).dump());
    if (t.lastFireDate) {
        // The reader takes this number as whole seconds since the epoch, so the tick of hk::Date
        // must be one second.
        insert.bind(8, static_cast<std::int64_t>(t.lastFireDate->time_since_epoch().count()));
    } else {
        // NULL stands for a trigger that has never fired.
        insert.bindNull(8);
    }
    insert.run();
    std::int64_t linkPosition = 0;
    for (const auto& actionSet : t.actionSetIdentifiers) insertTriggerLink(t.uniqueIdentifier, actionSet, linkPosition++);
}

// The table's key is trigger and position, so a position used twice for one trigger fails, while
// the same action set may be listed twice: the list A, B, A gives rows at 0, 1 and 2.
void RecordWriter::insertTriggerLink(const hk::Uuid& trigger, const hk::Uuid& actionSet, std::int64_t position) {
    Statement& insert = connection_.cached(
        "INSERT INTO trigger_action_sets (trigger_id, action_set_id, position) VALUES (?1, ?2, ?3)");
    Columns::bindUuid(insert, 1, trigger);
    Columns::bindUuid(insert, 2, actionSet);
    insert.bind(3, position);
    insert.run();
}

}  // namespace db
