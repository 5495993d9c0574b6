/*
 * Exercises simulated devices built from the default catalog, on a run loop whose manual clock
 * moves when a test advances it, so a day of drift needs no real waiting. The fixture builds a
 * device by kind and seed and hooks its callbacks, which append value and reachability changes to
 * lists the tests then inspect. A typical test makes a device, starts it on the loop if timed
 * behaviour matters, writes or restores values, advances time, and compares the current values and
 * the recorded changes with what it expects. The later tests turn to saved state: what a device
 * writes, what it takes back, and how two readers of that text agree with a general JSON parser.
 */
#include "platform/sim/Catalog.h"
#include "platform/sim/Device.h"
#include "platform/sim/DeviceStateReader.h"

#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::DeviceValue;

// The function-local static loads the catalog on the first call, and later callers share that same
// object by reference. The load check runs on each call, so a failed load is reported against the
// test that asks.
const sim::Catalog& catalog() {
    static const base::Result<sim::Catalog> loaded = sim::Catalog::loadDefault();
    if (!loaded) ADD_FAILURE() << loaded.error();
    return loaded.value();
}

// Taking std::int64_t picks the integer alternative of the variant. Equality compares the held
// type first, so whole(1) equals neither DeviceValue{1.0} nor DeviceValue{true}.
DeviceValue whole(std::int64_t v) { return DeviceValue{v}; }

// A missing key is reported but does not end the test. A missing or non-numeric value becomes NaN,
// and since ordered comparisons with NaN are false, a later EXPECT_GE or EXPECT_NEAR on the result
// fails too.
double numberOf(const sim::Device& d, std::string_view key) {
    const DeviceValue* v = d.value(key);
    EXPECT_NE(v, nullptr) << key;
    return v ? sim::numericValue(*v).value_or(NAN) : NAN;
}

// Devices made here call back into the fixture through a captured this, so they must not outlive
// it. Locals of a test body meet that, because they are destroyed before the fixture is.
class DeviceTest : public ::testing::Test {
protected:
    // Only the journal is switched off; log lines still reach LogRing, which the identify test
    // reads.
    void SetUp() override { oslog::setJournalEnabled(false); }

    // Tests rely on the fixed identity given here: the name is "Test " plus the kind and the
    // serial is SN-0001. The handlers are attached after construction, so the lists hold only what
    // changes from then on. Two devices made in one test record into the same lists.
    std::shared_ptr<sim::Device> make(const char* kind, std::uint64_t seed = 7) {
        auto k = catalog().kind(kind);
        EXPECT_NE(k, nullptr) << kind;
        auto device = sim::Device::make(k, std::string("Test ") + kind, "SN-0001", seed);
        device->setValueChangedHandler([this](const std::string& key, const DeviceValue& v) { events.emplace_back(key, v); });
        device->setReachabilityChangedHandler([this](bool r) { reachability.push_back(r); });
        return device;
    }

    // Filters by key alone and keeps arrival order, so changes of two devices that share a key
    // come back mixed unless events is cleared between them.
    std::vector<DeviceValue> eventsFor(const std::string& key) const {
        std::vector<DeviceValue> out;
        for (const auto& [k, v] : events) {
            if (k == key) out.push_back(v);
        }
        return out;
    }

    // The loop is shared by the devices a test starts on it, so one advance() moves them together.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    std::vector<std::pair<std::string, DeviceValue>> events;
    std::vector<bool> reachability;
};

