#include "platform/db/Schema.h"

#include "platform/db/Connection.h"
#include "platform/db/SqliteError.h"
#include "platform/db/Transaction.h"

#include <sqlite3.h>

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
)sql";

}  // namespace

void Schema::create(Connection& connection) {
    Transaction transaction(connection);
    connection.exec(tablesV1);
    Statement meta = connection.prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)");
    meta.bind(1, "format").bind(2, formatTag).run();
    connection.exec(("PRAGMA application_id = " + std::to_string(applicationId)).c_str());
    connection.exec(("PRAGMA user_version = " + std::to_string(currentVersion)).c_str());
    transaction.commit();
}

void Schema::migrate(Connection& connection, int fromVersion) {
    // No older versions exist yet. Each future version adds one step here, run in order
    // inside one transaction together with the new user_version.
    (void)connection;
    throw SqliteError(SQLITE_ERROR, "no upgrade from schema version " + std::to_string(fromVersion));
}

}  // namespace db
