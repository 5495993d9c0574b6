// The value history in the home database: one sample per second and characteristic, written
// in batches and folded into its 5-minute and hourly buckets; each tier trimmed at its age (on
// the wall clock, which may jump); points() from the tiers the range needs, downsampled
// without losing peaks.

#include "DatabaseTestSupport.h"

#include "platform/db/HistoryExport.h"
#include "platform/db/HistoryStore.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using db::HistoryStore;

Clock::time_point at(const std::string& iso) {
    auto parsed = db::HistoryExport::parseTime(iso);
    EXPECT_TRUE(parsed) << iso;
    return Clock::time_point(parsed.value_or(std::chrono::sys_seconds{}));
}

std::string iso(Clock::time_point time) {
    return db::HistoryExport::formatTime(std::chrono::floor<std::chrono::seconds>(time));
}

// "time value minimum maximum" (and " bucket" for a bucket), with %g numbers.
std::string describe(const hk::HistoryPoint& p) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %g %g %g", p.value, p.minimum, p.maximum);
    return iso(p.time) + numbers + (p.bucket ? " bucket" : "");
}

std::vector<std::string> describe(const std::vector<hk::HistoryPoint>& points) {
    std::vector<std::string> out;
    for (const auto& p : points) out.push_back(describe(p));
    return out;
}

class History : public DatabaseTest {
protected:
    void SetUp() override {
        database = open();
        ASSERT_TRUE(database);
        store().setWallClock([this] { return wallNow; });
    }

    HistoryStore& store() { return database->history(); }

    void record(const std::string& time, double value, const hk::Uuid& characteristic = {}) {
        store().record(characteristic.isNull() ? sensor : characteristic, at(time), value);
    }

    // Every point of the characteristic, oldest first, undownsampled.
    std::vector<std::string> all(const hk::Uuid& characteristic = {}) {
        hk::HistoryQuery query{characteristic.isNull() ? sensor : characteristic, Clock::time_point::min(),
                               Clock::time_point::max(), std::numeric_limits<std::size_t>::max()};
        return describe(database->points(query));
    }

    // Rows of a history table as another connection reads the file: what a crash would leave.
    std::vector<std::string> onDisk(const std::string& sql) {
        sqlite3* handle = nullptr;
        std::vector<std::string> rows;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        sqlite3_close(handle);
        return rows;
    }

