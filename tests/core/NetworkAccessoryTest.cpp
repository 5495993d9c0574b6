// Real network accessories through Domivo's own screens: the application as main() wires it
// (the home database in a fresh file, the simulated devices and the network accessories, the
// set-up sheet, the storyboard's screens), driven through ui::testing against the node
// accessory (tests/hap-accessory) on loopback. Run only inside a private network namespace
// (in-private-network.sh); the loop's timers stay on the manual clock.

#include "../platform/hap/AccessoryProcess.h"

#include "core/RegisterClasses.h"
#include "core/SetupSheet.h"
#include "home/HomeView.h"
#include "platform/db/HomeDatabase.h"
#include "platform/hap/NetworkLinkProvider.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/CompositeLinkProvider.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/StorageChange.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/sim/SimulatorSetup.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/testing/Driver.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace Domivo {
namespace {

using hap::testing::AccessoryProcess;
using hap::testing::AccessoryScript;
using hap::testing::runUntil;
using namespace std::chrono_literals;

// One number serves the accessory process, the address step of the sheet and the hand-made
// discovery record, so they have to stay equal. startAccessory() also expects it in the first line
// of output, "listening 51827".
constexpr std::uint16_t port = 51827;
// The code that pairs. The first test also types 031-45-155, which differs in the last digit alone
// and so has the right form but is refused.
constexpr const char* code = "031-45-154";
// Only the start of the bridge's name: App::accessory() compares this one name by prefix and all
// others in full.
constexpr const char* bridgeName = "Domivo Test Bridge";

// The application with a home of its own, once per process (the home store binds to the
// first platform it sees).
struct App {
    // The members are built in this order, and loopScope refers to the loop, so the loop has to
    // stay first. On the manual clock a timer falls due only when a test advances the loop, as the
    // reconnection test does.
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope loopScope{loop};
    std::filesystem::path directory;
    std::shared_ptr<db::HomeDatabase> database;
    std::shared_ptr<hap::NetworkLinkProvider> network;
    std::shared_ptr<hk::Platform> platform;
    // Optional because the scope can be made only in the constructor's body, once the platform
    // exists; the same goes for the driver, which needs the application's window.
    std::optional<hk::PlatformScope> platformScope;
    std::shared_ptr<ui::Application> application;
    std::optional<ui::testing::Driver> ui;

    // The object is never deleted, so its destructor does not run at exit. The home, its
    // accessories and any open alert carry over from one test to the next.
    static App& shared() {
        static App* app = new App();
        return *app;
    }

    // The order matters: the home is in the database before the platform is built on it, and the
    // platform is current before the application launches and its screens ask for the home.
    App() {
        oslog::setJournalEnabled(false);
        directory = std::filesystem::temp_directory_path() / ("domivo-network-" + std::to_string(::getpid()));
        // The process id keeps parallel runs apart. Ids are reused, though, so a directory left by
        // an earlier process is emptied first and the database starts with no records.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        auto opened = db::HomeDatabase::open((directory / "homes.sqlite").string());
        // A constructor cannot use gtest's fatal assertions, since they return from the function;
        // a set-up that fails ends the process instead.
        if (!opened) std::abort();
        database = opened.valueOr(nullptr);
        // The log's syncs answered on the loop: what a test sees does not depend on a thread.
        database->setLogSync(std::make_unique<db::LogSyncOnLoop>((directory / "homes.sqlite").string() + "-wal", loop));
        hk::HomeRecord home;
        home.uniqueIdentifier = hk::Uuid::random();
        home.name = "Flat";
        home.roomForEntireHome = {hk::Uuid::random(), hk::roomForEntireHomeName};
        home.rooms.push_back({hk::Uuid::random(), "Hall"});
        database->apply(hk::change::HomeAdded{home, true}, [](hk::OptionalError) {});
        // Lets whatever apply() left on the loop finish before the simulator and the platform are
        // built.
        loop.runUntilIdle();
        auto simulator = sim::SimulatorSetup::load(loop);
        if (!simulator) std::abort();
        hap::NetworkLinkProvider::Options options;
        // Without discovery the network side hears of an accessory only when a test types its
        // address or calls didFindAccessory() itself.
        options.discover = false;
        // A constant in place of a varying number makes the reconnection delays the same in each
        // run.
        options.device.jitter = [] { return 1.0; };
        network = hap::NetworkLinkProvider::make(database, options, loop);
        // The platform takes one provider, so the simulated devices and the network accessories
        // are joined behind this one.
        auto links = std::make_shared<hk::CompositeLinkProvider>(
            std::vector<std::shared_ptr<hk::AccessoryLinkProvider>>{simulator.value().simulator, network});
        platform = std::make_shared<hk::Platform>(database, links, std::make_shared<SetupSheet>());
        platformScope.emplace(platform);
        auto registry = ui::ClassRegistry::make();
        registerClasses(*registry);
        ui::Application::Configuration configuration;
        configuration.registry = registry;
        configuration.delegateClassName = "AppDelegate";
        auto launched = ui::Application::launch(configuration);
        if (!launched) std::abort();
        application = launched.value();
        ui.emplace(application->window(), loop);
        ui->settle();
    }

