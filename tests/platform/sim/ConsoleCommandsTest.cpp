// The console's commands on the demo home behind the real platform: what each does to the
// simulated devices and to the platform's operations, what it answers, and the errors.

#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/ValueHistory.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/sim/ConsoleCommands.h"
#include "platform/sim/DemoHome.h"
#include "platform/sim/DemoSeed.h"
#include "platform/sim/Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Each test gets the demo home behind a real Platform, on a loop whose clock stands still. Work
// that is ready runs with runUntilIdle, while anything that waits for time needs advance.
class ConsoleCommandsTest : public ::testing::Test {
public:
    void SetUp() override {
        oslog::setJournalEnabled(false);
        auto catalog = sim::Catalog::loadDefault();
        ASSERT_TRUE(catalog) << catalog.error();
        auto shared = std::make_shared<const sim::Catalog>(std::move(catalog).value());
        auto demo = sim::DemoHome::loadDefault(*shared);
        ASSERT_TRUE(demo) << demo.error();
        auto seed = sim::DemoSeed::build(*shared, demo.value());
        // A home accessory without a simulated device: one of no known kind.
        hk::AccessoryRecord plain;
        plain.uniqueIdentifier = hk::Uuid::random();
        plain.name = "Vieille prise";
        plain.categoryType = seed.snapshot.homes[0].accessories[0].categoryType;
        // The record must join the snapshot here, because the storage below is built from it and
        // the platform takes its homes from that storage.
        seed.snapshot.homes[0].accessories.push_back(plain);
        simulator = std::make_shared<sim::Simulator>(shared, loop, 7);
        // With the devices' own behaviours off, values change only when a test or a command
        // changes them; the stream test counts on hearing exactly zero reports once the stream has
        // stopped.
        simulator->setBehavioursEnabled(false);
        platform = std::make_shared<hk::Platform>(std::make_shared<hk::MemoryStorage>(seed.snapshot), simulator, nullptr);
        // HomeManager is constructed without a platform argument, so the scope that makes this one
        // current has to stand before the manager is made.
        platformScope.emplace(platform);
        manager = std::make_shared<hk::HomeManager>();
        // The primary home is asked for only after the loop has run what the construction above
        // queued.
        loop.runUntilIdle();
        home = manager->primaryHome();
        ASSERT_TRUE(home);
        // The callback reads the member at each call instead of keeping the pointer of this
        // moment, so a test that sets home to null makes the commands see no home.
        commands.emplace(platform, simulator, [this] { return home; });
        // The ring is one for the process, so lines from set-up or an earlier test would otherwise
        // turn up in logged().
        oslog::LogRing::shared().clear();
    }

    // Takes the first accessory with exactly this name. A missing one is recorded as a failure,
    // but the test goes on with a null pointer, which callers such as write() dereference at once,
    // so pass names the home has.
    std::shared_ptr<hk::Accessory> accessory(const std::string& name) const {
        for (const auto& a : home->accessories()) {
            if (a->name() == name) return a;
        }
        ADD_FAILURE() << "no accessory " << name;
        return nullptr;
    }
    static std::shared_ptr<hk::Characteristic> characteristic(const hk::Accessory& a, const char* type) {
        for (const auto& s : a.services()) {
            if (auto c = s->characteristicWithType(type)) return c;
        }
        return nullptr;
    }
    // Runs an operation and what is ready on the loop; the result, if it completed.
    std::optional<hk::OptionalError> complete(const std::function<void(hk::Completion)>& operation) {
        // Two levels of optional keep three outcomes apart: outer empty means the completion was
        // never called, outer set with inner empty means success, and both set means the operation
        // ended with an error.
        std::optional<hk::OptionalError> result;
        // The completion writes into a local of this function, so it has to come before the
        // return. Use this only for operations that finish without the clock moving; the delay
        // test keeps a result of its own instead.
        operation([&](hk::OptionalError e) { result = std::move(e); });
        loop.runUntilIdle();
        return result;
    }
    // Writes a brightness through the platform and returns its error, empty on success. A write
    // that never completes also comes back empty, but has by then recorded a test failure.
    hk::OptionalError write(const std::string& name, std::int64_t brightness) {
        auto c = characteristic(*accessory(name), hk::CharacteristicType::brightness);
        auto result = complete([&](hk::Completion d) { c->writeValue(hk::Value(hk::Number::fromInt(brightness)), d); });
        EXPECT_TRUE(result) << "the write did not complete";
        return result.value_or(std::nullopt);
    }
    static Lines logged() {
        Lines lines;
        for (const auto& m : oslog::LogRing::shared().snapshot()) {
            if (m.subsystem == "org.domivo.sim" && m.category == "console") lines.push_back(m.text);
        }
        return lines;
    }

