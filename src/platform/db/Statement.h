#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace db {

// One prepared SQL statement. Values are always bound as parameters (?1, ?2, ...), never
// spliced into the SQL text, so names that come from devices and users stay plain data.
// Failures throw db::SqliteError (caught at the db layer's boundary).
class Statement {
public:
    explicit Statement(sqlite3_stmt* handle);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameter indexes start at 1, as in SQLite.
    Statement& bindNull(int index);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bindBlob(int index, std::span<const std::uint8_t> bytes);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows (or ignores them) and resets it for reuse.
    void run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    // Columns of the current row, indexes from 0.
    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    int integer(int column) const { return static_cast<int>(int64(column)); }
    double real(int column) const;
    std::string text(int column) const;
    std::string_view textView(int column) const;  // valid until the next step
    std::optional<std::string> optionalText(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    std::span<const std::uint8_t> blobView(int column) const;  // valid until the next step
    // Appends the column's stored value to `out`, its storage class first: two columns append
    // the same bytes exactly when they hold the same value of the same class.
    void appendStored(int column, std::string& out) const;

private:
    [[noreturn]] void fail(int code) const;
    void check(int code) const;

    sqlite3_stmt* handle_;
};

}  // namespace db
