/*
 * Checks that work bound to a base::LifetimeToken does nothing once the token is gone, first
 * through a run loop and then by calling a bound task directly, and that watches report the same.
 */
#include "platform/base/LifetimeToken.h"

#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An owner that posts work bound to its own lifetime, as the platform's objects do.
struct Owner {
    Owner(std::vector<int>& ran, int id) : ran(ran), id(id) {}
    std::vector<int>& ran;
    int id;
    base::LifetimeToken lifetime;

    void postWork(runloop::RunLoop& loop) {
        // The lambda holds a bare this, which dangles once the owner is destroyed; the binding to
        // the token keeps the loop from running it then.
        loop.post(lifetime.bind([this] { ran.push_back(id); }));
    }
};

TEST(LifetimeToken, APostedTaskOfADestroyedOwnerDoesNotRun) {
    runloop::RunLoop loop(runloop::ClockMode::manual);
    std::vector<int> ran;
    auto kept = std::make_unique<Owner>(ran, 1);
    auto dropped = std::make_unique<Owner>(ran, 2);
    kept->postWork(loop);
    dropped->postWork(loop);
    dropped.reset();
    loop.runUntilIdle();
    EXPECT_EQ(ran, std::vector<int>{1}) << "only the task of the owner still alive ran";
}

TEST(LifetimeToken, WatchesFollowTheTokenAndItsInvalidation) {
    base::LifetimeToken::Watch early;
    EXPECT_FALSE(early.alive()) << "a watch of no token is never alive";
    auto token = std::make_unique<base::LifetimeToken>();
    early = token->watch();
    EXPECT_TRUE(early.alive());

    token->invalidate();
    EXPECT_FALSE(early.alive()) << "invalidation ends every watch taken before it";
    auto late = token->watch();
    EXPECT_TRUE(late.alive()) << "a watch taken after invalidation follows the token again";

    int calls = 0;
    auto task = token->bind([&](int by) { calls += by; });
    task(2);
    // Ends both the late watch and the bound task: task(2) took calls from 0 to 2, and task(5)
    // must leave it there.
    token.reset();
    task(5);
    EXPECT_FALSE(late.alive());
    EXPECT_EQ(calls, 2) << "the bound task takes its arguments while alive and does nothing after";
}

}  // namespace
