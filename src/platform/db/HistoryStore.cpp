#include "platform/db/HistoryStore.h"

#include "platform/db/Connection.h"
#include "platform/db/SqliteError.h"
#include "platform/db/Transaction.h"
#include "platform/oslog/Logger.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace db {
namespace {

using std::chrono::system_clock;

std::int64_t secondsOf(system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

system_clock::time_point timeOf(std::int64_t seconds) {
    return system_clock::time_point(std::chrono::seconds(seconds));
}

std::int64_t floorTo(std::int64_t seconds, std::int64_t width) {
    std::int64_t q = seconds / width;
    if (seconds % width < 0) --q;
    return q * width;
}

bool isLocked(const SqliteError& error) {
    int primary = error.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Held samples beyond this many (another program holding the lock for a long time) are not
// kept: about 20 MB.
constexpr std::size_t heldLimit = 500'000;
// Keys looked at in one trimming step, besides the rows it removes.
constexpr std::int64_t trimKeysPerStep = 1000;

constexpr const char* addSeries = "INSERT OR IGNORE INTO history_series (key, characteristic_id) VALUES (?1, ?2)";

// A second seen several times merges with the row already on disk: the newest value, the
// widest range. NULL minimum or maximum: equal to the value.
constexpr const char* putSample = R"sql(
INSERT INTO history_samples (key, time, value, minimum, maximum) VALUES (?1, ?2, ?3, ?4, ?5)
ON CONFLICT (key, time) DO UPDATE SET
    value = excluded.value,
    minimum = min(coalesce(minimum, value), coalesce(excluded.minimum, excluded.value)),
    maximum = max(coalesce(maximum, value), coalesce(excluded.maximum, excluded.value))
)sql";

// A sample (or a bucket made elsewhere) added to the bucket of its time in a bucket tier.
#define DOMIVO_BUCKET_PUT(table)                                                                                  \
    "INSERT INTO " table " (key, start, count, mean, minimum, maximum, last) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)" \
    " ON CONFLICT (key, start) DO UPDATE SET"                                                                      \
    " mean = (mean * count + excluded.mean * excluded.count) / (count + excluded.count),"                          \
    " count = count + excluded.count, minimum = min(minimum, excluded.minimum),"                                   \
    " maximum = max(maximum, excluded.maximum), last = excluded.last"

// The tiers, finest first: the samples, the 5-minute and the hourly buckets.
struct Tier {
    std::int64_t width;        // of a bucket; 0 for the samples
    std::chrono::seconds age;  // kept that long
    const char* oldest;        // key, cutoff, limit -> the times of the oldest rows before the cutoff
    const char* remove;        // key, cutoff: the rows up to that time
    const char* put;           // a bucket tier's upsert (DOMIVO_BUCKET_PUT)
    const char* range;         // key, from, to -> time, value, minimum, maximum, last
};

const Tier tiers[] = {
    {0, HistoryStore::rawAge,
     "SELECT time FROM history_samples WHERE key = ?1 AND time < ?2 ORDER BY time LIMIT ?3",
     "DELETE FROM history_samples WHERE key = ?1 AND time <= ?2", nullptr,
     "SELECT time, value, minimum, maximum FROM history_samples WHERE key = ?1 AND time BETWEEN ?2 AND ?3"},
    {300, HistoryStore::fiveMinuteAge,
     "SELECT start FROM history_5min WHERE key = ?1 AND start < ?2 ORDER BY start LIMIT ?3",
     "DELETE FROM history_5min WHERE key = ?1 AND start <= ?2", DOMIVO_BUCKET_PUT("history_5min"),
     "SELECT start, mean, minimum, maximum, last FROM history_5min WHERE key = ?1 AND start BETWEEN ?2 AND ?3"},
    {3600, HistoryStore::hourlyAge,
     "SELECT start FROM history_hourly WHERE key = ?1 AND start < ?2 ORDER BY start LIMIT ?3",
     "DELETE FROM history_hourly WHERE key = ?1 AND start <= ?2", DOMIVO_BUCKET_PUT("history_hourly"),
     "SELECT start, mean, minimum, maximum, last FROM history_hourly WHERE key = ?1 AND start BETWEEN ?2 AND ?3"},
};
constexpr int tierCount = static_cast<int>(std::size(tiers));

#undef DOMIVO_BUCKET_PUT

// Adds a value (or a bucket: count values with that mean and range) to its bucket in every
// bucket tier.
void putInBuckets(Connection& connection, std::int64_t key, std::int64_t second, std::int64_t count, double mean,
                  double minimum, double maximum, double last) {
    for (int t = 1; t < tierCount; ++t) {
        Statement& put = connection.cached(tiers[t].put);
        put.bind(1, key).bind(2, floorTo(second, tiers[t].width)).bind(3, count).bind(4, mean);
        put.bind(5, minimum).bind(6, maximum).bind(7, last).run();
    }
}

}  // namespace

HistoryStore::HistoryStore(Connection& connection)
    : connection_(connection) {
    Statement keys = connection_.prepare("SELECT key, characteristic_id FROM history_series");
    while (keys.step()) {
        auto bytes = keys.blobView(1);
        if (bytes.size() != 16) continue;
        std::array<std::uint8_t, 16> id{};
        std::copy(bytes.begin(), bytes.end(), id.begin());
        Series& s = series_[hk::Uuid(id)];
        s.key = keys.int64(0);
        nextKey_ = std::max(nextKey_, s.key + 1);
    }
}

// The timers are bound to the lifetime token: once the store is gone they do nothing.
HistoryStore::~HistoryStore() = default;

HistoryStore::Series& HistoryStore::series(const hk::Uuid& characteristic) {
    auto [it, added] = series_.try_emplace(characteristic);
    if (added) {
        it->second.key = nextKey_++;
        unstored_.emplace_back(characteristic, &it->second);
    }
    return it->second;
}

const HistoryStore::Series* HistoryStore::findSeries(const hk::Uuid& characteristic) const {
    auto it = series_.find(characteristic);
    return it == series_.end() ? nullptr : &it->second;
}

void HistoryStore::record(const hk::Uuid& characteristic, system_clock::time_point time, double value) {
    if (!std::isfinite(value)) return;  // nothing a chart could draw, and SQLite keeps NaN as NULL
    std::int64_t second = secondsOf(time);
    latestRecorded_ = second;
    Series& s = series(characteristic);
    if (s.open && s.current.second == second) {
        s.current.value = value;
        s.current.minimum = std::min(s.current.minimum, value);
        s.current.maximum = std::max(s.current.maximum, value);
        return;
    }
    if (heldSamples() >= heldLimit) return;
    if (s.open) {
        finished_.push_back(s.current);
    } else {
        s.open = true;
        open_.push_back(&s);
    }
    s.current = Sample{s.key, second, value, value, value};
    if (!writeTimer_) scheduleWrite(writeInterval);
}

void HistoryStore::scheduleWrite(runloop::Duration delay) {
    writeTimer_ = runloop::RunLoop::main().after(delay, lifetime_.bind([this] {
        writeTimer_ = 0;
        writeHeld();
    }));
}

bool HistoryStore::writeHeld() {
    if (writeTimer_) {
        runloop::RunLoop::main().cancel(writeTimer_);
        writeTimer_ = 0;
    }
    if (storeHeld()) {
        retryDelay_ = writeInterval;
        // Time passes: the oldest rows of each tier may be due to go.
        if (!trimTimer_) scheduleTrim(trimInterval);
        return true;
    }
    scheduleWrite(retryDelay_);
    retryDelay_ = std::min(2 * retryDelay_, retryLimit);
    return false;
}

bool HistoryStore::storeHeld() {
    if (open_.empty() && finished_.empty()) return true;
    auto bind = [](Statement& put, const Sample& sample) -> Statement& {
        put.bind(1, sample.key).bind(2, sample.second).bind(3, sample.value);
        if (sample.minimum == sample.value) put.bindNull(4);
        else put.bind(4, sample.minimum);
        if (sample.maximum == sample.value) put.bindNull(5);
        else put.bind(5, sample.maximum);
        return put;
    };
    try {
        Transaction transaction(connection_);
        Statement& addKey = connection_.cached(addSeries);
        for (auto& [id, s] : unstored_) addKey.bind(1, s->key).bindBlob(2, id.bytes()).run();
        auto store = [&](const Sample& sample) {
            bind(connection_.cached(putSample), sample).run();
            putInBuckets(connection_, sample.key, sample.second, 1, sample.value, sample.minimum, sample.maximum,
                         sample.value);
        };
        for (const Sample& sample : finished_) store(sample);
        for (const Series* s : open_) store(s->current);
        transaction.commit();
    } catch (const SqliteError& error) {
        // Locked: nothing was written, everything stays held for the retry.
        if (isLocked(error)) return false;
        oslog::printLine(std::string("Could not keep the values' history: ") + error.what());
        // Kept out of the file for good: dropped, or they would fail again and again. The keys
        // are kept in memory; their rows are tried again with the next samples.
        for (Series* s : open_) s->open = false;
        open_.clear();
        finished_.clear();
        return true;
    }
    unstored_.clear();
    for (Series* s : open_) s->open = false;
    open_.clear();
    finished_.clear();
    return true;
}

void HistoryStore::scheduleTrim(runloop::Duration delay) {
    trimTimer_ = runloop::RunLoop::main().after(delay, lifetime_.bind([this] {
        trimTimer_ = 0;
        bool more = false;
        try {
            more = trimStep();
        } catch (const SqliteError& error) {
            // Locked by another program, or failed: the next pass tries again.
            if (!isLocked(error)) oslog::printLine(std::string("Could not trim the values' history: ") + error.what());
            scheduleTrim(trimInterval);
            return;
        }
        if (more) scheduleTrim(trimStepInterval);
    }));
}

std::int64_t HistoryStore::trimKey(std::int64_t key, int tier, std::int64_t limit, std::int64_t cutoff) {
    const Tier& t = tiers[tier];
    Statement& oldest = connection_.cached(t.oldest);
    oldest.bind(1, key).bind(2, cutoff).bind(3, limit);
    std::int64_t rows = 0;
    std::int64_t lastTime = 0;
    while (oldest.step()) {
        ++rows;
        lastTime = oldest.int64(0);
    }
    oldest.reset();
    if (rows > 0) connection_.cached(t.remove).bind(1, key).bind(2, lastTime).run();
    return rows;
}

bool HistoryStore::trimStep() {
    // Without a clock of its own: the time of the newest value recorded, on the clock it was
    // recorded with (the platform's wall clock), else the system clock.
    std::int64_t now = clock_ ? secondsOf(clock_()) : latestRecorded_ ? *latestRecorded_ : secondsOf(system_clock::now());
    std::int64_t budget = trimRowsPerStep;
    std::int64_t keysLeft = trimKeysPerStep;
    Transaction transaction(connection_);
    bool passDone = false;
    while (budget > 0 && keysLeft > 0) {
        if (trimCursor_ < 1) trimCursor_ = 1;
        if (trimCursor_ >= nextKey_) {
            trimCursor_ = 1;
            if (++trimTier_ >= tierCount) {
                trimTier_ = 0;
                passDone = true;
                break;
            }
        }
        // Whole buckets of the next tier go at once, so that the tiers meet at a bucket's edge.
        std::int64_t edge = trimTier_ + 1 < tierCount ? tiers[trimTier_ + 1].width : tiers[trimTier_].width;
        std::int64_t cutoff = floorTo(now - tiers[trimTier_].age.count(), edge);
        budget -= trimKey(trimCursor_, trimTier_, budget, cutoff);
        --keysLeft;
        // A key with more rows than the budget is taken up again by the next step.
        if (budget > 0) ++trimCursor_;
    }
    transaction.commit();
    return !passDone;
}

void HistoryStore::insert(const hk::Uuid& characteristic, std::span<const hk::HistoryPoint> points) {
    // The key row goes in with the points (and is written again, to no effect, with the next
    // samples held: the points may yet be rolled back with the caller's transaction).
    Series& s = series(characteristic);
    connection_.cached(addSeries).bind(1, s.key).bindBlob(2, characteristic.bytes()).run();
    for (const hk::HistoryPoint& p : points) {
        if (!std::isfinite(p.value)) continue;
        std::int64_t second = secondsOf(p.time);
        double minimum = std::min(p.minimum, p.value), maximum = std::max(p.maximum, p.value);
        if (!p.bucket) {
            connection_.cached(putSample).bind(1, s.key).bind(2, second).bind(3, p.value).bindNull(4).bindNull(5).run();
            minimum = maximum = p.value;
        }
        putInBuckets(connection_, s.key, second, 1, p.value, minimum, maximum, p.bucket ? p.last : p.value);
    }
}

std::vector<hk::HistoryPoint> HistoryStore::points(const hk::HistoryQuery& query) {
    const Series* s = findSeries(query.characteristic);
    if (!s || query.to < query.from) return {};
    std::int64_t from = secondsOf(query.from);
    // A sample at 12:00:00.5 is a sample of 12:00:00: the last second counts whole.
    std::int64_t to = secondsOf(query.to);

    // The finest tier the chart can tell apart: samples while a point of it stands for less
    // than 5 minutes, 5-minute buckets while it stands for less than an hour, else hourly
    // buckets. Each tier holds everything since its age; the finer one covers the newest part
    // of the range, the coarser the older part before it, up to the edge of the finer one's
    // first bucket.
    const std::int64_t spacing = (to - from) / static_cast<std::int64_t>(std::max<std::size_t>(1, query.maxPoints));
    int tier = 0;
    while (tier + 1 < tierCount && spacing >= tiers[tier + 1].width) ++tier;
    std::vector<std::vector<hk::HistoryPoint>> parts;
    std::int64_t until = to;
    for (; tier < tierCount && until >= from; ++tier) {
        auto& part = parts.emplace_back();
        Statement& select = connection_.cached(tiers[tier].range);
        select.bind(1, s->key).bind(2, from).bind(3, until);
        bool bucket = tiers[tier].width > 0;
        while (select.step()) {
            double value = select.real(1);
            // A sample's NULL minimum or maximum is its value.
            double minimum = select.isNull(2) ? value : select.real(2);
            double maximum = select.isNull(3) ? value : select.real(3);
            part.push_back(hk::HistoryPoint{timeOf(select.int64(0)), value, minimum, maximum,
                                            bucket ? select.real(4) : value, bucket});
        }
        // A statement left open would hold a read transaction and keep the log from being
        // checkpointed.
        select.reset();
        if (!part.empty() && tier + 1 < tierCount)
            until = floorTo(secondsOf(part.front().time), tiers[tier + 1].width) - 1;
    }
    std::vector<hk::HistoryPoint> out;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) out.insert(out.end(), part->begin(), part->end());
    // What is held and not written yet belongs to the history already.
    std::size_t written = out.size();
    auto held = [&](const Sample& sample) {
        if (sample.key != s->key || sample.second < from || sample.second > to) return;
        out.push_back(hk::HistoryPoint{timeOf(sample.second), sample.value, sample.minimum, sample.maximum,
                                       sample.value, false});
    };
    for (const Sample& sample : finished_) held(sample);
    if (s->open) held(s->current);

