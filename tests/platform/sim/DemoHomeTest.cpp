/*
 * Checks the demo home from its description to the data the platform starts with: the default
 * demo's contents, the records built from it, the loader's refusals and a week of sensor history.
 * Data goes one way: the catalog is loaded first, DemoHome is parsed against it, DemoSeed turns
 * both into a snapshot of records, and DemoHistory makes its series from that snapshot. The tests
 * share one catalog and one demo, which they only read. The refusal cases work on a small document
 * of their own, so editing the default demo does not touch them.
 */
#include "platform/sim/DemoHistory.h"
#include "platform/sim/DemoHome.h"
#include "platform/sim/DemoSeed.h"

#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <functional>
#include <set>

namespace {

using nlohmann::json;

// Loaded at the first call and kept for the rest of the run, so the references and pointers tests
// take from it stay valid.
const sim::Catalog& catalog() {
    static const base::Result<sim::Catalog> loaded = sim::Catalog::loadDefault();
    // Stands outside the static so that it runs at each call and the error is recorded before
    // value() is asked for.
    if (!loaded) ADD_FAILURE() << loaded.error();
    return loaded.value();
}

const sim::DemoHome& demo() {
    static const base::Result<sim::DemoHome> loaded = sim::DemoHome::loadDefault(catalog());
    if (!loaded) ADD_FAILURE() << loaded.error();
    return loaded.value();
}

// The first accessory of the kind, or null; the pointer leads into the demo kept by demo(), so it
// outlives the list searched here.
const sim::DemoAccessory* ofKind(const char* kind) {
    for (const sim::DemoAccessory* a : demo().allAccessories()) {
        if (a->kind == kind) return a;
    }
    return nullptr;
}

TEST(DemoHome, ShippedDemoHasWhatTheScreensAndTheBenchNeed) {
    const sim::DemoHome& home = demo();
    EXPECT_FALSE(home.name.empty());
    const auto all = home.allAccessories();
    EXPECT_GE(all.size(), 15u);
    EXPECT_LE(all.size(), 25u);

    // Accessories spread over several rooms and the room for the entire home; one room stays empty.
    std::map<std::string, int> perRoom;
    for (const sim::DemoAccessory* a : all) ++perRoom[a->room.value_or("")];
    EXPECT_GT(perRoom[""], 0);
    int empty = 0;
    // A room missing from the map is an empty one. count() looks without inserting, where
    // perRoom[room] would add an entry for it.
    for (const std::string& room : home.rooms) empty += perRoom.count(room) == 0 ? 1 : 0;
    EXPECT_EQ(empty, 1);
    EXPECT_GE(home.rooms.size() - 1, 4u);

    const sim::DemoAccessory* bridge = ofKind("bridge");
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->bridged.size(), 3u);
    EXPECT_NE(ofKind("carbonDioxideSensor"), nullptr);
    EXPECT_NE(ofKind("lightSensor"), nullptr);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](auto* a) { return !a->reachable; }));

    std::vector<std::string> sets;
    for (const auto& s : home.actionSets) sets.push_back(s.name);
    // The literal is split after \x89 because a hex escape takes in every hex digit that follows,
    // and the c of "conomies" is one.
    for (const char* wanted : {"Ambiance Zen", "\xC3\x89" "conomies", "Good Night"}) {
        EXPECT_NE(std::find(sets.begin(), sets.end(), wanted), sets.end()) << wanted;
    }
    for (const auto& s : home.actionSets) EXPECT_FALSE(s.actions.empty()) << s.name;

    auto timer = std::find_if(home.triggers.begin(), home.triggers.end(), [](const sim::DemoTrigger& t) {
        return t.kind == sim::DemoTrigger::Kind::timer && t.recurrence;
    });
    EXPECT_NE(timer, home.triggers.end());
    EXPECT_TRUE(std::any_of(home.triggers.begin(), home.triggers.end(),
                            [](const sim::DemoTrigger& t) { return t.kind == sim::DemoTrigger::Kind::event; }));

    EXPECT_GE(home.nearby.size(), 3u);
    EXPECT_LE(home.nearby.size(), 4u);
    for (const sim::DemoNearby& n : home.nearby) EXPECT_TRUE(sim::isSetupCodeText(n.setupCode)) << n.setupCode;
}

