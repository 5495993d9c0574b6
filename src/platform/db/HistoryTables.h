#pragma once

namespace db {

class Connection;

// The tables that keep the values recorded of characteristics (see HistoryStore).
//
// A characteristic's samples and buckets are keyed by a small integer (history_series)
// rather than its 16-byte identifier, times are whole seconds since 1970 UTC, values REAL:
// a raw sample takes about 20 bytes of record. The tables are WITHOUT ROWID, ordered by
// (key, time), so one characteristic's points over a range are one contiguous read.
struct HistoryTables {
    // Schema version 4: the history tables, added to a version 3 file (nothing else changes).
    static void add(Connection& connection);
};

}  // namespace db
