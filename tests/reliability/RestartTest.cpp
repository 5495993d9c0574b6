// What the home database keeps across a restart of Domivo, besides the homes themselves:
// the simulated accessories that went back nearby from a home. Each run opens the same
// file afresh, with a new simulator from the resources, as main() does.

#include "platform/db/HomeDatabase.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/testing/FakeSetupPresenter.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/DemoHome.h"
#include "platform/sim/SimulatorSetup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class RestartTest : public ::testing::Test {
protected:
    // One run of Domivo on the database file: the platform over the file and the simulated
    // devices, a home manager with the home loaded.
    struct Run {
        std::shared_ptr<db::HomeDatabase> database;
        std::optional<base::Result<sim::SimulatorSetup>> setup;
        std::shared_ptr<hk::testing::FakeSetupPresenter> presenter = std::make_shared<hk::testing::FakeSetupPresenter>();
        std::shared_ptr<hk::Platform> platform;
        std::optional<hk::PlatformScope> scope;
        std::shared_ptr<hk::HomeManager> manager;
        std::shared_ptr<hk::Home> home;

        std::shared_ptr<hk::Accessory> accessory(const std::string& name) const {
            for (const auto& a : home->accessories()) {
                if (a->name() == name) return a;
            }
            return nullptr;
        }
        // What the set-up sheet is offered now.
        std::vector<hk::NearbyAccessory> offered(RestartTest& test) {
            presenter->alwaysCancel();
            test.complete([&](hk::Completion done) { home->addAndSetupAccessories(done); });
            return presenter->requests().back().accessories;
        }
    };

    void SetUp() override {
        oslog::setJournalEnabled(false);
        directory = std::filesystem::temp_directory_path() / ("domivo-restart-" + std::to_string(::getpid()));
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        path = (directory / "home.db").string();
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::unique_ptr<Run> start(bool seedDemo) {
        auto run = std::make_unique<Run>();
        auto opened = db::HomeDatabase::open(path);
        if (!opened) {
            ADD_FAILURE() << opened.error().message();
            return nullptr;
        }
        run->database = opened.valueOr(nullptr);
        // The log's syncs answered on the loop: what a test sees does not depend on a thread.
        run->database->setLogSync(std::make_unique<db::LogSyncOnLoop>(path + "-wal", loop));
        run->setup.emplace(sim::SimulatorSetup::load(loop));
        if (!*run->setup) {
            ADD_FAILURE() << run->setup->error();
            return nullptr;
        }
        if (seedDemo) {
            for (const auto& home : run->setup->value().demoSnapshot.homes)
                EXPECT_EQ(complete([&](hk::Completion d) { run->database->apply(hk::change::HomeAdded{home, true}, d); }),
                          std::nullopt);
        }
        run->platform = std::make_shared<hk::Platform>(run->database, run->setup->value().simulator, run->presenter);
        run->scope.emplace(run->platform);
        run->manager = std::make_shared<hk::HomeManager>();
        loop.runUntilIdle();
        run->home = run->manager->primaryHome();
        EXPECT_TRUE(run->home);
        return run;
    }

    // Runs an operation to its completion on the loop.
    hk::OptionalError complete(const std::function<void(hk::Completion)>& operation) {
        std::optional<hk::OptionalError> result;
        operation([&](hk::OptionalError e) { result = std::move(e); });
        loop.runUntilIdle();
        EXPECT_TRUE(result) << "the operation did not complete";
        return result.value_or(std::nullopt);
    }

    static const hk::NearbyAccessory* find(const std::vector<hk::NearbyAccessory>& nearby, const hk::Uuid& id) {
        auto it = std::find_if(nearby.begin(), nearby.end(),
                               [&](const hk::NearbyAccessory& n) { return n.accessory.uniqueIdentifier == id; });
        return it == nearby.end() ? nullptr : &*it;
    }

    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope loopScope{loop};
    std::filesystem::path directory;
    std::string path;
};

