#include "platform/db/HistoryTables.h"

#include "platform/db/Connection.h"

namespace db {
namespace {

// history_samples: one row per characteristic and second, the last value of that second;
// minimum and maximum only when the second saw other values (NULL: equal to value).
// history_5min, history_hourly: buckets folded from older samples (and from the 5-minute
// buckets), `start` the bucket's first second, `count` the samples folded into it (for the
// mean of a wider bucket).
// The key columns come first (see the note on trigger_action_sets).
constexpr const char* historyTables = R"sql(
CREATE TABLE history_series (
    key               INTEGER PRIMARY KEY,
    characteristic_id BLOB NOT NULL UNIQUE
);

CREATE TABLE history_samples (
    key     INTEGER NOT NULL,
    time    INTEGER NOT NULL,
    value   REAL NOT NULL,
    minimum REAL,
    maximum REAL,
    PRIMARY KEY (key, time)
) WITHOUT ROWID;

CREATE TABLE history_5min (
    key     INTEGER NOT NULL,
    start   INTEGER NOT NULL,
    count   INTEGER NOT NULL,
    mean    REAL NOT NULL,
    minimum REAL NOT NULL,
    maximum REAL NOT NULL,
    last    REAL NOT NULL,
    PRIMARY KEY (key, start)
) WITHOUT ROWID;

CREATE TABLE history_hourly (
    key     INTEGER NOT NULL,
    start   INTEGER NOT NULL,
    count   INTEGER NOT NULL,
    mean    REAL NOT NULL,
    minimum REAL NOT NULL,
    maximum REAL NOT NULL,
    last    REAL NOT NULL,
    PRIMARY KEY (key, start)
) WITHOUT ROWID;
)sql";

}  // namespace

void HistoryTables::add(Connection& connection) { connection.exec(historyTables); }

}  // namespace db
