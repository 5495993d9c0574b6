#pragma once

#include "platform/base/Result.h"
#include "platform/db/OpenError.h"

#include <string>

namespace db {

// One Domivo process per database file: an advisory lock (flock) on a lock file beside the
// database ("home.db-lock", beside the file that a symbolic link names, as SQLite's log is),
// which holds the owner's process id. A second process that
// asks for it is refused with that id; the database file itself is not locked, so other
// readers (`sqlite3 … .backup`) keep working.
//
// The lock is held until the object goes (or the process ends: the system releases it even
// after a crash). Releasing it removes the lock file while still holding it; whoever opened
// the old file meanwhile sees that it is no longer the one at the path and tries again, so
// two owners can never hold two different files.
class DatabaseLock {
public:
    DatabaseLock() = default;
    ~DatabaseLock();
    DatabaseLock(DatabaseLock&& other) noexcept;
    DatabaseLock& operator=(DatabaseLock&& other) noexcept;
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Takes the lock of the database at `databasePath`, never waiting for it.
    static base::Result<DatabaseLock, OpenError> acquire(const std::string& databasePath);

    // The lock file of a database path that names the file itself (no link on the way).
    static std::string lockFileName(const std::string& databasePath) { return databasePath + "-lock"; }

    bool held() const { return fd_ >= 0; }
    void release();

private:
    DatabaseLock(int fd, std::string lockPath) : fd_(fd), lockPath_(std::move(lockPath)) {}

    int fd_ = -1;
    std::string lockPath_;
};

}  // namespace db
