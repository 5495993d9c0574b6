#include "platform/ui/CoalescedTask.h"

#include "platform/runloop/RunLoop.h"

#include <memory>

namespace ui {

namespace {
// Clears the pending mark when the posted task is dropped unrun (its loop destroyed).
struct PendingGuard {
    PendingGuard(bool* p, std::uint64_t* g, std::uint64_t m) : pending(p), generation(g), mine(m) {}
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
    bool* pending;
    std::uint64_t* generation;
    std::uint64_t mine;
    ~PendingGuard() {
        if (*generation == mine) *pending = false;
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
    auto guard = std::make_shared<PendingGuard>(&pending_, &generation_, mine);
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