    // Goes through the shared HomeStore, so tests look at the live home of the running application
    // and not at its stored records.
    std::shared_ptr<hk::Home> home() const { return HomeStore::shared()->homeManager->primaryHome(); }
    // The accessory of that name; the bridge's name carries a suffix of the accessory's own.
    std::shared_ptr<hk::Accessory> accessory(const std::string& name) const {
        // Returns the first match, or null when there is none; tests wait for null to turn into an
        // accessory after pairing, and expect null after a removal.
        for (const auto& a : home()->accessories()) {
            if (a->name() == name || (name == bridgeName && a->name().starts_with(name))) return a;
        }
        return nullptr;
    }
    // An empty string stands both for no alert and for an alert without this text. typeCode()
    // relies on that to recognise the moment between two alerts.
    std::string alertMessage() const { return ui->alert() ? ui->alert()->message().value_or("") : std::string(); }
    std::string alertTitle() const { return ui->alert() ? ui->alert()->title().value_or("") : std::string(); }
};

// Returns the first characteristic of that type in a service of that type. A null accessory gives
// null, so a caller can pass the result of App::accessory() straight in and check only what comes
// back.
std::shared_ptr<hk::Characteristic> characteristicOf(const std::shared_ptr<hk::Accessory>& accessory, const char* service,
                                                     const char* type) {
    if (!accessory) return nullptr;
    for (const auto& s : accessory->services()) {
        if (s->serviceType() != service) continue;
        for (const auto& c : s->characteristics()) {
            if (c->characteristicType() == type) return c;
        }
    }
    return nullptr;
}

// The tests build on each other in the order they are written: the first pairs the bridge, and the
// next ones expect "Test Lamp" to be in the home already. A test that removes or renames something
// has to leave what the following test needs, and one picked out by a filter may find no
// accessory.
class NetworkAccessories : public ::testing::Test {
protected:
    App& app = App::shared();
    ui::testing::Driver& ui = *app.ui;
    AccessoryScript script = AccessoryScript::fromEnvironment();
    // Shared by every process the suite starts. The accessory keeps its pairing here, which is why
    // it still knows Domivo after a stop and a restart.
    static inline std::string storage;
    // Static, because gtest makes a new fixture object for each test while the process has to live
    // on between them.
    static inline std::unique_ptr<AccessoryProcess> accessory;

    static void SetUpTestSuite() {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a string literal.
        char storageTemplate[] = "/tmp/domivo-hap-screens-XXXXXX";
        if (mkdtemp(storageTemplate)) storage = storageTemplate;
    }
    static void TearDownTestSuite() {
        // The process object goes first, so that the directory is not removed while the accessory
        // still uses it.
        accessory.reset();
        std::filesystem::remove_all(storage);
    }

    void TearDown() override {
        // A passing test prints nothing.
        if (!HasFailure()) return;
        // What the network side logged, to tell a refused pairing from a lost session.
        for (const auto& m : oslog::LogRing::shared().snapshot()) {
            if (m.subsystem == "org.domivo.hap" || m.channel == oslog::Channel::standardOutput) std::cerr << "log: " << m.text << "\n";
        }
    }

    void SetUp() override {
        // A skip in SetUp() also skips the test's body, so no test goes on without an accessory
        // process.
        if (!script.available()) GTEST_SKIP() << "the accessory implementation is not installed (npm ci in tests/hap-accessory)";
        // The pointer stays set after accessory->stop(), so this line does not restart a stopped
        // process. A test that stops the accessory calls startAccessory() itself.
        if (!accessory) startAccessory();
    }