// Every kind of the catalog, left running for a simulated day with random writes to its
// writable characteristics, keeps every value inside its format and its metadata bounds.
TEST_F(DeviceTest, EveryKindKeepsItsValuesInsideTheirBoundsForADay) {
    // The device is a local of this loop body. Dropping it at the end of a round cancels its
    // timers, so the next kind runs alone on the shared loop.
    for (const auto& kind : catalog().kinds()) {
        SCOPED_TRACE(kind->id);
        auto device = make(kind->id.c_str(), 42);
        device->start(loop);
        // A fixed seed, set anew for each kind, makes a failing write repeatable whatever kinds
        // come before it in the catalog.
        sim::Random random(3);
        for (int hour = 0; hour < 24; ++hour) {
            for (const sim::ServiceDefinition& s : kind->services) {
                for (const sim::CharacteristicDefinition& c : s.characteristics) {
                    // Random values are drawn for numeric characteristics only. Write-only ones
                    // are left out too, as they have no value to read back.
                    if (!c.writable || !c.readable || !sim::isNumericFormat(c.format)) continue;
                    const double v = random.between(c.minimum.value_or(0), c.maximum.value_or(100));
                    // Rounds to the nearest multiple of the step, counted from zero: with a step
                    // of 0.5, 21.3 becomes 42.6 steps, then 43, then 21.5.
                    const double stepped = c.step ? std::round(v / *c.step) * *c.step : v;
                    // Rounding can leave the range, so the result is clamped again: with a maximum
                    // of 11 and a step of 3, 10.8 rounds to 12 and is brought back to 11. The
                    // value is sent as a double even for whole-number formats, which take a double
                    // without a fraction.
                    EXPECT_EQ(device->write(c.key, DeviceValue{std::clamp(stepped, c.minimum.value_or(-1e9),
                                                                          c.maximum.value_or(1e9))}),
                              std::nullopt)
                        << c.key;
                }
            }
            loop.advance(1h);
            for (const sim::ServiceDefinition& s : kind->services) {
                for (const sim::CharacteristicDefinition& c : s.characteristics) {
                    const DeviceValue* v = device->value(c.key);
                    // Must come before the null check, since a write-only characteristic such as
                    // identify keeps no value.
                    if (!c.readable) continue;
                    ASSERT_NE(v, nullptr) << c.key;
                    // A value already in its format's own form passes through coercion unchanged.
                    // A stored double in a whole-number characteristic would show up here even if
                    // its number were right.
                    EXPECT_EQ(sim::coerceValue(c.format, *v), *v) << c.key << " holds " << sim::describeValue(*v);
                    if (auto n = sim::numericValue(*v); n && sim::isNumericFormat(c.format)) {
                        // A bound the catalog does not give becomes an infinity, so that side of
                        // the check passes for any number.
                        EXPECT_GE(*n, c.minimum.value_or(-INFINITY)) << c.key;
                        EXPECT_LE(*n, c.maximum.value_or(INFINITY)) << c.key;
                    }
                }
            }
        }
    }
}

TEST_F(DeviceTest, SensorsDriftInsideTheirRuleBoundsAndDerivedValuesFollow) {
    auto co2 = make("carbonDioxideSensor");
    co2->start(loop);
    loop.advance(24h);
    const auto levels = eventsFor("carbonDioxideLevel");
    // A day holds 2880 ticks of 30 seconds. Asking for 1000 changes leaves room for ticks whose
    // rounded level stays the same and so may report nothing.
    ASSERT_GT(levels.size(), 1000u);  // one tick every 30 s moves it nearly every time
    double low = INFINITY, high = -INFINITY;
    for (const DeviceValue& v : levels) {
        const double n = *sim::numericValue(v);
        low = std::min(low, n);
        high = std::max(high, n);
        EXPECT_EQ(n, std::round(n));  // rounded to whole ppm
    }
    EXPECT_GE(low, 400);
    EXPECT_LE(high, 1400);
    EXPECT_GT(high - low, 200);  // it really wanders
    // "Detected" is derived from the level at once.
    EXPECT_EQ(*co2->value("carbonDioxideDetected"), whole(numberOf(*co2, "carbonDioxideLevel") >= 1000 ? 1 : 0));
}

// Each run gets its own loop and device, so neither the clock position nor the fixture's lists
// carry over. The whole sequence of values is compared, not just the last one. Name and serial
// stay the same, which leaves the seed as the only difference between runs.
TEST_F(DeviceTest, TheSameSeedGivesTheSameDrift) {
    auto run = [&](std::uint64_t seed) {
        runloop::RunLoop l(runloop::ClockMode::manual);
        auto d = sim::Device::make(catalog().kind("temperatureSensor"), "T", "S", seed);
        std::vector<DeviceValue> seen;
        d->setValueChangedHandler([&](const std::string&, const DeviceValue& v) { seen.push_back(v); });
        d->start(l);
        l.advance(1h);
        d->stop();
        return seen;
    };
    EXPECT_EQ(run(1), run(1));
    EXPECT_NE(run(1), run(2));
}

