#pragma once

#include "platform/db/Connection.h"
#include "platform/db/OpenResult.h"
#include "platform/hk/HomeStorage.h"

#include <string>

namespace db {

// The home database: the platform's storage (hk::HomeStorage) in one SQLite file.
//
// Each change is one transaction, applied by the platform's rules; its completion is
// posted to the main loop (runloop::RunLoop::main()) after COMMIT has returned, so a
// success always means the change is on disk. A failure completes with an hk::Error of
// code storageFailure (or the rule's own error, such as objectNotFound) and keeps nothing
// of the change.
class HomeDatabase : public hk::HomeStorage {
public:
    // Opens (or creates) the file; ":memory:" for a private in-memory database. A file that
    // cannot be used is refused with a message naming it and the reason, and left as it was.
    static OpenResult open(const std::string& path);

    hk::OptionalError load(hk::Snapshot& snapshot) override;
    void apply(const hk::StorageChange& change, Completion done) override;

    // True while no home has ever been stored: only then may the demo home be seeded.
    bool isFresh() const { return fresh_; }
    const std::string& path() const { return path_; }

    HomeDatabase(std::string path, Connection connection, bool fresh);

private:
    hk::OptionalError applyNow(const hk::StorageChange& change);

    std::string path_;
    Connection connection_;
    bool fresh_;
};

}  // namespace db
