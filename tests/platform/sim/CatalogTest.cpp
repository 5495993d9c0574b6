/*
 * Checks the loader and the contents of the simulator's device catalog, a JSON document of
 * services, characteristics and kinds. The first tests read the default catalog through shipped()
 * and fix its kinds, their information service and the metadata of selected characteristics. The
 * others mostly start from smallCatalog(), a short document that loads, and either look at the
 * values filled in or break one thing and expect an error that names it. Loading returns a Result,
 * so the tests check for success or failure before they use the value or the error.
 */
#include "platform/sim/Catalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace {

using nlohmann::json;

// Loads the default catalog on the first call and keeps it in a static, so later calls share one
// copy and the reference stays valid between tests. A load error is reported with ADD_FAILURE
// because the ASSERT macros need a function that returns void.
const sim::Catalog& shipped() {
    static const base::Result<sim::Catalog> catalog = sim::Catalog::loadDefault();
    if (!catalog) ADD_FAILURE() << catalog.error();
    return catalog.value();
}

// Expands a short type to the full UUID text by padding it with zeros to eight digits: "3E" gives
// 0000003E-0000-1000-8000-0026BB765291. The short form must have at most eight characters, as 8 -
// t.size() is unsigned and would wrap round to a huge count.
std::string hapType(const char* shortForm) {
    std::string t(shortForm);
    return std::string(8 - t.size(), '0') + t + "-0000-1000-8000-0026BB765291";
}

TEST(Catalog, ShippedCatalogHasEveryKindTheDemoAndTheBenchNeed) {
    const sim::Catalog& catalog = shipped();
    for (const char* id : {"lightbulb", "outlet", "switch", "thermostat", "temperatureSensor", "humiditySensor",
                           "carbonDioxideSensor", "lightSensor", "airQualitySensor", "windowCovering", "fan", "lock",
                           "contactSensor", "motionSensor", "bridge"}) {
        EXPECT_NE(catalog.kind(id), nullptr) << id;
    }
    // An unknown id is answered with a null pointer, not an error, so callers have to test what
    // kind() returns.
    EXPECT_EQ(catalog.kind("toaster"), nullptr);
    ASSERT_NE(catalog.kind("bridge"), nullptr);
    EXPECT_TRUE(catalog.kind("bridge")->bridge);
}

TEST(Catalog, EveryKindStartsWithAnAccessoryInformationServiceThatIsNotUserInteractive) {
    for (const auto& kind : shipped().kinds()) {
        SCOPED_TRACE(kind->id);
        // Guards the front() below, which has no defined result on an empty list.
        ASSERT_FALSE(kind->services.empty());
        const sim::ServiceDefinition& information = kind->services.front();
        // The position counts as well as the presence: the information service must be the first
        // in the list.
        EXPECT_EQ(information.type, hapType("3E"));
        EXPECT_FALSE(information.userInteractive);
        for (std::string_view key : {sim::info::name, sim::info::manufacturer, sim::info::model,
                                     sim::info::serialNumber, sim::info::firmwareRevision, sim::info::identify}) {
            EXPECT_NE(kind->characteristic(key), nullptr) << key;
        }
        const sim::CharacteristicDefinition* manufacturer = kind->characteristic(sim::info::manufacturer);
        // Both the pointer and the optional value are checked before the next line dereferences
        // them; std::get would then throw if the value were not a text.
        ASSERT_TRUE(manufacturer && manufacturer->initialValue);
        // The manufacturer is given once, on the kind, and must show up as the starting value of
        // the characteristic too.
        EXPECT_EQ(std::get<std::string>(*manufacturer->initialValue), kind->manufacturer);
        EXPECT_FALSE(kind->manufacturer.empty());
        EXPECT_FALSE(kind->model.empty());
        // Identify is write-only: nothing to read back.
        EXPECT_FALSE(kind->characteristic(sim::info::identify)->readable);
        EXPECT_GE(kind->services.size(), 2u) << "a kind needs a service besides the information service";
    }
}

