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
    // `dropped` runs when a pending task is thrown away with its loop (to drop what it would have done).
    explicit CoalescedTask(std::function<void()> run, std::function<void()> dropped = {})
        : run_(std::move(run)), dropped_(std::move(dropped)) {}

    void request();
    bool isPending() const { return pending_; }
    // Runs the pending task now (its posted run then does nothing).
    void runIfPending();

private:
    std::function<void()> run_;
    std::function<void()> dropped_;
    bool pending_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace ui