    void startAccessory() {
        // The new process object is made before the assignment destroys the old one, and both use
        // the same port. Callers therefore stop the old process first.
        accessory = std::make_unique<AccessoryProcess>(app.loop, script, port, storage);
        ASSERT_TRUE(accessory->started());
        // Nothing may connect before the accessory listens, and its first line of output is the
        // sign that it does.
        ASSERT_TRUE(runUntil(app.loop, [&] { return !accessory->lines().empty(); }));
        ASSERT_EQ(accessory->lines()[0], "listening " + std::to_string(port));
    }

    // Opens the set-up sheet, adds by address and types `setupCode`; the sheet is then at the
    // step after pairing (the room, or the code again with what went wrong).
    void addByAddress(const std::string& setupCode) {
        // Expects no alert to be open, so each test has to close the sheet it leaves behind. A
        // failed ASSERT in this helper returns from the helper only, not from the test that called
        // it.
        ASSERT_TRUE(ui.tapBarButton("addAccessory"));
        ASSERT_EQ(app.alertTitle(), "Add Accessory");
        ASSERT_TRUE(ui.answerAlert("Add by Address"));
        // Field 0 takes the host and field 1 the port.
        ASSERT_TRUE(ui.typeInAlert(0, "127.0.0.1"));
        ASSERT_TRUE(ui.typeInAlert(1, std::to_string(port)));
        ASSERT_TRUE(ui.answerAlert("Next"));
        ASSERT_EQ(app.alertTitle(), "Set-up Code");
        typeCode(setupCode);
    }
    // Works from the code step, whether it was just reached or came back after a refused code, so
    // a test can call it again without opening the sheet anew.
    void typeCode(const std::string& setupCode) {
        ASSERT_TRUE(ui.typeInAlert(0, setupCode));
        ASSERT_TRUE(ui.answerAlert("Next"));
        ASSERT_EQ(app.alertTitle(), "Pairing");
        // The sheet goes on once the pairing alert has gone: to the room, or back to the code.
        ASSERT_TRUE(runUntil(app.loop, [&] { return !app.alertTitle().empty() && app.alertTitle() != "Pairing"; }));
    }
    // Looks the accessory up afresh on each turn. While it is missing from the home, the wait goes
    // on for either value of `reachable`.
    bool waitForReachable(const std::string& name, bool reachable) {
        return runUntil(app.loop, [&] {
            auto a = app.accessory(name);
            return a && a->isReachable() == reachable;
        });
    }
};

TEST_F(NetworkAccessories, AWrongCodeKeepsTheSheetOpenAndTheRightOneAddsTheBridgeWithEveryAccessory) {
    addByAddress("031-45-155");
    ASSERT_EQ(app.alertTitle(), "Set-up Code") << "the sheet stays open";
    EXPECT_NE(app.alertMessage().find("The set-up code is not right"), std::string::npos) << app.alertMessage();
    // The address is not typed again; the sheet kept it from the first attempt.
    typeCode(code);
    ASSERT_EQ(app.alertTitle(), "Choose a Room") << app.alertMessage();
    ASSERT_TRUE(ui.answerAlert("Hall"));
    // Only the bridge is waited for. The accessories behind it are looked up without a wait, so
    // they have to enter the home together with it.
    ASSERT_TRUE(runUntil(app.loop, [&] { return app.accessory(bridgeName) != nullptr; }));

    for (const char* name : {"Test Lamp", "Test Outlet", "Test Thermostat", "Test CO2 Sensor", "Test Light Sensor", "Test Plain"}) {
        auto a = app.accessory(name);
        ASSERT_TRUE(a) << name;
        EXPECT_TRUE(a->isBridged()) << name;
        // The room was chosen once, for the bridge, and has to reach each of these accessories
        // too.
        EXPECT_EQ(a->room()->name(), "Hall") << name;
    }
    ASSERT_TRUE(waitForReachable("Test Lamp", true));
    auto brightness = characteristicOf(app.accessory("Test Lamp"), hk::ServiceType::lightbulb, hk::CharacteristicType::brightness);
    ASSERT_TRUE(brightness);
    ASSERT_TRUE(brightness->metadata());
    EXPECT_EQ(brightness->metadata()->units, std::string(hk::Units::percentage));
    EXPECT_EQ(brightness->metadata()->maximumValue, hk::Number::fromInt(100));
    // 50 is what the accessory starts with; the restart test further down counts on the same
    // number.
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(50)));
    auto target = characteristicOf(app.accessory("Test Thermostat"), hk::ServiceType::thermostat,
                                   hk::CharacteristicType::targetTemperature);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->metadata()->format, std::string(hk::Format::floating));
    EXPECT_EQ(target->metadata()->units, std::string(hk::Units::celsius));
    EXPECT_EQ(target->value(), hk::Value(hk::Number::fromDouble(21)));
    // Looked up by the full type strings. Only the presence of the characteristic is checked here,
    // not its value.
    EXPECT_TRUE(characteristicOf(app.accessory("Test CO2 Sensor"), "00000097-0000-1000-8000-0026BB765291",
                                 "00000093-0000-1000-8000-0026BB765291"));
    EXPECT_EQ(app.accessory("Test Light Sensor")->category().categoryType(), std::string(hk::CategoryType::sensor));

    // The pairing is kept with the records; the controller's key never is.
    auto stored = app.database->deviceSideEntry("network.controller");
    EXPECT_TRUE(stored);
    EXPECT_NE(app.accessory("Test Lamp")->uniqueIdentifier(), hk::Uuid());
}