    // On the manual clock time moves only through advance(), which lets a test tell 799 ms from
    // 800 ms without waiting.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    // Declared right after the loop and before what uses it: members are destroyed in reverse
    // order, so the commands, home and platform go first and the loop last.
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<sim::Simulator> simulator;
    std::shared_ptr<hk::Platform> platform;
    std::optional<hk::PlatformScope> platformScope;
    std::shared_ptr<hk::HomeManager> manager;
    std::shared_ptr<hk::Home> home;
    std::optional<sim::ConsoleCommands> commands;
};

TEST_F(ConsoleCommandsTest, UnreachableAndReachableSwitchTheDeviceAndAnswerOnTheConsole) {
    auto lamp = accessory("Lampe du salon");
    // Straight quotes, typographic quotes and no quotes with stray spaces must all lead to the
    // same accessory. Each round ends with the lamp reachable again, so the next one starts from
    // the same state.
    for (const char* line : {"sim unreachable \"Lampe du salon\"", "sim unreachable \u201CLampe du salon\u201D",
                             "  sim   unreachable   Lampe du salon  "}) {
        SCOPED_TRACE(line);
        oslog::LogRing::shared().clear();
        Lines answer = commands->run(line);
        // run() has already returned its answer, but the accessory's reachability is looked at
        // only after the loop has run what the command queued.
        loop.runUntilIdle();
        EXPECT_FALSE(lamp->isReachable());
        EXPECT_EQ(answer, (Lines{"\u201CLampe du salon\u201D is now out of reach (sim reachable to bring it back)."}));
        EXPECT_EQ(logged(), answer) << "the answer goes to the console";
        EXPECT_EQ(write("Lampe du salon", 30)->code, static_cast<long>(hk::ErrorCode::accessoryNotReachable));

        EXPECT_EQ(commands->run("sim reachable \"Lampe du salon\""), (Lines{"\u201CLampe du salon\u201D is reachable again."}));
        loop.runUntilIdle();
        EXPECT_TRUE(lamp->isReachable());
        EXPECT_EQ(write("Lampe du salon", 30), std::nullopt);
    }

    // A bridge takes the accessories behind it along.
    auto bridge = accessory("Passerelle Zigbee");
    auto answer = commands->run("sim unreachable \"Passerelle Zigbee\"");
    loop.runUntilIdle();
    EXPECT_EQ(answer, (Lines{"\u201CPasserelle Zigbee\u201D is now out of reach, with the 3 accessories behind it "
                             "(sim reachable to bring it back)."}));
    for (const auto& id : *bridge->uniqueIdentifiersForBridgedAccessories())
        EXPECT_FALSE(home->accessoryWithIdentifier(id)->isReachable());
}