// The metadata the screens rely on to choose their controls and format values.
TEST(Catalog, CharacteristicsCarryTheMetadataTheScreensUse) {
    // One characteristic with the metadata expected of it. The bounds and the step are optionals,
    // so a row can tell "no minimum given" from a minimum of 0.
    struct Case {
        const char* kind;
        const char* key;
        const char* type;
        sim::Format format;
        std::optional<std::string> units;
        std::optional<double> min, max, step;
        bool writable;
    };
    using F = sim::Format;
    const std::optional<double> none;
    // A row reads as kind, key, short type, format, units, minimum, maximum, step and writable.
    // The thermostat's target, for example, is a float32 in celsius from 10 to 38 in steps of 0.5,
    // while the light level has a minimum of 0.0001 and no step at all. The sensor readings and
    // outletInUse are not writable.
    const Case cases[] = {
        {"lightbulb", "on", "25", F::boolean, std::nullopt, none, none, none, true},
        {"lightbulb", "brightness", "8", F::int32, "percentage", 0, 100, 1, true},
        {"lightbulb", "hue", "13", F::float32, "arcdegrees", 0, 360, 1, true},
        {"lightbulb", "saturation", "2F", F::float32, "percentage", 0, 100, 1, true},
        {"outlet", "outletInUse", "26", F::boolean, std::nullopt, none, none, none, false},
        {"thermostat", "targetTemperature", "35", F::float32, "celsius", 10, 38, 0.5, true},
        {"thermostat", "currentHeatingCoolingState", "F", F::uint8, std::nullopt, 0, 2, 1, false},
        {"thermostat", "targetHeatingCoolingState", "33", F::uint8, std::nullopt, 0, 3, 1, true},
        {"thermostat", "temperatureDisplayUnits", "36", F::uint8, std::nullopt, 0, 1, 1, true},
        {"carbonDioxideSensor", "carbonDioxideLevel", "93", F::float32, "ppm", 0, 100000, none, false},
        {"carbonDioxideSensor", "carbonDioxideDetected", "92", F::uint8, std::nullopt, 0, 1, 1, false},
        {"lightSensor", "currentAmbientLightLevel", "6B", F::float32, "lux", 0.0001, 100000, none, false},
        {"airQualitySensor", "pm2_5Density", "C6", F::float32, "micrograms/m^3", 0, 1000, 1, false},
        {"windowCovering", "targetPosition", "7C", F::uint8, "percentage", 0, 100, 1, true},
        {"lock", "lockTargetState", "1E", F::uint8, std::nullopt, 0, 1, 1, true},
        {"fan", "rotationSpeed", "29", F::float32, "percentage", 0, 100, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "." + c.key);
        auto kind = shipped().kind(c.kind);
        ASSERT_NE(kind, nullptr);
        const sim::CharacteristicDefinition* definition = kind->characteristic(c.key);
        // A wrong key ends the test here, with the trace naming kind and key, before the pointer
        // is used.
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->type, hapType(c.type));
        EXPECT_EQ(definition->format, c.format);
        EXPECT_EQ(definition->units, c.units);
        EXPECT_EQ(definition->minimum, c.min);
        EXPECT_EQ(definition->maximum, c.max);
        EXPECT_EQ(definition->step, c.step);
        EXPECT_EQ(definition->writable, c.writable);
        // Readable and notifying hold for all rows, so they are not columns; a write-only
        // characteristic such as identify could not be added to this table.
        EXPECT_TRUE(definition->readable);
        EXPECT_TRUE(definition->notifies);
    }
}

// A small catalog that loads; each bad-catalog case breaks one thing in it.
json smallCatalog() {
    // Parsed anew on each call, so a case can change its own document freely. The bad-catalog
    // cases depend on details in it: serialNumber has index 4 in informationService, brightness
    // goes from 0 to 100 and starts at 50, and the drift rule runs between 10 and 90. Changing any
    // of these means checking those cases again.
    return json::parse(R"({
      "formatVersion": 1,
      "services": {
        "accessoryInformation": {"type": "0000003E-0000-1000-8000-0026BB765291", "name": "Accessory Information"},
        "lightbulb": {"type": "00000043-0000-1000-8000-0026BB765291", "name": "Light"}
      },
      "characteristics": {
        "identify": {"type": "00000014-0000-1000-8000-0026BB765291", "format": "bool", "properties": ["writable"]},
        "manufacturer": {"type": "00000020-0000-1000-8000-0026BB765291", "format": "string", "properties": ["readable"]},
        "model": {"type": "00000021-0000-1000-8000-0026BB765291", "format": "string", "properties": ["readable"]},
        "name": {"type": "00000023-0000-1000-8000-0026BB765291", "format": "string", "properties": ["readable"]},
        "serialNumber": {"type": "00000030-0000-1000-8000-0026BB765291", "format": "string", "properties": ["readable"]},
        "firmwareRevision": {"type": "00000052-0000-1000-8000-0026BB765291", "format": "string", "properties": ["readable"]},
        "on": {"type": "00000025-0000-1000-8000-0026BB765291", "format": "bool", "properties": ["readable", "writable", "notify"]},
        "brightness": {"type": "00000008-0000-1000-8000-0026BB765291", "format": "int", "units": "percentage",
                       "min": 0, "max": 100, "step": 1, "properties": ["readable", "writable", "notify"], "value": 50}
      },
      "informationService": ["identify", "manufacturer", "model", "name", "serialNumber", "firmwareRevision"],
      "kinds": [
        {"id": "lamp", "category": "lightbulb", "name": "Lamp", "manufacturer": "Acme", "model": "L1", "firmware": "1.0",
         "services": [{"service": "lightbulb", "characteristics": ["on", "brightness"]}],
         "behaviours": [{"rule": "drift", "key": "brightness", "every": 10, "step": 5, "low": 10, "high": 90}]}
      ]
    })");
}