TEST(DemoHome, SeedRecordsHangTogether) {
    const sim::DemoSeed seed = sim::DemoSeed::build(catalog(), demo());
    ASSERT_EQ(seed.snapshot.homes.size(), 1u);
    const hk::HomeRecord& home = seed.snapshot.homes[0];
    EXPECT_EQ(seed.snapshot.primaryHomeIdentifier, home.uniqueIdentifier);
    EXPECT_EQ(home.accessories.size(), demo().allAccessories().size());

    // One set for all records: an identifier may not be used twice even by records of different
    // types, say a room and a service. The rooms get a second set of their own, as an accessory's
    // room identifier has to be one of those.
    std::set<hk::Uuid> ids{home.uniqueIdentifier, home.roomForEntireHome.uniqueIdentifier};
    std::set<hk::Uuid> rooms{home.roomForEntireHome.uniqueIdentifier};
    for (const auto& r : home.rooms) {
        // insert().second is false when the identifier was already there, which is how a duplicate
        // shows.
        EXPECT_TRUE(ids.insert(r.uniqueIdentifier).second);
        rooms.insert(r.uniqueIdentifier);
    }
    std::map<hk::Uuid, const hk::CharacteristicRecord*> characteristics;
    auto collect = [&](const hk::AccessoryRecord& a) {
        EXPECT_TRUE(ids.insert(a.uniqueIdentifier).second) << a.name;
        for (const auto& s : a.services) {
            EXPECT_TRUE(ids.insert(s.uniqueIdentifier).second);
            for (const auto& c : s.characteristics) {
                EXPECT_TRUE(ids.insert(c.uniqueIdentifier).second);
                characteristics[c.uniqueIdentifier] = &c;
            }
        }
    };
    for (std::size_t i = 0; i < home.accessories.size(); ++i) {
        const hk::AccessoryRecord& a = home.accessories[i];
        collect(a);
        if (a.roomIdentifier) {
            EXPECT_TRUE(rooms.count(*a.roomIdentifier)) << a.name;
        }
        EXPECT_FALSE(a.deviceKind.empty());
        EXPECT_FALSE(a.deviceState.empty());
        if (a.bridgedAccessoryIdentifiers) {
            // Bridged accessories stand right after their bridge.
            ASSERT_EQ(a.bridgedAccessoryIdentifiers->size(), 3u);
            // The j-th identifier of a bridge at place i belongs at place i + 1 + j: a bridge at 4
            // has its accessories at 5, 6 and 7. The bound is asserted first, so that a bridge too
            // near the end fails instead of reading past the list.
            for (std::size_t j = 0; j < 3; ++j) {
                ASSERT_LT(i + 1 + j, home.accessories.size());
                EXPECT_EQ(home.accessories[i + 1 + j].uniqueIdentifier, (*a.bridgedAccessoryIdentifiers)[j]);
                EXPECT_TRUE(home.accessories[i + 1 + j].isBridged);
            }
        }
    }
    for (const auto& n : seed.nearby) collect(n.accessory);

    // Every action writes a writable characteristic of the home, with a value of its format.
    for (const auto& set : home.actionSets) {
        for (const auto& action : set.actions) {
            auto it = characteristics.find(action.characteristicIdentifier);
            ASSERT_NE(it, characteristics.end()) << set.name;
            const auto& props = it->second->properties;
            EXPECT_NE(std::find(props.begin(), props.end(), hk::Property::writable), props.end());
            EXPECT_TRUE(action.targetValue.isNumber());
        }
    }
    for (const auto& t : home.triggers) {
        // Start and end events get the same check. Only threshold-range events are looked up here,
        // and those must carry a characteristic identifier.
        for (const auto* list : {&t.events, &t.endEvents}) {
            for (const auto& e : *list) {
                if (e.kind == hk::EventRecord::Kind::characteristicThresholdRange) {
                    EXPECT_TRUE(characteristics.count(*e.characteristicIdentifier)) << t.name;
                }
            }
        }
        if (t.predicate && t.predicate->characteristicIdentifier) {
            EXPECT_TRUE(characteristics.count(*t.predicate->characteristicIdentifier)) << t.name;
        }
        for (const auto& set : t.actionSetIdentifiers) {
            EXPECT_TRUE(std::any_of(home.actionSets.begin(), home.actionSets.end(),
                                    [&](const hk::ActionSetRecord& s) { return s.uniqueIdentifier == set; }))
                << t.name;
        }
    }

    // The demo's own values are in the records; building again gives the very same records.
    const hk::AccessoryRecord* lamp = nullptr;
    for (const auto& a : home.accessories) {
        if (a.name == "Lampe du salon") lamp = &a;
    }
    ASSERT_NE(lamp, nullptr);
    // Without this flag a lamp that had lost its brightness would pass, as the comparison inside
    // the loop would never run.
    bool sawBrightness = false;
    for (const auto& s : lamp->services) {
        for (const auto& c : s.characteristics) {
            if (c.characteristicType == hk::CharacteristicType::brightness) {
                sawBrightness = true;
                EXPECT_EQ(c.value, hk::Value(hk::Number::fromInt(60)));
            }
        }
    }
    EXPECT_TRUE(sawBrightness);
    // The snapshots hold the identifiers too, so these have to come out the same at each build;
    // random ones would fail here.
    EXPECT_EQ(sim::DemoSeed::build(catalog(), demo()).snapshot, seed.snapshot);
}

