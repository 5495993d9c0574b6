/*
 * Works out when a repeating timer fires next and how many firings a span of time holds. The
 * recurrence becomes an interval, from which Schedule computes firing k directly off the fire
 * date, not off the firing before it; countUpTo goes the other way, from an instant to a count.
 * Firings are numbered from 0, so the count of those at or before an instant is also the index of
 * the next one.
 */
#include "platform/calendar/Recurrence.h"

#include "platform/calendar/Civil.h"

#include <algorithm>
#include <string>

namespace calendar {

namespace {

using std::chrono::local_seconds;
using std::chrono::seconds;
using std::chrono::sys_seconds;

// Each field of an interval stays below this, so no sum or product of them overflows.
constexpr long kMaxField = 1'000'000;
// The last month a firing may fall in (std::chrono::year's range ends at 32767).
constexpr std::int64_t kLastMonthIndex = 32767LL * 12 + 11;

// The parts stay separate because months and days move the wall-clock date while elapsed is real
// time: across a clock change, one day keeps the time of day, but 24 hours shifts it.
struct Interval {
    std::int64_t months = 0;
    std::int64_t days = 0;
    std::int64_t elapsed = 0;  // seconds

    bool isZero() const { return months == 0 && days == 0 && elapsed == 0; }
    // Uses the mean Gregorian month, 365.2425 / 12 days. It only seeds the search in countUpTo,
    // which divides by it, so the interval must not be zero.
    double approximateSeconds() const {
        return static_cast<double>(months) * 30.436875 * 86400.0 + static_cast<double>(days) * 86400.0 +
               static_cast<double>(elapsed);
    }
};

base::Result<Interval> intervalOf(const Components& c) {
    if (c.era || c.weekday || c.weekdayOrdinal || c.yearForWeekOfYear)
        return base::failure(std::string("era, weekday, weekdayOrdinal and yearForWeekOfYear are no interval"));
    if (c.nanosecond.value_or(0) != 0) return base::failure(std::string("nanosecond is no interval"));
    for (const auto& field : {c.year, c.quarter, c.month, c.weekOfYear, c.weekOfMonth, c.day, c.hour, c.minute, c.second}) {
        if (field && *field < 0) return base::failure(std::string("a recurrence interval cannot be negative"));
        if (field && *field >= kMaxField) return base::failure(std::string("a recurrence interval field is too large"));
    }
    Interval interval;
    // Larger units fold into months and weeks into days: year 1 with quarter 1 is 15 months.
    interval.months = c.year.value_or(0) * 12 + c.quarter.value_or(0) * 3 + c.month.value_or(0);
    interval.days = (c.weekOfYear.value_or(0) + c.weekOfMonth.value_or(0)) * 7 + c.day.value_or(0);
    interval.elapsed = c.hour.value_or(0) * 3600 + c.minute.value_or(0) * 60 + c.second.value_or(0);
    return interval;
}

// The firings of one timer: firing k, and the number of firings at or before an instant.
class Schedule {
public:
    // Splits the fire date's wall-clock time once into month index, day and time of day, from
    // which later firings are built. The zone is held by reference and must outlive the schedule.
    Schedule(sys_seconds fireDate, Interval interval, const TimeZone& zone)
        : fireDate_(fireDate), interval_(interval), zone_(zone) {
        std::int64_t wall = zone.toLocal(fireDate).time.time_since_epoch().count();
        std::int64_t day = civil::floorDiv(wall, civil::kSecondsPerDay);
        timeOfDay_ = wall - day * civil::kSecondsPerDay;
        auto date = civil::dateOf(day);
        monthIndex_ = static_cast<std::int64_t>(static_cast<int>(date.year())) * 12 +
                      (static_cast<unsigned>(date.month()) - 1);
        dayOfMonth_ = static_cast<int>(static_cast<unsigned>(date.day()));
    }