TEST(Catalog, SmallCatalogLoadsWithDefaultsFilledIn) {
    // Goes through text rather than handing over the JSON object, because parse() takes the
    // document as a string.
    auto loaded = sim::Catalog::parse(smallCatalog().dump());
    ASSERT_TRUE(loaded) << loaded.error();
    auto lamp = loaded.value().kind("lamp");
    ASSERT_NE(lamp, nullptr);
    // The kind lists one service; the loader puts the information service in front of it, which
    // makes two and moves the light to index 1.
    EXPECT_EQ(lamp->services.size(), 2u);
    // The name comes from the catalog's table of services, where "lightbulb" is called "Light",
    // not from the kind.
    EXPECT_EQ(lamp->services[1].name, "Light");
    EXPECT_EQ(lamp->characteristic("on")->initialValue, sim::DeviceValue{false});   // a readable bool starts off
    // Held as a 64-bit integer. The type is spelled out because values of different alternatives
    // are not equal, even when both would read as 50.
    EXPECT_EQ(lamp->characteristic("brightness")->initialValue, sim::DeviceValue{std::int64_t{50}});
    // The document gives this characteristic no value of its own; the text is taken from the
    // kind's "model" field.
    EXPECT_EQ(lamp->characteristic("model")->initialValue, sim::DeviceValue{std::string("L1")});
    EXPECT_EQ(lamp->behaviours.at(0).interval(), std::chrono::seconds(10));
}

