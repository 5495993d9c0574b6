/*
 * Backs the characteristic tests with one platform that lives for the whole process, and keeps
 * each test's homes, faults and log lines apart on it. Homes are added and removed as external
 * storage changes, each run to completion on the main loop before the caller goes on. SetUp drains
 * the loop, checks that the store has no listeners and empties the log ring, which the two log
 * readers then filter by channel. TearDown clears the faults and removes the homes that addHome
 * remembered.
 */
#include "CharacteristicFixture.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Platform.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/testing/FakeLinkProvider.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "shared/AppInfo.h"
#include "shared/HomeStore.h"

namespace Domivo::testing {

namespace {

// The order of the members matters. The loop must exist before it is made the main loop, the links
// before the platform that takes them, and the platform before the scope that installs it.
// Destruction runs the other way round.
struct SharedPlatform {
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope mainLoop{loop};
    std::shared_ptr<hk::testing::FakeLinkProvider> links = std::make_shared<hk::testing::FakeLinkProvider>();
    std::shared_ptr<hk::Platform> platform =
        std::make_shared<hk::Platform>(std::make_shared<hk::MemoryStorage>(), links, nullptr);
    hk::PlatformScope scope{platform};
};

// Made on the first call, so whichever helper runs first installs the platform; later calls return
// the same instance.
SharedPlatform& sharedPlatform() {
    static SharedPlatform instance;
    return instance;
}

// The completion writes to a local variable, so the loop is drained before returning. The
// failure's description is read only when the expectation fails, as gtest evaluates a streamed
// message only then.
void applyChange(hk::StorageChange change) {
    std::optional<hk::Error> failure;
    sharedPlatform().platform->applyExternalChange(std::move(change),
                                                       [&failure](hk::OptionalError error) { failure = error; });
    runloop::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(failure) << failure->fullDescription();
}

}  // namespace

void CharacteristicTest::SetUp() {
    oslog::setJournalEnabled(false);
    sharedPlatform();
    // The store's manager is made on the shared platform and has loaded its (empty) homes.
    HomeStore::shared()->homeManager->homes();
    settle();
    // Screens leave the store's list as they go: none of an earlier test is left listening.
    EXPECT_EQ(HomeStore::shared()->listenerCount(), 0u);
    // Cleared last, so that lines logged during the setup are not counted as the test's own.
    oslog::LogRing::shared().clear();
}

void CharacteristicTest::TearDown() {
    settle();
    // Faults go before the homes, because the removals pass through the same platform and
    // applyChange expects them to succeed.
    platform().faults().clearAll();
    for (const auto& id : homes_) applyChange(hk::change::HomeRemoved{id});
    homes_.clear();
}

runloop::RunLoop& CharacteristicTest::loop() { return sharedPlatform().loop; }
hk::Platform& CharacteristicTest::platform() { return *sharedPlatform().platform; }
void CharacteristicTest::settle() { loop().runUntilIdle(); }

// Making the home primary is a second change, applied once the home is there. The id is kept for
// TearDown in either case.
std::shared_ptr<hk::Home> CharacteristicTest::addHome(const hk::testing::HomeBuilder& builder, bool primary) {
    const hk::Uuid id = builder.id();
    applyChange(hk::change::HomeAdded{builder.record(), false});
    homes_.push_back(id);
    if (primary) applyChange(hk::change::PrimaryHomeSet{id});
    return HomeStore::shared()->homeManager->homeWithIdentifier(id);
}

// Each call adds a separate home, so a test may call it several times.
std::shared_ptr<hk::Characteristic> CharacteristicTest::addCharacteristic(hk::CharacteristicRecord record) {
    hk::testing::HomeBuilder builder("Maison");
    const hk::Uuid id = builder.accessory("Capteur").service(hk::ServiceType::lightbulb, "Lampe").add(std::move(record));
    auto home = addHome(builder);
    return home ? home->characteristicWithIdentifier(id) : nullptr;
}

hk::testing::FakeLink& CharacteristicTest::link(const hk::Accessory& accessory) {
    auto link = sharedPlatform().links->link(accessory.uniqueIdentifier());
    if (!link) {
        // Links are made on first use; asking the manager for it makes it.
        HomeStore::shared()->homeManager->linkFor(accessory.uniqueIdentifier());
        link = sharedPlatform().links->link(accessory.uniqueIdentifier());
    }
    EXPECT_TRUE(link) << "no device behind " << accessory.name();
    return *link;
}

std::vector<std::string> CharacteristicTest::standardOutput() {
    std::vector<std::string> lines;
    for (const auto& message : oslog::LogRing::shared().snapshot()) {
        if (message.channel == oslog::Channel::standardOutput) lines.push_back(message.text);
    }
    return lines;
}

std::vector<std::string> CharacteristicTest::logMessages() {
    std::vector<std::string> lines;
    for (const auto& message : oslog::LogRing::shared().snapshot()) {
        if (message.channel != oslog::Channel::log) continue;
        // The home platform's trigger engine writes on its own channel (a trigger the bench
        // enables may be one that cannot fire here); every other line is the screens'.
        if (message.subsystem == "org.domivo.hk") continue;
        // A line from an unexpected subsystem or category fails the test but is still returned, so
        // the caller's comparison shows its text too.
        EXPECT_EQ(message.subsystem, bundleIdentifier);
        EXPECT_EQ(message.category, "main");
        lines.push_back(message.text);
    }
    return lines;
}

hk::CharacteristicRecord characteristicRecord(std::string type, std::optional<hk::Metadata> metadata, hk::Value value,
                                              std::vector<std::string> properties) {
    hk::CharacteristicRecord record;
    // A fresh id per call keeps two records with equal parts distinct.
    record.uniqueIdentifier = hk::Uuid::random();
    record.characteristicType = std::move(type);
    record.metadata = std::move(metadata);
    record.value = std::move(value);
    record.properties = std::move(properties);
    return record;
}

// Range, step and description stay unset; tests fill in the ones they need.
hk::Metadata metadata(std::optional<std::string> format, std::optional<std::string> units) {
    hk::Metadata m;
    m.format = std::move(format);
    m.units = std::move(units);
    return m;
}

}  // namespace Domivo::testing
