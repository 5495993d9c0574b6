/*
 * Keeps a series of points in time order for each characteristic and folds them into buckets when
 * a query allows fewer than its window holds. record() merges a value into the newest point or
 * passes a new point to insert(), which keeps the order that the binary searches in points() rely
 * on.
 */
#include "platform/hk/MemoryValueHistory.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace hk {

namespace {

using Clock = std::chrono::system_clock;

// Rounds down, also for times before the epoch, so that values of one second compare equal in
// record().
Clock::time_point wholeSecond(Clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time);
}

// Folds `points` (at least one) into one bucket at the time of the first.
HistoryPoint fold(std::span<const HistoryPoint> points) {
    HistoryPoint bucket = points.front();
    double sum = 0;
    for (const auto& p : points) {
        sum += p.value;
        bucket.minimum = std::min(bucket.minimum, p.minimum);
        bucket.maximum = std::max(bucket.maximum, p.maximum);
    }
    // Each point weighs the same, even one that is a bucket already. Plain points of 10, 20 and 60
    // give a value of 30, a minimum of 10, a maximum of 60 and a last of 60.
    bucket.value = sum / static_cast<double>(points.size());
    bucket.last = points.back().last;
    bucket.bucket = bucket.bucket || points.size() > 1;
    return bucket;
}

}  // namespace

MemoryValueHistory::MemoryValueHistory(std::size_t pointsPerCharacteristic)
    : capacity_(std::max<std::size_t>(pointsPerCharacteristic, 1)) {}

void MemoryValueHistory::record(const Uuid& characteristic, Clock::time_point time, double value) {
    // A NaN or an infinity would spoil the mean of any bucket it was folded into.
    if (!std::isfinite(value)) return;
    auto& series = series_[characteristic];
    const auto second = wholeSecond(time);
    if (!series.empty() && series.back().time == second) {
        // Several values in one second keep the last, and the second's extremes.
        auto& point = series.back();
        // 20, 22 and then 21 within one second leave a value of 21 between 20 and 22, marked as a
        // bucket because the extremes differ.
        point.value = point.last = value;
        point.minimum = std::min(point.minimum, value);
        point.maximum = std::max(point.maximum, value);
        point.bucket = point.minimum != point.maximum;
        return;
    }
    insert(characteristic, {second, value, value, value, value, false});
}

void MemoryValueHistory::insert(const Uuid& characteristic, const HistoryPoint& point) {
    auto& series = series_[characteristic];
    // A point goes in after those of equal time. In a full series, a point older than all the
    // others is itself the one trimmed below.
    auto at = std::upper_bound(series.begin(), series.end(), point.time,
                               [](Clock::time_point t, const HistoryPoint& p) { return t < p.time; });
    series.insert(at, point);
    while (series.size() > capacity_) series.pop_front();
}

std::size_t MemoryValueHistory::size(const Uuid& characteristic) const {
    auto it = series_.find(characteristic);
    return it == series_.end() ? 0 : it->second.size();
}

std::vector<HistoryPoint> MemoryValueHistory::points(const HistoryQuery& query) {
    ++queries_;
    lastQuery_ = query;
    auto it = series_.find(query.characteristic);
    if (it == series_.end() || query.maxPoints == 0 || query.from > query.to) return {};
    const auto& series = it->second;
    // Both ends of the window are inclusive: a point exactly at `from` or `to` is in it.
    auto first = std::lower_bound(series.begin(), series.end(), query.from,
                                  [](const HistoryPoint& p, Clock::time_point t) { return p.time < t; });
    auto last = std::upper_bound(first, series.end(), query.to,
                                 [](Clock::time_point t, const HistoryPoint& p) { return t < p.time; });
    std::vector<HistoryPoint> inside(first, last);
    if (inside.size() <= query.maxPoints) return inside;

    // Too many: one bucket per equal share of the window, each with the points in it.
    std::vector<HistoryPoint> folded;
    folded.reserve(query.maxPoints);
    const std::chrono::duration<double> span = query.to - query.from;  // (in doubles: a year of nanoseconds times 600 overflows)
    std::size_t begin = 0;
    for (std::size_t share = 1; share <= query.maxPoints && begin < inside.size(); ++share) {
        // A window of 100 s with maxPoints 4 has edges at 25, 50, 75 and 100 s; a point at exactly
        // 25 s falls into the second share. The last share ignores its edge, so a point at `to` is
        // not lost.
        const auto edge = query.from + std::chrono::duration_cast<Clock::duration>(
                                           span * (static_cast<double>(share) / static_cast<double>(query.maxPoints)));
        std::size_t end = begin;
        while (end < inside.size() && (inside[end].time < edge || share == query.maxPoints)) ++end;
        // A share without points gives no bucket, so the answer may be shorter than maxPoints.
        if (end > begin) folded.push_back(fold(std::span(inside).subspan(begin, end - begin)));
        begin = end;
    }
    return folded;
}

}  // namespace hk
