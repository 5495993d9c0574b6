/*
 * Builds chart history by sampling formulas instead of reading stored data. `make` walks the
 * snapshot down to its characteristics, asks `curveFor` for a function of time, skips those that
 * have none, and samples the rest from oldest to newest, first into five-minute buckets, then as
 * raw points. The noise comes from a generator that moves on with each draw, so a point depends on
 * how many samples were taken before it as well as on its time.
 */
#include "platform/sim/DemoHistory.h"

#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/sim/Random.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace sim {
namespace {

using namespace std::chrono;

// The demo home lies in Central Europe: its days follow UTC + 1 in winter.
constexpr double utcOffsetHours = 1;

// The result lies in [0, 24). Adding 24 before the second fmod lifts the negative remainder that a
// time before 1970 leaves. 23:30 UTC is 24.5 with the offset, and so 0.5.
double hourOfDay(sys_seconds time) {
    double hours = static_cast<double>(time.time_since_epoch().count()) / 3600.0 + utcOffsetHours;
    return std::fmod(std::fmod(hours, 24.0) + 24.0, 24.0);
}

// 1 at `peak` o'clock, 0 twelve hours away, a smooth day in between.
double daily(sys_seconds time, double peak) {
    return 0.5 + 0.5 * std::cos((hourOfDay(time) - peak) / 24.0 * 2 * std::numbers::pi);
}

bool within(double hour, double from, double to) { return hour >= from && hour < to; }

// The value of a sensor at a time, with its noise; none: not a characteristic of the demo's history.
using Curve = std::function<double(sys_seconds, Random&)>;

// An empty function tells `make` to skip the characteristic. The `on` type counts only in a
// lightbulb service, and an accessory without a room is taken to stand outdoors.
Curve curveFor(const hk::CharacteristicRecord& c, const hk::AccessoryRecord& accessory, const std::string& serviceType) {
    const std::string& type = c.characteristicType;
    bool outdoors = !accessory.roomIdentifier;
    if (type == hk::CharacteristicType::currentTemperature) {
        if (outdoors)
            return [](sys_seconds t, Random& r) { return 2.5 + 6.0 * daily(t, 15) + r.between(-0.3, 0.3); };
        return [](sys_seconds t, Random& r) {
            double heating = within(hourOfDay(t), 6.5, 22.5) ? 1.0 : 0.0;
            return 18.6 + 1.6 * heating + 0.8 * daily(t, 17) + r.between(-0.15, 0.15);
        };
    }
    if (type == hk::CharacteristicType::carbonDioxideLevel) {
        return [](sys_seconds t, Random& r) {
            double h = hourOfDay(t);
            // People at home: up in the morning, the office busy by day, everyone in the
            // evening; the air clears through the night.
            double occupied = 0;
            // The last branch counts the hours since 23:00 across midnight: 0:30 gives 1.5, so
            // `occupied` is 0.5, and from 2:00 until 7:00 it is 0.
            if (within(h, 7, 9)) occupied = (h - 7) / 2;
            else if (within(h, 9, 18)) occupied = 0.6 + 0.3 * std::sin((h - 9) / 3);
            else if (within(h, 18, 23)) occupied = 0.7 + 0.3 * (h - 18) / 5;
            else occupied = std::max(0.0, 1 - (h < 7 ? h + 1 : h - 23) / 3);
            return 430 + 750 * occupied + r.between(-15, 15);
        };
    }
    if (type == hk::CharacteristicType::currentLightLevel) {
        return [](sys_seconds t, Random& r) {
            double h = hourOfDay(t);
            // The night value of 0.0001 becomes 0 when `make` rounds to tenths; the clamp after it
            // then lifts it to the characteristic's minimum, if the metadata gives one.
            if (!within(h, 8.2, 17.1)) return 0.0001 + (within(h, 18, 23) ? 40.0 : 0.0);  // lamps in the evening
            double day = std::sin((h - 8.2) / (17.1 - 8.2) * std::numbers::pi);
            return 1200 * day * day * r.between(0.6, 1.0) + 40;
        };
    }
    if (type == hk::CharacteristicType::currentRelativeHumidity) {
        return [](sys_seconds t, Random& r) {
            double h = hourOfDay(t);
            double shower = within(h, 7, 7.5) ? 25 * (h - 7) / 0.5 : within(h, 7.5, 9) ? 25 * (9 - h) / 1.5 : 0;
            return 48 + 6 * daily(t, 4) + shower + r.between(-1, 1);
        };
    }
    if (type == hk::CharacteristicType::on && serviceType == hk::ServiceType::lightbulb) {
        return [](sys_seconds t, Random&) {
            double h = hourOfDay(t);
            // Which evening: a lamp goes off at a different time each day.
            auto day = floor<days>(t + hours(1)).time_since_epoch().count();
            // Day 10 gives 370 % 90 = 10 minutes, so 22:40. The latest is 22:30 plus 89 minutes,
            // 23:59, so the evening window does not cross midnight, which `within` could not
            // express.
            double off = 22.5 + static_cast<double>((day * 37) % 90) / 60.0;
            return (within(h, 6.75, 7.75) || within(h, 17.5, off)) ? 1.0 : 0.0;
        };
    }
    return {};
}

}  // namespace

