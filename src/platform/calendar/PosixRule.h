#pragma once

#include "platform/base/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace calendar {

// A stretch of time during which one offset from UTC is in effect: [begin, end), in seconds
// since 1970 UTC. Unbounded ends are kPast and kFuture, far enough from the int64 limits that
// adding any offset cannot overflow.
struct ZoneSegment {
    static constexpr std::int64_t kPast = -(std::int64_t{1} << 60);
    static constexpr std::int64_t kFuture = std::int64_t{1} << 60;

    std::int64_t begin = kPast;
    std::int64_t end = kFuture;
    std::int32_t offset = 0;  // local time minus UTC, in seconds
    bool dst = false;
    std::string_view abbreviation;
};

// The rule of a POSIX TZ text such as "CET-1CEST,M3.5.0,M10.5.0/3", as it ends a TZif file: a
// standard zone and, optionally, a daylight-saving zone with the yearly dates it starts and
// ends. Offsets are written west-positive ("-1" is one hour east of UTC); rule times may span
// -167..167 hours (the TZif extension of POSIX).
class PosixRule {
public:
    static base::Result<PosixRule> parse(std::string_view text);
    // Standard time only, at a fixed offset.
    static PosixRule fixed(std::int32_t offset, std::string abbreviation);

    // The segment of time containing `utc` under this rule.
    ZoneSegment segmentAt(std::int64_t utc) const;

    bool hasDaylightSaving() const { return hasDst_; }

private:
    // A yearly date: Jn (1..365, February 29 never counted), n (0..365, counted), or
    // Mm.w.d (day d of week w of month m, week 5 meaning the last).
    struct YearDay {
        enum class Kind { julianNoLeap, julianZeroBased, monthWeekDay } kind = Kind::monthWeekDay;
        int day = 0;
        int month = 0;
        int week = 0;
        int weekday = 0;
        std::int32_t time = 7200;  // seconds after local midnight

        // Days since 1970-01-01 of this date in `year`.
        std::int64_t daysInYear(int year) const;
    };
    struct Zone {
        std::int32_t offset = 0;
        std::string abbreviation;
    };

    static base::Result<YearDay> parseYearDay(std::string_view& text);
    // When daylight saving starts and ends in `year`, in UTC seconds.
    std::int64_t startOf(int year) const;
    std::int64_t endOf(int year) const;
    ZoneSegment segmentOf(const Zone& zone, bool dst, std::int64_t begin, std::int64_t end) const;

    Zone standard_;
    Zone daylight_;
    bool hasDst_ = false;
    YearDay start_;
    YearDay end_;
};

}  // namespace calendar
