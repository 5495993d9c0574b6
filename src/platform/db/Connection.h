#pragma once

#include "platform/db/Statement.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct sqlite3;

namespace db {

// One open SQLite connection. Move-only; closing it (destruction) rolls back any
// transaction that was not committed. Failures throw db::SqliteError.
class Connection {
public:
    enum class Mode { readOnly, readWrite, readWriteCreate };

    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens `path` (":memory:" for a private in-memory database). URIs are not interpreted,
    // so a file name is always a plain file name.
    static Connection open(const std::string& path, Mode mode);

    bool isOpen() const { return handle_ != nullptr; }
    sqlite3* handle() const { return handle_; }
    void close();

    // Runs SQL that is part of the program (schema, pragmas). Never for outside input:
    // values always go through prepare() and bind().
    void exec(const char* sql);
    Statement prepare(const std::string& sql);
    // A prepared statement kept for the connection's lifetime, reset and ready to bind.
    Statement& cached(const std::string& sql);

    // A pragma that reads one integer, such as user_version or application_id.
    std::int64_t pragmaInteger(const char* name);
    std::string pragmaText(const char* name);

    void setBusyTimeout(int milliseconds);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    // True when SQLite opened the main database for reading only (asked to, or because the
    // file cannot be written to).
    bool readOnly() const;

    // Write transactions committed through db::Transaction on this connection.
    std::uint64_t transactionsCommitted() const { return transactionsCommitted_; }
    void countCommit() { ++transactionsCommitted_; }

private:
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    [[noreturn]] void fail(int code) const;

    sqlite3* handle_ = nullptr;
    std::uint64_t transactionsCommitted_ = 0;
    // Declared after the handle so the statements are finalized before the connection closes.
    std::map<std::string, std::unique_ptr<Statement>> cache_;
};

}  // namespace db
