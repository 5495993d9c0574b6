/*
 * Tests the accessory simulator at two levels: links driven directly through a recording client,
 * and a demo home seen through the platform's home manager. A record becomes a link with makeLink,
 * the link's device answers reads and writes on a run loop, and changes come back through the
 * link's client or an accessory delegate. The loop has a manual clock, so completions, drift and
 * reachability cycles happen when a test runs or advances it. Tests of links and homes made ahead
 * on other threads compare their values, state and log lines with those of the same records made
 * on the loop. The loaded catalog is shared by the whole test program, while loop, simulator and
 * client are new for each test.
 */
#include "platform/sim/DemoSeed.h"
#include "platform/sim/Records.h"
#include "platform/sim/Simulator.h"
#include "platform/sim/SimulatorSetup.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Room.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/testing/FakeSetupPresenter.h"
#include "platform/hk/testing/PartsStorage.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::shared_ptr<const sim::Catalog> catalog() {
    // The static is initialised on the first call and reused by later tests, so the catalog is
    // read once. It is handed out as const because tests, and a thread started by one of them,
    // share the same object.
    static const auto shared = [] {
        auto loaded = sim::Catalog::loadDefault();
        if (!loaded) ADD_FAILURE() << loaded.error();
        return std::make_shared<const sim::Catalog>(std::move(loaded).value());
    }();
    return shared;
}

hk::Value integer(std::int64_t v) { return hk::Value(hk::Number::fromInt(v)); }

// What a link reports, in order.
class RecordingClient : public hk::AccessoryLinkClient {
public:
    void linkDidUpdateValue(hk::AccessoryLink&, const hk::Uuid& c, const hk::Value& v) override {
        values.emplace_back(c, v);
    }
    // The identifier is kept beside the flag because one client serves several links: the bridge
    // test tells from it which accessory went away first.
    void linkDidUpdateReachability(hk::AccessoryLink& link, bool r) override {
        reachability.emplace_back(link.accessoryIdentifier(), r);
    }
    // The state text and the values that came with it are pushed together, so states[i] and
    // stateValues[i] belong to the same report.
    void linkDidUpdateDeviceState(hk::AccessoryLink&, const std::string& state,
                                  const std::vector<hk::CharacteristicValueRecord>& values) override {
        states.push_back(state);
        stateValues.push_back(values);
    }

    std::vector<std::pair<hk::Uuid, hk::Value>> values;
    std::vector<std::pair<hk::Uuid, bool>> reachability;
    std::vector<std::string> states;
    std::vector<std::vector<hk::CharacteristicValueRecord>> stateValues;  // reported with each state
};

class SimulatorTest : public ::testing::Test {
protected:
    // The lines that the log tests look for are read from LogRing, which still receives them with
    // the journal turned off.
    void SetUp() override { oslog::setJournalEnabled(false); }

    // A record for a fresh device of a kind, as the demo or the set-up flow would make it.
    hk::AccessoryRecord recordOf(const char* kind, const char* name, const char* serial) {
        return sim::accessoryRecord(catalog()->kind(kind), name, serial);
    }

    // makeLink hands back the platform's link interface, and the cast gives the tests the
    // simulated one with its device and its lookup by key. Links made here share the fixture's
    // client, so with several links in a test their reports land in the same lists in order of
    // arrival.
    std::shared_ptr<sim::SimulatedLink> linkOf(const hk::AccessoryRecord& record) {
        auto link = std::dynamic_pointer_cast<sim::SimulatedLink>(simulator->makeLink(record));
        EXPECT_NE(link, nullptr);
        if (link) link->setClient(client);
        return link;
    }

    // Runs an operation to its completion, checking that it never completes inside the call.
    hk::OptionalError run(const std::function<void(hk::AccessoryLink::Completion)>& operation) {
        // The completion writes to these locals by reference. That holds because the loop is run
        // until idle before the method returns, so a completion still queued on it is delivered
        // while they exist.
        bool called = false;
        hk::OptionalError result;
        operation([&](hk::OptionalError e) {
            EXPECT_FALSE(called) << "completed twice";
            called = true;
            result = std::move(e);
        });
        // Checked before the loop runs: a link that completed at once would pass the later checks
        // but break callers that rely on the completion coming afterwards.
        EXPECT_FALSE(called) << "completed inside the call";
        loop.runUntilIdle();
        EXPECT_TRUE(called);
        return result;
    }

    std::pair<hk::Value, hk::OptionalError> read(sim::SimulatedLink& link, const char* key) {
        std::pair<hk::Value, hk::OptionalError> out;
        bool called = false;
        // The key is looked up on the link's own device and dereferenced unchecked, so it must
        // name a characteristic of that device's kind.
        link.readCharacteristic(*link.characteristicFor(key), [&](hk::Value v, hk::OptionalError e) {
            out = {std::move(v), std::move(e)};
            called = true;
        });
        EXPECT_FALSE(called);
        loop.runUntilIdle();
        EXPECT_TRUE(called);
        return out;
    }

