#pragma once

#include "platform/base/Result.h"
#include "platform/hk/Uuid.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace db {

// `domivo history`: one characteristic's recorded values as CSV.
//
//   time,value,minimum,maximum
//   2026-12-01T08:00:00Z,21.5,21.5,21.5
//   2026-12-03T10:05:00Z,21.75,21.25,22
//
// Oldest first; time in ISO 8601 UTC, whole seconds. Every line has all four columns: a raw
// sample of one value has minimum and maximum equal to it, a second that saw several values
// its range, a bucket (5 minutes, or an hour, at its start) its mean, minimum and maximum.
//
// The file is only read: on a read-only connection, beside a running Domivo (which holds the
// database's lock; the write-ahead log lets a reader see what it last committed) or alone
// (then the lock is taken while reading, so that no Domivo starts meanwhile, and what SQLite
// leaves beside the file for the read is removed again).
struct HistoryExport {
    std::string databasePath;
    hk::Uuid characteristic;
    std::optional<std::chrono::sys_seconds> since;  // none: from the first value

    // Writes the CSV; the error names the file or the characteristic and the reason.
    base::Result<void> write(std::ostream& out) const;

    // "2026-12-01" (midnight UTC) or "2026-12-01T08:00:00Z"; none for anything else.
    static std::optional<std::chrono::sys_seconds> parseTime(const std::string& text);
    static std::string formatTime(std::chrono::sys_seconds time);
};

}  // namespace db