TEST_F(NetworkAccessories, WritesReadBackAndTheAccessorysOwnChangesArrive) {
    ASSERT_TRUE(waitForReachable("Test Lamp", true));
    auto lamp = app.accessory("Test Lamp");
    auto brightness = characteristicOf(lamp, hk::ServiceType::lightbulb, hk::CharacteristicType::brightness);
    ASSERT_TRUE(brightness);
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // error. After a successful write `written` has a value and `*written` is empty. The other
    // callbacks in these tests are read the same way.
    std::optional<hk::OptionalError> written;
    brightness->writeValue(hk::Value(hk::Number::fromInt(42)), [&](hk::OptionalError e) { written = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return written.has_value(); }));
    ASSERT_FALSE(*written) << (*written)->description();
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(42))) << "shown at once";

    std::optional<hk::OptionalError> read;
    // Without this read, the 42 above could be just the copy kept by the write.
    brightness->readValue([&](hk::OptionalError e) { read = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return read.has_value(); }));
    ASSERT_FALSE(*read) << (*read)->description();
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(42)));

    // Out of range: the accessory's own status, as a clear error.
    std::optional<hk::OptionalError> refused;
    // 400 lies above the maximum of 100 that the first test found in the metadata, and the write
    // is still sent to the accessory.
    brightness->writeValue(hk::Value(hk::Number::fromInt(400)), [&](hk::OptionalError e) { refused = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return refused.has_value(); }));
    ASSERT_TRUE(*refused);
    EXPECT_EQ((*refused)->localizedDescription(), "The value is out of range or invalid.");

    std::optional<hk::OptionalError> enabled;
    // Switched on before the accessory changes its value, so that the 77 can arrive without
    // another read.
    brightness->enableNotification(true, [&](hk::OptionalError e) { enabled = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return enabled.has_value(); }));
    ASSERT_FALSE(*enabled) << (*enabled)->description();
    // Changes the value on the accessory's side, without any write from Domivo.
    ASSERT_TRUE(accessory->command("set brightness 77"));
    EXPECT_TRUE(runUntil(app.loop, [&] { return brightness->value() == hk::Value(hk::Number::fromInt(77)); }));

    // Identify writes the accessory's Identify characteristic; a rename stays the home's own
    // where the accessory's name is not writable.
    std::optional<hk::OptionalError> identified, renamed;
    // Both requests are started before either is waited for, so their answers may come in any
    // order.
    lamp->identify([&](hk::OptionalError e) { identified = e; });
    lamp->updateName("Reading Lamp", [&](hk::OptionalError e) { renamed = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return identified.has_value() && renamed.has_value(); }));
    EXPECT_FALSE(*identified) << (*identified)->description();
    EXPECT_FALSE(*renamed) << (*renamed)->description();
    EXPECT_EQ(lamp->name(), "Reading Lamp");
    // Puts the old name back, because the later tests look the lamp up as "Test Lamp".
    std::optional<hk::OptionalError> back;
    lamp->updateName("Test Lamp", [&](hk::OptionalError e) { back = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return back.has_value(); }));
}