    void trimAll() {
        int steps = 0;
        while (store().trimStep()) ASSERT_LT(++steps, 10'000);
    }

    std::shared_ptr<db::HomeDatabase> database;
    Clock::time_point wallNow = at("2026-12-10T12:02:30Z");
    hk::Uuid sensor = hk::Uuid::random();
    hk::Uuid lamp = hk::Uuid::random();
};

TEST_F(History, ASecondKeepsItsLastValueAndRangeAndIsWrittenOneIntervalLater) {
    record("2026-12-10T12:00:00Z", 5);
    record("2026-12-10T12:00:00Z", 2);
    record("2026-12-10T12:00:00Z", 9);
    record("2026-12-10T12:00:00Z", 7);
    record("2026-12-10T12:00:01Z", 8);
    record("2026-12-10T12:00:00Z", 1, lamp);
    // Held, not on disk, yet already part of the history.
    EXPECT_TRUE(onDisk("SELECT * FROM history_samples").empty());
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-12-10T12:00:00Z 7 2 9", "2026-12-10T12:00:01Z 8 8 8"}));

    loop.advance(HistoryStore::writeInterval - 1ms);
    EXPECT_TRUE(onDisk("SELECT * FROM history_samples").empty());
    loop.advance(1ms);
    // One row a second; a range only where the second saw other values (NULL: the value).
    EXPECT_EQ(onDisk("SELECT time - 1796904000, value, minimum, maximum FROM history_samples ORDER BY key, time"),
              (std::vector<std::string>{"0|7.0|2.0|9.0", "1|8.0|NULL|NULL", "0|1.0|NULL|NULL"}));

    // The same second once more, after it was written: merged with the row on disk.
    record("2026-12-10T12:00:01Z", 3);
    EXPECT_EQ(all().back(), "2026-12-10T12:00:01Z 3 3 8") << "held and written, one point";
    store().writeHeld();
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-12-10T12:00:00Z 7 2 9", "2026-12-10T12:00:01Z 3 3 8"}));
    EXPECT_EQ(store().heldSamples(), 0u);
}

TEST_F(History, WhatIsHeldIsWrittenWhenTheDatabaseCloses) {
    record("2026-12-10T12:00:00Z", 21.5);
    database.reset();
    database = open();
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-12-10T12:00:00Z 21.5 21.5 21.5"}));
    // A value that no chart could draw is not kept.
    record("2026-12-10T12:00:05Z", std::nan(""));
    record("2026-12-10T12:00:06Z", INFINITY);
    EXPECT_EQ(store().heldSamples(), 0u);
}

TEST_F(History, TheTiersAtTheirBoundaries) {
    // Now 2026-12-10 12:02:30: raw samples go when their 5 minutes all lie more than 48 h back
    // (before 2026-12-08 12:00), 5-minute buckets when their hour lies more than 90 days back
    // (before 2026-09-11 12:00), hourly buckets after 2 years (before 2024-12-10 12:00).
    record("2026-12-08T11:55:00Z", 1);
    record("2026-12-08T11:55:00Z", 0);
    record("2026-12-08T11:55:00Z", 3);  // the second: 3, from 0 to 3
    record("2026-12-08T11:56:00Z", 5);
    record("2026-12-08T11:59:59Z", 4);  // the bucket: mean 4, from 0 to 5, last 4
    record("2026-12-08T12:00:00Z", 6);  // stays raw
    record("2026-09-11T11:00:00Z", 10);
    record("2026-09-11T11:59:59Z", 20);
    record("2026-09-11T12:00:00Z", 30);  // its 5 minutes stay
    record("2024-12-10T11:59:59Z", 40);  // dropped once hourly
    record("2024-12-10T12:00:00Z", 50);  // kept hourly
    store().writeHeld();
    trimAll();

    EXPECT_EQ(all(), (std::vector<std::string>{
                         "2024-12-10T12:00:00Z 50 50 50 bucket",
                         "2026-09-11T11:00:00Z 15 10 20 bucket",
                         "2026-09-11T12:00:00Z 30 30 30 bucket",
                         "2026-12-08T11:55:00Z 4 0 5 bucket",
                         "2026-12-08T12:00:00Z 6 6 6",
                     }));
    EXPECT_EQ(onDisk("SELECT count, last FROM history_5min WHERE start = 1796730900"),
              (std::vector<std::string>{"3|4.0"}));
    EXPECT_EQ(onDisk("SELECT count, last FROM history_hourly WHERE start = 1789124400"),
              (std::vector<std::string>{"2|20.0"}));

    // Nothing more to remove: a second pass changes nothing.
    trimAll();
    EXPECT_EQ(all().size(), 5u);
}

TEST_F(History, BucketsAreUpToDateAsSamplesAreWrittenAndOldSamplesGoInBoundedSteps) {
    // Three days back, one sample a second for 5,000 s: more than one step can remove.
    auto start = at("2026-12-07T00:00:00Z");
    double sum = 0;
    for (int i = 0; i < 5000; ++i) {
        store().record(sensor, start + std::chrono::seconds(i), i % 7);
        sum += i % 7;
    }
    store().writeHeld();
    // 5,000 s: sixteen whole 5-minute buckets and one of 200 s, each summing to what it was given.
    const std::vector<std::string> buckets{"17|5000|0.0|6.0|" + std::to_string(static_cast<long>(sum)) + ".0"};
    const std::string summary =
        "SELECT count(*), sum(count), min(minimum), max(maximum), round(sum(mean * count)) FROM history_5min";
    EXPECT_EQ(onDisk(summary), buckets);
    EXPECT_EQ(onDisk("SELECT count(*), sum(count) FROM history_hourly"), (std::vector<std::string>{"2|5000"}));

    EXPECT_TRUE(store().trimStep()) << "one step removed everything";
    EXPECT_EQ(onDisk("SELECT count(*) FROM history_samples"),
              (std::vector<std::string>{std::to_string(5000 - HistoryStore::trimRowsPerStep)}));
    trimAll();
    EXPECT_TRUE(onDisk("SELECT * FROM history_samples").empty());
    EXPECT_EQ(onDisk(summary), buckets);
}

TEST_F(History, AGapOfDaysMakesNoEmptyBuckets) {
    record("2026-12-01T10:00:00Z", 1);
    record("2026-12-06T10:00:00Z", 2);
    record("2026-12-10T12:00:00Z", 3);
    store().writeHeld();
    trimAll();
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-12-01T10:00:00Z 1 1 1 bucket", "2026-12-06T10:00:00Z 2 2 2 bucket",
                                               "2026-12-10T12:00:00Z 3 3 3"}));
    EXPECT_EQ(onDisk("SELECT count(*) FROM history_5min"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(onDisk("SELECT count(*) FROM history_hourly"), (std::vector<std::string>{"3"}));
}

TEST_F(History, AClockSetBackLosesNothingAndOneSetForwardLeavesOnlyBucketsOfWhatItMadeOld) {
    record("2026-12-10T12:00:00Z", 1);
    store().writeHeld();
    // Set back three days: the earlier samples now lie in the future, and stay as they are.
    wallNow -= 72h;
    record("2026-12-07T12:02:30Z", 2);
    store().writeHeld();
    trimAll();
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-12-07T12:02:30Z 2 2 2", "2026-12-10T12:00:00Z 1 1 1"}));

    // Forward by five days and an hour: both samples are older than 48 h now.
    wallNow += 121h;
    record("2026-12-12T13:02:30Z", 3);
    store().writeHeld();
    trimAll();
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-12-07T12:00:00Z 2 2 2 bucket", "2026-12-10T12:00:00Z 1 1 1 bucket",
                                               "2026-12-12T13:02:30Z 3 3 3"}));

    // A sample of a bucket that already holds values merges with it.
    wallNow -= 121h;
    record("2026-12-07T12:03:00Z", 6);
    store().writeHeld();
    wallNow += 121h;
    trimAll();
    EXPECT_EQ(all().front(), "2026-12-07T12:00:00Z 4 2 6 bucket");
}

