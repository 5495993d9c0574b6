#pragma once

// Helpers shared by the calendar tests: instants and wall-clock times written as text, and
// the zones of the system's tz database.

#include "platform/calendar/TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace calendar::testing {

inline std::chrono::local_seconds wall(const char* text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    int n = std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    EXPECT_GE(n, 3) << text;
    auto day = std::chrono::local_days(std::chrono::year(y) / mo / d);
    return day + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
}

// "2026-03-29 01:00:00" as a UTC instant.
inline std::chrono::sys_seconds utc(const char* text) {
    return std::chrono::sys_seconds(wall(text).time_since_epoch());
}

inline std::string text(std::chrono::local_seconds t) {
    auto day = std::chrono::floor<std::chrono::days>(t);
    std::chrono::year_month_day date(day);
    std::chrono::hh_mm_ss time(t - day);
    char buffer[96];  // room for any value of the fields, so no output can be cut
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return buffer;
}

inline std::string text(std::chrono::sys_seconds t) { return text(std::chrono::local_seconds(t.time_since_epoch())); }

// The wall-clock text of an instant in a zone, with its offset: "2026-03-29 03:00:00 +0200".
inline std::string wallText(std::chrono::sys_seconds t, const TimeZone& zone) {
    LocalTime local = zone.toLocal(t);
    long minutes = static_cast<long>(local.offset.count() / 60);
    char offset[24];
    std::snprintf(offset, sizeof offset, "%c%02ld%02ld", minutes < 0 ? '-' : '+', std::labs(minutes) / 60,
                  std::labs(minutes) % 60);
    return text(local.time) + " " + offset;
}

// A wall-clock time in a zone as an instant: "2026-10-25 02:15:00 +0100" names the instant
// with that offset; without one, the zone picks (the earlier in an overlap).
inline std::chrono::sys_seconds instantIn(const TimeZone& zone, const char* text) {
    std::string_view view(text);
    if (view.size() > 6 && (view[view.size() - 5] == '+' || view[view.size() - 5] == '-')) {
        int hours = std::stoi(std::string(view.substr(view.size() - 4, 2)));
        int minutes = std::stoi(std::string(view.substr(view.size() - 2, 2)));
        auto offset = std::chrono::seconds(hours * 3600 + minutes * 60);
        if (view[view.size() - 5] == '-') offset = -offset;
        return std::chrono::sys_seconds((wall(text) - offset).time_since_epoch());
    }
    return zone.toUtc(wall(text));
}

inline TimeZone zone(const char* name) {
    auto loaded = TimeZone::load(name);
    EXPECT_TRUE(loaded) << name << ": " << (loaded ? "" : loaded.error());
    return loaded ? *loaded : TimeZone::utc();
}

}  // namespace calendar::testing
