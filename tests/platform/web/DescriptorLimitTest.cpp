/*
 * Checks that web::raiseDescriptorLimit lifts the soft limit on open descriptors to the hard one,
 * using the test process's real limits and putting the saved ones back at the end.
 */
#include "platform/web/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

TEST(DescriptorLimitTest, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 128) GTEST_SKIP() << "the hard limit is too low to lower the soft one below it";
    rlimit lowered = saved;
    // Only the soft limit is lowered, since an unprivileged process cannot raise its hard limit
    // again.
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(web::descriptorLimit(), 64u);

    EXPECT_EQ(web::raiseDescriptorLimit(), static_cast<std::size_t>(saved.rlim_max));
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    // Already at the hard limit, it stays there.
    EXPECT_EQ(web::raiseDescriptorLimit(), static_cast<std::size_t>(saved.rlim_max));
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
