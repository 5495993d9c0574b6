#pragma once

#include "platform/hk/Uuid.h"
#include "platform/hk/ValueHistory.h"

#include <deque>
#include <unordered_map>

namespace hk {

// A value history kept in memory only, for a process that has no recorded history of its
// own (nothing survives a restart) and for tests. It keeps one point per characteristic and
// second (the second's last value, with its minimum and maximum), the newest
// `pointsPerCharacteristic` of them, and answers a query with more points than asked for by
// folding them into equal spans of time (mean, minimum, maximum and last of each), so peaks
// stay visible.
class MemoryValueHistory final : public ValueHistory {
public:
    explicit MemoryValueHistory(std::size_t pointsPerCharacteristic = 100'000);

    void record(const Uuid& characteristic, std::chrono::system_clock::time_point time, double value) override;
    std::vector<HistoryPoint> points(const HistoryQuery& query) override;

    // Puts a point in as it stands (a bucket of older history, say), kept in time order.
    void insert(const Uuid& characteristic, const HistoryPoint& point);
    // The number of points kept of one characteristic.
    std::size_t size(const Uuid& characteristic) const;
    // How many queries were answered (tests check that a screen asks again, or does not).
    std::size_t queryCount() const { return queries_; }
    const HistoryQuery& lastQuery() const { return lastQuery_; }

private:
    std::size_t capacity_;
    std::unordered_map<Uuid, std::deque<HistoryPoint>> series_;
    std::size_t queries_ = 0;
    HistoryQuery lastQuery_;
};

}  // namespace hk