    // Each part is in order by itself and older than the next, but the held samples need not
    // be (after the clock was set back).
    auto earlier = [](const hk::HistoryPoint& a, const hk::HistoryPoint& b) { return a.time < b.time; };
    if (!std::is_sorted(out.begin(), out.end(), earlier)) std::stable_sort(out.begin(), out.end(), earlier);
    // A second held again after it was written: one point, as the file will have it.
    if (out.size() > written) {
        std::size_t kept = 0;
        for (std::size_t i = 1; i < out.size(); ++i) {
            hk::HistoryPoint& last = out[kept];
            const hk::HistoryPoint& next = out[i];
            if (!last.bucket && !next.bucket && last.time == next.time) {
                last = hk::HistoryPoint{next.time, next.value, std::min(last.minimum, next.minimum),
                                        std::max(last.maximum, next.maximum), next.value, false};
            } else {
                out[++kept] = next;
            }
        }
        if (!out.empty()) out.resize(kept + 1);
    }
    return downsample(std::move(out), query.maxPoints);
}

std::vector<hk::HistoryPoint> HistoryStore::downsample(std::vector<hk::HistoryPoint> points, std::size_t maxPoints) {
    std::size_t n = points.size();
    if (n <= maxPoints) return points;
    if (maxPoints == 0) return {};

    // One point standing for points[first, last): the chosen one, with their range.
    auto standFor = [&](std::size_t chosen, std::size_t first, std::size_t last) {
        hk::HistoryPoint p = points[chosen];
        for (std::size_t i = first; i < last; ++i) {
            p.minimum = std::min(p.minimum, points[i].minimum);
            p.maximum = std::max(p.maximum, points[i].maximum);
            p.bucket = p.bucket || points[i].bucket;
        }
        if (last - first > 1) p.bucket = true;
        p.last = points[last - 1].last;
        return p;
    };
    std::vector<hk::HistoryPoint> out;
    out.reserve(maxPoints);
    if (maxPoints < 3) {
        // Too few for triangles: the newest point, standing for everything (and the oldest).
        if (maxPoints == 2) out.push_back(points.front());
        out.push_back(standFor(n - 1, maxPoints == 2 ? 1 : 0, n));
        return out;
    }

    auto x = [&](std::size_t i) {
        return std::chrono::duration<double>(points[i].time - points.front().time).count();
    };
    // The first and the last point are kept; the others fall into maxPoints - 2 buckets.
    const double every = static_cast<double>(n - 2) / static_cast<double>(maxPoints - 2);
    auto bucketStart = [&](std::size_t b) { return 1 + static_cast<std::size_t>(std::floor(every * static_cast<double>(b))); };
    out.push_back(points.front());
    std::size_t previous = 0;
    for (std::size_t b = 0; b < maxPoints - 2; ++b) {
        std::size_t first = bucketStart(b);
        auto end = [&](std::size_t bucket) { return bucket + 1 == maxPoints - 2 ? n - 1 : bucketStart(bucket + 1); };
        std::size_t last = end(b);
        // The average of the next bucket (the last point for the last bucket).
        std::size_t nextFirst = last;
        std::size_t nextLast = b + 1 == maxPoints - 2 ? n : end(b + 1);
        double avgX = 0, avgY = 0;
        for (std::size_t i = nextFirst; i < nextLast; ++i) {
            avgX += x(i);
            avgY += points[i].value;
        }
        double count = static_cast<double>(std::max<std::size_t>(1, nextLast - nextFirst));
        avgX /= count;
        avgY /= count;
        double ax = x(previous), ay = points[previous].value;
        std::size_t chosen = first;
        double largest = -1;
        for (std::size_t i = first; i < last; ++i) {
            double area = std::fabs((ax - avgX) * (points[i].value - ay) - (ax - x(i)) * (avgY - ay));
            if (area > largest) {
                largest = area;
                chosen = i;
            }
        }
        out.push_back(standFor(chosen, first, last));
        previous = chosen;
    }
    out.push_back(points.back());
    return out;
}

}  // namespace db
