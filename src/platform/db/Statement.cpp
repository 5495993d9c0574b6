#include "platform/db/Statement.h"

#include "platform/db/SqliteError.h"

#include <sqlite3.h>

#include <utility>

namespace db {

Statement::Statement(sqlite3_stmt* handle) : handle_(handle) {}

Statement::~Statement() {
    if (handle_) sqlite3_finalize(handle_);
}

Statement::Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (handle_) sqlite3_finalize(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Statement::fail(int code) const {
    sqlite3* connection = sqlite3_db_handle(handle_);
    std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    throw SqliteError(code, message);
}

void Statement::check(int code) const {
    if (code != SQLITE_OK) fail(code);
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(handle_, index));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(handle_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(sqlite3_bind_double(handle_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // An empty view may have no data pointer; SQLite reads a null pointer as NULL, not as "".
    const char* data = text.data() ? text.data() : "";
    check(sqlite3_bind_text64(handle_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    static const std::uint8_t none = 0;
    const void* data = bytes.empty() ? &none : bytes.data();
    check(sqlite3_bind_blob64(handle_, index, data, bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Keep the message before reset() replaces it.
    sqlite3* connection = sqlite3_db_handle(handle_);
    std::string message = sqlite3_errmsg(connection);
    sqlite3_reset(handle_);
    throw SqliteError(code, message);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

int Statement::columnCount() const { return sqlite3_column_count(handle_); }

bool Statement::isNull(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

void Statement::appendStored(int column, std::string& out) const {
    int type = sqlite3_column_type(handle_, column);
    out += static_cast<char>(type);
    auto appendBytes = [&out](const void* bytes, std::size_t size) {
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (size > 0) out.append(static_cast<const char*>(bytes), size);
    };
    switch (type) {
    case SQLITE_INTEGER: {
        std::int64_t value = sqlite3_column_int64(handle_, column);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
        break;
    }
    case SQLITE_FLOAT: {
        double value = sqlite3_column_double(handle_, column);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
        break;
    }
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(handle_, column);
        appendBytes(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
        break;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(handle_, column);
        appendBytes(blob, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
        break;
    }
    default: break;  // NULL: the class says it all
    }
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(handle_, column); }

double Statement::real(int column) const { return sqlite3_column_double(handle_, column); }

std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    int size = sqlite3_column_bytes(handle_, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string_view Statement::textView(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    int size = sqlite3_column_bytes(handle_, column);
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::span<const std::uint8_t> Statement::blobView(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, column));
    int size = sqlite3_column_bytes(handle_, column);
    if (!data) return {};
    return {data, static_cast<std::size_t>(size)};
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    auto view = blobView(column);
    return {view.begin(), view.end()};
}

}  // namespace db
