#pragma once

#include "platform/db/Connection.h"
#include "platform/db/LoadedHome.h"
#include "platform/hk/Snapshot.h"

#include <functional>

namespace db {

// Reads every record back into one Snapshot (or a LoadedHome, its compact form), each list in
// its stored order. Each table
// is scanned once and each row attached to its parent, found through an index of
// identifiers. Failures throw db::SqliteError; contents that cannot be made into records
// (a missing table, a value of unknown kind, a broken identifier, a row whose parent is not
// there) throw db::ContentError naming the table and row. The characteristics read in parts
// (below) report such faults without the row: reading again without helpers names it.
//
// Given `helpers` (each call opens another read-only connection to the same file), the
// characteristics, most of the home, are read in parts by other threads, each on a
// connection of its own, while this one reads the other tables. The caller makes sure the
// file cannot change meanwhile (it holds the write lock), so every part sees the same
// state.
class SnapshotReader {
public:
    using ConnectionFactory = std::function<Connection()>;

    // Rows of characteristics each helper reads at the least, and the most helpers.
    static constexpr std::int64_t defaultRowsPerHelper = 25000;
    static constexpr std::int64_t maximumHelpers = 4;

    explicit SnapshotReader(Connection& connection, ConnectionFactory helpers = {},
                            std::int64_t rowsPerHelper = defaultRowsPerHelper)
        : connection_(connection), helpers_(std::move(helpers)), rowsPerHelper_(rowsPerHelper) {}

    hk::Snapshot read() { return readLoaded().expand(); }
    LoadedHome readLoaded();

private:
    Connection& connection_;
    ConnectionFactory helpers_;
    std::int64_t rowsPerHelper_;
};

}  // namespace db