TEST_F(History, WithoutAClockAgesFollowTheNewestValueRecorded) {
    // Recorded on a platform whose wall clock is far from the machine's: March, not December.
    store().setWallClock({});
    record("2026-03-01T00:00:00Z", 1);
    record("2026-03-04T00:00:00Z", 2);
    store().writeHeld();
    trimAll();
    EXPECT_EQ(all(), (std::vector<std::string>{"2026-03-01T00:00:00Z 1 1 1 bucket", "2026-03-04T00:00:00Z 2 2 2"}));
}

TEST_F(History, PointsReadEveryTierInTheRangeBothEndsIncluded) {
    record("2026-12-01T10:00:00Z", 1);  // only its buckets are left
    record("2026-12-09T10:00:00Z", 2);
    record("2026-12-09T10:00:01Z", 3);
    record("2026-12-09T10:00:02Z", 4);
    store().writeHeld();
    trimAll();
    // Every point there is: the samples, and the bucket of what is gone of them.
    hk::HistoryQuery query{sensor, at("2026-12-01T10:00:00Z"), at("2026-12-09T10:00:01Z") + 999ms, 1'000'000};
    EXPECT_EQ(describe(database->points(query)),
              (std::vector<std::string>{"2026-12-01T10:00:00Z 1 1 1 bucket", "2026-12-09T10:00:00Z 2 2 2",
                                        "2026-12-09T10:00:01Z 3 3 3"}));
    query.from = at("2026-12-01T10:00:01Z");
    EXPECT_EQ(database->points(query).size(), 2u);

    // Ten points over nine days: the hourly buckets, and the newest value not written yet.
    record("2026-12-09T11:00:00Z", 9);
    hk::HistoryQuery coarse{sensor, at("2026-12-01T00:00:00Z"), at("2026-12-10T00:00:00Z"), 10};
    EXPECT_EQ(describe(database->points(coarse)),
              (std::vector<std::string>{"2026-12-01T10:00:00Z 1 1 1 bucket", "2026-12-09T10:00:00Z 3 2 4 bucket",
                                        "2026-12-09T11:00:00Z 9 9 9"}));

    query.characteristic = lamp;
    EXPECT_TRUE(database->points(query).empty());
    query.characteristic = sensor;
    std::swap(query.from, query.to);
    EXPECT_TRUE(database->points(query).empty());
}

TEST(HistoryDownsampling, KeepsPeaksOrderAndEnds) {
    // A slow wave over 10,000 points with one spike up and one down.
    std::vector<hk::HistoryPoint> points;
    auto t0 = at("2026-12-01T00:00:00Z");
    for (int i = 0; i < 10'000; ++i) {
        double v = 20 + std::sin(i / 500.0);
        if (i == 3'333) v = 95;
        if (i == 7'777) v = -40;
        points.push_back({t0 + std::chrono::seconds(i), v, v, v, v, false});
    }
    // One bucket whose mean is ordinary but whose maximum is the highest of all.
    points[5'000].maximum = 120;
    points[5'000].bucket = true;

    for (std::size_t maxPoints : {600u, 100u, 3u}) {
        SCOPED_TRACE(maxPoints);
        auto out = HistoryStore::downsample(points, maxPoints);
        ASSERT_EQ(out.size(), maxPoints);
        EXPECT_EQ(out.front().time, points.front().time);
        EXPECT_EQ(out.back().time, points.back().time);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](auto& a, auto& b) { return a.time < b.time; }));
        double high = -1e9, low = 1e9;
        for (const auto& p : out) {
            high = std::max(high, p.maximum);
            low = std::min(low, p.minimum);
        }
        EXPECT_EQ(high, 120);
        EXPECT_EQ(low, -40);
        if (maxPoints >= 100) {
            // The spikes are drawn as points of the line, not only as the band.
            auto has = [&](double v) {
                return std::any_of(out.begin(), out.end(), [&](auto& p) { return p.value == v; });
            };
            EXPECT_TRUE(has(95));
            EXPECT_TRUE(has(-40));
        }
    }
    EXPECT_EQ(HistoryStore::downsample(points, 20'000).size(), points.size());
    auto one = HistoryStore::downsample(points, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front().maximum, 120);
    EXPECT_TRUE(HistoryStore::downsample(points, 0).empty());
}

}  // namespace
