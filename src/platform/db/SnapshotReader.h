#pragma once

#include "platform/hk/Snapshot.h"

namespace db {

class Connection;

// Reads every record back into one Snapshot, each list in its stored order. Each table
// is scanned once and each row attached to its parent, found through an index of
// identifiers. Failures throw db::SqliteError, or std::exception for contents that
// cannot be decoded.
class SnapshotReader {
public:
    explicit SnapshotReader(Connection& connection) : connection_(connection) {}

    hk::Snapshot read();

private:
    Connection& connection_;
};

}  // namespace db