TEST_F(DeviceTest, ThermostatMovesTowardItsTargetAndReportsHeatingOrCooling) {
    auto t = make("thermostat");
    // Uses setValue() because write() refuses this characteristic as read-only; setValue() is the
    // way to place a measured value. The room must be set before the mode and target so that 19.0
    // against 22.5 calls for heating.
    ASSERT_EQ(t->setValue("currentTemperature", DeviceValue{19.0}), std::nullopt);
    ASSERT_EQ(t->write("targetHeatingCoolingState", whole(3)), std::nullopt);  // auto
    ASSERT_EQ(t->write("targetTemperature", DeviceValue{22.5}), std::nullopt);
    // The device has not been started yet, so this state can come only from the writes themselves
    // and not from a timer.
    EXPECT_EQ(*t->value("currentHeatingCoolingState"), whole(1));  // heating, decided at once
    t->start(loop);
    double previous = numberOf(*t, "currentTemperature");
    for (int minute = 0; minute < 20; ++minute) {
        // The state is sampled before time moves, because the target may be reached within the
        // minute and the state then changes. Sampling afterwards would skip the check for that
        // last heating minute.
        const bool heating = *t->value("currentHeatingCoolingState") == whole(1);
        loop.advance(1min);
        const double now = numberOf(*t, "currentTemperature");
        if (heating) {
            EXPECT_GE(now, previous);  // never moves away while heating
        }
        previous = now;
    }
    // From 19.0, arriving within 0.25 of 22.5 in 20 minutes means an average rise of at least 0.16
    // degrees a minute.
    EXPECT_NEAR(numberOf(*t, "currentTemperature"), 22.5, 0.25);
    EXPECT_EQ(*t->value("currentHeatingCoolingState"), whole(0));  // reached: idle

    ASSERT_EQ(t->write("targetTemperature", DeviceValue{18.0}), std::nullopt);
    EXPECT_EQ(*t->value("currentHeatingCoolingState"), whole(2));  // cooling
    loop.advance(30min);
    EXPECT_NEAR(numberOf(*t, "currentTemperature"), 18.0, 0.25);

    // Heat-only mode never cools: with the room above the target it just idles.
    ASSERT_EQ(t->write("targetHeatingCoolingState", whole(1)), std::nullopt);
    // The room is near 18 and the target 12, so a mode that allowed cooling would report state 2
    // here. The target stays within the accepted range of 10 to 38.
    ASSERT_EQ(t->write("targetTemperature", DeviceValue{12.0}), std::nullopt);
    EXPECT_EQ(*t->value("currentHeatingCoolingState"), whole(0));
    const double before = numberOf(*t, "currentTemperature");
    loop.advance(10min);
    EXPECT_GT(numberOf(*t, "currentTemperature"), 12.0 + 5);
    // Cooling had to cover at least 4 degrees in 30 minutes above, about 1.3 in ten minutes. At
    // that pace the room would leave this tolerance of 1.0, which tells active cooling from drift.
    EXPECT_NEAR(numberOf(*t, "currentTemperature"), before, 1.0);  // only drift
}

TEST_F(DeviceTest, AWriteIsKeptAndEchoedEvenWhenTheValueIsUnchanged) {
    auto bulb = make("lightbulb");
    ASSERT_EQ(bulb->write("brightness", DeviceValue{40.0}), std::nullopt);  // a whole double is a whole number
    ASSERT_EQ(bulb->write("brightness", whole(40)), std::nullopt);
    // Two equal entries show two things: the double 40.0 was stored as the integer 40, and the
    // second write was reported although it changed nothing.
    EXPECT_EQ(eventsFor("brightness"), (std::vector<DeviceValue>{whole(40), whole(40)}));
    auto read = bulb->read("brightness");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, whole(40));

    // A write whose rules derive other values reports those as well.
    auto outlet = make("outlet");
    // The bulb recorded into the same list; clearing it leaves only the outlet's changes to
    // compare.
    events.clear();
    ASSERT_EQ(outlet->write("on", DeviceValue{true}), std::nullopt);
    EXPECT_EQ(eventsFor("on"), std::vector<DeviceValue>{DeviceValue{true}});
    EXPECT_EQ(eventsFor("outletInUse"), std::vector<DeviceValue>{DeviceValue{true}});
}