// A small valid demo, parsed anew at each call so that a caller may change its copy. The cases
// below reach into it by position: accessory 0 is the lamp, 1 the bridge with an outlet, 2 the CO2
// sensor; trigger 0 is the timer and 1 the event trigger. Add new entries at the end of their
// lists.
json smallDemo() {
    return json::parse(R"({
      "formatVersion": 1,
      "home": "Test",
      "rooms": ["Salon"],
      "accessories": [
        {"name": "Lampe", "kind": "lightbulb", "room": "Salon", "values": {"brightness": 20}},
        {"name": "Pont", "kind": "bridge", "bridged": [{"name": "Prise", "kind": "outlet"}]},
        {"name": "CO2", "kind": "carbonDioxideSensor"}
      ],
      "actionSets": [{"name": "Soir", "actions": [{"accessory": "Lampe", "characteristic": "on", "value": true}]}],
      "triggers": [
        {"kind": "timer", "name": "Matin", "fireDate": "2026-01-05T06:45:00Z", "recurrence": {"day": 1}, "actionSets": ["Soir"]},
        {"kind": "event", "name": "Air", "events": [{"kind": "threshold", "accessory": "CO2",
                                                      "characteristic": "carbonDioxideLevel", "min": 1000}]}
      ],
      "nearby": [{"name": "Balcon", "kind": "lightbulb", "setupCode": "314-15-926"}]
    })");
}