    // Time stands still until a test calls advance, so an hour of drift takes no real time. The
    // members are destroyed in reverse order, which keeps the loop alive until the client, the
    // simulator and the scope have gone.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};
    // Tests that compare two simulators build the further ones with these same arguments, so that
    // differences can come from the way the links were made and not from the set-up.
    std::shared_ptr<sim::Simulator> simulator = std::make_shared<sim::Simulator>(catalog(), loop, 99);
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

TEST_F(SimulatorTest, AWriteIsKeptEchoedAndItsStateReportedOncePerTurn) {
    auto link = linkOf(recordOf("outlet", "Bouilloire", "VP10-1"));
    const hk::Uuid on = *link->characteristicFor("on");
    const hk::Uuid inUse = *link->characteristicFor("outletInUse");
    EXPECT_EQ(link->currentValue(on), hk::Value(hk::Number::fromBool(false)));

    EXPECT_EQ(run([&](auto done) { link->writeCharacteristic(on, hk::Value(hk::Number::fromBool(true)), done); }),
              std::nullopt);
    // One write gives two value reports: the written characteristic first, then outletInUse, which
    // the device changes along with it.
    ASSERT_EQ(client->values.size(), 2u);
    EXPECT_EQ(client->values[0], std::make_pair(on, hk::Value(hk::Number::fromBool(true))));
    EXPECT_EQ(client->values[1], std::make_pair(inUse, hk::Value(hk::Number::fromBool(true))));
    ASSERT_EQ(client->states.size(), 1u);  // two changes, one report
    EXPECT_EQ(client->states[0], link->device()->stateText());
    // The report carries the values that changed with it, kept in the same transaction...
    const hk::Value yes(hk::Number::fromBool(true)), no(hk::Number::fromBool(false));
    EXPECT_EQ(client->stateValues[0], (std::vector<hk::CharacteristicValueRecord>{{on, yes}, {inUse, yes}}));
    // ...and only those: the next report has the newest value of what changed since.
    for (const hk::Value& v : {no, yes, no})
        ASSERT_EQ(run([&](auto done) { link->writeCharacteristic(on, v, done); }), std::nullopt);
    // Each of the three writes was run to idle by itself, so each has its own report: 1 + 3 = 4.
    // Index 3 is the last write, and it carries the value "no" without repeating the earlier
    // "yes".
    ASSERT_EQ(client->stateValues.size(), 4u);
    EXPECT_EQ(client->stateValues[3], (std::vector<hk::CharacteristicValueRecord>{{on, no}, {inUse, no}}));
    link->device()->setReachable(false);
    loop.runUntilIdle();
    ASSERT_EQ(client->stateValues.size(), 5u);
    // Losing reachability changes the state text but no characteristic, so a fifth report comes
    // with an empty value list.
    EXPECT_TRUE(client->stateValues[4].empty());
    // The device has to be back before the write and the read below, since an unreachable one
    // refuses both.
    link->device()->setReachable(true);
    ASSERT_EQ(run([&](auto done) { link->writeCharacteristic(on, yes, done); }), std::nullopt);

    auto [value, error] = read(*link, "on");
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(value, hk::Value(hk::Number::fromBool(true)));
    EXPECT_EQ(link->currentRecord().deviceState, link->device()->stateText());
}

// A refusal has to arrive through the completion with the right code and text, and must leave the
// device and the client as they were. The cases share one thermostat, so a refused write that left
// a trace would also spoil the cases after it.
TEST_F(SimulatorTest, RefusalsArriveAsPlatformErrors) {
    auto thermostat = linkOf(recordOf("thermostat", "Thermostat", "TH-1"));
    auto id = [&](const char* key) { return *thermostat->characteristicFor(key); };
    struct Case {
        const char* what;
        std::function<void(hk::AccessoryLink::Completion)> operation;
        hk::ErrorCode code;
        // Matched as a part of the error's text, so a case may give the whole sentence or just the
        // words that matter.
        const char* description;
    };
    // The first case shows the range rule with its numbers: 40 lies above the upper bound of 38,
    // and the message names the value, the key and both bounds.
    const Case cases[] = {
        {"out of range",
         [&](auto done) { thermostat->writeCharacteristic(id("targetTemperature"), hk::Value(hk::Number::fromDouble(40)), done); },
         hk::ErrorCode::invalidParameter, "Value 40 is out of range for characteristic \"targetTemperature\" (10 to 38)."},
        {"read-only",
         [&](auto done) { thermostat->writeCharacteristic(id("currentTemperature"), integer(20), done); },
         hk::ErrorCode::readOnlyCharacteristic, "Characteristic \"currentTemperature\" is read-only."},
        {"a text for a number",
         [&](auto done) { thermostat->writeCharacteristic(id("targetHeatingCoolingState"), hk::Value(std::string("heat")), done); },
         hk::ErrorCode::invalidParameter, "does not fit characteristic \"targetHeatingCoolingState\""},
        {"nothing to write", [&](auto done) { thermostat->writeCharacteristic(id("targetTemperature"), hk::Value(), done); },
         hk::ErrorCode::invalidParameter, "cannot be written"},
        {"a characteristic of another accessory",
         [&](auto done) { thermostat->writeCharacteristic(hk::Uuid::random(), integer(1), done); },
         hk::ErrorCode::objectNotFound, "has no such characteristic"},
        {"notifications of identify", [&](auto done) { thermostat->enableNotification(id("identify"), true, done); },
         hk::ErrorCode::notificationNotSupported, "sends no notifications"},
        {"a service of another accessory", [&](auto done) { thermostat->updateServiceName(hk::Uuid::random(), "X", done); },
         hk::ErrorCode::objectNotFound, "has no such service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = thermostat->device()->stateText();
        // Going through run also proves that a refusal is delivered later on the loop, like a
        // success, and not from inside the call.
        auto error = run(c.operation);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, static_cast<long>(c.code));
        EXPECT_NE(error->localizedDescription().find(c.description), std::string::npos) << error->localizedDescription();
        EXPECT_EQ(thermostat->device()->stateText(), before);
    }
    // Checked once after all the cases: a refused write must not be echoed as a value, even though
    // the loop was run after each of them.
    EXPECT_TRUE(client->values.empty());
}

TEST_F(SimulatorTest, ABridgeTakesItsBridgedAccessoriesAlongWhenItGoesAway) {
    auto bridgeRecord = recordOf("bridge", "Passerelle", "HUB-1");
    auto sensorRecord = recordOf("temperatureSensor", "Salon", "TS-1");
    auto lampRecord = recordOf("lightbulb", "Lampe", "LB-1");
    // The relation is stored on both sides: a flag on each bridged record and the list of
    // identifiers on the bridge's record, from which the order of the reports below is taken.
    sensorRecord.isBridged = lampRecord.isBridged = true;
    bridgeRecord.bridgedAccessoryIdentifiers = std::vector<hk::Uuid>{sensorRecord.uniqueIdentifier, lampRecord.uniqueIdentifier};
    // All three links are made before the bridge goes away, so the change has live devices to pass
    // on to.
    auto bridge = linkOf(bridgeRecord);
    auto sensor = linkOf(sensorRecord);
    auto lamp = linkOf(lampRecord);

    ASSERT_TRUE(simulator->setReachable(bridgeRecord.uniqueIdentifier, false));
    // The loop has not been run since setReachable, so these reports are made inside that call.
    // The bridge comes first, then its accessories in the order its record lists them.
    EXPECT_EQ(client->reachability,
              (std::vector<std::pair<hk::Uuid, bool>>{{bridgeRecord.uniqueIdentifier, false},
                                                      {sensorRecord.uniqueIdentifier, false},
                                                      {lampRecord.uniqueIdentifier, false}}));
    for (auto* link : {bridge.get(), sensor.get(), lamp.get()}) EXPECT_FALSE(link->isReachable());

    struct Case {
        const char* what;
        std::function<void(hk::AccessoryLink::Completion)> operation;
    };
    const Case refused[] = {
        {"write", [&](auto done) { lamp->writeCharacteristic(*lamp->characteristicFor("on"), integer(1), done); }},
        {"read", [&](auto done) {
             // A read completes with a value and an error; the value is dropped here so that the
             // read fits the same table as the operations that complete with an error alone.
             lamp->readCharacteristic(*lamp->characteristicFor("on"), [done](hk::Value, hk::OptionalError e) { done(e); });
         }},
        {"identify", [&](auto done) { lamp->identify(done); }},
        {"notifications", [&](auto done) { sensor->enableNotification(*sensor->characteristicFor("currentTemperature"), true, done); }},
    };
    for (const Case& c : refused) {
        auto error = run(c.operation);
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_EQ(error->code, static_cast<long>(hk::ErrorCode::accessoryNotReachable)) << c.what;
    }
    // Emptied so that the check after the hour sees nothing but what arrived during that hour.
    client->values.clear();
    loop.advance(1h);
    EXPECT_TRUE(client->values.empty());  // no drift while away

    ASSERT_TRUE(simulator->setReachable(bridgeRecord.uniqueIdentifier, true));
    // Just the bridge was set reachable again; the lamp follows it without a call of its own.
    EXPECT_TRUE(lamp->isReachable());
    EXPECT_EQ(run([&](auto done) { lamp->identify(done); }), std::nullopt);
    loop.advance(1h);
    // The same hour with the bridge present does bring readings, which shows that the silence
    // before came from the lost reachability and not from devices that never drift.
    EXPECT_FALSE(client->values.empty());
    // An identifier the simulator does not know is answered with false, not with an error or a new
    // device.
    EXPECT_FALSE(simulator->setReachable(hk::Uuid::random(), false));
}

TEST_F(SimulatorTest, ADeviceComesBackFromItsStateAndItsRecord) {
    auto record = recordOf("lightbulb", "Lampe", "LB-7");
    {
        // The block drops the first link before the second is made, so what the second one knows
        // can come from the record alone.
        auto link = linkOf(record);
        ASSERT_EQ(run([&](auto done) { link->writeCharacteristic(*link->characteristicFor("brightness"), integer(12), done); }),
                  std::nullopt);
        ASSERT_EQ(run([&](auto done) { link->updateName("Lampe de chevet", done); }), std::nullopt);
        // Going away last makes the final report hold everything: the new brightness, and that the
        // device is unreachable. The loop must run before states.back() is read, because the state
        // is reported on a later turn.
        link->device()->setReachable(false);
        loop.runUntilIdle();
        // What the database keeps: the state, and the values reported with it as the
        // characteristics' last known values.
        record.deviceState = client->states.back();
        // Replayed from the oldest report to the newest, so that a characteristic reported more
        // than once ends with its latest value.
        for (const auto& values : client->stateValues) {
            for (const auto& v : values) {
                for (auto& s : record.services)
                    for (auto& c : s.characteristics)
                        if (c.uniqueIdentifier == v.characteristicIdentifier) c.value = v.value;
            }
        }
    }
    // The value replay above does not touch the name, so it is set in the record by hand before
    // the link is made again.
    record.name = "Lampe de chevet";
    auto again = linkOf(record);
    EXPECT_EQ(again->currentValue(*again->characteristicFor("brightness")), integer(12));
    EXPECT_FALSE(again->isReachable());
    EXPECT_EQ(again->device()->name(), "Lampe de chevet");

    // Where the record and the state disagree (a crash between writing the two), the record's
    // value counts: it is the one the home shows.
    for (auto& s : record.services)
        for (auto& c : s.characteristics)
            if (c.characteristicType == hk::CharacteristicType::brightness) c.value = integer(48);
    // The state text still says 12 while the record now says 48, so 48 must come out. The merge
    // goes value by value: reachability, for which the record has no competing value here, is
    // still read from the state.
    auto disagreeing = linkOf(record);
    EXPECT_EQ(disagreeing->currentValue(*disagreeing->characteristicFor("brightness")), integer(48));
    EXPECT_FALSE(disagreeing->isReachable()) << "the rest still comes from the state";

    // Without a state of its own, the record's last known values are taken; bad state text too.
    for (const char* state : {"", "{broken"}) {
        auto fresh = recordOf("lightbulb", "Autre", "LB-8");
        fresh.deviceState = state;
        for (auto& s : fresh.services) {
            for (auto& c : s.characteristics) {
                if (c.characteristicType == hk::CharacteristicType::brightness) c.value = integer(33);
            }
        }
        auto link = linkOf(fresh);
        EXPECT_EQ(link->currentValue(*link->characteristicFor("brightness")), integer(33)) << state;
        // With no usable state there is nothing to say that the accessory was away, so it starts
        // reachable.
        EXPECT_TRUE(link->isReachable());
    }

    auto unknown = record;
    unknown.deviceKind = "toaster";
    // A kind the catalog does not have gives a null link and no exception; callers have to check
    // for it.
    EXPECT_EQ(simulator->makeLink(unknown), nullptr);
}

// A stored state that is wrong in any way is told in one line naming the accessory and what
// was wrong; a state the device wrote itself, or none, is restored without a word.
TEST_F(SimulatorTest, AStoredStateThatIsWrongIsToldInOneLine) {
    // Text written by a real device of the same kind and serial, for the case that must be
    // restored silently.
    const std::string saved = sim::Device::make(catalog()->kind("lightbulb"), "Lampe", "LB-9", 1)->stateText();
    struct Case {
        std::string state;
        // The exact lines expected. The last case has two things wrong, a text for an int and an
        // unknown key, and both are gathered into one line; an empty list means that nothing may
        // be logged.
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {saved, {}},
        {"[1]", {"Accessory Lampe: device state is not an object; it starts afresh"}},
        {R"({"values": {"brightness": "beaucoup", "colour": 1}, "reachable": true})",
         {"Accessory Lampe: parts of its stored device state were passed over: Value \"beaucoup\" does not fit "
          "characteristic \"brightness\" (format int). No characteristic \"colour\"."}},
    };
    for (const Case& c : cases) {
        auto record = recordOf("lightbulb", "Lampe", "LB-9");
        record.deviceState = c.state;
        // The ring is shared by the whole program, so the sequence number is taken just before the
        // link is made and only messages after it are looked at.
        const auto mark = oslog::LogRing::shared().lastSequence();
        ASSERT_TRUE(linkOf(record)) << c.state;
        std::vector<std::string> lines;
        for (const auto& message : oslog::LogRing::shared().since(mark)) {
            EXPECT_EQ(message.subsystem, "org.domivo.sim");
            lines.push_back(message.text);
        }
        EXPECT_EQ(lines, c.lines) << c.state;
    }
}

// A home's links are made ahead on another thread at start-up and finished on the loop: what
// comes of it is what making them on the loop gives, the log lines included (told on the loop,
// in the order the links are made), and a link made ahead from another record of the same
// accessory is not taken.
TEST_F(SimulatorTest, LinksMadeAheadOnAnotherThreadAreTheLinksMadeOnTheLoop) {
    // The return type is written out because a deduced one would return a copy, and the assignment
    // to records[4] below would then change nothing in the record.
    auto brightness = [](hk::AccessoryRecord& r) -> hk::Value& {
        for (auto& s : r.services)
            for (auto& c : s.characteristics)
                if (c.characteristicType == hk::CharacteristicType::brightness) return c.value;
        // A lambda that returns a reference must not run off its end; the exception fails the test
        // instead.
        throw std::logic_error("no brightness");
    };
    // A separate device used just to write a state text: brightness 21 and unreachable. The text
    // goes into records 1 and 4, and the device itself is never linked.
    auto unreachable = sim::Device::make(catalog()->kind("lightbulb"), "Lampe", "LB-1", 1);
    ASSERT_EQ(unreachable->write("brightness", sim::DeviceValue{std::int64_t{21}}), std::nullopt);
    unreachable->setReachable(false);
    std::vector<hk::AccessoryRecord> records;
    // More than one thread's share, so that the list is split.
    for (int i = 0; i < 80; ++i) {
        const std::string serial = "LB-" + std::to_string(i);
        records.push_back(recordOf("lightbulb", ("Lampe " + std::to_string(i)).c_str(), serial.c_str()));
    }
    // Records 1 to 6 each take a different path: an unreachable state, a state that is not an
    // object, one with bad parts, one the record disagrees with, an unknown kind and another kind.
    // The other records stay as made for the lightbulb kind.
    records[1].deviceState = unreachable->stateText();
    records[2].deviceState = "[1]";
    records[3].deviceState = R"({"values": {"brightness": "beaucoup", "colour": 1}, "reachable": true})";
    records[4].deviceState = unreachable->stateText();
    brightness(records[4]) = integer(64);  // the record's value wins over the state's
    records[5].deviceKind = "toaster";
    records[6] = recordOf("thermostat", "Thermostat", "TH-1");

    // What each record's link is, and what was logged, for links made one way or the other.
    struct Made {
        std::shared_ptr<hk::AccessoryLink> link;  // kept: a dropped link stops its device
        bool reachable;
        std::vector<hk::Value> values;
        std::string state;
    };
    // Makes the links in record order and notes at once what each one shows, before the loop can
    // move a device on. The log lines are collected for the batch as a whole, so their order
    // across accessories is compared too.
    auto makeAll = [&](sim::Simulator& maker, const std::vector<hk::AccessoryRecord>& from,
                       std::vector<std::string>& lines) {
        const auto mark = oslog::LogRing::shared().lastSequence();
        std::vector<Made> made;
        for (const auto& record : from) {
            auto link = std::dynamic_pointer_cast<sim::SimulatedLink>(maker.makeLink(record));
            if (!link) {
                // A record without a link still gets a row, so that index i means the same record
                // in both results.
                made.push_back(Made{nullptr, false, {}, "no link"});
                continue;
            }
            Made m{link, link->isReachable(), {}, link->device()->stateText()};
            for (const auto& s : record.services)
                for (const auto& c : s.characteristics) m.values.push_back(link->currentValue(c.uniqueIdentifier));
            made.push_back(std::move(m));
        }
        for (const auto& message : oslog::LogRing::shared().since(mark)) lines.push_back(message.text);
        return made;
    };
    std::vector<std::string> onLoopLines;
    const auto timersBefore = loop.pendingTimers();
    const auto onLoop = makeAll(*simulator, records, onLoopLines);
    // Counts the timers that the devices of the first batch started. It serves below as the
    // measure of how many a full set of started devices adds.
    const auto timersOnLoop = loop.pendingTimers() - timersBefore;
    ASSERT_GE(onLoopLines.size(), 3u) << "the refused state, the passed-over parts, the missing kind";

    // A simulator of its own, so that its links are made from what it prepared and not met by the
    // ones already made in the fixture's simulator.
    auto ahead = std::make_shared<sim::Simulator>(catalog(), loop, 99);
    const auto beforeAhead = oslog::LogRing::shared().lastSequence();
    // The join comes first, so the preparing is finished before the loop's thread looks at the
    // log, the timers or the links. The thread is there to do the work off the loop, not to race
    // with it.
    std::thread([&] { ahead->prepareLinks(records); }).join();
    EXPECT_TRUE(oslog::LogRing::shared().since(beforeAhead).empty()) << "nothing is told off the loop";
    EXPECT_EQ(loop.pendingTimers() - timersBefore, timersOnLoop) << "no device starts off the loop";
    std::vector<std::string> aheadLines;
    // Here makeLink finishes what was prepared: this is the point where the lines are logged and
    // the devices start.
    const auto madeAhead = makeAll(*ahead, records, aheadLines);
    EXPECT_EQ(aheadLines, onLoopLines);
    // The first batch is still held by onLoop, so its timers count as well. If that batch added n,
    // the total stays at n after prepareLinks and reaches 2n once the second batch has been made.
    EXPECT_EQ(loop.pendingTimers() - timersBefore, 2 * timersOnLoop) << "each device started as it would be";
    ASSERT_EQ(madeAhead.size(), onLoop.size());
    for (std::size_t i = 0; i < onLoop.size(); ++i) {
        EXPECT_EQ(madeAhead[i].reachable, onLoop[i].reachable) << i;
        EXPECT_EQ(madeAhead[i].values, onLoop[i].values) << i;
        EXPECT_EQ(madeAhead[i].state, onLoop[i].state) << i;
    }
    // Fixed expectations beside the comparison, since two batches that were wrong in the same way
    // would still be equal.
    EXPECT_FALSE(madeAhead[1].reachable);
    // The state text in this record says 21 and the record says 64. The record's value must win
    // for a prepared link too.
    EXPECT_EQ(madeAhead[4].link->currentValue(*ahead->link(records[4].uniqueIdentifier)->characteristicFor("brightness")),
              integer(64));

    // Made ahead from one record, asked for with another of the same accessory: made anew
    // from the one asked for.
    auto other = std::make_shared<sim::Simulator>(catalog(), loop, 99);
    // The prepared record holds the unreachable state. The one asked for below has the same
    // identifier but an empty state, so its reachability tells which of the two records the link
    // came from.
    std::vector<hk::AccessoryRecord> old{records[1]};
    other->prepareLinks(old);
    auto now = records[1];
    now.deviceState = "";
    auto link = other->makeLink(now);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isReachable()) << "the state of the record asked for";
    // What was made ahead and never asked for goes with dropPreparedLinks().
    other->prepareLinks(old);
    other->dropPreparedLinks();
    // After the drop makeLink still gives a link, made from the record itself, whose state says
    // that it is unreachable.
    EXPECT_FALSE(other->makeLink(records[1])->isReachable());
}

