#pragma once

#include "platform/db/Connection.h"
#include "platform/db/OpenError.h"

#include <functional>
#include <string>
#include <variant>

namespace db {

// Opens the home database file, checking before it writes anything that the file is
// one of Domivo's (or new), and leaving any other file exactly as it was.
//
// Order of the checks: the file's type and readability; the 16-byte SQLite header;
// then, on a read-only connection, the application id, the schema version, the meta
// table and a quick integrity check. Only a file that passes is opened for writing,
// set to WAL with synchronous=FULL and foreign keys on, and given its tables when new.
//
// The integrity check reads every page of the file, which takes as long as reading the
// home itself. For a file that opening leaves exactly as it is (already in WAL mode, of
// the current schema), `readWhileChecking` runs on the opened connection while the check
// runs on another thread, its own connection and nothing else shared; it must only read,
// and keep its own failures (it must not throw).
// The check's verdict still decides: a file that fails it is refused, whatever was read.
class DatabaseFile {
public:
    static constexpr int busyTimeoutMilliseconds = 5000;

    using Reader = std::function<void(Connection&)>;

    // ":memory:" gives a private in-memory database (tests).
    static std::variant<Connection, OpenError> open(const std::string& path, const Reader& readWhileChecking = {});

    // The file name as SQLite is given it: a relative name starting with "file:" would
    // otherwise be read as a URI with options.
    static std::string sqliteFileName(const std::string& path);

private:
    static void configure(Connection& connection, bool inMemory);
};

}  // namespace db
