#pragma once

#include "platform/base/LifetimeToken.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/ValueHistory.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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
// Three tiers: raw samples kept for rawAge, 5-minute buckets (mean, minimum, maximum, last)
// for fiveMinuteAge, hourly buckets for hourlyAge. Each sample is folded into its 5-minute and
// hourly bucket as it is written (in the same transaction), so a bucket is always up to date
// and a long chart reads a few buckets instead of every sample; what has outlived its tier's
// age is removed on the loop in small steps (trimStep), each its own short transaction of at
// most trimRowsPerStep rows, a pass every trimInterval while anything is recorded. The ages
// are measured on the wall clock (setWallClock; by default the time of the newest value
// recorded): a clock set back leaves what is newer than it where it is, a clock set forward
// removes the samples it has made old (their buckets stay).
//
// points() reads the finest tier that the query's resolution needs for the newest part of its
// range, coarser ones where the finer is gone, and downsamples to maxPoints with
// largest-triangle-three-buckets, each point kept standing for the minimum and maximum of
// the points it replaces, so that no peak is lost. A bucket's time is its start.
class HistoryStore {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr runloop::Duration writeInterval = std::chrono::seconds(1);
    static constexpr runloop::Duration retryLimit = std::chrono::seconds(30);
    static constexpr runloop::Duration trimInterval = std::chrono::minutes(5);
    static constexpr runloop::Duration trimStepInterval = std::chrono::milliseconds(20);
    static constexpr std::int64_t trimRowsPerStep = 2000;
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

    // The clock that the tiers' ages are measured on. None (the default): the time of the
    // newest value recorded, so that ages follow the clock the values were recorded with
    // (before anything is recorded, the system clock).
    void setWallClock(WallClock clock) { clock_ = std::move(clock); }

    // Writes the samples held now (the timer does this by itself). False when another program
    // holds the lock: they stay held, and a retry is scheduled.
    bool writeHeld();
    // The same without timers, for closing: true when nothing is left held.
    bool storeHeld();
    std::size_t heldSamples() const { return finished_.size() + open_.size(); }

    // One step of trimming the tiers to their ages at the wall clock's time: at most
    // trimRowsPerStep rows removed in one transaction. True when the pass is not done.
    bool trimStep();

    // Points made elsewhere (the demo home's history): raw samples into the samples and their
    // buckets, buckets (each `bucket` true, within its 5 minutes) into the bucket tiers. In the
    // caller's transaction.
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
    void scheduleTrim(runloop::Duration delay);
    // Removes up to `limit` rows of one key older than the cutoff from a tier; the rows removed.
    std::int64_t trimKey(std::int64_t key, int tier, std::int64_t limit, std::int64_t cutoff);

    Connection& connection_;
    WallClock clock_;
    std::optional<std::int64_t> latestRecorded_;
    std::unordered_map<hk::Uuid, Series> series_;
    std::int64_t nextKey_ = 1;
    std::vector<std::pair<hk::Uuid, Series*>> unstored_;  // series whose key row is not on disk yet
    std::vector<Series*> open_;                           // series with a second held
    std::vector<Sample> finished_;                        // seconds held, no longer current
    // Trimming walks the keys in order, many per step; where the last step stopped.
    std::int64_t trimCursor_ = 0;
    int trimTier_ = 0;
    runloop::TimerId writeTimer_ = 0;
    runloop::TimerId trimTimer_ = 0;
    runloop::Duration retryDelay_ = writeInterval;
    base::LifetimeToken lifetime_;
};

}  // namespace db
