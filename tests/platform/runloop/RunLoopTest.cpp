/*
 * Checks RunLoop: posted tasks, one-shot and repeating timers, stopping, and the scope that
 * installs a loop as the main one. The loops use the manual clock, so time moves when a test calls
 * advance() and the timer results do not depend on the speed of the machine. Tasks and timers run
 * on the thread that drives the loop, through runUntilIdle(), advance() or run().
 */
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using runloop::ClockMode;
using runloop::RunLoop;

TEST(RunLoop, PostedTasksRunInOrderIncludingThoseTheyPost) {
    RunLoop loop(ClockMode::manual);
    std::vector<int> seen;
    loop.post([&] {
        seen.push_back(1);
        // Posted while 2 is already waiting, so it runs last, yet still within the same
        // runUntilIdle(), which counts it.
        loop.post([&] { seen.push_back(3); });
    });
    loop.post([&] { seen.push_back(2); });
    EXPECT_TRUE(seen.empty());  // nothing runs inside post()
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, ManualClockFiresDueTimersInDeadlineOrder) {
    RunLoop loop(ClockMode::manual);
    std::vector<std::string> seen;
    auto start = loop.now();
    loop.after(30ms, [&] { seen.push_back("c"); });
    loop.after(10ms, [&] { seen.push_back("a"); });
    loop.after(10ms, [&] { seen.push_back("b"); });  // same deadline: scheduling order
    loop.runUntilIdle();
    EXPECT_TRUE(seen.empty());  // time has not moved
    loop.advance(9ms);
    EXPECT_TRUE(seen.empty());
    // 9 ms and 1 ms make 10 ms: a timer is due as soon as the clock reaches its deadline, not
    // after it.
    loop.advance(1ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    loop.advance(100ms);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(loop.now() - start, 110ms);
}

TEST(RunLoop, TimerTasksSeeTheirOwnDeadlineAndMayScheduleMore) {
    RunLoop loop(ClockMode::manual);
    auto start = loop.now();
    std::vector<long> firedAt;
    loop.after(5ms, [&] {
        firedAt.push_back((loop.now() - start) / 1ms);
        loop.after(5ms, [&] { firedAt.push_back((loop.now() - start) / 1ms); });
    });
    // The clock stops at each deadline on the way to 20 ms. The first task runs at 5 and schedules
    // for 5 + 5 = 10, which still falls within this advance; a clock that jumped straight to 20
    // would record 20 first.
    loop.advance(20ms);
    EXPECT_EQ(firedAt, (std::vector<long>{5, 10}));
}

TEST(RunLoop, RepeatingTimerFiresEachIntervalUntilCancelled) {
    RunLoop loop(ClockMode::manual);
    int count = 0;
    // Declared before the timer so that the task, which captures it by reference, reads the
    // identifier assigned once every() has returned.
    runloop::TimerId id = 0;
    id = loop.every(10ms, [&] {
        if (++count == 3) loop.cancel(id);
    });
    loop.advance(25ms);
    EXPECT_EQ(count, 2);
    // The third firing, at 30 ms, cancels the timer from inside its own task; without that it
    // would go on firing up to 125 ms.
    loop.advance(100ms);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(RunLoop, CancelledTimerNeverFires) {
    RunLoop loop(ClockMode::manual);
    bool fired = false;
    auto id = loop.after(1ms, [&] { fired = true; });
    EXPECT_TRUE(loop.cancel(id));
    // The second cancel finds nothing to remove and says so.
    EXPECT_FALSE(loop.cancel(id));
    loop.advance(10ms);
    EXPECT_FALSE(fired);
}

TEST(RunLoop, PostFromAnotherThreadRunsOnTheLoop) {
    RunLoop loop(ClockMode::manual);
    std::thread::id ranOn;
    std::thread t([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first makes sure the task is queued before the loop runs, as runUntilIdle() does not
    // wait for later posts.
    t.join();
    loop.runUntilIdle();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RunLoop, RunStopsWhenATaskStopsIt) {
    RunLoop loop(ClockMode::manual);
    int n = 0;
    loop.post([&] { ++n; });
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(n, 1);
}

TEST(RunLoop, MainLoopScopeInstallsAndRestores) {
    EXPECT_EQ(RunLoop::mainIfAny(), nullptr);
    RunLoop a(ClockMode::manual);
    {
        runloop::MainLoopScope scope(a);
        EXPECT_EQ(&RunLoop::main(), &a);
        RunLoop b(ClockMode::manual);
        {
            runloop::MainLoopScope inner(b);
            EXPECT_EQ(&RunLoop::main(), &b);
        }
        // The inner scope puts back the loop that was installed before it, not an empty state; the
        // outer one then returns to none.
        EXPECT_EQ(&RunLoop::main(), &a);
    }
    EXPECT_EQ(RunLoop::mainIfAny(), nullptr);
}
