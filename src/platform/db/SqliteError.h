#pragma once

#include <stdexcept>
#include <string>

namespace db {

// A failed SQLite call: the result code and SQLite's own message. Thrown inside the
// db layer only; every public entry point of db catches it and hands back a value.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message);

    int code() const { return code_; }

private:
    int code_;
};

}  // namespace db
