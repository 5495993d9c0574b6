#include "platform/runloop/RunLoop.h"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace runloop {

namespace {
RunLoop* gMain = nullptr;
}

RunLoop::RunLoop(ClockMode mode) : mode_(mode), realTimer_(io_) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    if (!gMain) {
        std::fputs("runloop: no main loop is installed\n", stderr);
        std::abort();
    }
    return *gMain;
}

RunLoop* RunLoop::mainIfAny() { return gMain; }

TimePoint RunLoop::now() const { return mode_ == ClockMode::manual ? manualNow_ : Clock::now(); }

void RunLoop::post(Task task) {
    posted_.fetch_add(1, std::memory_order_relaxed);
    boost::asio::post(io_, std::move(task));
}

TimerId RunLoop::after(Duration delay, Task task) {
    return schedule(now() + delay, Duration::zero(), std::move(task));
}

TimerId RunLoop::every(Duration interval, Task task) {
    if (interval <= Duration::zero()) interval = Duration(1);
    return schedule(now() + interval, interval, std::move(task));
}

TimerId RunLoop::schedule(TimePoint deadline, Duration interval, Task task) {
    TimerId id = nextId_++;
    timers_.emplace(deadline, Timer{id, interval, std::move(task)});
    // Re-arming cancels the wait in progress (its handler still runs, to no effect), so it
    // is done only for a deadline earlier than the one waited for: a home's devices start
    // thousands of timers at once, nearly all of them later than the first.
    if (mode_ == ClockMode::real && (!armedFor_ || deadline < *armedFor_)) armRealTimer();
    return id;
}

bool RunLoop::cancel(TimerId id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<TimePoint> RunLoop::nextDeadline() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first;
}

std::size_t RunLoop::fireDueTimers(TimePoint upTo) {
    std::size_t fired = 0;
    // Fire one at a time: a task may schedule or cancel timers.
    while (!timers_.empty() && timers_.begin()->first <= upTo) {
        auto node = timers_.extract(timers_.begin());
        Timer timer = std::move(node.mapped());
        TimePoint deadline = node.key();
        if (timer.interval > Duration::zero()) {
            // Keep the same id so cancel() works from inside the task; re-insert before running it.
            Task copy = timer.task;
            TimePoint next = deadline + timer.interval;
            timers_.emplace(next, Timer{timer.id, timer.interval, std::move(timer.task)});
            copy();
        } else {
            timer.task();
        }
        ++fired;
    }
    return fired;
}

std::size_t RunLoop::pollReady() {
    if (io_.stopped()) io_.restart();
    std::size_t n = io_.poll();
    return n;
}

std::size_t RunLoop::runUntilIdle() {
    std::size_t total = 0;
    for (;;) {
        std::size_t n = pollReady();
        n += fireDueTimers(now());
        total += n;
        if (n == 0) break;
    }
    return total;
}

std::size_t RunLoop::advance(Duration delta) {
    std::size_t total = runUntilIdle();
    if (mode_ != ClockMode::manual) return total;
    TimePoint target = manualNow_ + delta;
    while (!timers_.empty() && timers_.begin()->first <= target) {
        if (timers_.begin()->first > manualNow_) manualNow_ = timers_.begin()->first;
        total += fireDueTimers(manualNow_);
        total += runUntilIdle();
    }
    manualNow_ = target;
    total += runUntilIdle();
    return total;
}

void RunLoop::armRealTimer() {
    if (timers_.empty()) return;
    // A wait for a deadline whose timer has been cancelled or fired meanwhile wakes the
    // loop for nothing and arms the next one.
    armedFor_ = timers_.begin()->first;
    realTimer_.expires_at(*armedFor_);
    realTimer_.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;  // re-armed or cancelled
        armedFor_.reset();
        fireDueTimers(Clock::now());
        armRealTimer();
    });
}

void RunLoop::run() {
    stopped_ = false;
    auto guard = boost::asio::make_work_guard(io_);
    if (io_.stopped()) io_.restart();
    if (mode_ == ClockMode::real) armRealTimer();
    while (!stopped_) {
        io_.run_one();
        if (mode_ == ClockMode::manual) fireDueTimers(manualNow_);
        if (io_.stopped()) break;
    }
}

void RunLoop::stop() {
    stopped_ = true;
    io_.stop();
}

MainLoopScope::MainLoopScope(RunLoop& loop) : previous_(gMain) { gMain = &loop; }

MainLoopScope::~MainLoopScope() { gMain = previous_; }

}  // namespace runloop