std::vector<DemoHistory::Series> DemoHistory::make(const hk::Snapshot& snapshot, sys_seconds now) {
    std::vector<Series> out;
    now = floor<minutes>(now);
    const sys_seconds first = floor<minutes>(now - span);
    const sys_seconds rawFrom = now - rawSpan;
    for (const auto& home : snapshot.homes) {
        for (const auto& accessory : home.accessories) {
            for (const auto& service : accessory.services) {
                for (const auto& c : service.characteristics) {
                    Curve curve = curveFor(c, accessory, service.serviceType);
                    if (!curve) continue;
                    double low = -1e300, high = 1e300;
                    if (c.metadata && c.metadata->minimumValue) low = c.metadata->minimumValue->doubleValue();
                    if (c.metadata && c.metadata->maximumValue) high = c.metadata->maximumValue->doubleValue();
                    bool steps = c.characteristicType == hk::CharacteristicType::on;
                    // One generator per characteristic, seeded from its identifier, so adding an
                    // accessory leaves the noise of the others as it was.
                    Random random(seedFromText(c.uniqueIdentifier.toString()));
                    auto value = [&](sys_seconds t) {
                        double v = curve(t, random);
                        // Tenths, as sensors show them, and never beyond the bounds.
                        if (!steps) v = std::round(v * 10) / 10;
                        return std::clamp(v, low, high);
                    };
                    Series series{c.uniqueIdentifier, {}};
                    // The five older days as 5-minute buckets of a value a minute.
                    sys_seconds bucket = floor<duration<std::int64_t, std::ratio<300>>>(first);
                    // With `now` at 12:03, the raw span begins at 12:03 two days earlier, cut to
                    // 12:00, so the last bucket covers 11:55 to 12:00. `bucket` is then 12:00,
                    // where the raw loop takes over without a gap or a repeated minute.
                    for (; bucket + minutes(5) <= floor<duration<std::int64_t, std::ratio<300>>>(rawFrom);
                         bucket += minutes(5)) {
                        hk::HistoryPoint p;
                        p.time = system_clock::time_point(bucket);
                        p.bucket = true;
                        p.minimum = 1e300;
                        p.maximum = -1e300;
                        double sum = 0;
                        for (int m = 0; m < 5; ++m) {
                            double v = value(bucket + minutes(m));
                            sum += v;
                            p.minimum = std::min(p.minimum, v);
                            p.maximum = std::max(p.maximum, v);
                            p.last = v;
                        }
                        // For a lamp the mean is the share of the samples in which it was on: two
                        // of five give 0.4.
                        p.value = sum / 5;
                        series.points.push_back(p);
                    }
                    // The last 48 hours raw: a sample a minute, a lamp's at each switch.
                    std::optional<double> previous;
                    for (sys_seconds t = bucket; t <= now; t += minutes(1)) {
                        double v = value(t);
                        // `previous` is empty at first, so a lamp's state at the start of the raw
                        // span is stored too. After that a point appears only where the state
                        // differs from the one before.
                        if (steps && previous && *previous == v) continue;
                        previous = v;
                        series.points.push_back({system_clock::time_point(t), v, v, v, v, false});
                    }
                    out.push_back(std::move(series));
                }
            }
        }
    }
    return out;
}

}  // namespace sim
