#pragma once

#include <string>

namespace db {

// Where the home database lives when no --db is given: $XDG_DATA_HOME/domivo/home.db,
// or ~/.local/share/domivo/home.db when XDG_DATA_HOME is unset, empty or relative
// (relative values are ignored, as the XDG base directory rules say). Creates the
// missing folders with mode 0700 (the home's data is private to its user); when that
// fails the path is still returned, and opening it reports the missing folder.
std::string defaultDatabasePath();

}  // namespace db
