#pragma once

#include <string>

namespace db {

// Why a database file was refused, with a message for the user that names the file
// and the reason. A refused file is never written to.
struct OpenError {
    enum class Reason {
        cannotOpen,    // missing folder, no permission, not a regular file, I/O error
        readOnly,      // the file (or its folder) cannot be written to by this user
        inUse,         // another Domivo process has it open
        notSqlite,     // the file is not an SQLite database at all
        foreign,       // an SQLite database, but not one of Domivo's
        newerSchema,   // written by a newer Domivo than this one
        damaged,       // a Domivo database whose contents are corrupt
        failed,        // anything else that went wrong while preparing the file
    };

    std::string path;
    Reason reason = Reason::failed;
    std::string detail;  // the specific cause, e.g. SQLite's message or the versions

    // Cannot use the home database "/home/ana/.local/share/domivo/home.db": it is not an SQLite database.
    std::string message() const;
    static const char* reasonText(Reason reason);
};

}  // namespace db