// Everything the model shows of a home, one line an object.
std::vector<std::string> modelLines(const hk::HomeManager& manager) {
    std::vector<std::string> lines;
    // Text that is present is put in quotes, so an empty string shows as "" and cannot be taken
    // for an absent one, which shows as none.
    auto text = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : std::string("none"); };
    auto number = [](const std::optional<hk::Number>& n) { return n ? n->description() : std::string("none"); };
    for (const auto& home : manager.homes()) {
        lines.push_back(home->description());
        for (const auto& a : home->accessories()) {
            std::string bridged;
            for (const auto& id : a->uniqueIdentifiersForBridgedAccessories().value_or(std::vector<hk::Uuid>{}))
                bridged += id.toString() + " ";
            // The room is dereferenced without a check, so every accessory has to resolve to one,
            // even the one whose record names a room the home does not have.
            lines.push_back("accessory " + a->name() + " " + a->uniqueIdentifier().toString() + " room " +
                            a->room()->name() + " " + a->category().categoryType() + " reachable " +
                            std::to_string(a->isReachable()) + " bridged " + bridged + text(a->manufacturer()) +
                            text(a->model()) + text(a->firmwareVersion()) + " home " + a->home()->name());
            for (const auto& s : a->services()) {
                // Services and characteristics end with the name of their parent, asked of the
                // child itself, so an object attached to the wrong parent changes the line.
                lines.push_back("  service " + s->serviceType() + " \"" + s->name() + "\" " + s->localizedDescription() +
                                " primary " + std::to_string(s->isPrimaryService()) + " interactive " +
                                std::to_string(s->isUserInteractive()) + " " + text(s->associatedServiceType()) +
                                " of " + s->accessory()->name());
                for (const auto& c : s->characteristics()) {
                    std::string line = "    " + c->description() + " \"" + c->localizedDescription() + "\"";
                    for (const auto& p : c->properties()) line += " " + p;
                    if (const auto& m = c->metadata()) {
                        // A missing maximum length is written as -1, while the missing numbers and
                        // texts are written as none.
                        line += " meta " + text(m->format) + text(m->units) + number(m->minimumValue) + "/" +
                                number(m->maximumValue) + "/" + number(m->stepValue) + "/" +
                                std::to_string(m->maxLength.value_or(-1)) + text(m->manufacturerDescription);
                    }
                    lines.push_back(line + " of " + c->service()->name());
                }
            }
        }
    }
    return lines;
}

