/*
 * Checks a history that keeps recorded values in memory for each characteristic and gives them
 * back as points for a window of time. Values of the same second share one point, a query returns
 * no more points than its last argument allows, and old points give way to new ones. The calls
 * take effect directly, with no loop to run.
 */
#include "platform/hk/MemoryValueHistory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const Clock::time_point t0 = Clock::time_point(1'766'000'000s);
const hk::Uuid meter = hk::Uuid::parse("11111111-2222-3333-4444-555555555555").value();
const hk::Uuid other = hk::Uuid::parse("11111111-2222-3333-4444-666666666666").value();

TEST(MemoryValueHistoryTest, KeepsOnePointASecondWithItsExtremes) {
    hk::MemoryValueHistory history;
    history.record(meter, t0 + 100ms, 5);
    history.record(meter, t0 + 400ms, 9);
    history.record(meter, t0 + 900ms, 7);
    history.record(meter, t0 + 1s, 3);
    history.record(other, t0, 100);
    auto points = history.points({meter, t0, t0 + 1s, 600});
    // The first three values share second 0 and give one point at t0: last 7, minimum 5, maximum
    // 9. The fourth stands alone in second 1 and is therefore no bucket.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].time, t0);
    EXPECT_EQ(points[0].value, 7);
    EXPECT_EQ(points[0].last, 7);
    EXPECT_EQ(points[0].minimum, 5);
    EXPECT_EQ(points[0].maximum, 9);
    EXPECT_TRUE(points[0].bucket);
    EXPECT_EQ(points[1].value, 3);
    EXPECT_FALSE(points[1].bucket);
    // Both ends of the window are inside it; other characteristics are not.
    EXPECT_EQ(history.points({meter, t0 + 1s, t0 + 1s, 600}).size(), 1u);
    EXPECT_TRUE(history.points({meter, t0 + 2s, t0 + 1h, 600}).empty());
}

TEST(MemoryValueHistoryTest, AWindowWithTooManyPointsIsFoldedKeepingItsPeaks) {
    hk::MemoryValueHistory history;
    // A flat line of 20 with one peak and one dip, each a single second wide, which averaging or
    // skipping points would lose.
    for (int i = 0; i < 1000; ++i) history.record(meter, t0 + i * 1s, i == 517 ? 90 : i == 733 ? -40 : 20);
    auto points = history.points({meter, t0, t0 + 999s, 100});
    ASSERT_LE(points.size(), 100u);
    // A thousand points into at most 100 is about ten to one; the lower bound checks that the room
    // allowed is nearly all used.
    ASSERT_GE(points.size(), 95u);
    double low = 0, high = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(points[i - 1].time, points[i].time);
        }
        low = std::min(low, points[i].minimum);
        high = std::max(high, points[i].maximum);
        EXPECT_TRUE(points[i].bucket);
    }
    EXPECT_EQ(high, 90);
    EXPECT_EQ(low, -40);
    EXPECT_EQ(points.back().last, 20);
    // A year's window over a day of points does not overflow the arithmetic of its shares.
    auto year = history.points({meter, t0 - 365 * 24h, t0 + 1h, 600});
    EXPECT_FALSE(year.empty());
    EXPECT_LE(year.size(), 600u);
}

TEST(MemoryValueHistoryTest, OnlyTheNewestPointsAreKept) {
    hk::MemoryValueHistory history(3);
    // With room for three, the values 0 to 4 leave 2, 3 and 4, so the oldest point left is 2.
    for (int i = 0; i < 5; ++i) history.record(meter, t0 + i * 1s, i);
    history.record(meter, t0, std::nan(""));  // not a number: not recorded
    EXPECT_EQ(history.size(meter), 3u);
    auto points = history.points({meter, t0, t0 + 1h, 600});
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points.front().value, 2);
}

}  // namespace
