#pragma once

#include "platform/hk/Snapshot.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/ValueHistory.h"

#include <chrono>
#include <vector>

namespace sim {

// A week of made-up but plausible history for the demo home's sensors and lamps, so that
// their charts show something the first time: temperatures with a daily cycle, carbon
// dioxide rising while people are at home, light levels by day and night, humidity with the
// morning showers, lamps on in the mornings and evenings.
//
// The last 48 hours come as raw samples (one a minute; a lamp's at each switch), the five
// days before as 5-minute buckets, as the history would have folded them. Values stay
// within each characteristic's bounds. The same home and time give the same history.
struct DemoHistory {
    struct Series {
        hk::Uuid characteristic;
        std::vector<hk::HistoryPoint> points;  // oldest first
    };

    static constexpr std::chrono::hours span{7 * 24};
    static constexpr std::chrono::hours rawSpan{48};

    static std::vector<Series> make(const hk::Snapshot& home, std::chrono::sys_seconds now);
};

}  // namespace sim
