// Computing the next firing of 10,000 triggers: calendar events, sunrise/sunset events with
// offsets and timer recurrences, in a zone with daylight saving (the scheduler's goal is all
// 10,000 within 10 ms).

#include "platform/calendar/CalendarMatch.h"
#include "platform/calendar/Recurrence.h"
#include "platform/calendar/SignificantTime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace calendar;

constexpr int kTriggers = 10000;
// 2026-03-28 12:00:00 UTC: the day before Europe's clocks spring forward.
const std::chrono::sys_seconds kNow{std::chrono::seconds(1774699200)};

// Ends the program when the zone's data cannot be loaded, so that no benchmark runs without it.
TimeZone paris() {
    auto zone = TimeZone::load("Europe/Paris");
    if (!zone) std::abort();
    return *zone;
}

std::vector<Components> calendarEvents() {
    // The fixed seed gives the same events on each run, so figures from two runs can be compared.
    std::mt19937 random(7);
    std::vector<Components> events;
    for (int i = 0; i < kTriggers; ++i) {
        Components c;
        c.hour = static_cast<long>(random() % 24);
        // Parsed as (random() % 12) * 5, a minute from 0 to 55 in steps of five: a draw of 31
        // leaves 7 and gives 35.
        c.minute = static_cast<long>(random() % 12 * 5);
        if (i % 3 == 1) c.weekday = static_cast<long>(random() % 7 + 1);
        // Days stop at 28 so that the date exists in every month. This condition is independent of
        // the weekday's: event 16 is the first to have both.
        if (i % 7 == 2) c.day = static_cast<long>(random() % 28 + 1);
        events.push_back(c);
    }
    return events;
}

void nextCalendarEvents(benchmark::State& state) {
    const TimeZone zone = paris();
    const auto events = calendarEvents();
    for (auto _ : state) {
        for (const Components& event : events) benchmark::DoNotOptimize(nextMatch(event, kNow, zone));
    }
    state.SetItemsProcessed(state.iterations() * kTriggers);
}
BENCHMARK(nextCalendarEvents)->Unit(benchmark::kMillisecond);

void nextSunsetEvents(benchmark::State& state) {
    const TimeZone zone = paris();
    std::vector<Components> offsets;
    for (int i = 0; i < kTriggers; ++i) {
        Components c;
        // Offsets run from 0 down to -89 minutes and start over at i = 90.
        c.minute = -(i % 90);
        offsets.push_back(c);
    }
    for (auto _ : state) {
        for (int i = 0; i < kTriggers; ++i) {
            auto kind = i % 2 == 0 ? SignificantTime::sunset : SignificantTime::sunrise;
            // Latitudes go from 43.0 to 50.9 in 80 steps. As 80 is even, each latitude keeps to
            // one kind of event: 43.0 gets sunsets, 43.1 sunrises.
            double latitude = 43.0 + (i % 80) * 0.1;
            benchmark::DoNotOptimize(nextSignificantTime(kind, offsets[i], kNow, latitude, 2.35, zone));
        }
    }
    state.SetItemsProcessed(state.iterations() * kTriggers);
}
BENCHMARK(nextSunsetEvents)->Unit(benchmark::kMillisecond);

void nextTimerRecurrences(benchmark::State& state) {
    const TimeZone zone = paris();
    std::vector<Components> recurrences;
    for (int i = 0; i < kTriggers; ++i) {
        Components c;
        switch (i % 4) {
        case 0: c.day = 1; break;
        case 1: c.hour = 2; break;
        case 2: c.weekOfYear = 1; break;
        default: c.month = 1; break;
        }
        recurrences.push_back(c);
    }
    // 9,600 hours back, so the start lies more than a year before now: a recurrence of two hours
    // has 4,800 periods behind it, a monthly one 13.
    const auto fireDate = kNow - std::chrono::hours(24 * 400);
    for (auto _ : state) {
        for (const Components& recurrence : recurrences)
            benchmark::DoNotOptimize(nextRecurrence(fireDate, recurrence, kNow, zone));
    }
    state.SetItemsProcessed(state.iterations() * kTriggers);
}
BENCHMARK(nextTimerRecurrences)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