TEST_F(SimulatorTest, AccessoriesMadeAheadOffTheLoopAreTheAccessoriesMadeOnIt) {
    // One accessory of every kind, and records the devices do not follow.
    hk::HomeRecord home;
    home.uniqueIdentifier = hk::Uuid::random();
    home.name = "Maison";
    home.roomForEntireHome = {hk::Uuid::random(), "Maison"};
    home.rooms.push_back({hk::Uuid::random(), "Salon"});
    // Numbers the accessories from 1, giving "Appareil 1" with serial "SN-1" and so on, so that
    // names and serials do not repeat.
    int serial = 0;
    for (const auto& kind : catalog()->kinds()) {
        const std::string n = std::to_string(++serial);
        home.accessories.push_back(sim::accessoryRecord(kind, ("Appareil " + n).c_str(), ("SN-" + n).c_str()));
        home.accessories.back().roomIdentifier = home.rooms[0].uniqueIdentifier;
    }
    // Guards the threaded load: six kinds and the four records added below make at least ten
    // accessories, which at three a part is four parts or more.
    ASSERT_GE(home.accessories.size(), 6u);
    auto lamp = recordOf("lightbulb", "Lampe éteinte", "LB-9");
    auto device = sim::Device::make(catalog()->kind("lightbulb"), "Lampe", "LB-9", 1);
    ASSERT_EQ(device->write("brightness", sim::DeviceValue{std::int64_t{21}}), std::nullopt);
    device->setReachable(false);
    lamp.deviceState = device->stateText();  // unreachable, and its brightness is not the record's
    home.accessories.push_back(lamp);
    auto refused = recordOf("outlet", "Prise refusée", "OU-9");
    refused.deviceState = "[1]";
    home.accessories.push_back(refused);
    auto toaster = recordOf("outlet", "Grille-pain", "TO-9");
    toaster.deviceKind = "toaster";  // no such kind: no device, never reachable
    toaster.roomIdentifier = hk::Uuid::random();  // a room the home does not have
    home.accessories.push_back(toaster);
    auto odd = recordOf("lightbulb", "Lampe bricolée", "LB-10");
    hk::CharacteristicRecord own;  // of no known type, with its own description and metadata
    own.uniqueIdentifier = hk::Uuid::random();
    own.characteristicType = "0000FEED-0000-1000-8000-0026BB765291";
    own.localizedDescription = "Humeur";
    own.properties = {hk::Property::readable};
    // A negative zero stands beside an integer bound, and the step is missing. A load path that
    // rounded, converted or filled in one of them could be told apart by the meta text of the
    // model line.
    own.metadata = hk::Metadata{"float", "celsius", hk::Number::fromDouble(-0.0), hk::Number::fromInt(5),
                                std::nullopt, 3, "maison"};
    own.value = hk::Value(hk::Number::fromDouble(2.5));
    odd.services.at(0).characteristics.push_back(own);
    // The copy carries the same identifier as the first one, so both load paths have to treat a
    // duplicate alike.
    odd.services.at(0).characteristics.push_back(odd.services.at(0).characteristics.front());  // twice the same one
    odd.services.push_back(hk::ServiceRecord{});  // no characteristics at all
    odd.services.back().uniqueIdentifier = hk::Uuid::random();
    odd.services.back().serviceType = "0000BEEF-0000-1000-8000-0026BB765291";
    odd.services.back().name = "Vide";
    home.accessories.push_back(odd);
    hk::Snapshot stored;
    stored.homes.push_back(home);
    stored.primaryHomeIdentifier = home.uniqueIdentifier;

    // The manager and the simulator are kept with the lines because the end of the test still asks
    // the manager for an accessory.
    struct Loaded {
        std::vector<std::string> model;
        std::vector<std::string> log;
        std::shared_ptr<hk::HomeManager> manager;
        std::shared_ptr<sim::Simulator> simulator;
    };
    auto load = [&](std::shared_ptr<hk::HomeStorage> storage) {
        Loaded loaded;
        loaded.simulator = std::make_shared<sim::Simulator>(catalog(), loop, 99);
        // Set before the home manager exists, so it already holds when the first link is made.
        // Readings that moved by themselves would make the two loads differ for reasons that have
        // nothing to do with threads.
        loaded.simulator->setBehavioursEnabled(false);
        // The home manager is built without arguments, so the platform has to be in place before
        // it is made. The scope ends when this lambda returns, which lets the second load put its
        // own platform in place.
        hk::PlatformScope platformScope{std::make_shared<hk::Platform>(storage, loaded.simulator, nullptr)};
        const auto mark = oslog::LogRing::shared().lastSequence();
        loaded.manager = std::make_shared<hk::HomeManager>();
        // The home arrives on the loop, so the log and the model are read after it has gone idle.
        loop.runUntilIdle();
        for (const auto& line : oslog::LogRing::shared().since(mark)) loaded.log.push_back(line.text);
        loaded.model = modelLines(*loaded.manager);
        return loaded;
    };
    const Loaded onLoop = load(std::make_shared<hk::MemoryStorage>(stored));
    // Three accessories a part, each told of first on a thread of its own, as the database does.
    const Loaded ahead = load(std::make_shared<hk::testing::PartsStorage>(stored, 3));
    EXPECT_EQ(ahead.model, onLoop.model);
    // Equal as whole lists: the lines told for accessories prepared on different threads must come
    // out in the order of a load done on the loop.
    EXPECT_EQ(ahead.log, onLoop.log);
    ASSERT_GE(onLoop.log.size(), 2u) << "the refused state and the missing kind are told";
    // The values the home shows are the devices' (the record's where they disagreed).
    auto shown = ahead.manager->homes().at(0)->accessoryWithIdentifier(lamp.uniqueIdentifier);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isReachable());
}