// Each case runs its operation three times: on the lamp with the fault set, on another accessory
// while the fault still stands, and on the lamp after the reset.
TEST_F(ConsoleCommandsTest, FailMakesThatOperationFailOnThatAccessoryOnlyUntilReset) {
    struct Case {
        // Serves both as the word after "sim fail" and as the verb expected in the error text,
        // except for notify, which reads "switch notifications" there.
        const char* what;
        std::function<std::optional<hk::OptionalError>(ConsoleCommandsTest&, const std::string&)> operation;
        hk::ErrorCode code;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"write",
         [](ConsoleCommandsTest& t, const std::string& name) { return std::optional(t.write(name, 40)); },
         hk::ErrorCode::writeFailed, "Writes of \u201CLampe du salon\u201D now fail (sim reset to undo)."},
        {"read",
         [](ConsoleCommandsTest& t, const std::string& name) {
             auto c = characteristic(*t.accessory(name), hk::CharacteristicType::brightness);
             return t.complete([&](hk::Completion d) { c->readValue(d); });
         },
         hk::ErrorCode::readFailed, "Reads of \u201CLampe du salon\u201D now fail (sim reset to undo)."},
        {"notify",
         [](ConsoleCommandsTest& t, const std::string& name) {
             auto c = characteristic(*t.accessory(name), hk::CharacteristicType::brightness);
             return t.complete([&](hk::Completion d) { c->enableNotification(true, d); });
         },
         hk::ErrorCode::communicationFailure,
         "Notification switches of \u201CLampe du salon\u201D now fail (sim reset to undo)."},
        {"identify",
         [](ConsoleCommandsTest& t, const std::string& name) {
             return t.complete([&](hk::Completion d) { t.accessory(name)->identify(d); });
         },
         hk::ErrorCode::communicationFailure, "Identify requests of \u201CLampe du salon\u201D now fail (sim reset to undo)."},
        {"rename",
         [](ConsoleCommandsTest& t, const std::string& name) {
             // Renames the lamp's last service, not the accessory, so looking up "Lampe du salon"
             // by name still works in the later rounds.
             return t.complete([&](hk::Completion d) { t.accessory(name)->services().back()->updateName("Lumière", d); });
         },
         hk::ErrorCode::communicationFailure, "Renames of \u201CLampe du salon\u201D now fail (sim reset to undo)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(commands->run(std::string("sim fail ") + c.what + " \"Lampe du salon\""), Lines{c.answer});
        auto failed = c.operation(*this, "Lampe du salon");
        // Both levels are needed: completed, and with an error. As an assertion it stops the test
        // before the lines below dereference them.
        ASSERT_TRUE(failed && *failed);
        EXPECT_EQ((*failed)->code, static_cast<long>(c.code));
        // The std::string around "notify" makes this compare text; two const char pointers would
        // compare addresses.
        EXPECT_EQ((*failed)->localizedDescription(),
                  "\u201CLampe du salon\u201D failed to " + std::string(c.what == std::string("notify") ? "switch notifications" : c.what) +
                      " (a fault set from the console).");
        auto other = c.operation(*this, "Chevet de L\u00E9a");
        ASSERT_TRUE(other);
        EXPECT_EQ(*other, std::nullopt) << "another accessory is untouched";
        EXPECT_EQ(commands->run("sim reset").size(), 1u);
        auto again = c.operation(*this, "Lampe du salon");
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, std::nullopt) << "reset undoes it";
    }
    // A failed write changes nothing.
    auto brightness = characteristic(*accessory("Lampe du salon"), hk::CharacteristicType::brightness);
    // A known 12 comes first, so that after the refused 90 both the platform's value and the
    // device's own can be seen to have stayed at 12.
    ASSERT_EQ(write("Lampe du salon", 12), std::nullopt);
    commands->run("sim fail write \"Lampe du salon\"");
    EXPECT_TRUE(write("Lampe du salon", 90));
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(12)));
    EXPECT_EQ(*simulator->device(accessory("Lampe du salon")->uniqueIdentifier())->value("brightness"),
              sim::DeviceValue{std::int64_t{12}});
}

