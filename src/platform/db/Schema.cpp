/*
 * Creates the home database's tables and brings older files up to the current version. Both ways
 * go through one list of upgrade steps: a new database gets the first version's tables and then
 * every step, an old one just the steps it lacks. The steps change tables only; create() and
 * migrate() hold the transaction and write the version number after the last step. Since files in
 * use may stand at any earlier version, a change of tables belongs in a new step at the end of the
 * list, not in the SQL of a step that files have already passed.
 */
#include "platform/db/Schema.h"

#include "platform/db/Connection.h"
#include "platform/db/HistoryTables.h"
#include "platform/db/SqliteError.h"
#include "platform/db/Transaction.h"

#include <sqlite3.h>

#include <iterator>
#include <string>

namespace db {
namespace {

// Version 1. Identifiers are the 16 bytes of the platform's UUIDs; `position` keeps the
// platform's order of each list.
constexpr const char* tablesV1 = R"sql(
CREATE TABLE meta (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE homes (
    id               BLOB NOT NULL UNIQUE,
    position         INTEGER NOT NULL,
    name             TEXT NOT NULL,
    is_primary       INTEGER NOT NULL DEFAULT 0,
    entire_room_id   BLOB NOT NULL UNIQUE,
    entire_room_name TEXT NOT NULL
);

CREATE TABLE rooms (
    id       BLOB NOT NULL UNIQUE,
    home_id  BLOB NOT NULL REFERENCES homes (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name     TEXT NOT NULL
);
CREATE INDEX rooms_by_home ON rooms (home_id, position);

-- room_id NULL: the room for the entire home.
-- bridged_ids: the bridged accessories' identifiers, 16 bytes each; NULL when not a bridge.
CREATE TABLE accessories (
    id                BLOB NOT NULL UNIQUE,
    home_id           BLOB NOT NULL REFERENCES homes (id) ON DELETE CASCADE,
    position          INTEGER NOT NULL,
    name              TEXT NOT NULL,
    room_id           BLOB,
    category_type     TEXT NOT NULL,
    manufacturer      TEXT,
    model             TEXT,
    firmware_version  TEXT,
    is_bridged        INTEGER NOT NULL,
    bridged_ids       BLOB,
    is_blocked        INTEGER NOT NULL,
    supports_identify INTEGER NOT NULL,
    device_kind       TEXT NOT NULL,
    device_state      BLOB NOT NULL
);
CREATE INDEX accessories_by_home ON accessories (home_id, position);
CREATE INDEX accessories_by_room ON accessories (room_id);

CREATE TABLE services (
    id                      BLOB NOT NULL UNIQUE,
    accessory_id            BLOB NOT NULL REFERENCES accessories (id) ON DELETE CASCADE,
    position                INTEGER NOT NULL,
    service_type            TEXT NOT NULL,
    name                    TEXT NOT NULL,
    associated_service_type TEXT,
    localized_description   TEXT,
    is_primary              INTEGER NOT NULL,
    is_user_interactive     INTEGER NOT NULL
);
CREATE INDEX services_by_accessory ON services (accessory_id, position);

-- Numbers and values: a kind column and the value, declared without a type so SQLite
-- keeps each value as it was bound (see Columns.h).
-- has_metadata 0: no metadata at all, the metadata columns are unused.
CREATE TABLE characteristics (
    id                    BLOB NOT NULL UNIQUE,
    service_id            BLOB NOT NULL REFERENCES services (id) ON DELETE CASCADE,
    position              INTEGER NOT NULL,
    characteristic_type   TEXT NOT NULL,
    localized_description TEXT,
    properties            TEXT NOT NULL,
    has_metadata          INTEGER NOT NULL,
    format                TEXT,
    units                 TEXT,
    minimum_kind          INTEGER NOT NULL,
    minimum,
    maximum_kind          INTEGER NOT NULL,
    maximum,
    step_kind             INTEGER NOT NULL,
    step,
    max_length            INTEGER,
    manufacturer_description TEXT,
    value_kind            INTEGER NOT NULL,
    value
);
CREATE INDEX characteristics_by_service ON characteristics (service_id, position);

CREATE TABLE action_sets (
    id       BLOB NOT NULL UNIQUE,
    home_id  BLOB NOT NULL REFERENCES homes (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name     TEXT NOT NULL
);
CREATE INDEX action_sets_by_home ON action_sets (home_id, position);

-- characteristic_id is no foreign key: an action outlives a change of its accessory's
-- services, as the platform's rules say; removing the accessory removes its actions.
CREATE TABLE actions (
    id                BLOB NOT NULL UNIQUE,
    action_set_id     BLOB NOT NULL REFERENCES action_sets (id) ON DELETE CASCADE,
    position          INTEGER NOT NULL,
    characteristic_id BLOB NOT NULL,
    target_kind       INTEGER NOT NULL,
    target
);
CREATE INDEX actions_by_action_set ON actions (action_set_id, position);
CREATE INDEX actions_by_characteristic ON actions (characteristic_id);

-- details: the trigger's events, end events, recurrences, predicate, fire date and
-- recurrence as one JSON object (see JsonCodec.h).
CREATE TABLE triggers (
    id         BLOB NOT NULL UNIQUE,
    home_id    BLOB NOT NULL REFERENCES homes (id) ON DELETE CASCADE,
    position   INTEGER NOT NULL,
    kind       TEXT NOT NULL,
    name       TEXT NOT NULL,
    is_enabled INTEGER NOT NULL,
    details    TEXT NOT NULL
);
CREATE INDEX triggers_by_home ON triggers (home_id, position);

-- The action sets a trigger runs, in order. action_set_id is no foreign key either: the
-- platform removes the links when it removes an action set of the trigger's home.
-- The key columns come first: SQLite 3.40's quick_check wrongly reports NULLs in a
-- WITHOUT ROWID table whose key columns stand after others.
CREATE TABLE trigger_action_sets (
    trigger_id    BLOB NOT NULL REFERENCES triggers (id) ON DELETE CASCADE,
    position      INTEGER NOT NULL,
    action_set_id BLOB NOT NULL,
    PRIMARY KEY (trigger_id, position)
) WITHOUT ROWID;
CREATE INDEX trigger_action_sets_by_action_set ON trigger_action_sets (action_set_id);
)sql";

// Version 2: each home's time zone (a tz database name; NULL: the machine's zone) and
// location (NULL: unknown), and each trigger's last firing (seconds since 1970 UTC; NULL: never).
constexpr const char* homePlaceAndFirings = R"sql(
ALTER TABLE homes ADD COLUMN time_zone TEXT;
ALTER TABLE homes ADD COLUMN latitude REAL;
ALTER TABLE homes ADD COLUMN longitude REAL;
ALTER TABLE triggers ADD COLUMN last_fire_date INTEGER;
)sql";

// The added columns allow NULL and have no default, so homes and triggers stored before the
// upgrade read as NULL in them, which means zone, location or firing not known. No existing row
// has to be filled in.
void upgradeToV2(Connection& connection) { connection.exec(homePlaceAndFirings); }

// Version 3: what device sides keep for themselves apart from the homes (the network
// controller's identity, pairings still to undo), one row per key. Secrets live here: the
// file is owner-only.
constexpr const char* deviceSideEntries = R"sql(
CREATE TABLE device_side_entries (
    key    TEXT PRIMARY KEY NOT NULL,
    value  BLOB NOT NULL
) WITHOUT ROWID;
)sql";

// Only adds a table, which starts empty; nothing is carried over from the older tables.
void upgradeToDeviceSideEntries(Connection& connection) { connection.exec(deviceSideEntries); }

// The steps from each version to the next: upgrades[v - 1] takes version v to v + 1.
// Version 4 adds the value history's tables.
using Step = void (*)(Connection&);
// The place in the list decides when a step runs: index 0 takes version 1 to 2, index 1 takes 2 to
// 3, index 2 takes 3 to 4. Reordering or removing an entry would give old files the wrong tables.
constexpr Step upgrades[] = {upgradeToV2, upgradeToDeviceSideEntries, HistoryTables::add};
// Raising currentVersion without adding a step, or the reverse, stops the build: version 4 needs 3
// steps.
static_assert(std::size(upgrades) == Schema::currentVersion - 1);
// The step that leads to version v stands at index v - 2, so for version 4 this checks index 2. It
// keeps firstVersionWithHistory tied to the step that really adds the history tables.
static_assert(upgrades[Schema::firstVersionWithHistory - 2] == HistoryTables::add);

// Runs the steps from `fromVersion` up to the current version, in order. From version 2, for
// example, it runs upgrades[1] and upgrades[2] and stops at 4. `fromVersion` must be at least 1,
// or the index would fall before the list: create() passes 1 and migrate() checks its argument
// first. It neither opens a transaction nor records the new version; the caller does both.
void upgrade(Connection& connection, int fromVersion) {
    for (int version = fromVersion; version < Schema::currentVersion; ++version) upgrades[version - 1](connection);
}

}  // namespace

// Expects a database without these tables: the CREATE statements have no IF NOT EXISTS, so a table
// that is already there makes them fail before anything is committed.
void Schema::create(Connection& connection) {
    Transaction transaction(connection);
    // A new file is made as the first version and brought up by the same steps as an old one,
    // so both always have the same tables.
    connection.exec(tablesV1);
    upgrade(connection, 1);
    // The meta table comes from the first version's SQL, so this row can be written only after
    // that has run.
    Statement meta = connection.prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
    meta.bind(1, "format").bind(2, formatTag).run();
    connection.exec(("PRAGMA application_id = " + std::to_string(applicationId)).c_str());
    // Records the version that the steps above have reached, not the first one the tables started
    // from.
    connection.exec(("PRAGMA user_version = " + std::to_string(currentVersion)).c_str());
    // Tables, format row and both header numbers take effect together here, so a database never
    // carries the marks without the tables.
    transaction.commit();
}

// Leaves the application_id and the format row as they are, since they name the kind of file and
// do not change with the version.
void Schema::migrate(Connection& connection, int fromVersion) {
    // Versions 1 to 3 pass. Refused are 0, which SQLite reports for a file whose user_version was
    // never set, the current version, which has nothing to upgrade, and newer ones, for which no
    // step exists. The check comes before the transaction, so a refused file is not touched.
    if (fromVersion < 1 || fromVersion >= currentVersion)
        throw SqliteError(SQLITE_ERROR, "no upgrade from schema version " + std::to_string(fromVersion));
    // Every step runs in one transaction together with the new user_version.
    Transaction transaction(connection);
    upgrade(connection, fromVersion);
    // Written after the steps: if one of them throws, this line is not reached and the old number
    // still matches the old tables, so the upgrade can be tried again from the same version.
    connection.exec(("PRAGMA user_version = " + std::to_string(currentVersion)).c_str());
    transaction.commit();
}

}  // namespace db