TEST_F(SimulatorTest, TheCurrentRecordIsTheRecordItWasMadeFromWithTheDevicesValues) {
    // A link makes the parts of its record that follow the kind again from the kind and keeps
    // the others as they came; either way the record it gives back is the one it was made from,
    // with the device's current values. Each case changes a record as made for the kind; the
    // record expected is the record made from the device afterwards, changed the same way.
    auto characteristic = [](hk::AccessoryRecord& r, const char* type) -> hk::CharacteristicRecord& {
        // Gives the first characteristic of the type, as a reference, so that the changes below
        // alter the record itself.
        for (auto& s : r.services) {
            for (auto& c : s.characteristics) {
                if (c.characteristicType == type) return c;
            }
        }
        throw std::logic_error("no such characteristic");
    };
    struct Case {
        const char* what;
        std::function<void(hk::AccessoryRecord&)> change;
    };
    const Case cases[] = {
        {"as made for the kind", [](hk::AccessoryRecord&) {}},
        {"a renamed service", [](hk::AccessoryRecord& r) { r.services[1].name = "Ampoule du plafond"; }},
        {"a description of its own",
         [&](hk::AccessoryRecord& r) { characteristic(r, hk::CharacteristicType::brightness).localizedDescription = "Éclat"; }},
        {"a bound of another number kind",
         [&](hk::AccessoryRecord& r) {
             // The bound is still 100, but as a floating-point number. A link that took it for the
             // kind's own bound would give back the kind's number and lose the difference.
             characteristic(r, hk::CharacteristicType::brightness).metadata->maximumValue = hk::Number::fromDouble(100);
         }},
        {"properties of its own",
         [&](hk::AccessoryRecord& r) { characteristic(r, hk::CharacteristicType::on).properties.pop_back(); }},
        {"a characteristic fewer", [](hk::AccessoryRecord& r) { r.services[1].characteristics.pop_back(); }},
        {"a last known value the device cannot give",
         [&](hk::AccessoryRecord& r) { characteristic(r, hk::CharacteristicType::identify).value = integer(1); }},
        {"another service type, an associated type",
         [](hk::AccessoryRecord& r) {
             r.services[1].associatedServiceType = hk::ServiceType::switchService;
             hk::ServiceRecord custom;
             // The change runs twice, once on the record and once on the expected one, so the
             // identifier must come out the same both times; a random one would make the two
             // differ.
             custom.uniqueIdentifier = sim::stableIdentifier("custom");
             custom.serviceType = "0000FFFF-0000-1000-8000-0026BB765291";
             custom.name = "Réglages";
             hk::CharacteristicRecord c;
             c.uniqueIdentifier = sim::stableIdentifier("custom characteristic");
             c.characteristicType = hk::CharacteristicType::on;
             c.value = hk::Value(hk::Number::fromBool(true));
             custom.characteristics.push_back(c);
             r.services.push_back(custom);
         }},
        {"accessory facts of its own",
         [](hk::AccessoryRecord& r) {
             r.manufacturer = "Autre";
             r.roomIdentifier = sim::stableIdentifier("room");
             r.isBlocked = true;
         }},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // A new serial for each case gives a new accessory, so a case does not meet the device of
        // the one before.
        auto record = recordOf("lightbulb", "Lampe", ("LB-" + std::to_string(++serial)).c_str());
        c.change(record);
        auto link = linkOf(record);
        // Moves the device away from the value in the record, so that a link that merely returned
        // the record it was given would fail the comparison.
        ASSERT_EQ(run([&](auto done) { link->writeCharacteristic(*link->characteristicFor("brightness"), integer(12), done); }),
                  std::nullopt)
            << c.what;
        // Built from the device after the write, so it has the brightness of 12 and the current
        // state text. The case's change is then applied on top, which also puts back values that
        // the device cannot give, such as the one for identify.
        auto expected = sim::accessoryRecord(*link->device());
        c.change(expected);
        EXPECT_EQ(link->currentRecord(), expected) << c.what;
        // Makes sure that the write is present in the expected record, so the equality above is
        // not one between two records that both missed it.
        EXPECT_EQ(characteristic(expected, hk::CharacteristicType::brightness).value, integer(12)) << c.what;
    }
}

