// The screens' figures on one home, the whole application in this process (manual clock):
//
//   homeRebuildGroupsKept  reloadGroups while the home's grouping is unchanged (its groups
//                       are kept) plus the table's load of its visible rows
//   homeRegroup         a room renamed and an accessory added (untimed), then the whole
//                       rebuild: groups made anew, the table reloaded, its visible rows loaded
//   homeFrameBytes      the size of the home screen's frame
//   scrollByScreen      the home list's window as a browser keeps it (a screen of rows with
//                       a screen above and below) moved on by one screen: from the viewport
//                       set to the frame encoded and the difference one browser is sent; the
//                       window's frame size (what the margin costs over the default window)
//                       and the difference's
//   searchKeystroke     one keystroke in the home list's search field: the filter over every
//                       accessory, the table's reload and the encoded frame (texts typed and
//                       taken back one letter at a time, as a person does)
//   reachabilityEvent   an accessory's reachability change, from the device to the encoded
//                       frame, with the home, accessory, service and characteristic screens
//                       open; the accessory is the home screen's last row (the last one of the
//                       last section), scrolled into view
//   valueEvent          a characteristic value event, from the device to the encoded frame
//                       and the difference one browser is sent, the same screens open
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
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/sim/Simulator.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/FrameDiff.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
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