TEST_F(ConsoleCommandsTest, DelayMakesEverySimulatedDeviceAnswerLaterOnTheLoopsClock) {
    EXPECT_EQ(commands->run("sim delay 800ms"), (Lines{"Simulated devices now answer after 800 ms (sim delay 0 to undo)."}));
    auto c = characteristic(*accessory("Lampe du salon"), hk::CharacteristicType::brightness);
    std::optional<hk::OptionalError> result;
    // Calls writeValue directly, since write() expects the completion before any time has passed.
    c->writeValue(hk::Value(hk::Number::fromInt(55)), [&](hk::OptionalError e) { result = e; });
    loop.runUntilIdle();
    // 799 ms plus 1 ms pins the answer to exactly 800 ms; the runUntilIdle before it runs only
    // what is due and moves no time.
    loop.advance(799ms);
    EXPECT_FALSE(result) << "answered before the delay";
    loop.advance(1ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);

    EXPECT_EQ(commands->run("sim delay 1.5s"), (Lines{"Simulated devices now answer after 1500 ms (sim delay 0 to undo)."}));
    EXPECT_EQ(simulator->responseDelay(), 1500ms);
    EXPECT_EQ(commands->run("sim delay 0"), (Lines{"Simulated devices answer at once again."}));
    EXPECT_EQ(write("Lampe du salon", 60), std::nullopt);

    // A delay, a lost device and a fault are set together to show that one reset clears all three
    // kinds.
    commands->run("sim delay 2s");
    commands->run("sim unreachable \"Lampe du salon\"");
    commands->run("sim fail write \"Chevet de L\u00E9a\"");
    EXPECT_EQ(commands->run("sim reset"),
              (Lines{"Every sim command is undone: the devices are within reach, nothing fails, they answer at once."}));
    loop.runUntilIdle();
    EXPECT_EQ(simulator->responseDelay(), runloop::Duration::zero());
    EXPECT_TRUE(accessory("Lampe du salon")->isReachable());
    EXPECT_EQ(write("Chevet de L\u00E9a", 20), std::nullopt);
}

// Counts the values the platform hears of (each one a device reported).
struct CountingHistory final : hk::ValueHistory {
    int recorded = 0;
    void record(const hk::Uuid&, std::chrono::system_clock::time_point, double) override { ++recorded; }
    std::vector<hk::HistoryPoint> points(const hk::HistoryQuery&) override { return {}; }
};

