// The screens' figures on one home, the whole application in this process (manual clock):
//
//   homeRebuild         reloadGroups plus the table's load of its visible rows
//   homeFrameBytes      the size of the home screen's frame
//   reachabilityEvent   an accessory's reachability change, from the device to the encoded
//                       frame, with the home, accessory, service and characteristic screens open
//   valueEvent          a characteristic value event, from the device to the encoded frame,
//                       the same screens open
//   valueEventStream    1,000 value events a second from the devices of an open service
//                       screen: loop time per second of events, frames sent per loop turn
//   valueEventStreamRecorded  the same with every value recorded in the value history: the
//                       loop time it adds
//
// Usage: bench_screens --home PATH [Google Benchmark options]. One home per process: the
// application's home store is made once.

#include "screens/AppHarness.h"

#include "home/HomeView.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/Home.h"
#include "platform/hk/Service.h"
#include "platform/sim/Simulator.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/Driver.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string homePath;
std::unique_ptr<fixtures::AppHarness> harness;

// The application, launched on first use; the chain of screens is opened by the first
// benchmark that needs it and stays open (the figures that need it run after the others).
fixtures::AppHarness& app() {
    if (!harness) harness = std::make_unique<fixtures::AppHarness>(homePath);
    return *harness;
}

bool chainOpen = false;
bool openChain(benchmark::State& state) {
    if (chainOpen) return true;
    if (!app().openChain()) {
        state.SkipWithError("cannot open an accessory, a service and a characteristic");
        return false;
    }
    chainOpen = true;
    return true;
}

