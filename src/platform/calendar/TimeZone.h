#pragma once

#include "platform/base/Result.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace calendar {

namespace detail {
struct ZoneData;
}

// A UTC instant as the wall clock of a zone shows it.
struct LocalTime {
    std::chrono::local_seconds time;
    std::chrono::seconds offset;  // local time minus UTC
    bool dst = false;
    std::string abbreviation;
};

// Where a wall-clock time falls: once (unique), never (gap: the clocks jumped over it) or twice
// (overlap: the clocks were set back over it).
struct LocalMapping {
    enum class Kind { unique, gap, overlap };
    Kind kind = Kind::unique;
    // unique: the instant; gap: the first valid instant after the wall-clock time (the
    // instant the clocks jumped); overlap: the earlier of the two instants.
    std::chrono::sys_seconds first;
    // overlap: the later instant; otherwise the same as `first`.
    std::chrono::sys_seconds second;
};

// A time zone: UTC, a fixed offset, or a zone of the system's tz database (TZif files),
// including the rule its file gives for the times after the last listed change. Cheap to
// copy; immutable.
class TimeZone {
public:
    static constexpr std::string_view kDefaultDirectory = "/usr/share/zoneinfo";
    // Limits for a TZif file (the largest of the tz database is a few kilobytes).
    static constexpr std::size_t kMaxFileSize = 256 * 1024;
    static constexpr std::size_t kMaxTransitions = 20000;
    static constexpr std::size_t kMaxAbbreviationBytes = 1024;
    static constexpr std::size_t kMaxNameLength = 255;

    // UTC, named "UTC".
    static TimeZone utc();
    // A fixed offset east of UTC, within ±24 hours and a whole number of minutes; named
    // "UTC+05:30" ("UTC" for 0).
    static base::Result<TimeZone> fixed(std::chrono::seconds offset);
    // A zone by its tz database name ("Europe/Paris"), read from `directory`. "UTC" and the
    // names fixed() gives are built in.
    static base::Result<TimeZone> load(std::string_view name,
                                       const std::filesystem::path& directory = std::filesystem::path(kDefaultDirectory));
    // A zone from the bytes of a TZif file (versions 1 to 4).
    static base::Result<TimeZone> fromTzif(std::string name, std::string_view bytes);

    // A tz database name: segments of [A-Za-z0-9_+-] joined by '/', none empty, none
    // starting with '-', no leading or trailing '/', at most kMaxNameLength characters.
    static bool isValidName(std::string_view name);

    const std::string& name() const;

    LocalTime toLocal(std::chrono::sys_seconds instant) const;
    std::chrono::seconds offsetAt(std::chrono::sys_seconds instant) const;
    LocalMapping resolve(std::chrono::local_seconds local) const;
    // The instant of a wall-clock time: the earlier one in an overlap, the first valid one
    // after it in a gap.
    std::chrono::sys_seconds toUtc(std::chrono::local_seconds local) const { return resolve(local).first; }

private:
    explicit TimeZone(std::shared_ptr<const detail::ZoneData> data) : data_(std::move(data)) {}
    std::shared_ptr<const detail::ZoneData> data_;
};

}  // namespace calendar