TEST_F(ConsoleCommandsTest, StreamMakesTheSensorsChangeThatManyValuesASecondOnTheLoopsClock) {
    auto counted = std::make_shared<CountingHistory>();
    platform->setValueHistory(counted);
    Lines answer = commands->run("sim stream 1000");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_NE(answer[0].find("now change 1000 values a second between them (sim stream 0 to stop)."), std::string::npos)
        << answer[0];
    loop.runUntilIdle();
    EXPECT_EQ(counted->recorded, 0) << "nothing before time passes";
    loop.advance(1s);
    // A value that happens to repeat the one before is no change and reports nothing.
    EXPECT_GE(counted->recorded, 900);
    EXPECT_LE(counted->recorded, 1000);

    // A faster stream replaces the first; stopping it, or sim reset, leaves the sensors alone.
    commands->run("sim stream 5000");
    counted->recorded = 0;
    loop.advance(100ms);
    // 5000 a second over 100 ms makes 500, less up to a tenth for repeats. Were the first stream
    // still running, about 100 more would come and break the upper bound.
    EXPECT_GE(counted->recorded, 450);
    EXPECT_LE(counted->recorded, 500);
    EXPECT_EQ(commands->run("sim stream 0"), (Lines{"The sensors change only by themselves again."}));
    counted->recorded = 0;
    loop.advance(1s);
    EXPECT_EQ(counted->recorded, 0);
    commands->run("sim stream 1000");
    commands->run("sim reset");
    loop.advance(1s);
    EXPECT_EQ(counted->recorded, 0);

    const std::string usage = "sim stream takes a whole number of values a second, from 0 to 100000: sim stream 1000.";
    // Missing, not a number, below 0, above 100000 and not whole: each way of being wrong gets the
    // same usage line.
    for (const char* line : {"sim stream", "sim stream fast", "sim stream -1", "sim stream 100001", "sim stream 10.5"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(commands->run(line), Lines{usage});
    }
    home = nullptr;
    EXPECT_EQ(commands->run("sim stream 10"), (Lines{"The home has no simulated sensor to change."}));
}

TEST_F(ConsoleCommandsTest, HelpListsTheCommandsAndMistakesGetAClearAnswer) {
    auto help = commands->run("help");
    ASSERT_GE(help.size(), 6u);
    for (const char* command : {"help", "sim unreachable", "sim reachable", "sim fail", "sim delay", "sim stream", "sim reset"}) {
        // rfind from position 0 can match only at the start, so this asks whether some help line
        // begins with the command.
        EXPECT_TRUE(std::any_of(help.begin(), help.end(), [&](const std::string& l) { return l.rfind(command, 0) == 0; }))
            << command;
    }
    EXPECT_EQ(commands->run("sim"), help);
    EXPECT_TRUE(commands->run("").empty());
    EXPECT_TRUE(commands->run("   ").empty());

    struct Case {
        const char* line;
        const char* answer;
    };
    // Some near misses: a name of only a no-break space counts as no name; 800 is refused for want
    // of a unit though a bare 0 is accepted; 61s is just over the limit of 60s; a space between 5
    // and ms is not allowed; and reset with a word after it is unknown.
    const Case cases[] = {
        {"lights off", "Unknown command \u201Clights off\u201D. Type help for the commands."},
        {"sim explode", "Unknown sim command \u201Cexplode\u201D: try unreachable, reachable, fail, delay or reset (help lists them)."},
        {"sim unreachable", "Name an accessory of the home, in quotes: sim unreachable \"Lampe du salon\"."},
        {"sim unreachable \"\u00A0\"", "Name an accessory of the home, in quotes: sim unreachable \"Lampe du salon\"."},
        {"sim unreachable \"Lampe du salon", "The name has no closing quote."},
        {"sim unreachable \"Lampe du salon\" now", "Nothing may follow the quoted name."},
        {"sim unreachable \"Lampe du grenier\"", "No accessory of the home \u201CMaison Quenzel\u201D is named \u201CLampe du grenier\u201D."},
        // Inside quotes the name is taken as written.
        {"sim unreachable \"Lampe du salon \"", "No accessory of the home \u201CMaison Quenzel\u201D is named \u201CLampe du salon \u201D."},
        {"sim unreachable \"Vieille prise\"",
         "\u201CVieille prise\u201D has no simulated device: only simulated devices can be made to misbehave."},
        {"sim fail explode \"Lampe du salon\"", "sim fail takes read, write, notify, identify or rename, then the accessory's name."},
        {"sim delay", "sim delay takes a duration from 0 to 60s: 800ms, 2s, 1.5s or 0."},
        {"sim delay 800", "sim delay takes a duration from 0 to 60s: 800ms, 2s, 1.5s or 0."},
        {"sim delay -5ms", "sim delay takes a duration from 0 to 60s: 800ms, 2s, 1.5s or 0."},
        {"sim delay 61s", "sim delay takes a duration from 0 to 60s: 800ms, 2s, 1.5s or 0."},
        {"sim delay 5 ms", "sim delay takes a duration from 0 to 60s: 800ms, 2s, 1.5s or 0."},
        {"sim reset now", "Unknown sim command \u201Creset\u201D: try unreachable, reachable, fail, delay or reset (help lists them)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        oslog::LogRing::shared().clear();
        EXPECT_EQ(commands->run(c.line), Lines{c.answer});
        EXPECT_EQ(logged(), Lines{c.answer});
    }
    // None of the refused lines may have had an effect: no delay was set and the lamp is still
    // within reach.
    EXPECT_EQ(simulator->responseDelay(), runloop::Duration::zero());
    loop.runUntilIdle();
    EXPECT_TRUE(accessory("Lampe du salon")->isReachable());

    // Two accessories with one name: which one is meant is not guessed.
    ASSERT_TRUE(complete([&](hk::Completion d) { accessory("Lampadaire")->updateName("Lampe du salon", d); }));
    EXPECT_EQ(commands->run("sim unreachable \"Lampe du salon\""),
              (Lines{"2 accessories are named \u201CLampe du salon\u201D: rename one of them first."}));
    // Without a home there is nothing to name.
    home = nullptr;
    EXPECT_EQ(commands->run("sim unreachable \"Lampe du salon\""),
              (Lines{"There is no home, so no accessory named \u201CLampe du salon\u201D."}));
}

}  // namespace