// A removed accessory (renamed, its value changed first) and a removed bridge with its
// bridged accessories are offered nearby again after the restart, under the same
// identifiers, with the codes they had, their names and their devices' state; set up again,
// they are what they were.
TEST_F(RestartTest, RemovedSimulatedAccessoriesAreOfferedNearbyAgainAfterARestart) {
    hk::Uuid lampId, bridgeId;
    std::string lampCode, bridgeCode;
    std::vector<hk::Uuid> bridgedIds;
    {
        auto first = start(true);
        ASSERT_TRUE(first);
        auto lamp = first->accessory("Lampe du salon");
        auto bridge = first->accessory("Passerelle Zigbee");
        ASSERT_TRUE(lamp && bridge);
        lampId = lamp->uniqueIdentifier();
        bridgeId = bridge->uniqueIdentifier();
        bridgedIds = *bridge->uniqueIdentifiersForBridgedAccessories();
        std::shared_ptr<hk::Characteristic> brightness;
        for (const auto& s : lamp->services()) {
            if (auto c = s->characteristicWithType(hk::CharacteristicType::brightness)) brightness = c;
        }
        ASSERT_TRUE(brightness);
        EXPECT_EQ(complete([&](hk::Completion d) { brightness->writeValue(hk::Value(hk::Number::fromInt(23)), d); }),
                  std::nullopt);
        EXPECT_EQ(complete([&](hk::Completion d) { lamp->updateName("Lampe du fond", d); }), std::nullopt);
        EXPECT_EQ(complete([&](hk::Completion d) { first->home->removeAccessory(lamp, d); }), std::nullopt);
        EXPECT_EQ(complete([&](hk::Completion d) { first->home->removeAccessory(bridge, d); }), std::nullopt);

        auto offered = first->offered(*this);
        const auto* lampNearby = find(offered, lampId);
        const auto* bridgeNearby = find(offered, bridgeId);
        ASSERT_TRUE(lampNearby && bridgeNearby);
        lampCode = lampNearby->setupCode;
        bridgeCode = bridgeNearby->setupCode;
        EXPECT_TRUE(sim::isSetupCodeText(lampCode)) << lampCode;
    }

    auto second = start(false);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->accessory("Lampe du fond"));
    auto offered = second->offered(*this);
    const auto* lampNearby = find(offered, lampId);
    ASSERT_TRUE(lampNearby) << "the removed lamp is offered again";
    EXPECT_EQ(lampNearby->displayName, "Lampe du fond");
    EXPECT_EQ(lampNearby->setupCode, lampCode);
    const auto* bridgeNearby = find(offered, bridgeId);
    ASSERT_TRUE(bridgeNearby) << "the removed bridge is offered again";
    EXPECT_EQ(bridgeNearby->setupCode, bridgeCode);
    std::vector<hk::Uuid> behind;
    for (const auto& b : bridgeNearby->bridgedAccessories) behind.push_back(b.uniqueIdentifier);
    EXPECT_EQ(behind, bridgedIds);
    // The demo's own accessories nearby are still offered.
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                            [](const hk::NearbyAccessory& n) { return n.setupCode == "314-15-926"; }));

    // Set up again with the code it had, the lamp is what it was.
    second->presenter->alwaysChoose("Lampe du fond", lampCode);
    EXPECT_EQ(complete([&](hk::Completion d) { second->home->addAndSetupAccessories(d); }), std::nullopt);
    auto lamp = second->accessory("Lampe du fond");
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->uniqueIdentifier(), lampId);
    std::shared_ptr<hk::Characteristic> brightness;
    for (const auto& s : lamp->services()) {
        if (auto c = s->characteristicWithType(hk::CharacteristicType::brightness)) brightness = c;
    }
    ASSERT_TRUE(brightness);
    EXPECT_EQ(complete([&](hk::Completion d) { brightness->readValue(d); }), std::nullopt);
    EXPECT_EQ(brightness->value(), hk::Value(hk::Number::fromInt(23)));

    second->presenter->alwaysChoose("Passerelle Zigbee", bridgeCode);
    EXPECT_EQ(complete([&](hk::Completion d) { second->home->addAndSetupAccessories(d); }), std::nullopt);
    auto bridge = second->accessory("Passerelle Zigbee");
    ASSERT_TRUE(bridge);
    EXPECT_EQ(*bridge->uniqueIdentifiersForBridgedAccessories(), bridgedIds);
    for (const auto& id : bridgedIds) EXPECT_TRUE(second->home->accessoryWithIdentifier(id));
}

// A kept text that cannot be read leaves only the accessories nearby of the resources, and
// says so once.
TEST_F(RestartTest, AnUnreadableNearbyStateIsLeftOutWithALine) {
    {
        auto first = start(true);
        ASSERT_TRUE(first);
        EXPECT_EQ(complete([&](hk::Completion d) {
                      first->database->apply(hk::change::NearbyStateChanged{"{\"version\": 1, \"accessories\": [{}]}", hk::Uuid()}, d);
                  }),
                  std::nullopt);
    }
    oslog::LogRing::shared().clear();
    auto second = start(false);
    ASSERT_TRUE(second);
    int lines = 0;
    for (const auto& message : oslog::LogRing::shared().snapshot())
        lines += message.text.find("could not be read") != std::string::npos;
    EXPECT_EQ(lines, 1);
    auto offered = second->offered(*this);
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                            [](const hk::NearbyAccessory& n) { return n.setupCode == "314-15-926"; }));
}

}  // namespace