TEST_F(SimulatorTest, StartUpLoadsTheSimulatorWithTheDemoNearbyAndTheDemoHomeRecords) {
    auto setup = sim::SimulatorSetup::load(loop);
    ASSERT_TRUE(setup) << setup.error();
    // The count is asserted, not just expected, because the next line takes the first home by
    // index.
    ASSERT_EQ(setup.value().demoSnapshot.homes.size(), 1u);
    EXPECT_EQ(setup.value().demoSnapshot.homes[0].name, "Maison Quenzel");
    EXPECT_EQ(setup.value().simulator->nearbyAccessories().size(), 4u);
}

// The sensor is on for 8 s and then off for 4 s. The steps sit 0.1 s to either side of the
// changes: 7.9 s on, 8.1 s off, 11.9 s off, 12.1 s on. The second on-period ends at 20 s, so at
// 20.1 s it is out again.
TEST_F(SimulatorTest, TheDemoAccessoryWithAReachabilityCycleDropsOutAndComesBackOnTheLoopsClock) {
    auto setup = sim::SimulatorSetup::load(loop);
    ASSERT_TRUE(setup) << setup.error();
    // Points into the demo snapshot held by setup, so setup has to stay alive and unchanged for as
    // long as the record is used.
    const hk::AccessoryRecord* record = nullptr;
    for (const auto& a : setup.value().demoSnapshot.homes[0].accessories) {
        if (a.name == "Humidité salle de bain") record = &a;
    }
    ASSERT_NE(record, nullptr);
    auto sensor = setup.value().simulator->makeLink(*record);
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(sensor->isReachable());
    loop.advance(7900ms);
    EXPECT_TRUE(sensor->isReachable()) << "still inside its on-period";
    loop.advance(200ms);
    EXPECT_FALSE(sensor->isReachable()) << "after its on-period";
    loop.advance(3800ms);
    EXPECT_FALSE(sensor->isReachable()) << "still inside its off-period";
    loop.advance(200ms);
    EXPECT_TRUE(sensor->isReachable()) << "after its off-period";
    loop.advance(8s);
    EXPECT_FALSE(sensor->isReachable()) << "the cycle repeats";

    // A link made while the accessory is out starts out unreachable, and comes back with the cycle.
    auto again = setup.value().simulator->makeLink(*record);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isReachable());
    loop.advance(4s);
    EXPECT_TRUE(again->isReachable());

    // Its neighbours stay put.
    for (const auto& a : setup.value().demoSnapshot.homes[0].accessories) {
        if (a.name != "Desk Lamp") continue;
        auto lamp = setup.value().simulator->makeLink(a);
        // Brings the clock to 44.1 s, just past the sensor's fourth on-period, which runs from 36
        // s to 44 s. A lamp that shared the sensor's cycle would be out at this moment.
        loop.advance(20s);
        EXPECT_TRUE(lamp->isReachable());
    }
}

