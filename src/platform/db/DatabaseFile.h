#pragma once

#include "platform/base/Result.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseLock.h"
#include "platform/db/OpenError.h"

#include <functional>
#include <string>

namespace db {

// Opens the home database file, checking before it writes anything that the file is
// one of Domivo's (or new), and leaving any other file exactly as it was.
//
// Order of the checks: the file's type, readability and writability; the 16-byte SQLite
// header; the lock that makes this process the file's one user (DatabaseLock); then, on a
// read-only connection, the application id, the schema version, the meta table and a quick
// integrity check. Only a file that passes is opened for writing, set to WAL with
// synchronous=FULL and foreign keys on, and given its tables when new. A new file is made
// private to the user (0600). A refused file is left as it was, and so is its folder: the
// "-wal" and "-shm" that SQLite makes for a read-only connection are removed again.
//
// `readWhileChecking` reads the home from an existing file of the current schema before it
// is handed out; it must only read. Whatever it throws refuses the file: a ContentError (a
// home that cannot be read) as damaged, naming the table and row. The integrity check reads
// every page of the file, which takes as long as reading the home itself, so for a file that
// opening leaves exactly as it is (already in WAL mode, of the current schema),
// `readWhileChecking` runs on the opened connection while the check runs on another thread,
// its own connection and nothing else shared; otherwise it runs on the read-only connection
// after the check, before anything is written. The check's verdict decides first: a file
// that fails it is refused as damaged, whatever was read.
class DatabaseFile {
public:
    static constexpr int busyTimeoutMilliseconds = 5000;

    using Reader = std::function<void(Connection&)>;

    // The open connection, and the lock it is used under (none for a database in memory);
    // the lock is declared first so that it outlives the connection.
    struct Opened {
        DatabaseLock lock;
        Connection connection;
    };

    // ":memory:" gives a private in-memory database (tests).
    static base::Result<Opened, OpenError> open(const std::string& path, const Reader& readWhileChecking = {});

    // The file name as SQLite is given it: a relative name starting with "file:" would
    // otherwise be read as a URI with options.
    static std::string sqliteFileName(const std::string& path);
};

}  // namespace db