    // Firing k (k ≥ 0), or nothing when it would fall beyond the calendar's range.
    std::optional<sys_seconds> firing(std::int64_t k) const {
        // The fire date is returned untouched, since going through the wall clock could pick the
        // other instant of a repeated hour.
        if (k == 0) return fireDate_;
        sys_seconds base = fireDate_;
        if (interval_.months != 0 || interval_.days != 0) {
            // Counting from the first month keeps the original day: monthly from January 31, 2024
            // gives February 29, then March 31, where stepping from firing to firing would stay on
            // the 29th.
            std::int64_t months = monthIndex_ + k * interval_.months;
            if (months > kLastMonthIndex) return std::nullopt;
            int year = static_cast<int>(months / 12);
            int month = static_cast<int>(months % 12) + 1;
            int day = std::min(dayOfMonth_, civil::daysInMonth(year, month));
            // Days are added after the month's day is clamped: one month and one day from January
            // 31, 2023 is February 28 plus one, March 1.
            std::int64_t days = civil::daysFrom(year, month, day) + k * interval_.days;
            if (days > civil::daysFrom(32767, 12, 31)) return std::nullopt;
            base = zone_.toUtc(local_seconds(seconds(days * civil::kSecondsPerDay + timeOfDay_)));
        }
        // Elapsed seconds are added in UTC, after the wall-clock conversion, so clock changes do
        // not stretch or shrink them.
        return base + seconds(k * interval_.elapsed);
    }

    // How many firings fall at or before `instant` (stopping at the calendar's range).
    std::int64_t countUpTo(sys_seconds instant) const {
        if (instant < fireDate_) return 0;
        double span = static_cast<double>((instant - fireDate_).count());
        std::int64_t k = static_cast<std::int64_t>(span / interval_.approximateSeconds());
        auto atOrBefore = [&](std::int64_t i) {
            auto f = firing(i);
            return !f || *f <= instant;
        };
        // The estimate is within a few firings; step to the first firing past `instant`.
        while (k > 0 && !atOrBefore(k - 1)) --k;
        while (atOrBefore(k) && firing(k)) ++k;
        return k;
    }

private:
    sys_seconds fireDate_;
    Interval interval_;
    const TimeZone& zone_;
    std::int64_t monthIndex_ = 0;
    int dayOfMonth_ = 1;
    std::int64_t timeOfDay_ = 0;
};

// The interval of a recurrence, nothing for a single firing.
base::Result<std::optional<Interval>> intervalOf(const std::optional<Components>& recurrence) {
    if (!recurrence || recurrence->isEmpty()) return std::optional<Interval>();
    auto interval = intervalOf(*recurrence);
    if (!interval) return base::failure(interval.error());
    // A field set to 0 is not empty, so hour 0 alone gets here. With a zero interval every firing
    // would fall on the fire date and counting would never end.
    if (interval->isZero()) return base::failure(std::string("a recurrence interval cannot be zero"));
    return std::optional<Interval>(*interval);
}

}  // namespace

NextInstant nextRecurrence(sys_seconds fireDate, const std::optional<Components>& recurrence, sys_seconds after,
                           const TimeZone& zone) {
    auto interval = intervalOf(recurrence);
    if (!interval) return base::failure(interval.error());
    if (!*interval) return fireDate > after ? std::optional<sys_seconds>(fireDate) : std::nullopt;
    Schedule schedule(fireDate, **interval, zone);
    // For an hourly timer first fired at 10:00 and after = 12:00, the count is 3 (10:00, 11:00,
    // 12:00), and firing 3 is 13:00. Before the fire date the count is 0, which gives the fire
    // date itself.
    return schedule.firing(schedule.countUpTo(after));
}

base::Result<std::uint64_t> missedFirings(sys_seconds fireDate, const std::optional<Components>& recurrence,
                                          sys_seconds from, sys_seconds to, const TimeZone& zone) {
    auto interval = intervalOf(recurrence);
    if (!interval) return base::failure(interval.error());
    if (to <= from) return std::uint64_t{0};
    if (!*interval) return std::uint64_t{from < fireDate && fireDate <= to ? 1u : 0u};
    Schedule schedule(fireDate, **interval, zone);
    // Counts firings after from and up to and including to, so adjoining spans count no firing
    // twice.
    return static_cast<std::uint64_t>(schedule.countUpTo(to) - schedule.countUpTo(from));
}

}  // namespace calendar