// A recording accessory delegate for the platform tests.
class Delegate : public hk::AccessoryDelegate {
public:
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>&, const std::shared_ptr<hk::Service>&,
                                         const std::shared_ptr<hk::Characteristic>& c) override {
        updated.push_back(c->characteristicType());
    }
    void accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& a) override {
        // Asks the accessory during the callback, so the list also shows that the model had
        // already changed when the delegate was told.
        reachability.push_back(a->isReachable());
    }
    std::vector<std::string> updated;
    std::vector<bool> reachability;
};

// The demo home behind the real platform: what the application will see.
class DemoPlatformTest : public SimulatorTest {
protected:
    // The order matters: the simulator gets its nearby accessories, then storage and presenter go
    // into the platform, and the platform is put in scope before the home manager is made. A
    // failed assertion here keeps the test body from running on a half-built home.
    void SetUp() override {
        SimulatorTest::SetUp();
        auto demo = sim::DemoHome::loadDefault(*catalog());
        ASSERT_TRUE(demo) << demo.error();
        seed = sim::DemoSeed::build(*catalog(), demo.value());
        for (auto& n : seed.nearby) simulator->addNearby(n);
        storage = std::make_shared<hk::MemoryStorage>(seed.snapshot);
        presenter = std::make_shared<hk::testing::FakeSetupPresenter>();
        platform = std::make_shared<hk::Platform>(storage, simulator, presenter);
        platformScope.emplace(platform);
        manager = std::make_shared<hk::HomeManager>();
        // The homes come in on the loop, so they are looked at after it has gone idle.
        loop.runUntilIdle();
        ASSERT_EQ(manager->homes().size(), 1u);
        home = manager->primaryHome();
        ASSERT_NE(home, nullptr);
    }

    // Finds an accessory by its exact name. An unknown name is recorded with ADD_FAILURE, because
    // the ASSERT macros cannot be used in a function that returns a value; the caller then gets
    // null.
    std::shared_ptr<hk::Accessory> accessory(const std::string& name) {
        for (const auto& a : home->accessories()) {
            if (a->name() == name) return a;
        }
        ADD_FAILURE() << "no accessory " << name;
        return nullptr;
    }

    // Searches the services in order and gives the first characteristic of the type, so a type
    // that occurs in several services means the one in the earliest.
    std::shared_ptr<hk::Characteristic> characteristic(const std::shared_ptr<hk::Accessory>& a, const char* type) {
        for (const auto& s : a->services()) {
            if (auto c = s->characteristicWithType(type)) return c;
        }
        ADD_FAILURE() << "no characteristic " << type;
        return nullptr;
    }

    sim::DemoSeed seed;
    std::shared_ptr<hk::MemoryStorage> storage;
    std::shared_ptr<hk::testing::FakeSetupPresenter> presenter;
    std::shared_ptr<hk::Platform> platform;
    // Optional so that it can be filled in SetUp, once the platform exists. Declared between
    // platform and manager, it is destroyed after the fixture has let go of home and manager and
    // before it lets go of the platform.
    std::optional<hk::PlatformScope> platformScope;
    std::shared_ptr<hk::HomeManager> manager;
    std::shared_ptr<hk::Home> home;
};

