// The value history's figures:
//
//   BM_BytesPerRawSample  what the database file grows by per raw sample: 1,000 characteristics,
//                         each a new value every second for five minutes, written a batch a
//                         second as the application writes them; the file measured after
//                         closing (the write-ahead log checkpointed into it)
//   BM_Chart30Days        points() of one characteristic over 30 days, downsampled to 600
//                         points, in a file of 10,000 characteristics' history where the
//                         charted one has a year of it (the others a day each) (raw samples every 10 s for 48 h,
//                         5-minute buckets to 90 days, hourly buckets to a year)
//   BM_Chart1Year         the same over a year
//
// Usage: bench_history [Google Benchmark options]. The files go to a temporary folder.

#include "platform/db/Connection.h"
#include "platform/db/HomeDatabase.h"
#include "platform/db/Transaction.h"
#include "platform/runloop/RunLoop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace std::chrono;
using Clock = system_clock;

// 2026-12-10 12:00 UTC: "now" for every figure.
const sys_seconds now = sys_days(December / 10 / 2026) + hours(12);

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "domivo-history-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

TempFolder& folder() {
    static TempFolder f;
    return f;
}

hk::Uuid characteristicId(std::uint32_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 0xC4;
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return hk::Uuid(bytes);
}

std::shared_ptr<db::HomeDatabase> openDatabase(const std::string& path) {
    auto opened = db::HomeDatabase::open(path);
    if (!opened) {
        std::fprintf(stderr, "bench_history: %s\n", opened.error().message().c_str());
        std::exit(1);
    }
    return *opened;
}

void BM_BytesPerRawSample(benchmark::State& state) {
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    constexpr int characteristics = 1000, seconds = 300;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> drift(-0.05, 0.05);
    double bytes = 0;
    for (auto _ : state) {
        std::string path = folder().file("growth.db");
        std::filesystem::remove(path);
        openDatabase(path).reset();
        auto before = static_cast<double>(std::filesystem::file_size(path));
        {
            auto database = openDatabase(path);
            std::vector<double> values(characteristics, 21.0);
            for (int s = 0; s < seconds; ++s) {
                for (int c = 0; c < characteristics; ++c) {
                    values[static_cast<std::size_t>(c)] += drift(random);
                    // Sensors report hundredths.
                    double v = std::round(values[static_cast<std::size_t>(c)] * 100) / 100;
                    database->record(characteristicId(static_cast<std::uint32_t>(c)),
                                     Clock::time_point(now + std::chrono::seconds(s)), v);
                }
                database->history().writeHeld();
            }
        }
        bytes = (static_cast<double>(std::filesystem::file_size(path)) - before) / (characteristics * seconds);
    }
    state.counters["bytes_per_sample"] = bytes;
}

// The chart's file, made once: the charted characteristic amid 9,999 others, each with a day
// of 5-minute buckets around it in the same tables (2.9 million rows; a year for each would
// take a file of gigabytes to make for every run).
struct ChartFile {
    static constexpr std::uint32_t characteristics = 10'000;
    static constexpr std::uint32_t charted = characteristics / 2;
    std::string path = folder().file("chart.db");

    ChartFile() {
        openDatabase(path).reset();
        db::Connection connection = db::Connection::open(path, db::Connection::Mode::readWrite);
        // Room for the whole file in the cache: one transaction of millions of rows otherwise
        // spills pages to the log and looks every page up there again.
        connection.exec("PRAGMA cache_size = -1000000");
        db::Transaction transaction(connection);
        db::Statement series = connection.prepare("INSERT INTO history_series (key, characteristic_id) VALUES (?1, ?2)");
        db::Statement raw = connection.prepare("INSERT INTO history_samples (key, time, value) VALUES (?1, ?2, ?3)");
        db::Statement five = connection.prepare(
            "INSERT INTO history_5min (key, start, count, mean, minimum, maximum, last) VALUES (?1, ?2, 5, ?3, ?4, ?5, ?6)");
        db::Statement hourly = connection.prepare(
            "INSERT INTO history_hourly (key, start, count, mean, minimum, maximum, last) VALUES (?1, ?2, 60, ?3, ?4, ?5, ?6)");
        std::mt19937 random(11);
        std::uniform_real_distribution<double> noise(-0.5, 0.5);
        const std::int64_t t = now.time_since_epoch().count();
        auto bucket = [&](db::Statement& s, std::int64_t key, std::int64_t start) {
            double v = 20 + 3 * std::sin(static_cast<double>(start) / 86400 * 6.283) + noise(random);
            s.bind(1, key).bind(2, start).bind(3, v).bind(4, v - 0.4).bind(5, v + 0.4).bind(6, v).run();
        };
        for (std::uint32_t key = 1; key <= characteristics; ++key) {
            series.bind(1, static_cast<std::int64_t>(key)).bindBlob(2, characteristicId(key).bytes()).run();
            // Each sample is in its 5-minute and its hourly bucket as well.
            if (key != charted) {
                for (std::int64_t start = t - 86400; start <= t; start += 300) bucket(five, key, start);
                for (std::int64_t start = t - 86400; start <= t; start += 3600) bucket(hourly, key, start);
                continue;
            }
            for (std::int64_t start = t - 365 * 86400; start <= t; start += 3600) bucket(hourly, key, start);
            for (std::int64_t start = t - 90 * 86400; start <= t; start += 300) bucket(five, key, start);
            for (std::int64_t time = t - 2 * 86400; time <= t; time += 10) {
                double v = 20 + 3 * std::sin(static_cast<double>(time) / 86400 * 6.283) + noise(random);
                raw.bind(1, static_cast<std::int64_t>(key)).bind(2, time).bind(3, std::round(v * 100) / 100).run();
            }
        }
        transaction.commit();
    }
};

void chart(benchmark::State& state, std::chrono::hours span) {
    static ChartFile file;
    runloop::RunLoop loop(runloop::ClockMode::manual);
    runloop::MainLoopScope scope(loop);
    auto database = openDatabase(file.path);
    hk::HistoryQuery query{characteristicId(ChartFile::charted), Clock::time_point(now - span), Clock::time_point(now),
                           600};
    std::size_t points = 0;
    for (auto _ : state) {
        auto result = database->points(query);
        points = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["points"] = static_cast<double>(points);
}

void BM_Chart30Days(benchmark::State& state) { chart(state, hours(24 * 30)); }
void BM_Chart1Year(benchmark::State& state) { chart(state, hours(24 * 365)); }

}  // namespace

BENCHMARK(BM_BytesPerRawSample)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Chart30Days)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chart1Year)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
