/*
 * Runs the tests on one in-process platform with memory storage, fake device links and a loop that
 * is driven by hand, and supplies builders for records, access to devices and the captured output.
 * Builders return plain records; addHome() passes them to the platform as an outside change and
 * remembers the home, which TearDown() removes again. Platform and store are shared by the tests
 * in a process, so each test has to clean up after itself. Work queued on the loop runs in
 * settle(), which therefore comes between an action and reading its result.
 */
#include "InspectionFixture.h"

#include "characteristic/CharacteristicCell.h"
#include "inspection/BridgedAccessoryCell.h"
#include "inspection/ServiceCell.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/testing/FakeLinkProvider.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shared/HomeStore.h"

namespace Domivo::testing {

namespace {

// Member order matters: the loop becomes the main loop before the platform is made, and the scope
// comes last because it needs the platform. Destruction runs the other way round.
struct TestPlatform {
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope mainLoop{loop};
    // Kept here as well as in the platform, so that link() reaches the same devices the platform
    // talks to.
    std::shared_ptr<hk::testing::FakeLinkProvider> links = std::make_shared<hk::testing::FakeLinkProvider>();
    std::shared_ptr<hk::Platform> platform =
        std::make_shared<hk::Platform>(std::make_shared<hk::MemoryStorage>(), links, nullptr);
    hk::PlatformScope scope{platform};
};

TestPlatform& testPlatform() {
    // Built on the first call and kept until the process ends; later tests get the same instance.
    static TestPlatform instance;
    return instance;
}

// Makes any kind of view, a switch included. Adding it to the cell keeps it alive after this
// returns, since a cell's label outlets hold it only weakly.
template <class V>
std::shared_ptr<V> addLabel(ui::View& cell, const std::string& identifier) {
    auto view = std::make_shared<V>();
    view->setIdentifier(identifier);
    cell.addSubview(view);
    return view;
}

}  // namespace

std::string RecordingListener::nameOf(const std::shared_ptr<hk::Accessory>& accessory) {
    return accessory ? accessory->name() : "(none)";
}

void RecordingListener::didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                                const std::shared_ptr<hk::Service>& service) {
    // Gives for example "serviceName Lampe du salon Lampe"; a missing accessory or service is
    // written as "(none)".
    events.push_back("serviceName " + nameOf(accessory) + " " + (service ? service->name() : "(none)"));
}

void RecordingListener::didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                                        [[maybe_unused]] const std::shared_ptr<hk::Service>& service,
                                                        [[maybe_unused]] const std::shared_ptr<hk::Characteristic>& characteristic) {
    // Notes only whose value changed, neither the characteristic nor the new value.
    events.push_back("value " + nameOf(accessory));
}

void InspectionTest::SetUp() {
    oslog::setJournalEnabled(false);
    // Called for its effect: the platform has to exist before the store is first touched on the
    // next line.
    testPlatform();
    // The store's manager is made on the test platform and has loaded its (empty) homes.
    HomeStore::shared()->homeManager->homes();
    settle();
    // Screens leave the store's list as they go: none of an earlier test is left listening.
    EXPECT_EQ(HomeStore::shared()->listenerCount(), 0u);
    // Comes last, so lines logged during set-up do not show up in standardOutput().
    oslog::LogRing::shared().clear();
}

void InspectionTest::TearDown() {
    // Lets work the test has left on the loop finish while its homes still exist.
    settle();
    // Faults go before the homes do, so that an injected failure cannot reach the clean-up.
    platform().faults().clearAll();
    for (const auto& id : homes_) platform().applyExternalChange(hk::change::HomeRemoved{id});
    // The removals have to be through before the next test starts on the same platform.
    settle();
}

runloop::RunLoop& InspectionTest::loop() { return testPlatform().loop; }
hk::Platform& InspectionTest::platform() { return *testPlatform().platform; }
void InspectionTest::settle() { loop().runUntilIdle(); }

hk::CharacteristicRecord InspectionTest::characteristic(std::string type, std::vector<std::string> properties) {
    hk::CharacteristicRecord record;
    // Every builder draws a fresh identifier, so records with equal names stay distinct. A test
    // that needs a known one overwrites it before adding the home.
    record.uniqueIdentifier = hk::Uuid::random();
    record.characteristicType = std::move(type);
    record.properties = std::move(properties);
    return record;
}

hk::ServiceRecord InspectionTest::service(std::string type, std::string name, bool userInteractive,
                                          std::vector<hk::CharacteristicRecord> characteristics) {
    hk::ServiceRecord record;
    record.uniqueIdentifier = hk::Uuid::random();
    record.serviceType = std::move(type);
    record.name = std::move(name);
    record.isUserInteractive = userInteractive;
    record.characteristics = std::move(characteristics);
    return record;
}