TEST_F(DemoPlatformTest, SensorReadingsReachTheAccessoryDelegateAndTheDeviceStateIsKept) {
    auto co2 = accessory("Capteur CO₂ du bureau");
    ASSERT_TRUE(co2->isReachable());
    auto level = characteristic(co2, hk::CharacteristicType::carbonDioxideLevel);
    EXPECT_EQ(run([&](auto done) { level->readValue(done); }), std::nullopt);
    EXPECT_EQ(level->value(), hk::Value(hk::Number::fromDouble(820)));

    auto delegate = std::make_shared<Delegate>();
    co2->setDelegate(delegate);
    // Notifications are turned on for this one characteristic before time moves on, which is why
    // the delegate is expected to hear of no other type.
    EXPECT_EQ(run([&](auto done) { level->enableNotification(true, done); }), std::nullopt);
    loop.advance(5min);
    // Needed beside the next check, because all_of is true for an empty list and would pass with
    // no update at all.
    EXPECT_FALSE(delegate->updated.empty());
    EXPECT_TRUE(std::all_of(delegate->updated.begin(), delegate->updated.end(),
                            [](const std::string& t) { return t == hk::CharacteristicType::carbonDioxideLevel; }));
    // The value the platform shows is compared with the link's own current one, so an update lost
    // on the way between them would show. The link's value must be a number here, as it is
    // dereferenced.
    EXPECT_EQ(level->value(), hk::Value(*simulator->link(co2->uniqueIdentifier())->currentValue(level->uniqueIdentifier()).number()));

    // The device state the storage keeps follows the device.
    const hk::AccessoryRecord* kept = nullptr;
    for (const auto& a : storage->snapshot().homes[0].accessories) {
        if (a.uniqueIdentifier == co2->uniqueIdentifier()) kept = &a;
    }
    ASSERT_NE(kept, nullptr);
    // The device has changed during the five minutes, so the text matches only if the storage was
    // given the newest state and not just the one it was loaded with.
    EXPECT_EQ(kept->deviceState, simulator->device(co2->uniqueIdentifier())->stateText());
}

TEST_F(DemoPlatformTest, WritesFromThePlatformReachTheDeviceAndReachabilityComesBack) {
    auto lamp = accessory("Lampe du salon");
    auto brightness = characteristic(lamp, hk::CharacteristicType::brightness);
    EXPECT_EQ(run([&](auto done) { brightness->writeValue(integer(25), done); }), std::nullopt);
    // Read from the simulated device itself, past the platform, to show that the write got all the
    // way there and arrived as an integer.
    EXPECT_EQ(*simulator->device(lamp->uniqueIdentifier())->value("brightness"), sim::DeviceValue{std::int64_t{25}});
    auto error = run([&](auto done) { brightness->writeValue(integer(250), done); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, static_cast<long>(hk::ErrorCode::invalidParameter));

    EXPECT_FALSE(accessory("Thermomètre extérieur")->isReachable());  // the demo's flat battery

    auto delegate = std::make_shared<Delegate>();
    lamp->setDelegate(delegate);
    ASSERT_TRUE(simulator->setReachable(lamp->uniqueIdentifier(), false));
    // The loop is run after each of the two changes, so each reaches the accessory by itself. The
    // delegate must then have exactly false and true, with no repeats.
    loop.runUntilIdle();
    EXPECT_FALSE(lamp->isReachable());
    ASSERT_TRUE(simulator->setReachable(lamp->uniqueIdentifier(), true));
    loop.runUntilIdle();
    EXPECT_TRUE(lamp->isReachable());
    EXPECT_EQ(delegate->reachability, (std::vector<bool>{false, true}));
}

TEST_F(DemoPlatformTest, ANearbyAccessoryIsSetUpWithItsCodeAndGoesBackNearbyWhenRemoved) {
    const std::size_t before = home->accessories().size();
    // The first attempt chooses the right accessory with a wrong code. It must end in an error and
    // leave the number of accessories in the home as it was.
    presenter->alwaysChoose("Ampoule du balcon", "000-00-000");
    auto wrong = run([&](auto done) { home->addAndSetupAccessories(done); });
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(home->accessories().size(), before);
    ASSERT_EQ(presenter->requests().size(), 1u);
    // The presenter is offered every nearby accessory of the demo, the count that the later checks
    // start from.
    EXPECT_EQ(presenter->requests()[0].accessories.size(), seed.nearby.size());

    presenter->alwaysChoose("Ampoule du balcon");
    EXPECT_EQ(run([&](auto done) { home->addAndSetupAccessories(done); }), std::nullopt);
    ASSERT_EQ(home->accessories().size(), before + 1);
    auto bulb = accessory("Ampoule du balcon");
    EXPECT_TRUE(bulb->isReachable());
    auto on = characteristic(bulb, hk::CharacteristicType::on);
    EXPECT_EQ(run([&](auto done) { on->writeValue(hk::Value(hk::Number::fromBool(true)), done); }), std::nullopt);
    // Shows that the new accessory has a working device, and also leaves a state behind that can
    // be recognised after the removal.
    EXPECT_EQ(*simulator->device(bulb->uniqueIdentifier())->value("on"), sim::DeviceValue{true});

    // It is no longer offered; removed, it is offered again with its state.
    presenter->alwaysCancel();
    (void)run([&](auto done) { home->addAndSetupAccessories(done); });
    // The cancelled set-up was run just to see what is offered: one accessory fewer than at the
    // start, since the bulb is now in the home.
    EXPECT_EQ(presenter->requests().back().accessories.size(), seed.nearby.size() - 1);
    EXPECT_EQ(run([&](auto done) { home->removeAccessory(bulb, done); }), std::nullopt);
    auto nearby = simulator->nearbyAccessories();
    auto it = std::find_if(nearby.begin(), nearby.end(),
                           [&](const hk::NearbyAccessory& n) { return n.accessory.uniqueIdentifier == bulb->uniqueIdentifier(); });
    // Asserted before the iterator is used, because end() must not be dereferenced.
    ASSERT_NE(it, nearby.end());
    EXPECT_EQ(it->setupCode, "314-15-926");
    // The state is searched as text, so this depends on the device writing the key and the value
    // with no space between them.
    EXPECT_NE(it->accessory.deviceState.find("\"on\":true"), std::string::npos) << it->accessory.deviceState;

    // A demo accessory that leaves its home joins the accessories nearby with a code of its own.
    auto lock = accessory("Serrure d'entrée");
    EXPECT_EQ(run([&](auto done) { home->removeAccessory(lock, done); }), std::nullopt);
    nearby = simulator->nearbyAccessories();
    // The list was replaced by a new one on the line before, which leaves the old iterator
    // invalid, so the search has to be done again.
    it = std::find_if(nearby.begin(), nearby.end(), [](const hk::NearbyAccessory& n) { return n.displayName == "Serrure d'entrée"; });
    ASSERT_NE(it, nearby.end());
    // The lock came from the home and not from the nearby list, so no fixed code is expected of
    // it; just the form of the code is checked.
    EXPECT_TRUE(sim::isSetupCodeText(it->setupCode));
}

}  // namespace
