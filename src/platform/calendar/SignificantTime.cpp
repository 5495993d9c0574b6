#include "platform/calendar/SignificantTime.h"

#include "platform/calendar/Civil.h"
#include "platform/calendar/Solar.h"

#include <cstdlib>

namespace calendar {

namespace {

constexpr long kMaxOffsetSeconds = 7 * 86400;
constexpr int kSearchDays = 2 * 366;

}  // namespace

NextInstant nextSignificantTime(SignificantTime kind, const Components& offset, std::chrono::sys_seconds after,
                                double latitude, double longitude, const TimeZone& zone) {
    Components shift = offset;
    shift.day.reset();
    shift.hour.reset();
    shift.minute.reset();
    shift.second.reset();
    if (shift.nanosecond == 0L) shift.nanosecond.reset();
    if (!shift.isEmpty()) return base::failure(std::string("an offset may only set day, hour, minute and second"));
    const long limit = kMaxOffsetSeconds;
    for (const auto& field : {offset.day, offset.hour, offset.minute, offset.second}) {
        if (field && std::labs(*field) > limit) return base::failure(std::string("offset beyond a week"));
    }
    const long total = offset.day.value_or(0) * 86400 + offset.hour.value_or(0) * 3600 +
                       offset.minute.value_or(0) * 60 + offset.second.value_or(0);
    if (std::labs(total) > limit) return base::failure(std::string("offset beyond a week"));

    // Each day's event plus the offset grows with the day, so the first day whose shifted
    // event is past `after` gives the answer. Start early enough for the largest offset.
    const std::int64_t today = civil::floorDiv(zone.toLocal(after).time.time_since_epoch().count(), civil::kSecondsPerDay);
    const std::int64_t firstDay = today - std::labs(total) / 86400 - 2;
    const auto afterSeconds = after.time_since_epoch().count();
    for (std::int64_t day = firstDay; day <= today + kSearchDays; ++day) {
        // Sunrise and sunset lie within half a day of solar noon, which the equation of time
        // moves by less than 17 minutes from noon at the longitude: a day whose latest
        // possible event is not past `after` needs no solar computation.
        const double noon = static_cast<double>(day * civil::kSecondsPerDay) + 43200.0 - longitude * 240.0;
        if (noon + 43200.0 + 1200.0 + static_cast<double>(total) <= static_cast<double>(afterSeconds)) continue;
        auto date = civil::dateOf(day);
        auto event = kind == SignificantTime::sunrise ? sunrise(date, latitude, longitude)
                                                      : sunset(date, latitude, longitude);
        if (!event) return base::failure(event.error());
        if (!event->occurs()) continue;
        auto instant = event->instant + std::chrono::seconds(total);
        if (instant > after) return std::optional<std::chrono::sys_seconds>(instant);
    }
    return std::optional<std::chrono::sys_seconds>();
}

}  // namespace calendar