TEST(DemoHome, BadDemosAreRefusedWithAMessageNamingThePlace) {
    struct Case {
        const char* what;
        std::function<void(json&)> breakIt;
        const char* message;
    };
    // A few cases turn on a detail: Balcon exists in the document but only among the nearby; 30
    // February has the right form yet is no calendar day; 31415926 has the right digits but no
    // dashes; and the empty event list is refused though the key is there.
    const Case cases[] = {
        {"unknown kind", [](json& j) { j["accessories"][0]["kind"] = "toaster"; },
         "accessories[0] (Lampe).kind: unknown kind \"toaster\""},
        {"unknown room", [](json& j) { j["accessories"][0]["room"] = "Cave"; }, "no room named \"Cave\""},
        {"duplicate name", [](json& j) { j["accessories"][2]["name"] = "Lampe"; }, "a second accessory named \"Lampe\""},
        {"duplicate room", [](json& j) { j["rooms"].push_back("Salon"); }, "a second room named \"Salon\""},
        {"value out of range", [](json& j) { j["accessories"][0]["values"]["brightness"] = 120; },
         "values.brightness: Value 120 is out of range"},
        {"value for no characteristic", [](json& j) { j["accessories"][0]["values"]["colour"] = 1; },
         "no readable characteristic \"colour\""},
        {"bridged under a lamp", [](json& j) { j["accessories"][0]["bridged"] = j["accessories"][1]["bridged"]; },
         "only a bridge has bridged accessories"},
        {"bridge behind a bridge",
         [](json& j) { j["accessories"][1]["bridged"][0] = json{{"name", "P2"}, {"kind", "bridge"}, {"bridged", json::array()}}; },
         "a bridged accessory cannot be a bridge itself"},
        {"action on a read-only characteristic",
         [](json& j) { j["actionSets"][0]["actions"][0] = json{{"accessory", "CO2"}, {"characteristic", "carbonDioxideLevel"}, {"value", 1}}; },
         "\"carbonDioxideLevel\" cannot be written"},
        {"action on a nearby accessory", [](json& j) { j["actionSets"][0]["actions"][0]["accessory"] = "Balcon"; },
         "no accessory named \"Balcon\" in the home"},
        {"action value of the wrong kind", [](json& j) { j["actionSets"][0]["actions"][0]["value"] = "on"; },
         "\"on\" does not fit \"on\""},
        {"unknown action set", [](json& j) { j["triggers"][0]["actionSets"][0] = "Nuit"; }, "no action set named \"Nuit\""},
        {"bad date", [](json& j) { j["triggers"][0]["fireDate"] = "2026-02-30T06:45:00Z"; }, "is not a date of the form"},
        {"threshold without bounds", [](json& j) { j["triggers"][1]["events"][0].erase("min"); }, "needs \"min\", \"max\" or both"},
        {"event trigger without events", [](json& j) { j["triggers"][1]["events"] = json::array(); }, "at least one event"},
        {"fractional date component", [](json& j) { j["triggers"][0]["recurrence"]["day"] = 1.5; }, "must be a whole number"},
        {"bad set-up code", [](json& j) { j["nearby"][0]["setupCode"] = "31415926"; }, "is not a set-up code of the form"},
        {"room on a nearby accessory", [](json& j) { j["nearby"][0]["room"] = "Salon"; }, "unknown field \"room\""},
        {"misspelt field", [](json& j) { j["accessories"][0]["rooom"] = "Salon"; }, "unknown field \"rooom\""},
        {"newer format", [](json& j) { j["formatVersion"] = 3; }, "only format version 1"},
        {"reachability cycle of no length",
         [](json& j) { j["accessories"][0]["reachabilityCycle"] = json{{"offSeconds", 0}, {"onSeconds", 8}}; },
         "reachabilityCycle.offSeconds: must be between 1 and 86400 seconds"},
        {"reachability cycle without its off-period",
         [](json& j) { j["accessories"][0]["reachabilityCycle"] = json{{"onSeconds", 8}}; }, "offSeconds"},
        {"reachability cycle given as text",
         [](json& j) { j["accessories"][0]["reachabilityCycle"] = json{{"offSeconds", "4"}, {"onSeconds", 8}}; }, "offSeconds"},
        {"reachability cycle on an accessory that starts unreachable",
         [](json& j) {
             // A cycle of 4 and 8 seconds is within bounds by itself; it is the unreachable start
             // that rules it out.
             j["accessories"][0]["reachable"] = false;
             j["accessories"][0]["reachabilityCycle"] = json{{"offSeconds", 4}, {"onSeconds", 8}};
         },
         "cannot also come and go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json doc = smallDemo();
        c.breakIt(doc);
        auto loaded = sim::DemoHome::parse(doc.dump(), catalog());
        // An assertion, because error() is read next; it ends the whole test at the first case
        // that loads.
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find(c.message), std::string::npos) << loaded.error();
    }
    // The unbroken document must load, or the refusals above could have come from some other
    // mistake in it.
    auto good = sim::DemoHome::parse(smallDemo().dump(), catalog());
    ASSERT_TRUE(good) << good.error();
}

TEST(DemoHome, InputThatIsNotADemoNeverCrashesTheLoader) {
    // From nothing at all to a wrong type, 50000 open braces, on which a parser recursing once per
    // level could exhaust its stack, and a valid demo cut off after 300 characters.
    const std::string inputs[] = {"", "{}", "[", "{\"formatVersion\": 1, \"home\": 5}", std::string(50000, '{'),
                                  smallDemo().dump().substr(0, 300)};
    for (const std::string& input : inputs) {
        auto loaded = sim::DemoHome::parse(input, catalog());
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(loaded.error().empty());
    }
}

