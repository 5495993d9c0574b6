#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace runloop {

using Task = std::function<void()>;
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;
using TimerId = std::uint64_t;

// Whether time comes from the machine's steady clock or only moves when a test advances it.
enum class ClockMode { real, manual };

// The system's one "main thread": a boost::asio::io_context plus a timer queue.
//
// Everything in Domivo runs on it. Tasks posted from any thread run on the loop
// in the order they were posted. Timers fire in deadline order (ties in the order
// they were scheduled). With the manual clock, time stands still until advance()
// moves it, so tests never sleep and never depend on the wall clock.
class RunLoop {
public:
    explicit RunLoop(ClockMode mode = ClockMode::real);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop installed as the process's main loop (see MainLoopScope). Aborts when none is.
    static RunLoop& main();
    static RunLoop* mainIfAny();

    boost::asio::io_context& context() { return io_; }
    ClockMode clockMode() const { return mode_; }
    TimePoint now() const;

    // Runs the task on the loop, after everything posted before it. Safe from any thread.
    void post(Task task);
    // How many tasks have been posted so far (a task can tell whether others came after it).
    std::uint64_t postedCount() const { return posted_.load(std::memory_order_relaxed); }

    // One-shot and repeating timers. Only from the loop's own thread.
    TimerId after(Duration delay, Task task);
    TimerId every(Duration interval, Task task);
    // True when the timer was still pending (a repeating timer may cancel itself from its task).
    bool cancel(TimerId id);
    std::size_t pendingTimers() const { return timers_.size(); }
    std::optional<TimePoint> nextDeadline() const;

    // Runs until stop() is called.
    void run();
    void stop();

    // Runs every task that is ready and every timer that is due, including tasks
    // posted meanwhile, until nothing is left to do now. Never advances a manual
    // clock. Returns the number of tasks and timers run.
    std::size_t runUntilIdle();

    // Manual clock only: moves time forward by `delta`, stopping at each due timer in
    // deadline order, firing it and running the loop idle before moving on.
    std::size_t advance(Duration delta);

private:
    struct Timer {
        TimerId id;
        Duration interval;  // zero for one-shot
        Task task;
    };
    using Queue = std::multimap<TimePoint, Timer>;

    TimerId schedule(TimePoint deadline, Duration interval, Task task);
    std::size_t fireDueTimers(TimePoint upTo);
    std::size_t pollReady();
    void armRealTimer();

    ClockMode mode_;
    boost::asio::io_context io_;
    boost::asio::steady_timer realTimer_;
    // The deadline the real timer waits for, while it waits.
    std::optional<TimePoint> armedFor_;
    Queue timers_;
    TimerId nextId_ = 1;
    TimePoint manualNow_{};
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint64_t> posted_{0};
};

// Installs a loop as the process's main loop for the scope's lifetime (restoring the previous one after).
class MainLoopScope {
public:
    explicit MainLoopScope(RunLoop& loop);
    ~MainLoopScope();
    MainLoopScope(const MainLoopScope&) = delete;
    MainLoopScope& operator=(const MainLoopScope&) = delete;

private:
    RunLoop* previous_;
};

}  // namespace runloop
