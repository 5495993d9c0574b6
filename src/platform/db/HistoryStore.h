#pragma once

#include "platform/base/LifetimeToken.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/ValueHistory.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

namespace db {

class Connection;

// The recorded values of characteristics, in the home database's history tables
// (HistoryTables), on the database's own connection.
//
// Recording is cheap: record() keeps the newest value of each characteristic's current
// second in memory (with that second's minimum and maximum), so a value that changes many
// times a second leaves one sample per second. The samples held are written in one
// transaction writeInterval after the first one held (and before the database closes), so
// a crash loses at most that last second. While another program holds the file's lock they
// stay held and are tried again later.
//
// Three tiers: raw samples for rawAge, 5-minute buckets (mean, minimum, maximum, last) for
// fiveMinuteAge, hourly buckets for hourlyAge; older points are dropped. Folding a tier into
// the next runs on the loop in small steps (foldStep), each its own short transaction of at
// most foldRowsPerStep rows, a pass every foldInterval while anything is recorded. The ages
// are measured on the wall clock (setWallClock); a clock set back leaves what is newer than
// it where it is, a clock set forward folds what it has made old.
//
// points() reads every tier in the query's range and downsamples to maxPoints with
// largest-triangle-three-buckets, each point kept standing for the minimum and maximum of
// the points it replaces, so that no peak is lost.
class HistoryStore {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr runloop::Duration writeInterval = std::chrono::seconds(1);
    static constexpr runloop::Duration retryLimit = std::chrono::seconds(30);
    static constexpr runloop::Duration foldInterval = std::chrono::minutes(1);
    static constexpr runloop::Duration foldStepInterval = std::chrono::milliseconds(20);
    static constexpr std::int64_t foldRowsPerStep = 2000;
    static constexpr std::chrono::seconds rawAge = std::chrono::hours(48);
    static constexpr std::chrono::seconds fiveMinuteAge = std::chrono::days(90);
    static constexpr std::chrono::seconds hourlyAge = std::chrono::days(2 * 365);
    static constexpr std::chrono::seconds fiveMinutes = std::chrono::minutes(5);
    static constexpr std::chrono::seconds oneHour = std::chrono::hours(1);

    // Reads the characteristics' keys. The connection must outlive the store.
    explicit HistoryStore(Connection& connection);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    void record(const hk::Uuid& characteristic, std::chrono::system_clock::time_point time, double value);
    std::vector<hk::HistoryPoint> points(const hk::HistoryQuery& query);

    // The clock that folding measures ages on (default: the system clock).
    void setWallClock(WallClock clock) { clock_ = std::move(clock); }

    // Writes the samples held now (the timer does this by itself). False when another program
    // holds the lock: they stay held, and a retry is scheduled.
    bool writeHeld();
    // The same without timers, for closing: true when nothing is left held.
    bool storeHeld();
    std::size_t heldSamples() const { return finished_.size() + open_.size(); }

    // One step of folding at the wall clock's time: at most foldRowsPerStep rows read, folded
    // and removed in one transaction. True when there is more to fold.
    bool foldStep();

    // Points made elsewhere (the demo home's history), written as they are: raw samples into
    // the samples, buckets (each `bucket` true, at the start of its 5 minutes) into the
    // 5-minute tier. In the caller's transaction.
    void insert(const hk::Uuid& characteristic, std::span<const hk::HistoryPoint> points);

    // Downsamples `points` (oldest first) to at most `maxPoints` with largest-triangle-three-
    // buckets; each point kept carries the minimum, maximum and last of those it stands for.
    static std::vector<hk::HistoryPoint> downsample(std::vector<hk::HistoryPoint> points, std::size_t maxPoints);

private:
    struct Sample {
        std::int64_t key;
        std::int64_t second;
        double value;
        double minimum;
        double maximum;
    };
    struct Series {
        std::int64_t key = 0;
        bool open = false;    // `current` is held
        Sample current{};
    };

    Series& series(const hk::Uuid& characteristic);
    const Series* findSeries(const hk::Uuid& characteristic) const;
    void scheduleWrite(runloop::Duration delay);
    void scheduleFold(runloop::Duration delay);
    // Folds the tier below into `into` up to `limit` rows of one key; the rows read.
    std::int64_t foldKey(std::int64_t key, int tier, std::int64_t limit, std::int64_t cutoff);

    Connection& connection_;
    WallClock clock_;
    std::unordered_map<hk::Uuid, Series> series_;
    std::int64_t nextKey_ = 1;
    std::vector<std::pair<hk::Uuid, Series*>> unstored_;  // series whose key row is not on disk yet
    std::vector<Series*> open_;                           // series with a second held
    std::vector<Sample> finished_;                        // seconds held, no longer current
    // Folding walks the keys in order, a few per step; where the last step stopped.
    std::int64_t foldCursor_ = 0;
    int foldTier_ = 0;
    runloop::TimerId writeTimer_ = 0;
    runloop::TimerId foldTimer_ = 0;
    runloop::Duration retryDelay_ = writeInterval;
    base::LifetimeToken lifetime_;
};

}  // namespace db
