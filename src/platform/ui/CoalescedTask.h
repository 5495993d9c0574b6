#pragma once

#include <cstdint>
#include <functional>

namespace ui {

// A task posted to the main loop at most once at a time: request() while one is pending
// does nothing. When the loop is destroyed with the task still pending, the next request
// posts again (tests make a fresh loop per case). Without a main loop, request() runs the
// task at once.
class CoalescedTask {
public:
    explicit CoalescedTask(std::function<void()> run) : run_(std::move(run)) {}

    void request();
    bool isPending() const { return pending_; }
    // Runs the pending task now (its posted run then does nothing).
    void runIfPending();

private:
    std::function<void()> run_;
    bool pending_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace ui