// Each row is one refused write, run on a fresh device of its kind. The numeric rows sit just
// outside a limit, such as 101 for a maximum of 100, so an off-by-one in the range check would be
// caught.
TEST_F(DeviceTest, BadWritesAndReadsFailWithAClearErrorAndChangeNothing) {
    struct Case {
        const char* kind;
        const char* key;
        DeviceValue value;
        hk::ErrorCode code;
        // Only a part of the message, looked up with find(), so a row can pin the piece that
        // matters to it, such as the range in "(10 to 38)".
        const char* message;
    };
    using E = hk::ErrorCode;
    const Case cases[] = {
        {"lightbulb", "brightness", whole(101), E::invalidParameter, "out of range for characteristic \"brightness\" (0 to 100)"},
        {"lightbulb", "brightness", whole(-1), E::invalidParameter, "out of range"},
        {"lightbulb", "brightness", DeviceValue{50.5}, E::invalidParameter, "does not fit characteristic \"brightness\""},
        {"lightbulb", "on", whole(2), E::invalidParameter, "does not fit characteristic \"on\" (format bool)"},
        {"lightbulb", "on", DeviceValue{std::string("yes")}, E::invalidParameter, "does not fit"},
        {"thermostat", "targetTemperature", DeviceValue{9.5}, E::invalidParameter, "(10 to 38)"},
        {"thermostat", "targetTemperature", DeviceValue{38.5}, E::invalidParameter, "out of range"},
        {"thermostat", "targetHeatingCoolingState", whole(4), E::invalidParameter, "out of range"},
        {"thermostat", "currentTemperature", DeviceValue{20.0}, E::readOnlyCharacteristic, "is read-only"},
        {"lightbulb", "model", DeviceValue{std::string("X")}, E::readOnlyCharacteristic, "is read-only"},
        {"lightbulb", "colour", DeviceValue{true}, E::objectNotFound, "no characteristic \"colour\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "." + c.key + " = " + sim::describeValue(c.value));
        auto d = make(c.kind);
        const DeviceValue* before = d->value(c.key);
        // A copy is taken because value() returns a pointer, and reading through it after the
        // write could show the new value instead of the old one. For the unknown key "colour"
        // there is no value, and the final comparison is skipped.
        const std::optional<DeviceValue> kept = before ? std::optional<DeviceValue>(*before) : std::nullopt;
        events.clear();
        auto error = d->write(c.key, c.value);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.code);
        EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
        // A refused write must not be echoed, otherwise listeners would take the rejected value
        // for the current one.
        EXPECT_TRUE(events.empty());
        if (kept) {
            EXPECT_EQ(*d->value(c.key), *kept);
        }
    }
    auto bulb = make("lightbulb");
    auto read = bulb->read("identify");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, hk::ErrorCode::writeOnlyCharacteristic);
}

TEST_F(DeviceTest, AnUnreachableDeviceRefusesEverythingAndStaysStillUntilItComesBack) {
    auto sensor = make("temperatureSensor");
    sensor->start(loop);
    sensor->setReachable(false);
    sensor->setReachable(false);  // no change, no second report
    EXPECT_EQ(reachability, std::vector<bool>{false});

    auto read = sensor->read("currentTemperature");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, hk::ErrorCode::accessoryNotReachable);
    EXPECT_NE(read.error().message.find("\"Test temperatureSensor\" is not reachable"),
              std::string::npos);
    EXPECT_EQ(sensor->identify()->code, hk::ErrorCode::accessoryNotReachable);
    // Built without the fixture's handlers, so that its own loss of reachability adds no second
    // false to the list checked further down.
    auto bulb = sim::Device::make(catalog().kind("lightbulb"), "Bulb", "SN-0002", 1);
    bulb->setReachable(false);
    EXPECT_EQ(bulb->write("on", DeviceValue{true})->code, hk::ErrorCode::accessoryNotReachable);

    events.clear();
    // Being unreachable freezes the simulated value itself and not just its reports: two hours
    // pass with no event and the reading stays exactly equal.
    const double frozen = numberOf(*sensor, "currentTemperature");
    loop.advance(2h);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(numberOf(*sensor, "currentTemperature"), frozen);

    sensor->setReachable(true);
    EXPECT_EQ(reachability, (std::vector<bool>{false, true}));
    EXPECT_TRUE(sensor->read("currentTemperature"));
    // The device is not started again, so the drift has to resume by itself once it is reachable.
    loop.advance(2h);
    EXPECT_FALSE(eventsFor("currentTemperature").empty());
}