void homeRebuildGroupsKept(benchmark::State& state) {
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

// Each iteration, untimed: the accessory the last one added leaves, a room in the middle of
// the list is renamed (to a name sorting first, and back), and a new accessory joins that
// room, through the platform and its database, while the home screen hears nothing. Timed:
// what the screen does when it hears of such a change (groups made anew from the changed
// home, the table reloaded) and the loop turn in which its visible rows are loaded.
void homeRegroup(benchmark::State& state) {
    auto& a = app();
    auto view = a.homeView();
    auto home = view->home();
    auto table = view->tableView();
    if (home->rooms().empty()) {
        state.SkipWithError("the home has no rooms");
        return;
    }
    auto room = home->rooms()[home->rooms().size() / 2];
    const std::string original = room->name();
    std::shared_ptr<hk::Accessory> added;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        home->setDelegate({});
        bool ok = (!added || a.removeAccessory(added)) &&
                  a.renameRoom(room, n % 2 == 0 ? "0 Atelier " + std::to_string(n) : original);
        added = ok ? a.addAccessory("ambianceBulb", "Nouvelle lampe " + std::to_string(n), room) : nullptr;
        a.loop().runUntilIdle();
        home->setDelegate(view);
        ++n;
        if (!added) {
            state.SkipWithError("cannot change the home");
            break;
        }
        state.ResumeTiming();
        view->reloadGroups(home);
        table->reloadData();
        benchmark::DoNotOptimize(table->visibleCells());
        a.loop().runUntilIdle();
    }
    // The home as it was, for the figures after this one.
    if (added) a.removeAccessory(added);
    a.renameRoom(room, original);
    a.loop().runUntilIdle();
    state.counters["accessories"] = static_cast<double>(home->accessories().size());
    state.counters["sections"] = static_cast<double>(table->numberOfSections());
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

// The rows of a screen in a browser 900 px tall (the list's scroll area, under its bars),
// and the window it asks for: that screen with a screen of rows above and below it.
constexpr int screenRows = 16;
constexpr int windowRows = 3 * screenRows;

void scrollByScreen(benchmark::State& state) {
    auto& a = app();
    auto table = a.homeView()->tableView();
    const int rows = table->totalNumberOfRows();
    if (rows < 2 * windowRows) return state.SkipWithError("the home list is shorter than two windows");
    const int oldFirst = table->viewportFirstRow(), oldCount = table->viewportRowCount();
    auto scrollTo = [&](int first) {
        if (auto moved = a.ui().scroll(*table, first, windowRows); !moved) {
            state.SkipWithError(moved.error().c_str());
            return false;
        }
        return true;
    };
    if (!scrollTo(0)) return;
    web::FrameHistory browser;
    browser.messageFor(std::make_shared<const std::string>(a.encodeFrame()));
    browser.acknowledge(1);
    std::uint64_t seq = 1, moves = 0;
    std::size_t frameBytes = 0, sentBytes = 0, sentMost = 0, wholeFrames = 0;
    int first = 0;
    for (auto _ : state) {
        // Down the list a screen at a time, and from the top again near its end.
        first = first + windowRows + screenRows > rows ? 0 : first + screenRows;
        if (!scrollTo(first)) break;
        auto frame = std::make_shared<const std::string>(a.encodeFrame());
        auto message = browser.messageFor(frame);
        if (!message) continue;
        browser.acknowledge(++seq);
        frameBytes = frame->size();
        if (first == 0) continue;  // back to the top: another window altogether
        ++moves;
        sentBytes += message->size();
        sentMost = std::max(sentMost, message->size());
        if (message->find("\"type\":\"patch\"") == std::string::npos) ++wholeFrames;
    }
    // The list as it was for the figures after this one.
    if (auto back = a.ui().scroll(*table, oldFirst, oldCount); !back) return state.SkipWithError(back.error().c_str());
    if (moves == 0) return;
    state.counters["window_frame_bytes"] = static_cast<double>(frameBytes);
    state.counters["sent_bytes"] = static_cast<double>(sentBytes) / static_cast<double>(moves);
    state.counters["sent_bytes_most"] = static_cast<double>(sentMost);
    state.counters["sent_over_frame"] = static_cast<double>(sentBytes) / static_cast<double>(moves) / static_cast<double>(frameBytes);
    state.counters["whole_frames_sent"] = static_cast<double>(wholeFrames);
}

void searchKeystroke(benchmark::State& state) {
    auto& a = app();
    auto view = a.homeView();
    auto field = view->searchField();
    if (!field) return state.SkipWithError("the home list has no search field");
    // A word typed, then taken back: each step is one keystroke.
    const std::vector<std::string> steps = {"l", "la", "lam", "lamp", "lampe", "lamp", "lam", "la", "l", ""};
    std::size_t step = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto typed = a.ui().type(*field, steps[step++ % steps.size()]);
        if (!typed) return state.SkipWithError(typed.error().c_str());
        std::string frame = a.encodeFrame();
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    // The list as it was for the figures after this one.
    if (auto cleared = a.ui().type(*field, ""); !cleared) state.SkipWithError(cleared.error().c_str());
    state.counters["accessories"] = static_cast<double>(view->home()->accessories().size());
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void reachabilityEvent(benchmark::State& state) {
    if (!openChain(state)) return;
    auto& a = app();
    auto accessory = a.scrollHomeToLastRow();
    if (!accessory) {
        state.SkipWithError("the home screen has no rows");
        return;
    }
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

// Also what one browser is sent for it: the difference against the frame before, made as
// its connection makes it (the browser acknowledging each frame). Its time is kept apart
// (difference_us): the frame is encoded once per change, the difference once per browser.
void valueEvent(benchmark::State& state) {
    if (!openChain(state)) return;
    auto& a = app();
    auto characteristic = a.openCharacteristic();
    std::uint64_t n = 0;
    std::size_t bytes = 0, sent = 0, sentMost = 0;
    web::FrameHistory browser;
    browser.messageFor(std::make_shared<const std::string>(a.encodeFrame()));
    browser.acknowledge(1);
    web::FrameHistory browser2;
    browser2.messageFor(std::make_shared<const std::string>(a.encodeFrame()));
    browser2.acknowledge(1);
    std::uint64_t seq = 1, differences = 0;
    std::chrono::steady_clock::duration differenceTime{}, otherTime{};
    for (auto _ : state) {
        if (!a.deviceSetsValue(*characteristic, ++n)) {
            state.SkipWithError("the device took no value");
            break;
        }
        a.loop().runUntilIdle();
        auto frame = std::make_shared<const std::string>(a.encodeFrame());
        bytes = frame->size();
        state.PauseTiming();
        auto started = std::chrono::steady_clock::now();
        if (auto message = browser.messageFor(frame)) {
            sent = message->size();
            sentMost = std::max(sentMost, sent);
            browser.acknowledge(++seq);
        }
        auto firstDone = std::chrono::steady_clock::now();
        differenceTime += firstDone - started;
        // Another browser on the same frames: the frame's tree is read once for all of them.
        if (browser2.messageFor(frame)) browser2.acknowledge(seq);
        otherTime += std::chrono::steady_clock::now() - firstDone;
        ++differences;
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame);
    }
    if (differences > 0) {
        state.counters["difference_us"] =
            std::chrono::duration<double, std::micro>(differenceTime).count() / static_cast<double>(differences);
        state.counters["difference_another_browser_us"] =
            std::chrono::duration<double, std::micro>(otherTime).count() / static_cast<double>(differences);
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
    state.counters["sent_bytes"] = static_cast<double>(sent);
    state.counters["sent_bytes_most"] = static_cast<double>(sentMost);
    state.counters["whole_frames_sent"] = static_cast<double>(browser.wholeFramesSent() - 1);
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

BENCHMARK(homeRebuildGroupsKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(homeRegroup)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(homeFrameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(scrollByScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(searchKeystroke)->Unit(benchmark::kMicrosecond);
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
