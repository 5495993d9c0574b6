/*
 * Converts between day numbers and calendar dates through std::chrono, so that callers can do date
 * arithmetic on plain integers and still get real month lengths and leap years.
 */
#pragma once

// Small civil-calendar helpers shared by this folder's sources (proleptic Gregorian calendar,
// days counted from 1970-01-01).

#include <chrono>
#include <cstdint>

namespace calendar::civil {

// Rounds toward negative infinity where / truncates toward zero, so seconds before 1970 land on
// the right day: -1 / 86400 is 0, but floorDiv(-1, 86400) is -1, the last day of 1969.
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

inline std::int64_t daysFrom(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / static_cast<unsigned>(month) / static_cast<unsigned>(day))
        .time_since_epoch()
        .count();
}

inline std::chrono::year_month_day dateOf(std::int64_t days) {
    return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(days)));
}

inline bool isLeap(int year) { return std::chrono::year(year).is_leap(); }

inline int daysInMonth(int year, int month) {
    using namespace std::chrono;
    return static_cast<int>(
        static_cast<unsigned>((std::chrono::year(year) / static_cast<unsigned>(month) / last).day()));
}

// 0 = Sunday ... 6 = Saturday.
inline int weekdayOf(std::int64_t days) {
    return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(std::chrono::days(days))).c_encoding());
}

inline constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace calendar::civil
