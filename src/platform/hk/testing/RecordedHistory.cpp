/*
 * Ties a platform's value history and wall clock to one object's lifetime.
 */
#include "platform/hk/testing/RecordedHistory.h"

#include "platform/hk/Platform.h"

namespace hk::testing {

RecordedHistory::RecordedHistory(Platform& platform, std::chrono::system_clock::time_point start)
    : now(start), platform_(platform) {
    platform_.setValueHistory(history);
    // Captures this, so the destructor must replace the clock before `now` goes.
    platform_.setWallClock([this] { return now; });
}

RecordedHistory::~RecordedHistory() {
    platform_.setValueHistory(nullptr);
    platform_.setWallClock({});
}

}  // namespace hk::testing