TEST_F(NetworkAccessories, AnAccessoryPairedAlreadyIsRefusedWithWhatToDo) {
    // The accessory still holds the pairing made by the first test, so even the right code is
    // refused and the sheet returns to the code step.
    addByAddress(code);
    ASSERT_EQ(app.alertTitle(), "Set-up Code");
    EXPECT_NE(app.alertMessage().find("already paired with another controller"), std::string::npos) << app.alertMessage();
    // Closes the sheet; the shared application would otherwise carry the alert into the next test.
    ASSERT_TRUE(ui.answerAlert("Cancel"));
    EXPECT_FALSE(ui.alert());
}

TEST_F(NetworkAccessories, AStoppedAccessoryIsNotRespondingAndComesBackWithFreshValues) {
    ASSERT_TRUE(waitForReachable("Test Lamp", true));
    accessory->stop();
    ASSERT_TRUE(waitForReachable("Test Lamp", false));
    // Needs no wait of its own: once the lamp is seen unreachable, the outlet must be too.
    EXPECT_FALSE(app.accessory("Test Outlet")->isReachable()) << "the bridge's accessories share its session";
    // The device stays known to the network side while its accessory is down.
    auto device = app.network->deviceFor("1A:2B:3C:4D:5E:6F");
    ASSERT_TRUE(device);
    // The accessory restarts with its first values; reconnection waits the back-off delay.
    startAccessory();
    // Each round moves the manual clock 60 seconds on, so that a waiting reconnection timer falls
    // due, and then gives the connection up to 3 seconds to come up. The result of runUntil() is
    // not needed, as the loop's own condition looks again.
    for (int i = 0; i < 10 && !app.accessory("Test Lamp")->isReachable(); ++i) {
        app.loop.advance(60s);
        runUntil(app.loop, [&] { return app.accessory("Test Lamp")->isReachable(); }, 3s);
    }
    ASSERT_TRUE(app.accessory("Test Lamp")->isReachable());
    auto brightness = characteristicOf(app.accessory("Test Lamp"), hk::ServiceType::lightbulb, hk::CharacteristicType::brightness);
    // An earlier test left the brightness at 77, so a 50 here cannot be the old value kept in
    // memory.
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(50))) << "the value the accessory holds now";
}

TEST_F(NetworkAccessories, RemovingTheBridgeUnpairsItSoItCanBePairedAgain) {
    ASSERT_TRUE(waitForReachable("Test Lamp", true));
    std::optional<hk::OptionalError> removed;
    // Only the bridge is named; the accessories behind it have to leave the home with it.
    app.home()->removeAccessory(app.accessory(bridgeName), [&](hk::OptionalError e) { removed = e; });
    ASSERT_TRUE(runUntil(app.loop, [&] { return removed.has_value(); }));
    ASSERT_FALSE(*removed) << (*removed)->description();
    EXPECT_FALSE(app.accessory("Test Lamp"));
    // The accessory takes a new pairing once the old one is gone.
    ASSERT_TRUE(runUntil(app.loop, [&] { return app.network->pendingRemovals().empty(); }));
    bool paired = false;
    // A round that ends at any step but the room cancels the sheet, so that the next
    // addByAddress() can open it again.
    for (int attempt = 0; attempt < 20 && !paired; ++attempt) {
        addByAddress(code);
        paired = app.alertTitle() == "Choose a Room";
        if (!paired) {
            ASSERT_TRUE(ui.answerAlert("Cancel"));
            // The condition is never true, so this simply keeps the loop running for a second
            // before the next attempt.
            runUntil(app.loop, [] { return false; }, 1s);
        }
    }
    ASSERT_TRUE(paired) << app.alertMessage();
    // Finishes the set-up instead of cancelling it, because the next test needs the bridge in the
    // home.
    ASSERT_TRUE(ui.answerAlert(hk::roomForEntireHomeName));
    EXPECT_TRUE(runUntil(app.loop, [&] { return app.accessory("Test Lamp") != nullptr; }));
}

