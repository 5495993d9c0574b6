/*
 * Writes one characteristic's value history from a home database as CSV, and converts between UTC
 * times and their text. The export opens the file read-only, checks whose it is and its schema
 * version, and collects the points in memory before printing any, so a file it refuses produces no
 * output. A problem found while reading is kept as text and returned only after the connection is
 * closed and the side files are dealt with.
 */
#include "platform/db/HistoryExport.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/DatabaseLock.h"
#include "platform/db/HistoryStore.h"
#include "platform/db/Schema.h"
#include "platform/db/SqliteError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace db {
namespace {

// Without a precision, to_chars gives the shortest text that reads back as the same double, with a
// point in every locale: 21.5 gives "21.5".
std::string number(double value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Looks at the name itself without following a link, so a dangling symbolic link counts as
// existing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::optional<int> digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
    // from_chars stops quietly at the first character that does not fit, so the end is compared
    // too: "1a" read as two characters gives nothing, not 1.
    if (error != std::errc() || end != text.data() + at + count) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::chrono::sys_seconds> HistoryExport::parseTime(const std::string& text) {
    using namespace std::chrono;
    // Either "2024-05-01" or "2024-05-01T06:30:00Z"; the fixed lengths keep every index used below
    // inside the text.
    if (text.size() != 10 && text.size() != 20) return std::nullopt;
    auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
    year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
    // Catches days the calendar lacks, such as 2023-02-29.
    if (!date.ok()) return std::nullopt;
    sys_seconds time = sys_days(date);
    // A date alone means its midnight in UTC.
    if (text.size() == 10) return time;
    auto hh = digits(text, 11, 2), mm = digits(text, 14, 2), ss = digits(text, 17, 2);
    if (text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z' || !hh || !mm || !ss || *hh > 23 ||
        *mm > 59 || *ss > 59)
        return std::nullopt;
    return time + hours(*hh) + minutes(*mm) + seconds(*ss);
}

std::string HistoryExport::formatTime(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // Rounds down, not toward zero, so the clock part is never negative: one second before 1970
    // gives 1969-12-31T23:59:59Z.
    auto day = floor<days>(time);
    year_month_day date(day);
    hh_mm_ss<seconds> clock(time - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

base::Result<void> HistoryExport::write(std::ostream& out) const {
    const std::string cannot = "cannot read the home database \"" + databasePath + "\": ";
    std::error_code ec;
    // Tested before the lock is asked for, because acquiring it creates a lock file, which a
    // mistyped path would leave in the folder for a while.
    if (!std::filesystem::is_regular_file(databasePath, ec)) {
        return base::failure(cannot + (std::filesystem::exists(databasePath, ec) ? "it is not a regular file"
                                                                                 : "there is no such file"));
    }
    // Without a running Domivo the lock is ours while reading; with one, it is left to it.
    auto lock = DatabaseLock::acquire(databasePath);
    // Noted before SQLite opens the file; afterwards its own side files could not be told from
    // earlier ones.
    bool hadWal = exists(databasePath + "-wal"), hadShm = exists(databasePath + "-shm");
    std::vector<hk::HistoryPoint> points;
    std::optional<std::string> problem;
    // The connection and its statements live only in this block, so they are gone before the side
    // files are removed.
    try {
        Connection connection = Connection::open(DatabaseFile::sqliteFileName(databasePath), Connection::Mode::readOnly);
        // A writer's commit or checkpoint takes moments; wait for it rather than fail.
        connection.setBusyTimeout(DatabaseFile::busyTimeoutMilliseconds);
        auto version = connection.pragmaInteger("user_version");
        bool domivo = connection.pragmaInteger("application_id") == Schema::applicationId;
        if (domivo) {
            Statement format = connection.prepare(
                "SELECT value FROM meta WHERE key = 'format' AND EXISTS "
                "(SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta')");
            domivo = format.step() && format.text(0) == Schema::formatTag;
        }
        // Ownership is settled before the version is judged, since any SQLite application may set
        // user_version to numbers of its own.
        if (!domivo) {
            problem = cannot + "it is not a Domivo home database";
        } else if (version > Schema::currentVersion) {
            problem = cannot + "it was written by a newer Domivo (schema version " + std::to_string(version) + ")";
        } else if (version < Schema::firstVersionWithHistory) {
            problem = "the home database \"" + databasePath +
                      "\" holds no value history yet (Domivo adds it the next time it opens the file)";
        } else {
            HistoryStore store(connection);
            hk::HistoryQuery query;
            query.characteristic = characteristic;
            // With no start given, the range begins at the earliest time the clock can hold.
            query.from = since ? std::chrono::system_clock::time_point(*since) : std::chrono::system_clock::time_point::min();
            query.to = std::chrono::system_clock::time_point::max();
            query.maxPoints = std::numeric_limits<std::size_t>::max();
            points = store.points(query);
            if (points.empty()) {
                // A characteristic of the home without values yet gives the header alone.
                Statement known = connection.prepare(
                    "SELECT 1 FROM characteristics WHERE id = ?1 UNION ALL "
                    "SELECT 1 FROM history_series WHERE characteristic_id = ?1");
                // Both halves of the query share ?1, so one bind serves them. A characteristic
                // found only in history_series still counts as known.
                known.bindBlob(1, characteristic.bytes());
                if (!known.step())
                    problem = "no characteristic " + characteristic.toString() + " in the home database \"" +
                              databasePath + "\"";
            }
        }
    } catch (const SqliteError& error) {
        problem = cannot + error.what();
    }
    // Without the lock another process may be using these files, so they are left alone.
    if (lock) {
        // What this read made beside the file: an empty log and its index.
        std::string wal = databasePath + "-wal";
        // A log with content may hold commits not yet in the database, so only an empty one goes.
        // For a missing file file_size returns its error value, not 0. The index is removed only
        // once no log is left.
        if (!hadWal && std::filesystem::file_size(wal, ec) == 0) std::filesystem::remove(wal, ec);
        if (!hadShm && !exists(wal)) std::filesystem::remove(databasePath + "-shm", ec);
    }
    if (problem) return base::failure(*problem);

    out << "time,value,minimum,maximum\n";
    for (const auto& p : points) {
        // Fractions of a second are dropped, so two points within one second print the same time.
        out << formatTime(std::chrono::floor<std::chrono::seconds>(p.time)) << ',' << number(p.value) << ','
            << number(p.minimum) << ',' << number(p.maximum) << '\n';
    }
    out.flush();
    // A stream keeps its failed state, so one test after the flush covers every write above.
    if (!out) return base::failure(std::string("cannot write the history: the output was closed"));
    return {};
}

}  // namespace db
