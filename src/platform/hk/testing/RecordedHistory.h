#pragma once

#include "platform/hk/MemoryValueHistory.h"

#include <chrono>
#include <memory>

namespace hk {
class Platform;
}

namespace hk::testing {

// Gives a platform an in-memory value history and a wall clock that stands still at `now`
// until the test moves it; takes both away again when it goes.
class RecordedHistory {
public:
    RecordedHistory(Platform& platform, std::chrono::system_clock::time_point start);
    ~RecordedHistory();
    RecordedHistory(const RecordedHistory&) = delete;
    RecordedHistory& operator=(const RecordedHistory&) = delete;

    const std::shared_ptr<MemoryValueHistory> history = std::make_shared<MemoryValueHistory>();
    std::chrono::system_clock::time_point now;

private:
    Platform& platform_;
};

}  // namespace hk::testing