double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void homeRebuild(benchmark::State& state) {
    auto& a = app();
    auto view = a.homeView();
    auto home = view->home();
    auto table = view->tableView();
    for (auto _ : state) {
        view->reloadGroups(home);
        table->reloadData();
        benchmark::DoNotOptimize(table->visibleCells());
        state.PauseTiming();
        a.loop().runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["accessories"] = static_cast<double>(home->accessories().size());
    state.counters["sections"] = static_cast<double>(table->numberOfSections());
    state.counters["visible_rows"] = static_cast<double>(table->indexPathsForVisibleRows().size());
}

void homeFrameBytes(benchmark::State& state) {
    auto& a = app();
    a.loop().runUntilIdle();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string frame = a.encodeFrame();
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void reachabilityEvent(benchmark::State& state) {
    if (!openChain(state)) return;
    auto& a = app();
    auto accessory = a.openAccessory();
    bool reachable = accessory->isReachable();
    std::size_t bytes = 0;
    for (auto _ : state) {
        reachable = !reachable;
        a.simulator().setReachable(accessory->uniqueIdentifier(), reachable);
        a.loop().runUntilIdle();
        std::string frame = a.encodeFrame();
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    if (accessory->isReachable() != reachable) state.SkipWithError("the accessory did not follow its device");
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void valueEvent(benchmark::State& state) {
    if (!openChain(state)) return;
    auto& a = app();
    auto characteristic = a.openCharacteristic();
    std::uint64_t n = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (!a.deviceSetsValue(*characteristic, ++n)) {
            state.SkipWithError("the device took no value");
            break;
        }
        a.loop().runUntilIdle();
        std::string frame = a.encodeFrame();
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

// One iteration is one second of the manual clock: a value event every millisecond from the
// devices behind the open service screen's characteristics that notify, each handled in its
// own loop turn, and a frame encoded after each turn in which the window reported a change
// (as the web display does). The CPU time of the thread over that second is the loop time.
// The notifying characteristics of the open service screen, with the characteristic screen
// closed (it is not part of these figures); empty when there are none.
std::vector<std::shared_ptr<hk::Characteristic>> streamingCharacteristics(benchmark::State& state) {
    if (!openChain(state)) return {};
    auto& a = app();
    static bool wentBack = false;
    if (!wentBack && !a.ui().goBack()) {
        state.SkipWithError("cannot go back to the service screen");
        return {};
    }
    wentBack = true;
    std::vector<std::shared_ptr<hk::Characteristic>> notifying;
    for (const auto& c : a.openService()->characteristics()) {
        if (c->isNotificationEnabled() && c->metadata() && c->metadata()->minimumValue) notifying.push_back(c);
    }
    if (notifying.empty()) state.SkipWithError("the open service has no characteristic that notifies");
    return notifying;
}

struct StreamCounts {
    std::uint64_t n = 0, frames = 0, maxFramesPerTurn = 0;
};

// One second of the manual clock with an event every millisecond; the thread's CPU time.
double streamOneSecond(const std::vector<std::shared_ptr<hk::Characteristic>>& notifying, StreamCounts& counts) {
    auto& a = app();
    double start = threadSeconds();
    for (int ms = 0; ms < 1000; ++ms) {
        a.loop().advance(std::chrono::milliseconds(1));
        std::uint64_t before = a.changeReports();
        a.deviceSetsValue(*notifying[counts.n % notifying.size()], counts.n / notifying.size());
        ++counts.n;
        a.loop().runUntilIdle();
        std::uint64_t reports = a.changeReports() - before;
        for (std::uint64_t r = 0; r < reports; ++r) benchmark::DoNotOptimize(a.encodeFrame());
        counts.frames += reports;
        if (reports > counts.maxFramesPerTurn) counts.maxFramesPerTurn = reports;
    }
    return threadSeconds() - start;
}

void valueEventStream(benchmark::State& state) {
    auto notifying = streamingCharacteristics(state);
    if (notifying.empty()) return;
    auto& a = app();
    StreamCounts counts;
    std::uint64_t seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        cpu += streamOneSecond(notifying, counts);
        ++seconds;
    }
    state.counters["events_per_second"] = static_cast<double>(counts.n) / static_cast<double>(seconds);
    state.counters["loop_cpu_percent"] = 100.0 * cpu / static_cast<double>(seconds);
    state.counters["frames_per_second"] = static_cast<double>(counts.frames) / static_cast<double>(seconds);
    state.counters["max_frames_per_turn"] = static_cast<double>(counts.maxFramesPerTurn);

    // A burst: ten events in one turn still give one frame.
    std::uint64_t n = counts.n;
    std::uint64_t before = a.changeReports();
    for (int i = 0; i < 10; ++i) a.deviceSetsValue(*notifying[static_cast<std::size_t>(i) % notifying.size()], n + static_cast<std::uint64_t>(i));
    a.loop().runUntilIdle();
    state.counters["frames_for_burst_of_10"] = static_cast<double>(a.changeReports() - before);
}

// The same stream with every value recorded in the value history, as the application does:
// each iteration one second without and one with recording, so that both see the same
// machine; the loop time that recording adds, and the loop time with it.
void valueEventStreamRecorded(benchmark::State& state) {
    auto notifying = streamingCharacteristics(state);
    if (notifying.empty()) return;
    auto& a = app();
    StreamCounts counts;
    std::uint64_t seconds = 0;
    double plain = 0, recorded = 0;
    for (auto _ : state) {
        plain += streamOneSecond(notifying, counts);
        a.recordHistory(true);
        recorded += streamOneSecond(notifying, counts);
        a.recordHistory(false);
        ++seconds;
    }
    // What is still held goes to the file with the next write, outside the time measured.
    a.loop().advance(std::chrono::seconds(1));
    state.counters["loop_cpu_percent"] = 100.0 * recorded / static_cast<double>(seconds);
    state.counters["loop_cpu_percent_added"] = 100.0 * (recorded - plain) / static_cast<double>(seconds);
}

}  // namespace

BENCHMARK(homeRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(homeFrameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(reachabilityEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(valueEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(valueEventStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(valueEventStreamRecorded)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            homePath = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (homePath.empty()) {
        std::fprintf(stderr, "usage: bench_screens --home PATH [benchmark options]\n");
        return 2;
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screens: %s\n", e.what());
        std::fflush(nullptr);
        ::_exit(1);
    }
    benchmark::Shutdown();
    // The home store and the screens live to the end of the process; skip their teardown.
    std::fflush(nullptr);
    ::_exit(0);
}