TEST(Catalog, BadCatalogsAreRefusedWithAMessageNamingThePlace) {
    // breakIt changes one thing in a fresh small catalog, and message is a part of the error
    // expected from it. A part is enough, so the loader may put the place in front of it or add
    // detail after it.
    struct Case {
        const char* what;
        std::function<void(json&)> breakIt;
        const char* message;  // expected somewhere in the error
    };
    // Returns a reference into the document, so that assignments through it change the document
    // itself. The return type has to be written out: a plain lambda would return a copy and the
    // edits would be lost. Having no captures, it converts to the function pointer declared here.
    json& (*lamp)(json&) = [](json& j) -> json& { return j["kinds"][0]; };
    // The numeric cases push one value past its partner in the small catalog: a min of 200 against
    // the max of 100, a value of 120 outside 0 to 100, and a low of 95 against the high of 90.
    // Others misspell a name, such as "lightbulp" or "onn", and expect the error to quote it, so
    // that the mistake can be found in a long file.
    const Case cases[] = {
        {"unknown kind field", [&](json& j) { lamp(j)["colour"] = "red"; }, "kinds[0] (lamp): unknown field \"colour\""},
        {"missing manufacturer", [&](json& j) { lamp(j).erase("manufacturer"); }, "missing field \"manufacturer\""},
        {"unknown category", [&](json& j) { lamp(j)["category"] = "toaster"; }, "unknown category \"toaster\""},
        {"unknown service", [&](json& j) { lamp(j)["services"][0]["service"] = "lightbulp"; },
         "services[0].service: unknown service \"lightbulp\""},
        {"unknown characteristic", [&](json& j) { lamp(j)["services"][0]["characteristics"][0] = "onn"; },
         "unknown characteristic \"onn\""},
        {"bad format", [](json& j) { j["characteristics"]["on"]["format"] = "boolean"; }, "unknown format \"boolean\""},
        {"bad type", [](json& j) { j["characteristics"]["on"]["type"] = "25"; }, "is not a UUID text"},
        {"unknown units", [](json& j) { j["characteristics"]["brightness"]["units"] = "percent"; },
         "unknown units \"percent\""},
        {"min above max", [](json& j) { j["characteristics"]["brightness"]["min"] = 200; }, "min is above max"},
        {"value out of bounds", [](json& j) { j["characteristics"]["brightness"]["value"] = 120; },
         "value 120 is outside min and max"},
        {"value of the wrong kind", [](json& j) { j["characteristics"]["on"]["value"] = "yes"; },
         "does not fit the format \"bool\""},
        {"bounds on a boolean", [](json& j) { j["characteristics"]["on"]["max"] = 1; }, "need a numeric format"},
        {"neither readable nor writable", [](json& j) { j["characteristics"]["on"]["properties"] = json::array({"notify"}); },
         "must be readable, writable or both"},
        {"unknown property", [](json& j) { j["characteristics"]["on"]["properties"].push_back("secret"); },
         "unknown property \"secret\""},
        {"a number where a text belongs", [&](json& j) { lamp(j)["model"] = 7; }, "model: expected a text, found a number"},
        {"duplicate kind", [&](json& j) { j["kinds"].push_back(lamp(j)); }, "a second kind with the id \"lamp\""},
        {"duplicate characteristic key", [&](json& j) { lamp(j)["services"][0]["characteristics"].push_back("on"); },
         "a second characteristic with the key \"on\""},
        {"information service incomplete", [](json& j) { j["informationService"].erase(4); },
         "needs \"serialNumber\""},
        {"unknown rule", [&](json& j) { lamp(j)["behaviours"][0]["rule"] = "wander"; }, "unknown rule \"wander\""},
        {"rule on a missing characteristic", [&](json& j) { lamp(j)["behaviours"][0]["key"] = "hue"; },
         "no characteristic \"hue\" in this kind"},
        {"drift on a boolean", [&](json& j) { lamp(j)["behaviours"][0]["key"] = "on"; }, "needs a numeric characteristic"},
        {"drift bounds reversed", [&](json& j) { lamp(j)["behaviours"][0]["low"] = 95; }, "low is above high"},
        {"no interval", [&](json& j) { lamp(j)["behaviours"][0]["every"] = 0; }, "positive number of seconds"},
        {"derive values miscounted",
         [&](json& j) {
             // One limit, 50, splits the brightness into two ranges, so two values are needed and
             // the single false is one short. In this notation the inner {50} and {false} become
             // arrays of one element, while the outer list becomes an object because each of its
             // entries is a pair that starts with a text.
             lamp(j)["behaviours"][0] = json{{"rule", "derive"}, {"key", "on"}, {"from", "brightness"},
                                             {"limits", {50}}, {"values", {false}}};
         },
         "needs one value more than limits"},
        {"condition with both tests",
         [&](json& j) { lamp(j)["behaviours"][0]["when"] = json{{"key", "on"}, {"equals", true}, {"notEquals", false}}; },
         "exactly one of"},
        {"newer format", [](json& j) { j["formatVersion"] = 2; }, "only format version 1"},
        {"no kinds", [](json& j) { j["kinds"] = json::array(); }, "the catalog has no kinds"},
        {"kinds not a list", [](json& j) { j["kinds"] = json::object(); }, "kinds: expected an array, found an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case keeps one case's damage from causing the next one's error.
        json doc = smallCatalog();
        c.breakIt(doc);
        auto loaded = sim::Catalog::parse(doc.dump());
        // Stops the test at the first bad catalog that loads, since there would be no error text
        // to search below.
        ASSERT_FALSE(loaded);
        // Looks for the expected part anywhere in the error and prints the whole text when it is
        // not there.
        EXPECT_NE(loaded.error().find(c.message), std::string::npos) << loaded.error();
    }
}

TEST(Catalog, InputThatIsNotACatalogNeverCrashesTheLoader) {
    // 100000 open brackets, once left open and once closed again further down. A reader that calls
    // itself for each level could run out of stack on either, so both have to come back as
    // ordinary errors.
    const std::string open(100000, '[');
    const std::string closed = open + std::string(100000, ']');
    // These range from broken JSON to valid JSON of the wrong shape, such as null, a number or a
    // lone version field. The byte string is given its length, 4, because it contains a zero byte
    // at which the plain constructor would stop. The last entry is a good catalog cut off after
    // 200 characters, like a file that was not fully written.
    const std::string inputs[] = {
        "", "{", "null", "[]", "42", "\"catalog\"", "{\"formatVersion\": 1}", std::string("\xff\xfe\x00\x01", 4),
        open, closed, smallCatalog().dump().substr(0, 200),
    };
    for (const std::string& input : inputs) {
        auto loaded = sim::Catalog::parse(input);
        EXPECT_FALSE(loaded);
        // A refusal has to say something, even for the empty input.
        EXPECT_FALSE(loaded.error().empty());
    }
}

TEST(Catalog, AMissingFileIsReportedWithItsPath) {
    auto loaded = sim::Catalog::loadFile("/nonexistent/catalog.json");
    ASSERT_FALSE(loaded);
    // The path must be in the error, as the caller's message may be all a user sees of which file
    // was looked for.
    EXPECT_NE(loaded.error().find("/nonexistent/catalog.json"), std::string::npos);
}

}  // namespace
