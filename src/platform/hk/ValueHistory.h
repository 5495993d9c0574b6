#pragma once

#include "platform/hk/Uuid.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// One point of a characteristic's history: a raw sample (minimum == maximum == value) or a
// bucket folded from several (value: the bucket's mean; minimum and maximum kept; last: the
// bucket's last value). Times are wall-clock times; a bucket's is the start of its 5 minutes
// or hour. A point that downsampling kept for several has the time and value of the one kept
// and the range of them all (bucket true).
struct HistoryPoint {
    std::chrono::system_clock::time_point time;
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    double last = 0;
    bool bucket = false;
};

// What a chart asks for: the points of one characteristic between two times (both
// inclusive), at most `maxPoints` of them, downsampled so that peaks survive.
struct HistoryQuery {
    Uuid characteristic;
    std::chrono::system_clock::time_point from;
    std::chrono::system_clock::time_point to;
    std::size_t maxPoints = 600;
};

// The recorded values of characteristics. The platform records every numeric or boolean
// value it learns of a readable characteristic (events, reads, writes) through record();
// screens read it back through points(). All calls come from the main loop.
class ValueHistory {
public:
    virtual ~ValueHistory() = default;

    // A value learned at `time` (booleans as 0 and 1). Cheap: samples are held and stored
    // in batches; several in one second of one characteristic keep the last (and the
    // second's minimum and maximum).
    virtual void record(const Uuid& characteristic, std::chrono::system_clock::time_point time,
                        double value) = 0;

    // The points of the query, oldest first (empty when nothing is recorded).
    virtual std::vector<HistoryPoint> points(const HistoryQuery& query) = 0;
};

}  // namespace hk