TEST_F(DeviceTest, IdentifyWritesAVisibleLogLine) {
    auto lock = make("lock");
    // The ring is shared across the process and may hold lines of earlier tests. Remembering the
    // last sequence number first limits since() to the two lines written below.
    const auto last = oslog::LogRing::shared().lastSequence();
    ASSERT_EQ(lock->identify(), std::nullopt);
    ASSERT_EQ(lock->write("identify", DeviceValue{true}), std::nullopt);  // the characteristic does the same
    const auto lines = oslog::LogRing::shared().since(last);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].subsystem, "org.domivo.sim");
    EXPECT_EQ(lines[0].category, "device");
    EXPECT_EQ(lines[0].text, "Test lock chimes twice (Verrou & Cie VL-300, serial SN-0001)");
    EXPECT_TRUE(events.empty());  // identify keeps no value
}

TEST_F(DeviceTest, CoveringsAndLocksMoveToTheirTargetAndSayWhereTheyAre) {
    auto blind = make("windowCovering");
    blind->start(loop);
    ASSERT_EQ(blind->write("targetPosition", whole(30)), std::nullopt);
    EXPECT_EQ(*blind->value("positionState"), whole(0));  // going down
    // The checks fit a blind that starts at 100 and moves 10 points a second: three seconds bring
    // it to 70, and the remaining 40 points fit well within the next ten seconds.
    loop.advance(3s);
    EXPECT_EQ(*blind->value("currentPosition"), whole(70));
    loop.advance(10s);
    EXPECT_EQ(*blind->value("currentPosition"), whole(30));
    EXPECT_EQ(*blind->value("positionState"), whole(2));  // stopped
    ASSERT_EQ(blind->write("targetPosition", whole(35)), std::nullopt);
    EXPECT_EQ(*blind->value("positionState"), whole(1));  // going up
    // Only 5 points are left, less than the 10 that one second can cover, so a full step would
    // overshoot to 40.
    loop.advance(1s);
    EXPECT_EQ(*blind->value("currentPosition"), whole(35));  // the last step lands on the target

    auto lock = make("lock");
    lock->start(loop);
    ASSERT_EQ(lock->write("lockTargetState", whole(0)), std::nullopt);
    // The current state follows the target through a timer, so right after the write it still
    // shows the old position.
    EXPECT_EQ(*lock->value("lockCurrentState"), whole(1));  // the bolt takes a moment
    loop.advance(2s);
    EXPECT_EQ(*lock->value("lockCurrentState"), whole(0));
}

TEST_F(DeviceTest, MotionIsDetectedNowAndThenAndClearsAfterItsHoldTime) {
    auto motion = make("motionSensor", 11);
    motion->start(loop);
    std::vector<std::pair<runloop::TimePoint, bool>> changes;
    // Takes the place of the fixture's handler because the test needs the simulated time of a
    // change as well as its value. Inside the callback loop.now() is the moment the change
    // happens.
    motion->setValueChangedHandler([&](const std::string& key, const DeviceValue& v) {
        if (key == "motionDetected") changes.emplace_back(loop.now(), std::get<bool>(v));
    });
    loop.advance(6h);
    ASSERT_GT(changes.size(), 10u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].second, i % 2 == 0);  // alternates, starting with a detection
        // Odd entries are clearings, and the entry before each is its detection, so the difference
        // is how long motion was held. A detection still open when the six hours end has no
        // partner and is not measured.
        if (i % 2 == 1) {
            EXPECT_GE(changes[i].first - changes[i - 1].first, 15s);
        }
    }
}

TEST_F(DeviceTest, StateTextBringsValuesAndReachabilityBack) {
    auto first = make("thermostat");
    ASSERT_EQ(first->write("targetTemperature", DeviceValue{23.5}), std::nullopt);
    ASSERT_EQ(first->write("temperatureDisplayUnits", whole(1)), std::nullopt);
    first->setName("Salon");
    first->setReachable(false);
    const std::string saved = first->stateText();

    // Starts with another name and seed, so the matches below come from the restored text and not
    // from two devices built alike.
    auto second = sim::Device::make(catalog().kind("thermostat"), "Thermostat", "SN-0001", 1);
    ASSERT_EQ(second->restoreState(saved), std::nullopt);
    EXPECT_FALSE(second->isReachable());
    EXPECT_EQ(second->name(), "Salon");
    // The list mixes written settings with values clients cannot write, such as
    // currentTemperature; restoring sets both kinds.
    for (const char* key : {"targetTemperature", "temperatureDisplayUnits", "currentTemperature",
                            "currentHeatingCoolingState", "targetHeatingCoolingState"}) {
        EXPECT_EQ(*second->value(key), *first->value(key)) << key;
    }
    // Saving again gives the very same text, so a save and restore cycle neither loses nor
    // rewrites anything.
    EXPECT_EQ(second->stateText(), saved);
}