hk::AccessoryRecord InspectionTest::accessory(std::string name, std::vector<hk::ServiceRecord> services) {
    hk::AccessoryRecord record;
    record.uniqueIdentifier = hk::Uuid::random();
    record.name = std::move(name);
    // A default for all accessories; the bridge tests overwrite it.
    record.categoryType = hk::CategoryType::lightbulb;
    record.services = std::move(services);
    return record;
}

hk::HomeRecord InspectionTest::home(std::string name, std::vector<hk::AccessoryRecord> accessories) {
    hk::HomeRecord record;
    record.uniqueIdentifier = hk::Uuid::random();
    record.name = std::move(name);
    record.roomForEntireHome = {hk::Uuid::random(), hk::roomForEntireHomeName};
    record.accessories = std::move(accessories);
    return record;
}

std::shared_ptr<hk::Home> InspectionTest::addHome(hk::HomeRecord record) {
    // Copied first, because the record is moved into the change below.
    const hk::Uuid id = record.uniqueIdentifier;
    std::optional<hk::Error> failure;
    // The callback writes to a local by reference, so settle() must run it before this method
    // returns.
    platform().applyExternalChange(hk::change::HomeAdded{std::move(record), false},
                                   [&failure](hk::OptionalError error) { failure = error; });
    settle();
    // The text is put together only when the check fails, which is when there is an error to read.
    EXPECT_FALSE(failure) << failure->fullDescription();
    homes_.push_back(id);
    // Null if the manager does not know the home; callers assert on that.
    return HomeStore::shared()->homeManager->homeWithIdentifier(id);
}

std::shared_ptr<hk::Accessory> InspectionTest::accessoryWithIdentifier(const hk::Uuid& identifier) {
    // Searches home by home and returns the first match, or null when no home holds the
    // identifier.
    for (const auto& home : HomeStore::shared()->homeManager->homes()) {
        if (auto accessory = home->accessoryWithIdentifier(identifier)) return accessory;
    }
    return nullptr;
}

hk::testing::FakeLink& InspectionTest::link(const hk::Accessory& accessory) {
    auto link = testPlatform().links->link(accessory.uniqueIdentifier());
    if (!link) {
        // Links are made on first use; asking the manager for it makes it.
        HomeStore::shared()->homeManager->linkFor(accessory.uniqueIdentifier());
        link = testPlatform().links->link(accessory.uniqueIdentifier());
    }
    EXPECT_TRUE(link) << "no device behind " << accessory.name();
    return *link;
}

std::vector<std::string> InspectionTest::standardOutput() {
    std::vector<std::string> lines;
    // Reads the log without emptying it: a later call in the same test returns the earlier lines
    // too.
    for (const auto& message : oslog::LogRing::shared().snapshot()) {
        if (message.channel == oslog::Channel::standardOutput) lines.push_back(message.text);
    }
    return lines;
}

void InspectionTest::registerCells(ui::TableView& table) {
    for (const char* identifier : {"NameCell", "PropertyCell"}) {
        // The pointer is captured by value and leads to a string literal, so the maker still works
        // after the loop has ended.
        table.registerCell(identifier, [identifier] {
            return std::make_shared<ui::TableViewCell>(ui::CellStyle::value1, identifier);
        });
    }
    table.registerCell("ServiceCell", [] {
        auto cell = std::make_shared<ServiceCell>();
        cell->setStyle(ui::CellStyle::custom, "ServiceCell");
        cell->nameLabel = addLabel<ui::Label>(*cell, "nameLabel");
        cell->typeLabel = addLabel<ui::Label>(*cell, "typeLabel");
        // Held in a local so the text can be set before the outlet gets it. The text is fixed;
        // whether the service is primary shows in the label being hidden or not.
        auto primary = addLabel<ui::Label>(*cell, "serviceLabel");
        primary->setText("Primary");
        cell->serviceLabel = primary;
        return cell;
    });
    table.registerCell("BridgedAccessoryCell", [] {
        auto cell = std::make_shared<BridgedAccessoryCell>();
        cell->setStyle(ui::CellStyle::custom, "BridgedAccessoryCell");
        cell->nameLabel = addLabel<ui::Label>(*cell, "nameLabel");
        cell->roomLabel = addLabel<ui::Label>(*cell, "roomLabel");
        return cell;
    });
    table.registerCell("CharacteristicCell", [] {
        auto cell = std::make_shared<CharacteristicCell>();
        cell->setStyle(ui::CellStyle::custom, "CharacteristicCell");
        cell->nameLabel = addLabel<ui::Label>(*cell, "nameLabel");
        cell->valueLabel = addLabel<ui::Label>(*cell, "valueLabel");
        cell->typeLabel = addLabel<ui::Label>(*cell, "typeLabel");
        // The one control among these outlets that is not a label, made by the same helper.
        cell->toggle = addLabel<ui::Switch>(*cell, "toggle");
        return cell;
    });
}

}  // namespace Domivo::testing