TEST(DemoHome, AWeekOfPlausibleHistoryForItsSensorsAndLamps) {
    using namespace std::chrono;
    const sim::DemoSeed seed = sim::DemoSeed::build(catalog(), demo());
    // A fixed noon in UTC keeps the test independent of the day it runs; the lamp checks at the
    // end rely on it being noon.
    const sys_seconds now = sys_days(December / 10 / 2026) + hours(12);
    const auto history = sim::DemoHistory::make(seed.snapshot, now);
    EXPECT_EQ(history.size(), sim::DemoHistory::make(seed.snapshot, now).size());

    // Every characteristic's type and bounds, by identifier.
    std::map<hk::Uuid, const hk::CharacteristicRecord*> records;
    for (const auto& a : seed.snapshot.homes.front().accessories)
        for (const auto& s : a.services)
            for (const auto& c : s.characteristics) records[c.uniqueIdentifier] = &c;

    std::set<std::string> types;
    for (const auto& series : history) {
        const hk::CharacteristicRecord* c = records.at(series.characteristic);
        types.insert(c->characteristicType);
        SCOPED_TRACE(c->characteristicType);
        ASSERT_FALSE(series.points.empty());
        // 24 * 7 - 1 is 167: the first point has to lie at least 167 hours back, so a series
        // begins within the first hour of the week at the latest.
        EXPECT_LE(series.points.front().time, system_clock::time_point(now - hours(24 * 7 - 1)));
        EXPECT_LE(series.points.back().time, system_clock::time_point(now));
        EXPECT_GE(series.points.back().time, system_clock::time_point(now - hours(24)));
        // A characteristic without a bound gets one of a thousand million either way, so the
        // comparisons below need no special case.
        double low = c->metadata->minimumValue ? c->metadata->minimumValue->doubleValue() : -1e9;
        double high = c->metadata->maximumValue ? c->metadata->maximumValue->doubleValue() : 1e9;
        // Samples in the last 48 hours, 5-minute buckets before, oldest first, within bounds.
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const auto& p = series.points[i];
            EXPECT_EQ(p.bucket, p.time < system_clock::time_point(now - hours(48)));
            if (i) {
                EXPECT_LT(series.points[i - 1].time, p.time);
            }
            EXPECT_GE(p.minimum, low);
            EXPECT_LE(p.maximum, high);
            EXPECT_LE(p.minimum, p.value);
            EXPECT_GE(p.maximum, p.value);
        }
        // What a day looks like: the mean at an hour of the last 48 h against another.
        auto meanAt = [&](int hourUtc) {
            double sum = 0;
            int n = 0;
            for (const auto& p : series.points) {
                // system_clock counts from a midnight in UTC, so whole hours since the epoch
                // modulo 24 give the UTC hour; 20:59 counts as 20.
                auto h = duration_cast<hours>(p.time.time_since_epoch()).count() % 24;
                if (!p.bucket && h == hourUtc) sum += p.value, ++n;
            }
            // With no sample in that hour the answer is NAN, and as a greater-than comparison with
            // NAN is false, the checks below fail instead of passing on no data.
            return n ? sum / n : NAN;
        };
        if (c->characteristicType == hk::CharacteristicType::carbonDioxideLevel) {
            EXPECT_GT(meanAt(20), meanAt(4) + 300);
        }
        if (c->characteristicType == hk::CharacteristicType::currentLightLevel) {
            EXPECT_GT(meanAt(11), meanAt(1) + 300);
        }
        if (c->characteristicType == hk::CharacteristicType::currentTemperature) {
            EXPECT_GT(meanAt(16), meanAt(3));
        }
        if (c->characteristicType == hk::CharacteristicType::on) {
            // A lamp: off and on, switched on every evening of the last two days.
            for (const auto& p : series.points) EXPECT_TRUE(p.value == 0 || p.value == 1 || p.bucket);
            // The value of the last point at or before t, which relies on the points running
            // oldest first. With no point that early it is -1, which matches neither on nor off.
            auto stateAt = [&](sys_seconds t) {
                double state = -1;
                for (const auto& p : series.points)
                    if (p.time <= system_clock::time_point(t)) state = p.value;
                return state;
            };
            // Now is noon, so today's 19:00 has not come: 1 and 2 days back are 17 and 41 hours
            // ago, both among the samples of the last 48 hours.
            for (int back : {1, 2}) EXPECT_EQ(stateAt(floor<days>(now) - days(back) + hours(19)), 1) << back;
            // For 02:00 today counts too: 10 and 34 hours ago.
            for (int back : {0, 1}) EXPECT_EQ(stateAt(floor<days>(now) - days(back) + hours(2)), 0) << back;
        }
    }
    // Equality and not mere presence: a series for a type outside this list fails as much as a
    // missing one.
    EXPECT_EQ(types, (std::set<std::string>{hk::CharacteristicType::currentTemperature,
                                            hk::CharacteristicType::carbonDioxideLevel,
                                            hk::CharacteristicType::currentLightLevel,
                                            hk::CharacteristicType::currentRelativeHumidity, hk::CharacteristicType::on}));
}

}  // namespace