TEST_F(DeviceTest, RestoringSkipsWhatNoLongerFitsAndRefusesWhatIsNotAState) {
    auto d = make("lightbulb");
    std::vector<std::string> passedOver;
    // Entries are judged one by one. Bad ones do not make the restore fail: it still returns no
    // error, and brightness is applied although its neighbours are skipped.
    ASSERT_EQ(d->restoreState(R"({"values": {"brightness": 30, "hue": 999, "colour": 1, "on": "yes",
                                             "saturation": [1], "serialNumber": "FORGED", "model": "Other"}})",
                              &passedOver),
              std::nullopt);
    // What was skipped is told, in the state's order; the identity the kind fixes is not
    // something the state was wrong about (stateText() writes it too).
    EXPECT_EQ(passedOver, (std::vector<std::string>{
                              "Value 999 is out of range for characteristic \"hue\" (0 to 360).",
                              "No characteristic \"colour\".",
                              "Value \"yes\" does not fit characteristic \"on\" (format bool).",
                              "\"saturation\" holds no value (null, an object or a list).",
                          }));
    EXPECT_EQ(*d->value("brightness"), whole(30));
    EXPECT_EQ(*d->value("hue"), *catalog().kind("lightbulb")->characteristic("hue")->initialValue);
    EXPECT_EQ(*d->value("on"), DeviceValue{false});
    EXPECT_EQ(*d->value("serialNumber"), DeviceValue{std::string("SN-0001")});
    EXPECT_EQ(*d->value("model"), DeviceValue{std::string("LZ-A19 Colour")});
    EXPECT_TRUE(d->isReachable());

    const std::string before = d->stateText();
    // These texts fail as a whole: they are not JSON, not an object, or give reachable or values
    // the wrong type. The full state text is compared afterwards, so a partly applied restore
    // would be noticed.
    for (const char* bad : {"", "not json", "[1, 2]", R"({"reachable": "yes"})", R"({"values": []})"}) {
        EXPECT_TRUE(d->restoreState(bad).has_value()) << bad;
        EXPECT_EQ(d->stateText(), before) << bad;
    }
}

