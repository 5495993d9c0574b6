// The trigger engine's hot paths over a home with 10,000 enabled triggers: scheduling the
// next firing of every timed trigger (calendar, sunset with offsets, daily timers; goal: within
// 10 ms), and a device's value event checked against threshold triggers when none of them
// fires (goal: within 20 µs).

#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/TriggerEngine.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/hk/testing/TestPlatform.h"
#include "platform/oslog/Logger.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kTriggers = 10000;
constexpr int kSensors = 100;
constexpr int kLevelsPerSensor = 10;
// 2026-03-28 12:00:00 UTC: the day before Europe's clocks spring forward.
const std::chrono::sys_seconds kNow{std::chrono::seconds(1774699200)};

calendar::TimeZone paris() {
    auto zone = calendar::TimeZone::load("Europe/Paris");
    if (!zone) std::abort();
    return *zone;
}

hk::EventRecord thresholdEvent(const hk::Uuid& characteristic, float minimum) {
    hk::EventRecord e;
    e.kind = hk::EventRecord::Kind::characteristicThresholdRange;
    e.uniqueIdentifier = hk::Uuid::random();
    e.characteristicIdentifier = characteristic;
    e.thresholdRange = hk::NumberRange::withMinValue(minimum);
    return e;
}

// A home whose triggers are all enabled and linked to one action set: `timed` calendar,
// sunset and timer triggers, or `thresholds` threshold triggers spread over the sensors'
// characteristics (none entered by the benchmark's values).
struct Scene {
    explicit Scene(bool thresholds) {
        oslog::setJournalEnabled(false);
        hk::testing::HomeBuilder home("Banc");
        auto lamp = home.accessory("Lampe", hk::CategoryType::lightbulb);
        hk::Uuid brightness = lamp.service(hk::ServiceType::lightbulb, "Lampe")
                                  .add(hk::testing::intCharacteristic(hk::CharacteristicType::brightness, hk::Format::integer,
                                                                      0, 100, 1, 50, hk::Units::percentage));
        hk::Uuid scene = home.actionSet("Scène", {{brightness, hk::Number::fromInt(30)}});
        for (int s = 0; s < kSensors; ++s) {
            auto sensor = home.accessory("Capteur " + std::to_string(s), hk::CategoryType::sensor);
            auto service = sensor.service(hk::ServiceType::carbonDioxideSensor, "CO2");
            for (int c = 0; c < kLevelsPerSensor; ++c) {
                levels.push_back({sensor.id(), service.add(hk::testing::floatCharacteristic(
                                                   hk::CharacteristicType::carbonDioxideLevel, 0, 5000, 1, 420,
                                                   hk::Units::partsPerMillion))});
            }
        }
        unwatched = {lamp.id(), brightness};
        for (int i = 0; i < kTriggers; ++i) {
            hk::TriggerRecord t;
            t.uniqueIdentifier = hk::Uuid::random();
            t.name = "Déclencheur " + std::to_string(i);
            t.isEnabled = true;
            t.actionSetIdentifiers = {scene};
            if (thresholds) {
                t.events.push_back(thresholdEvent(levels[i % levels.size()].second, 850.0f + float(i % 50)));
            } else if (i % 3 == 0) {
                t.kind = hk::TriggerRecord::Kind::timer;
                t.fireDate = hk::Date(kNow + std::chrono::minutes(i));
                hk::DateComponents daily;
                daily.day = 1;
                t.recurrence = daily;
            } else {
                hk::EventRecord e;
                e.uniqueIdentifier = hk::Uuid::random();
                if (i % 3 == 1) {
                    e.kind = hk::EventRecord::Kind::calendar;
                    e.fireDateComponents = hk::DateComponents::hourMinute(i % 24, i % 12 * 5);
                } else {
                    e.kind = hk::EventRecord::Kind::significantTime;
                    e.significantEvent = hk::SignificantEvent::sunset;
                    e.offset.minute = -(i % 60);
                }
                t.events.push_back(e);
            }
            home.trigger(t);
        }
        home.installIn(*env.storage);
        env.platform->setWallClock(hk::TriggerEngine::anchoredClock(env.loop, kNow));
        manager = env.makeManager();
        homeId = home.id();
        engine = manager->triggerEngine();
        if (!engine) std::abort();
        engine->setLocation(homeId, hk::TriggerEngine::Location{48.8566, 2.3522});
    }

    hk::testing::TestPlatform env;
    std::shared_ptr<hk::HomeManager> manager;
    hk::TriggerEngine* engine = nullptr;
    hk::Uuid homeId;
    std::vector<std::pair<hk::Uuid, hk::Uuid>> levels;  // (accessory, characteristic)
    std::pair<hk::Uuid, hk::Uuid> unwatched;
};

// Every timed trigger's next firing computed anew (what a change of the home's zone does).
void BM_ScheduleTenThousandTriggers(benchmark::State& state) {
    Scene scene(false);
    auto zone = paris();
    for (auto _ : state) {
        scene.engine->setTimeZone(scene.homeId, zone);
        benchmark::DoNotOptimize(scene.engine->nextDue());
    }
}
BENCHMARK(BM_ScheduleTenThousandTriggers)->Unit(benchmark::kMillisecond);

// A device reports a value of a watched characteristic that enters none of its ranges.
void BM_ValueEventOnAWatchedCharacteristic(benchmark::State& state) {
    Scene scene(true);
    auto [accessory, characteristic] = scene.levels.front();
    double value = 400;
    for (auto _ : state) {
        value = value == 400 ? 401 : 400;
        scene.manager->deviceDidUpdateValue(accessory, characteristic, hk::Number::fromDouble(value));
    }
}
BENCHMARK(BM_ValueEventOnAWatchedCharacteristic)->Unit(benchmark::kMicrosecond);

// A device reports a value of a characteristic no trigger watches.
void BM_ValueEventOnAnUnwatchedCharacteristic(benchmark::State& state) {
    Scene scene(true);
    auto [accessory, characteristic] = scene.unwatched;
    std::int64_t value = 0;
    for (auto _ : state) {
        value = 1 - value;
        scene.manager->deviceDidUpdateValue(accessory, characteristic, hk::Number::fromInt(value));
    }
}
BENCHMARK(BM_ValueEventOnAnUnwatchedCharacteristic)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
