#include "platform/ui/CoalescedTask.h"

#include "platform/runloop/RunLoop.h"

#include <memory>

namespace ui {

namespace {
// Clears the pending mark when the posted task is dropped unrun (its loop destroyed).
struct PendingGuard {
    PendingGuard(bool* p, std::uint64_t* g, std::uint64_t m, const std::function<void()>* d)
        : pending(p), generation(g), mine(m), dropped(d) {}
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
    bool* pending;
    std::uint64_t* generation;
    std::uint64_t mine;
    const std::function<void()>* dropped;
    ~PendingGuard() {
        if (*generation != mine) return;
        *pending = false;
        if (*dropped) (*dropped)();
    }
};
}  // namespace

void CoalescedTask::request() {
    if (pending_) return;
    auto* loop = runloop::RunLoop::mainIfAny();
    if (!loop) {
        run_();
        return;
    }
    pending_ = true;
    std::uint64_t mine = ++generation_;
    auto guard = std::make_shared<PendingGuard>(&pending_, &generation_, mine, &dropped_);
    loop->post([this, guard, mine] {
        if (generation_ != mine || !pending_) return;
        pending_ = false;
        ++generation_;  // this run is done; the guard must not touch a later request
        run_();
    });
}

void CoalescedTask::runIfPending() {
    if (!pending_) return;
    pending_ = false;
    ++generation_;
    run_();
}

}  // namespace ui
