/*
 * Writes storage changes to the database, one handler per kind of change. apply() picks the
 * handler by the type held in the variant; the handler checks that the objects it names exist and
 * belong together, then writes through a cached statement or the shared writer. An expected
 * refusal, such as a missing or duplicate object, comes back as an error, and an empty result
 * means the change was stored. Handlers check before their first write or let the first
 * statement's row count decide, so a refusal leaves the tables as they were. No transaction is
 * opened here, so a caller that needs several writes to stand or fall together must provide one.
 */
#include "platform/db/ChangeApplier.h"

#include "platform/db/Columns.h"
#include "platform/db/Connection.h"
#include "platform/hk/PlatformErrors.h"

#include <algorithm>

namespace db {

using hk::OptionalError;
namespace change = hk::change;
namespace errors = hk::errors;

OptionalError ChangeApplier::apply(const hk::StorageChange& change) {
    // The call resolves at compile time for each alternative, so a new kind of change does not
    // build until it has a handler.
    return std::visit([this](const auto& c) { return (*this)(c); }, change);
}

// The ids are bound by position, the first to ?1 and the second to ?2, whatever order the SQL
// mentions them in. Callers must match the numbers, not the reading order.
bool ChangeApplier::exists(const char* sql, std::initializer_list<hk::Uuid> ids) {
    Statement& query = connection_.cached(sql);
    int index = 1;
    for (const auto& id : ids) Columns::bindUuid(query, index++, id);
    bool found = query.step();
    // The statement is cached and will be used again, so it must not be left in the middle of its
    // result. The answer is saved before the reset.
    query.reset();
    return found;
}

// Runs a write whose parameters are all ids, bound as in exists(), and returns the number of rows
// it changed. Callers use 0 to tell that nothing matched.
int ChangeApplier::modify(const char* sql, std::initializer_list<hk::Uuid> ids) {
    Statement& statement = connection_.cached(sql);
    int index = 1;
    for (const auto& id : ids) Columns::bindUuid(statement, index++, id);
    statement.run();
    // Read directly after the run, before another statement on the connection can replace the
    // count.
    return connection_.changes();
}

bool ChangeApplier::homeExists(const hk::Uuid& home) {
    return exists("SELECT 1 FROM homes WHERE id = ?1", {home});
}

bool ChangeApplier::accessoryInHome(const hk::Uuid& home, const hk::Uuid& accessory) {
    return exists("SELECT 1 FROM accessories WHERE id = ?2 AND home_id = ?1", {home, accessory});
}

// The room for the entire home has no row in rooms: its id and name are columns of the home
// itself. Code that handles rooms therefore has to consider both places.
bool ChangeApplier::isRoomForEntireHome(const hk::Uuid& home, const hk::Uuid& room) {
    return exists("SELECT 1 FROM homes WHERE id = ?1 AND entire_room_id = ?2", {home, room});
}

bool ChangeApplier::roomInHome(const hk::Uuid& home, const hk::Uuid& room) {
    return isRoomForEntireHome(home, room) ||
           exists("SELECT 1 FROM rooms WHERE id = ?2 AND home_id = ?1", {home, room});
}

// Stores a value only if the characteristic belongs to one of the accessory's services, and
// returns false otherwise. Callers decide whether that is an error.
bool ChangeApplier::storeValue(const hk::Uuid& accessory, const hk::Uuid& characteristic, const hk::Value& value) {
    Statement& update = connection_.cached(
        "UPDATE characteristics SET value_kind = ?3, value = ?4 "
        "WHERE id = ?1 AND service_id IN (SELECT id FROM services WHERE accessory_id = ?2)");
    Columns::bindUuid(update, 1, characteristic);
    Columns::bindUuid(update, 2, accessory);
    // The value takes two columns, its kind and its content. Nothing else here binds ?4, so this
    // call has to cover both ?3 and ?4.
    Columns::bindValue(update, 3, value);
    update.run();
    return connection_.changes() > 0;
}

// Tests the home before the accessory so that the error names the outermost missing object. Once
// it passes, handlers may update the accessory by its id alone.
OptionalError ChangeApplier::checkAccessory(const hk::Uuid& home, const hk::Uuid& accessory) {
    if (!homeExists(home)) return errors::objectNotFound("home");
    if (!accessoryInHome(home, accessory)) return errors::objectNotFound("accessory");
    return std::nullopt;
}

// Works for triggers as checkAccessory does for accessories, including the order of the errors.
OptionalError ChangeApplier::checkTrigger(const hk::Uuid& home, const hk::Uuid& trigger) {
    if (!homeExists(home)) return errors::objectNotFound("home");
    if (!exists("SELECT 1 FROM triggers WHERE id = ?2 AND home_id = ?1", {home, trigger})) {
        return errors::objectNotFound("trigger");
    }
    return std::nullopt;
}

// --- Homes ---

OptionalError ChangeApplier::operator()(const change::HomeAdded& c) {
    // Checked before the insert so that a repeated id gives a proper error to the caller.
    if (homeExists(c.home.uniqueIdentifier)) return errors::objectAlreadyExists("home");
    writer_.insertHome(c.home, c.makePrimary);
    // Once a home has been stored the database is no longer fresh, even after that home is gone.
    connection_.cached("INSERT OR REPLACE INTO meta (key, value) VALUES ('homeStored', '1')").run();
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::HomeRemoved& c) {
    // Everything of the home goes with it (foreign keys cascade); so does its primary mark.
    if (modify("DELETE FROM homes WHERE id = ?1", {c.home}) == 0) return errors::objectNotFound("home");
    return std::nullopt;
}

// Needs no separate lookup: an update that matches no row shows that the home does not exist.
OptionalError ChangeApplier::operator()(const change::HomeRenamed& c) {
    Statement& update = connection_.cached("UPDATE homes SET name = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.home);
    update.bind(2, c.name).run();
    if (connection_.changes() == 0) return errors::objectNotFound("home");
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::PrimaryHomeSet& c) {
    // The update below touches every home, so an unknown id would clear the primary mark
    // everywhere. This check has to come first.
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // The comparison yields 1 for the chosen home and 0 for the others: with homes A, B and C,
    // choosing B stores 0, 1, 0. One statement thus moves the mark and leaves exactly one home
    // with it.
    modify("UPDATE homes SET is_primary = (id = ?1)", {c.home});
    return std::nullopt;
}

// --- Rooms ---

OptionalError ChangeApplier::operator()(const change::RoomAdded& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // This also refuses the id of the room for the entire home, which a look at the rooms table
    // alone would miss.
    if (roomInHome(c.home, c.room.uniqueIdentifier)) return errors::objectAlreadyExists("room");
    // The new room goes to the end of this home's order.
    writer_.insertRoom(c.home, c.room, writer_.nextPosition("rooms", "home_id", c.home));
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::RoomRenamed& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    bool entireHome = isRoomForEntireHome(c.home, c.room);
    // Both statements keep the name at ?3, so one bind serves either. The first has no ?2, which
    // is why the room id is bound only for an ordinary room.
    Statement& update = connection_.cached(entireHome ? "UPDATE homes SET entire_room_name = ?3 WHERE id = ?1"
                                                      : "UPDATE rooms SET name = ?3 WHERE home_id = ?1 AND id = ?2");
    Columns::bindUuid(update, 1, c.home);
    if (!entireHome) Columns::bindUuid(update, 2, c.room);
    update.bind(3, c.name).run();
    if (connection_.changes() == 0) return errors::objectNotFound("room");
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::RoomRemoved& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // Tested separately because this room is not in the rooms table; without it the delete would
    // match nothing and report an existing room as not found.
    if (isRoomForEntireHome(c.home, c.room)) {
        return errors::invalidParameter("The room for the entire home cannot be removed.");
    }
    // The delete comes first and its count decides, so an unknown room returns before any
    // accessory is touched.
    if (modify("DELETE FROM rooms WHERE home_id = ?1 AND id = ?2", {c.home, c.room}) == 0) {
        return errors::objectNotFound("room");
    }
    // Its accessories move to the room for the entire home.
    modify("UPDATE accessories SET room_id = NULL WHERE home_id = ?1 AND room_id = ?2", {c.home, c.room});
    return std::nullopt;
}

// --- Accessories ---

OptionalError ChangeApplier::operator()(const change::AccessoriesAdded& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    for (std::size_t i = 0; i < c.accessories.size(); ++i) {
        const auto& a = c.accessories[i];
        // Looks through every home, not just this one: an accessory id may be stored once in the
        // whole database. Other handlers rely on this when they address an accessory by id alone.
        if (exists("SELECT 1 FROM accessories WHERE id = ?1", {a.uniqueIdentifier})) {
            return errors::objectAlreadyExists("accessory");
        }
        // Earlier entries of the list are not in the database yet, so they have to be compared
        // here. For A, B, A the third entry matches the first and the whole change is refused.
        for (std::size_t j = 0; j < i; ++j) {
            if (c.accessories[j].uniqueIdentifier == a.uniqueIdentifier) return errors::objectAlreadyExists("accessory");
        }
        // An accessory without a room is accepted; a named room must be in the same home.
        if (a.roomIdentifier && !roomInHome(c.home, *a.roomIdentifier)) return errors::objectNotFound("room");
    }
    // Asked for once and then counted up, so the list keeps its order: a first free position of 5
    // gives 5, 6, 7.
    std::int64_t position = writer_.nextPosition("accessories", "home_id", c.home);
    for (const auto& a : c.accessories) writer_.insertAccessory(c.home, a, position++);
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::AccessoriesRemoved& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // Every accessory is checked before anything is removed (a list may name one twice).
    for (const auto& id : c.accessories) {
        if (!accessoryInHome(c.home, id)) return errors::objectNotFound("accessory");
    }
    for (const auto& id : c.accessories) {
        // The home's actions on the accessory's characteristics go first, while the
        // characteristics are still there to find them by.
        modify("DELETE FROM actions WHERE characteristic_id IN "
               "(SELECT c.id FROM characteristics c JOIN services s ON c.service_id = s.id WHERE s.accessory_id = ?2) "
               "AND action_set_id IN (SELECT id FROM action_sets WHERE home_id = ?1)",
               {c.home, id});
        // The count is ignored on purpose: for an id listed twice, the second round finds nothing
        // left to delete.
        modify("DELETE FROM accessories WHERE id = ?1", {id});
    }
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::AccessoryRenamed& c) {
    if (auto error = checkAccessory(c.home, c.accessory)) return error;
    // The id alone is enough here, since the check above has tied the accessory to the home.
    Statement& update = connection_.cached("UPDATE accessories SET name = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.accessory);
    update.bind(2, c.name).run();
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::AccessoryRoomChanged& c) {
    if (auto error = checkAccessory(c.home, c.accessory)) return error;
    // No room at all is a valid target; only a room that is named has to exist in this home.
    if (c.room && !roomInHome(c.home, *c.room)) return errors::objectNotFound("room");
    // Moving into the room for the entire home is kept as "no room", as the platform keeps it.
    std::optional<hk::Uuid> room = c.room;
    // This gives accessories in that room one stored form, the same one that removing their room
    // leaves them with. Otherwise a query by room_id would have to look for two.
    if (room && isRoomForEntireHome(c.home, *room)) room.reset();
    Statement& update = connection_.cached("UPDATE accessories SET room_id = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.accessory);
    Columns::bindUuid(update, 2, room);
    update.run();
    return std::nullopt;
}

// Saves the device's state and then the values that came with it.
OptionalError ChangeApplier::operator()(const change::AccessoryStateChanged& c) {
    if (auto error = checkAccessory(c.home, c.accessory)) return error;
    Statement& update = connection_.cached("UPDATE accessories SET device_state = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.accessory);
    // Passes a view of the change's own bytes without copying them; the change outlives the run
    // below.
    update.bindBlob(2, std::span(reinterpret_cast<const std::uint8_t*>(c.deviceState.data()), c.deviceState.size()));
    update.run();
    // The result is ignored, so a value for a characteristic this accessory does not have is
    // skipped and the others are still stored. A single value change reports that case as an error
    // instead.
    for (const auto& v : c.values) storeValue(c.accessory, v.characteristicIdentifier, v.value);
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::AccessoryServicesChanged& c) {
    if (auto error = checkAccessory(c.home, c.accessory)) return error;
    // The services are replaced whole; actions on the old characteristics stay, as the rules say.
    modify("DELETE FROM services WHERE accessory_id = ?1", {c.accessory});
    writer_.insertServices(c.accessory, c.services);
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::ServiceRenamed& c) {
    if (auto error = checkAccessory(c.home, c.accessory)) return error;
    // The accessory is part of the condition, so a service of another accessory counts as not
    // found and keeps its name.
    Statement& update = connection_.cached("UPDATE services SET name = ?3 WHERE id = ?1 AND accessory_id = ?2");
    Columns::bindUuid(update, 1, c.service);
    Columns::bindUuid(update, 2, c.accessory);
    update.bind(3, c.name).run();
    if (connection_.changes() == 0) return errors::objectNotFound("service");
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::CharacteristicValueChanged& c) {
    if (auto error = checkAccessory(c.home, c.accessory)) return error;
    // The row count from storeValue also tells whether the characteristic belongs to this
    // accessory, so no lookup is needed beforehand.
    if (!storeValue(c.accessory, c.characteristic, c.value)) return errors::objectNotFound("characteristic");
    return std::nullopt;
}

// --- Action sets ---

OptionalError ChangeApplier::operator()(const change::ActionSetAdded& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // Only this home's action sets are searched, unlike the checks for new accessories and
    // triggers, which cover all homes. For that reason the handlers below match action sets on
    // home and id together.
    if (exists("SELECT 1 FROM action_sets WHERE home_id = ?1 AND id = ?2", {c.home, c.actionSet.uniqueIdentifier})) {
        return errors::objectAlreadyExists("action set");
    }
    writer_.insertActionSet(c.home, c.actionSet, writer_.nextPosition("action_sets", "home_id", c.home));
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::ActionSetRemoved& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // Runs before the links are cleared, so an unknown action set returns with the triggers
    // unchanged.
    if (modify("DELETE FROM action_sets WHERE home_id = ?1 AND id = ?2", {c.home, c.actionSet}) == 0) {
        return errors::objectNotFound("action set");
    }
    // Its actions cascade; the links from the home's triggers go here.
    modify("DELETE FROM trigger_action_sets WHERE action_set_id = ?2 "
           "AND trigger_id IN (SELECT id FROM triggers WHERE home_id = ?1)",
           {c.home, c.actionSet});
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::ActionSetRenamed& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // The home is in the condition, so one statement both renames and shows whether the action set
    // is in this home.
    Statement& update = connection_.cached("UPDATE action_sets SET name = ?3 WHERE home_id = ?1 AND id = ?2");
    Columns::bindUuid(update, 1, c.home);
    Columns::bindUuid(update, 2, c.actionSet);
    update.bind(3, c.name).run();
    if (connection_.changes() == 0) return errors::objectNotFound("action set");
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::ActionAdded& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // Later statements use the action set's id without the home, so its place in this home has to
    // be settled here.
    if (!exists("SELECT 1 FROM action_sets WHERE home_id = ?1 AND id = ?2", {c.home, c.actionSet})) {
        return errors::objectNotFound("action set");
    }
    // An action id has to be new within its action set; the same id in another set is not looked
    // for.
    if (exists("SELECT 1 FROM actions WHERE action_set_id = ?1 AND id = ?2", {c.actionSet, c.action.uniqueIdentifier})) {
        return errors::objectAlreadyExists("action");
    }
    writer_.insertAction(c.actionSet, c.action, writer_.nextPosition("actions", "action_set_id", c.actionSet));
    return std::nullopt;
}

// --- Triggers ---

OptionalError ChangeApplier::operator()(const change::TriggerAdded& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // Searched across all homes, which lets later updates address a trigger by id alone.
    if (exists("SELECT 1 FROM triggers WHERE id = ?1", {c.trigger.uniqueIdentifier})) {
        return errors::objectAlreadyExists("trigger");
    }
    writer_.insertTrigger(c.home, c.trigger, writer_.nextPosition("triggers", "home_id", c.home));
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::TriggerRemoved& c) {
    if (!homeExists(c.home)) return errors::objectNotFound("home");
    // A trigger of another home does not match and is reported as not found.
    if (modify("DELETE FROM triggers WHERE home_id = ?1 AND id = ?2", {c.home, c.trigger}) == 0) {
        return errors::objectNotFound("trigger");
    }
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::TriggerActionSetAdded& c) {
    if (auto error = checkTrigger(c.home, c.trigger)) return error;
    // checkTrigger has tied the trigger to the home; this does the same for the action set, so a
    // link never joins objects of two homes.
    if (!exists("SELECT 1 FROM action_sets WHERE home_id = ?1 AND id = ?2", {c.home, c.actionSet})) {
        return errors::objectNotFound("action set");
    }
    // A second link between the same two is refused, so an action set appears once at most in a
    // trigger's list.
    if (exists("SELECT 1 FROM trigger_action_sets WHERE trigger_id = ?1 AND action_set_id = ?2",
               {c.trigger, c.actionSet})) {
        return errors::objectAlreadyExists("action set link");
    }
    // Positions are counted per trigger, so each trigger keeps its own order of action sets.
    writer_.insertTriggerLink(c.trigger, c.actionSet, writer_.nextPosition("trigger_action_sets", "trigger_id", c.trigger));
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::TriggerActionSetRemoved& c) {
    if (auto error = checkTrigger(c.home, c.trigger)) return error;
    // The action set itself is not looked up: if it does not exist there is no link either, and
    // the error names the link.
    if (modify("DELETE FROM trigger_action_sets WHERE trigger_id = ?1 AND action_set_id = ?2",
               {c.trigger, c.actionSet}) == 0) {
        return errors::objectNotFound("action set link");
    }
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::TriggerEnabled& c) {
    if (auto error = checkTrigger(c.home, c.trigger)) return error;
    // checkTrigger has already found the row, so no row count is needed after this update.
    Statement& update = connection_.cached("UPDATE triggers SET is_enabled = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.trigger);
    update.bind(2, c.enabled).run();
    return std::nullopt;
}

// The zone is stored as given, without checking here that it names a zone that can be loaded.
OptionalError ChangeApplier::operator()(const change::HomeTimeZoneSet& c) {
    Statement& update = connection_.cached("UPDATE homes SET time_zone = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.home);
    update.bind(2, c.timeZone).run();
    if (connection_.changes() == 0) return errors::objectNotFound("home");
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::HomeLocationSet& c) {
    Statement& update = connection_.cached("UPDATE homes SET latitude = ?2, longitude = ?3 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.home);
    // Latitude and longitude are set or cleared together, so this change never leaves a home with
    // only one of them. The else branch must bind too, because the cached statement is reused for
    // changes that do have a location.
    if (c.location) {
        update.bind(2, c.location->latitude).bind(3, c.location->longitude);
    } else {
        update.bindNull(2).bindNull(3);
    }
    update.run();
    if (connection_.changes() == 0) return errors::objectNotFound("home");
    return std::nullopt;
}

OptionalError ChangeApplier::operator()(const change::TriggerFired& c) {
    if (auto error = checkTrigger(c.home, c.trigger)) return error;
    Statement& update = connection_.cached("UPDATE triggers SET last_fire_date = ?2 WHERE id = ?1");
    Columns::bindUuid(update, 1, c.trigger);
    // Stored as a bare count since the clock's epoch, in the units of the date's own type. Whoever
    // reads the column has to use the same units.
    update.bind(2, static_cast<std::int64_t>(c.date.time_since_epoch().count())).run();
    return std::nullopt;
}

// --- The device side's own ---

OptionalError ChangeApplier::operator()(const change::NearbyStateChanged& c) {
    // The state belongs to no home, so nothing is checked first. It sits under one fixed key, and
    // each change replaces the value before it.
    Statement& store = connection_.cached("INSERT OR REPLACE INTO meta (key, value) VALUES ('nearbyState', ?1)");
    store.bind(1, c.state).run();
    return std::nullopt;
}

}  // namespace db