// The saved state is read as it is parsed; what it gives must be what reading the whole
// document gives: the last of a repeated member counts, members of other shapes are passed
// over, and the state's own members are type-checked.
TEST_F(DeviceTest, ASavedStateReadsAsItsDocumentReads) {
    const DeviceValue initial = *catalog().kind("lightbulb")->characteristic("brightness")->initialValue;
    // In these rows a repeated member replaces the earlier one entirely. With brightness 30 and
    // then [40], the list counts, is passed over, and the initial value stays. A second values
    // object likewise discards the first. Refused rows that hold a good brightness before the
    // error also expect the initial value, so nothing may be applied until the whole text has been
    // accepted.
    struct Case {
        const char* state;
        bool refused;
        std::optional<DeviceValue> brightness;  // expected afterwards; none: still the initial value
        bool reachable;
    } cases[] = {
        {R"({"values": {"brightness": 30}})", false, DeviceValue{std::int64_t{30}}, true},
        {R"({"values": {"brightness": 30, "brightness": 40}})", false, DeviceValue{std::int64_t{40}}, true},
        {R"({"values": {"brightness": 30, "brightness": [40]}})", false, std::nullopt, true},
        {R"({"values": {"brightness": 30}, "values": {"on": true}})", false, std::nullopt, true},
        {R"({"values": {"brightness": {"deep": 30}, "on": true}})", false, std::nullopt, true},
        {R"({"other": {"values": {"brightness": 30}}, "values": {}})", false, std::nullopt, true},
        {R"({"reachable": false, "reachable": true})", false, std::nullopt, true},
        {R"({"reachable": true, "reachable": false, "values": {"brightness": 55.0}})", false,
         DeviceValue{std::int64_t{55}}, false},
        {R"({"values": {"brightness": 18446744073709551615}})", false, std::nullopt, true},
        {R"({"reachable": {"a": 1}})", true, std::nullopt, true},
        {R"({"reachable": null})", true, std::nullopt, true},
        {R"({"values": 5})", true, std::nullopt, true},
        {R"({"values": {"brightness": 30}, "values": []})", true, std::nullopt, true},
        {R"("text")", true, std::nullopt, true},
        {R"({"values": {}} trailing)", true, std::nullopt, true},
        {R"({"values": {"brightness": 30})", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A new device for each row keeps one row's brightness or reachability from leaking into
        // the next. It starts out reachable, which is what rows without a reachable member expect.
        auto d = make("lightbulb");
        auto error = d->restoreState(c.state);
        EXPECT_EQ(error.has_value(), c.refused) << c.state << ": " << error.value_or("");
        EXPECT_EQ(*d->value("brightness"), c.brightness.value_or(initial)) << c.state;
        EXPECT_EQ(d->isReachable(), c.reachable) << c.state;
    }
}

// What a device of any kind saves comes back whole: nothing of it is passed over, so a
// restart never warns about a state Domivo wrote itself.
TEST_F(DeviceTest, EveryKindsSavedStateRestoresWithNothingPassedOver) {
    for (const auto& kind : catalog().kinds()) {
        auto first = sim::Device::make(kind, "Premier", "SN-1", 3);
        first->start(loop);
        loop.advance(1h);  // behaviours move the values off their initial ones
        // Comes after the hour of simulated time, since an unreachable device stays still and its
        // values would not have moved.
        first->setReachable(false);
        const std::string saved = first->stateText();
        // The serial differs from the saved one on purpose: the identity in the text must be
        // ignored without being listed as passed over.
        auto second = sim::Device::make(kind, "Second", "SN-2", 4);
        std::vector<std::string> passedOver;
        EXPECT_EQ(second->restoreState(saved, &passedOver), std::nullopt) << kind->id;
        EXPECT_TRUE(passedOver.empty()) << kind->id << ": " << testing::PrintToString(passedOver);
        EXPECT_FALSE(second->isReachable()) << kind->id;
    }
}

// A state in the form the devices write it is read by a shorter way than the general reader;
// what it gives must be what the document says, value types included. Any other text is left
// to the general reader.
TEST_F(DeviceTest, AStateAsDevicesWriteItReadsAsItsDocument) {
    std::vector<std::string> written;
    bool reachable = true;
    for (const auto& kind : catalog().kinds()) {
        auto d = sim::Device::make(kind, "Premier", "SN-1", 3);
        d->start(loop);
        loop.advance(1h);
        // The assignment flips the flag for each kind, starting with false, so the sample holds
        // both reachability values as soon as the catalog has two kinds.
        d->setReachable(reachable = !reachable);
        written.push_back(d->stateText());
    }
    // Numbers at the edges of each type, in the order the devices write keys (sorted).
    written.push_back(R"({"reachable":true,"values":{}})");
    // Key e is the largest signed 64-bit integer and stays an integer; f is one more and is
    // expected as a double, as is g. Key a, written -0, is an integer, while k, written -0.0, is a
    // double.
    written.push_back(R"({"reachable":false,"values":{"a":-0,"b":-12,"c":1e-05,"d":2.5E+300,"e":9223372036854775807,)"
                      R"("f":9223372036854775808,"g":18446744073709551615,"h":"x y","i":true,"j":false,"k":-0.0,)"
                      R"("l":-9223372036854775808,"m":0.1}})");
    // States the expected type rules independently of the reader under test. nlohmann stores
    // non-negative integers as unsigned, and is_number_integer() is true for those as well, so the
    // unsigned case has to be tested before the signed one.
    auto fromDocument = [](const nlohmann::json& v) -> DeviceValue {
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_number_integer() && v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(INT64_MAX) ? DeviceValue{static_cast<double>(u)}
                                                            : DeviceValue{static_cast<std::int64_t>(u)};
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        if (v.is_number_float()) return v.get<double>();
        return v.get<std::string>();
    };
    for (const std::string& text : written) {
        auto read = sim::readWrittenDeviceState(text);
        ASSERT_TRUE(read) << text;
        const auto document = nlohmann::json::parse(text);
        EXPECT_EQ(read->reachable, document.at("reachable").get<bool>()) << text;
        const auto& values = document.at("values");
        // Equal sizes matter because the loop below only walks the entries that were read; a
        // dropped entry would otherwise go unseen.
        ASSERT_EQ(read->values.size(), values.size()) << text;
        for (const auto& entry : read->values) {
            ASSERT_TRUE(values.contains(entry.key)) << entry.key;
            ASSERT_TRUE(entry.value) << entry.key;
            const DeviceValue expected = fromDocument(values.at(entry.key));
            // Compared apart from the value so that a failure tells a wrong type, such as a double
            // where an integer was due, from a wrong number.
            EXPECT_EQ(entry.value->index(), expected.index()) << text << " " << entry.key;
            EXPECT_EQ(*entry.value, expected) << text << " " << entry.key;
        }
    }

    // The short reader must decline these instead of guessing. Some are valid JSON in another
    // form: spaces, other member order, an escape, a non-ASCII byte, a repeated key. Others are
    // not JSON at all, such as 01, 1. or an unclosed object. A refusal here therefore does not say
    // the text is bad, only that the general reader has to decide.
    for (const char* other : {
             R"({"reachable": true, "values": {}})",
             R"({"values":{},"reachable":true})",
             R"({"values":{"brightness":30}})",
             R"({"reachable":true,"values":{"name":"a\"b"}})",
             "{\"reachable\":true,\"values\":{\"name\":\"caf\xC3\xA9\"}}",
             R"({"reachable":true,"values":{"brightness":null}})",
             R"({"reachable":true,"values":{"brightness":[30]}})",
             R"({"reachable":true,"values":{"brightness":30,"brightness":40}})",
             R"({"reachable":true,"values":{"brightness":18446744073709551616}})",
             R"({"reachable":true,"values":{"brightness":1e400}})",
             R"({"reachable":true,"values":{"brightness":01}})",
             R"({"reachable":true,"values":{"brightness":1.}})",
             R"({"reachable":true,"values":{"brightness":-}})",
             R"({"reachable":true,"values":{}}x)",
             R"({"reachable":true,"values":{})",
             R"({"reachable":true,"values":{},"other":1})",
         }) {
        EXPECT_FALSE(sim::readWrittenDeviceState(other)) << other;
    }
    // Those the general reader takes, it reads as their documents say.
    auto repeated = sim::readDeviceState(R"({"reachable":true,"values":{"brightness":30,"brightness":40}})");
    ASSERT_TRUE(repeated);
    // The repeated key gives one entry holding the later value, not two entries for the caller to
    // sort out.
    ASSERT_EQ(repeated->values.size(), 1u);
    EXPECT_EQ(*repeated->values[0].value, DeviceValue{std::int64_t{40}});
    auto escaped = sim::readDeviceState(R"({"reachable":false,"values":{"name":"a\"b"}})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->reachable, false);
    EXPECT_EQ(*escaped->values.at(0).value, DeviceValue{std::string("a\"b")});
    auto huge = sim::readDeviceState(R"({"reachable":true,"values":{"brightness":18446744073709551616}})");
    ASSERT_TRUE(huge);
    // This number is 2 to the power 64, one above the largest unsigned 64-bit integer, so it can
    // only be held as a double, which represents it exactly.
    EXPECT_EQ(*huge->values.at(0).value, DeviceValue{18446744073709551616.0});
    // JSON allows no leading zero, so the general reader refuses this text too.
    EXPECT_FALSE(sim::readDeviceState(R"({"reachable":true,"values":{"brightness":01}})"));
}

TEST_F(DeviceTest, StoppingOrDroppingADeviceCancelsItsTimers) {
    EXPECT_EQ(loop.pendingTimers(), 0u);
    auto d = make("airQualitySensor");
    d->start(loop);
    EXPECT_GT(loop.pendingTimers(), 0u);
    d->stop();
    EXPECT_EQ(loop.pendingTimers(), 0u);
    // Drops anything reported while the device was starting, so that an event in the next hour
    // could only come from a timer that survived stop().
    events.clear();
    loop.advance(1h);
    EXPECT_TRUE(events.empty());
    d->start(loop);
    // This releases the test's only reference without calling stop() first. The count reaches zero
    // only if the destructor cancels the timers and no pending callback keeps the device alive.
    d.reset();
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

}  // namespace
