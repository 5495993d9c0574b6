/*
 * Owns one SQLite handle and a cache of prepared statements keyed by their SQL text. Opening,
 * preparing and executing turn SQLite's error codes into SqliteError. Destruction and move
 * assignment both go through close(), which drops the cached statements before the handle they
 * depend on.
 */
#include "platform/db/Connection.h"

#include "platform/db/SqliteError.h"

#include <sqlite3.h>

#include <utility>

namespace db {

Connection::~Connection() { close(); }

// The source keeps a null handle, so its destructor does not close the connection that now belongs
// here.
Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      transactionsCommitted_(std::exchange(other.transactionsCommitted_, 0)),
      cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The current connection is released before its handle is overwritten, or it would leak.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        transactionsCommitted_ = std::exchange(other.transactionsCommitted_, 0);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection Connection::open(const std::string& path, Mode mode) {
    int flags = SQLITE_OPEN_NOMUTEX;  // one thread only: the main loop
    switch (mode) {
    case Mode::readOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::readWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::readWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        // The message is copied first because its memory belongs to that handle.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        sqlite3_close(handle);
        throw SqliteError(code, message);
    }
    // Later errors carry extended codes, so callers comparing with a primary code must mask the
    // low 8 bits: SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(handle, 1);
    return Connection(handle);
}

void Connection::close() {
    // sqlite3_close refuses to close while statements are unfinalized, so the cache goes first.
    // References obtained from cached() dangle from here on.
    cache_.clear();
    if (handle_) {
        // Nothing else holds statements of this connection, so close cannot be busy.
        sqlite3_close(handle_);
        handle_ = nullptr;
    }
}

void Connection::fail(int code) const {
    throw SqliteError(code, handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code));
}

void Connection::exec(const char* sql) {
    char* message = nullptr;
    int code = sqlite3_exec(handle_, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and then freed before the throw.
        std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw SqliteError(code, text);
    }
}

Statement Connection::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    // The length includes the terminating zero, which spares SQLite a copy of the text. Only the
    // first statement in the string is compiled.
    int code = sqlite3_prepare_v2(handle_, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr);
    if (code != SQLITE_OK) fail(code);
    return Statement(statement);
}

Statement& Connection::cached(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        it = cache_.emplace(sql, std::make_unique<Statement>(prepare(sql))).first;
    } else {
        // Callers with the same SQL share one statement, so asking for it again while still
        // stepping through its rows restarts it.
        it->second->reset();
    }
    return *it->second;
}

std::int64_t Connection::pragmaInteger(const char* name) {
    Statement statement = prepare(std::string("PRAGMA ") + name);
    return statement.step() ? statement.int64(0) : 0;
}

std::string Connection::pragmaText(const char* name) {
    Statement statement = prepare(std::string("PRAGMA ") + name);
    return statement.step() ? statement.text(0) : std::string();
}

void Connection::setBusyTimeout(int milliseconds) {
    int code = sqlite3_busy_timeout(handle_, milliseconds);
    if (code != SQLITE_OK) fail(code);
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle_); }

// Other kinds of statement leave the count of the last INSERT, UPDATE or DELETE in place, so read
// it right after the change.
int Connection::changes() const { return sqlite3_changes(handle_); }

bool Connection::readOnly() const { return handle_ && sqlite3_db_readonly(handle_, "main") == 1; }

// Autocommit is off from BEGIN until COMMIT or ROLLBACK; some errors make SQLite roll back by
// itself, which also ends the transaction.
bool Connection::inTransaction() const { return handle_ && sqlite3_get_autocommit(handle_) == 0; }

}  // namespace db