TEST_F(NetworkAccessories, ABridgeRemovedWhileUnreachableIsUnpairedWhenItIsMetAgain) {
    ASSERT_TRUE(waitForReachable("Test Lamp", true));
    accessory->stop();
    ASSERT_TRUE(waitForReachable("Test Lamp", false));
    // The search below starts at this index, to leave out what was logged before the removal.
    auto before = oslog::LogRing::shared().snapshot().size();
    std::optional<hk::OptionalError> removed;
    app.home()->removeAccessory(app.accessory(bridgeName), [&](hk::OptionalError e) { removed = e; });
    // Waits for two things: the home's answer, and the network side's note that the accessory
    // still has to be unpaired.
    ASSERT_TRUE(runUntil(app.loop, [&] { return removed.has_value() && !app.network->pendingRemovals().empty(); }));
    EXPECT_FALSE(*removed) << "the home lets it go all the same";
    EXPECT_FALSE(app.accessory("Test Lamp"));
    EXPECT_EQ(app.network->pendingRemovals(), std::vector<std::string>{"1A:2B:3C:4D:5E:6F"});
    bool told = false;
    auto lines = oslog::LogRing::shared().snapshot();
    for (std::size_t i = before; i < lines.size(); ++i) {
        if (lines[i].channel == oslog::Channel::standardOutput &&
            lines[i].text.find("still keeps its pairing with Domivo. Reset the accessory") != std::string::npos)
            told = true;
    }
    EXPECT_TRUE(told) << "the user is told the device keeps a pairing";

    // Announced again (as discovery would report it): Domivo removes its pairing itself.
    startAccessory();
    // Made only to be passed to didFindAccessory(), where the test plays the part of discovery.
    auto discovery = hap::Discovery::make(hap::Discovery::Options{}, app.loop);
    hap::DiscoveredAccessory met;
    met.deviceId = "1A:2B:3C:4D:5E:6F";
    // The accessory was off during the removal and so still counts itself as paired.
    met.paired = true;
    met.addresses = {"127.0.0.1"};
    met.port = port;
    // The device id equals the pending entry, and that is how the accessory is recognised as one
    // to unpair.
    app.network->didFindAccessory(*discovery, met);
    ASSERT_TRUE(runUntil(app.loop, [&] { return app.network->pendingRemovals().empty(); }));
    // A paired accessory refuses new pairings, as an earlier test shows, so reaching the room step
    // proves that the old pairing is gone on its side as well.
    addByAddress(code);
    EXPECT_EQ(app.alertTitle(), "Choose a Room") << app.alertMessage();
    ASSERT_TRUE(ui.answerAlert("Cancel"));
}

// Wrong codes, one after another, until the accessory takes no more attempts: the sheet says
// so and what to do. A fresh accessory, so that no earlier attempt counts.
TEST_F(NetworkAccessories, TooManyWrongCodesAreRefusedWithWhatToDo) {
    // Stopped before its storage is emptied, so that the pairing it held is gone when it starts
    // again.
    accessory->stop();
    std::filesystem::remove_all(storage);
    std::filesystem::create_directories(storage);
    startAccessory();
    // The wrong codes go straight to the provider; only the last attempt, after the loop, goes
    // through the sheet.
    hk::PairingTarget target;
    target.host = "127.0.0.1";
    target.port = port;
    std::string last;
    // The loop ends at the first error that no longer says "not right". The bound of 120 keeps it
    // finite if that never happens.
    for (int attempt = 0; attempt < 120; ++attempt) {
        std::optional<hk::OptionalError> answer;
        app.network->pairAccessory(target, "111-11-111", [&](std::optional<hk::PairedAccessory>, hk::OptionalError e) { answer = e; });
        ASSERT_TRUE(runUntil(app.loop, [&] { return answer.has_value(); }));
        ASSERT_TRUE(*answer);
        last = (*answer)->localizedDescription();
        if (last.find("not right") == std::string::npos) break;
    }
    addByAddress("111-11-111");
    ASSERT_EQ(app.alertTitle(), "Set-up Code");
    EXPECT_NE(app.alertMessage().find("refuses further attempts after too many wrong set-up codes. Switch it off and on again"),
              std::string::npos)
        << app.alertMessage();
    ASSERT_TRUE(ui.answerAlert("Cancel"));
}

}  // namespace
}  // namespace Domivo
