/*
 * Drives an accessory detail screen with events and renames, then checks what it shows, which
 * parts of its table reload and what another listener hears. Events take one of two paths: a test
 * calls the screen's event method directly, or it makes the store the accessory's delegate and
 * changes the simulated device. On the second path settle() has to run before the result is read.
 * The reload log is cleared once the fixture is ready, so what a test finds in it comes from its
 * own action.
 */
#include "InspectionFixture.h"

#include "inspection/AccessoryView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/StorageChange.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace Domivo::testing {
namespace {

// The detail accessory screen showing a lamp, registered with the store next to a
// stand-in for the home screen, its table loaded and its reload log cleared.
class AccessoryChangeTest : public InspectionTest {
protected:
    // Interactive and hidden services alternate, so a row number differs from the service's place
    // in the accessory: "Prise" is service 2 but row 1 of the interactive list.
    void SetUp() override {
        InspectionTest::SetUp();
        auto lamp = accessory("Lampe du salon", {service(hk::ServiceType::lightbulb, "Lampe", true),
                                                 service(hk::ServiceType::accessoryInformation, "Infos", false),
                                                 service(hk::ServiceType::outlet, "Prise", true),
                                                 service(hk::ServiceType::battery, "Pile", false)});
        auto other = accessory("Ventilateur", {service(hk::ServiceType::fan, "Ventilo")});
        house = addHome(home("Maison", {lamp, other}));
        // A fatal failure here also keeps the test body from running, which would otherwise read
        // through a null home.
        ASSERT_TRUE(house);
        shown = house->accessories().at(0);
        elsewhere = house->accessories().at(1);

        view = std::make_shared<AccessoryView>();
        registerCells(*view->tableView());
        view->setIdentifyButton(identifyButton);
        view->setAccessory(shown);
        view->tableView()->loadIfNeeded();
        // Drops whatever setting the accessory and the first load have logged, so reloads() starts
        // out empty.
        view->tableView()->clearReloadLog();

        homeScreen = std::make_shared<RecordingListener>();
        homeScreenSubscription = HomeStore::shared()->subscribe(*homeScreen);
        view->followAccessoryEvents();
    }

    // Renames an accessory in the platform without any event reaching the screens.
    void renameQuietly(const hk::Accessory& accessory, const std::string& name) {
        // No delegate is set on the accessory, so the platform changes the name and tells nobody.
        // The screen's rows keep the text they were built with.
        platform().applyExternalChange(hk::change::AccessoryRenamed{house->uniqueIdentifier(),
                                                                    accessory.uniqueIdentifier(), name});
        settle();
        ASSERT_EQ(accessory.name(), name);
    }

    const std::deque<ui::ReloadRecord>& reloads() { return view->tableView()->reloadLog(); }

    std::shared_ptr<hk::Home> house;
    std::shared_ptr<hk::Accessory> shown, elsewhere;
    std::shared_ptr<AccessoryView> view;
    std::shared_ptr<RecordingListener> homeScreen;
    // Declared after homeScreen and so destroyed before it: members go in reverse order, and the
    // listener was passed by reference.
    base::Subscription homeScreenSubscription;
    std::shared_ptr<ui::BarButtonItem> identifyButton = std::make_shared<ui::BarButtonItem>("Identify");
};

TEST_F(AccessoryChangeTest, MatchesEventsByIdentifierNotByObject) {
    // The platform now holds the new name and the screen the old one, so row 0 tells whether an
    // event made the screen refresh.
    renameQuietly(*shown, "Lampe de lecture");

    view->accessoryDidUpdateName(elsewhere);
    EXPECT_EQ(view->properties().at(0).value, "Lampe du salon") << "another accessory's event changes nothing";
    EXPECT_TRUE(reloads().empty());

    // The same accessory as the platform may deliver it: another object, the same identifier.
    auto copy = std::make_shared<hk::Accessory>("Copie", shown->uniqueIdentifier());
    // The copy is called "Copie", yet row 0 becomes "Lampe de lecture". The event's object only
    // says which accessory changed; the text is read from the accessory the screen holds.
    view->accessoryDidUpdateName(copy);
    EXPECT_EQ(view->properties().at(0).value, "Lampe de lecture");
    ASSERT_EQ(reloads().size(), 1u);
    EXPECT_EQ(reloads()[0].sections, std::vector<int>{0});
}

TEST_F(AccessoryChangeTest, WithoutAnAccessoryNoEventMatches) {
    // The events below carry a real accessory while the screen holds none. They must neither match
    // nor read through the null, and the table stays at zero sections.
    auto empty = std::make_shared<AccessoryView>();
    empty->tableView()->loadIfNeeded();
    empty->tableView()->clearReloadLog();
    empty->accessoryDidUpdateName(shown);
    empty->accessoryDidUpdateReachability(shown);
    empty->accessoryDidUpdateServices(shown);
    empty->didUpdateNameForService(shown, shown->services().at(0));
    EXPECT_TRUE(empty->tableView()->reloadLog().empty());
    EXPECT_EQ(empty->tableView()->numberOfSections(), 0);
}

TEST_F(AccessoryChangeTest, EachEventReloadsOnlyWhatItTouches) {
    // Lists as built: interactive Lampe, Prise; hidden Infos, Pile.
    const auto lampe = view->interactiveServices().at(0);
    const auto prise = view->interactiveServices().at(1);
    const auto pile = view->hiddenServices().at(1);
    ASSERT_EQ(prise->name(), "Prise");
    ASSERT_EQ(pile->name(), "Pile");

    struct Case {
        std::string what;
        std::function<void()> send;
        std::optional<ui::ReloadRecord> expected;  // none: nothing reloaded
    };
    using ui::ReloadKind;
    // The leading 0 is a filler: the loop below compares kind, sections, rows and animation, but
    // not that field.
    auto sections = [](std::vector<int> s) { return ui::ReloadRecord{0, ReloadKind::sections, s, {}, ui::RowAnimation::fade}; };
    auto rows = [](std::vector<ui::IndexPath> r) { return ui::ReloadRecord{0, ReloadKind::rows, {}, r, ui::RowAnimation::fade}; };
    // "Pile" is entry 1 of the hidden list, which is section 2, hence row {2, 1}; "Prise" is entry
    // 1 of section 1, hence {1, 1}. The last two cases test the two halves of the match apart: the
    // right accessory with a foreign service, then a foreign accessory with a listed service.
    const std::vector<Case> cases = {
        {"name", [&] { view->accessoryDidUpdateName(shown); }, sections({0})},
        {"reachability", [&] { view->accessoryDidUpdateReachability(shown); }, sections({0})},
        {"services", [&] { view->accessoryDidUpdateServices(shown); }, sections({1, 2})},
        {"hidden service name", [&] { view->didUpdateNameForService(shown, pile); }, rows({{2, 1}})},
        {"interactive service name", [&] { view->didUpdateNameForService(shown, prise); }, rows({{1, 1}})},
        {"name of a service not listed", [&] { view->didUpdateNameForService(shown, elsewhere->services().at(0)); },
         std::nullopt},
        {"service name of another accessory", [&] { view->didUpdateNameForService(elsewhere, lampe); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Without this the count of one below would include the records of earlier cases.
        view->tableView()->clearReloadLog();
        c.send();
        if (!c.expected) {
            EXPECT_TRUE(reloads().empty()) << c.what;
            continue;
        }
        // Fatal, because the next line reads entry 0, which does not exist if nothing was
        // reloaded.
        ASSERT_EQ(reloads().size(), 1u) << c.what;
        const auto& got = reloads()[0];
        EXPECT_EQ(got.kind, c.expected->kind) << c.what;
        EXPECT_EQ(got.sections, c.expected->sections) << c.what;
        EXPECT_EQ(got.rows, c.expected->rows) << c.what;
        EXPECT_EQ(got.animation, ui::RowAnimation::fade) << c.what;
    }
}

TEST_F(AccessoryChangeTest, BecomingUnreachableDisablesIdentifyAndShowsNo) {
    ASSERT_TRUE(identifyButton->isEnabled());
    // From here the change travels from device to accessory, to the store as its delegate, and on
    // to the registered screens.
    shown->setDelegate(HomeStore::shared());
    link(*shown).setReachable(false);
    settle();

    EXPECT_FALSE(identifyButton->isEnabled());
    // Row 5 is reachability, counting from "Name" at row 0.
    EXPECT_EQ(view->properties().at(5), (PropertyRow{"Is Reachable", "NO"}));
    ASSERT_FALSE(reloads().empty());
    EXPECT_EQ(reloads().back().sections, std::vector<int>{0});
}

TEST_F(AccessoryChangeTest, AServicesEventRebuildsBothServiceLists) {
    shown->setDelegate(HomeStore::shared());
    // Two services replace four, the hidden one first, so each list shrinks from two entries to
    // one.
    link(*shown).deviceServicesChanged({service(hk::ServiceType::battery, "Pile neuve", false),
                                        service(hk::ServiceType::lightbulb, "Lampe", true)});
    settle();
    ASSERT_EQ(view->interactiveServices().size(), 1u);
    ASSERT_EQ(view->hiddenServices().size(), 1u);
    EXPECT_EQ(view->hiddenServices()[0]->name(), "Pile neuve");
    // One record covers both sections; two separate reloads would fail here.
    ASSERT_EQ(reloads().size(), 1u);
    EXPECT_EQ(reloads()[0].sections, (std::vector<int>{1, 2}));
}

// ---- Rename ----

TEST_F(AccessoryChangeTest, ARenameReachesTheHomeScreenAndThisScreenThroughTheStore) {
    // With no delegate, the events seen below can only come from the rename being announced
    // through the store.
    ASSERT_EQ(shown->delegate(), nullptr) << "the platform itself reports nothing here";
    view->didEditName("Lampe de lecture");
    settle();

    EXPECT_EQ(shown->name(), "Lampe de lecture");
    EXPECT_EQ(homeScreen->events, std::vector<std::string>{"name Lampe de lecture"});
    EXPECT_EQ(view->properties().at(0).value, "Lampe de lecture");
    // Exactly one reload: the screen refreshes on the store's event and not a second time for its
    // own edit.
    ASSERT_EQ(reloads().size(), 1u);
    EXPECT_EQ(reloads()[0].sections, std::vector<int>{0});
    EXPECT_TRUE(standardOutput().empty());
}

TEST_F(AccessoryChangeTest, ARenameFromAnUnregisteredScreenDoesNotReachThatScreen) {
    // A screen opened for another accessory (as from "Bridged Accessories") is never registered.
    auto unregistered = std::make_shared<AccessoryView>();
    // followAccessoryEvents() is not called on this screen. Its rows were built here from the old
    // name, and no event arrives to rebuild them.
    unregistered->setAccessory(elsewhere);
    unregistered->didEditName("Ventilateur du bureau");
    settle();

    EXPECT_EQ(elsewhere->name(), "Ventilateur du bureau");
    EXPECT_EQ(homeScreen->events, std::vector<std::string>{"name Ventilateur du bureau"});
    EXPECT_EQ(unregistered->properties().at(0).value, "Ventilateur") << "it keeps showing the old name";
    EXPECT_TRUE(reloads().empty()) << "the detail screen shows another accessory";
}

TEST_F(AccessoryChangeTest, ARefusedRenamePrintsTheFullErrorAndAnnouncesNothing) {
    const auto refusal = hk::Error::make(hk::ErrorCode::nameInUse, "The name is in use.");
    // The fault is tied to this operation and this accessory, and TearDown() clears it.
    platform().faults().failWith(hk::Operation::renameAccessory, shown->uniqueIdentifier(), refusal);
    view->didEditName("Ventilateur");
    settle();

    // A refused rename prints the full description, whereas a failed identify prints the message
    // alone.
    EXPECT_EQ(standardOutput(), std::vector<std::string>{refusal.fullDescription()});
    EXPECT_TRUE(homeScreen->events.empty());
    EXPECT_EQ(shown->name(), "Lampe du salon");
    EXPECT_EQ(view->properties().at(0).value, "Lampe du salon");
}

TEST_F(AccessoryChangeTest, AnEmptyNameGoesToThePlatformWhichRefusesIt) {
    // No fault is injected: the screen passes the empty text on unchecked, and the refusal is the
    // platform's own.
    view->didEditName("");
    settle();
    const auto lines = standardOutput();
    ASSERT_EQ(lines.size(), 1u);
    // The space after 12 belongs to the match, so a code such as 120 would not pass.
    EXPECT_TRUE(lines[0].starts_with("Error Domain=HomeErrorDomain Code=12 ")) << lines[0];
    EXPECT_TRUE(homeScreen->events.empty());
}

TEST_F(AccessoryChangeTest, ARenameWithoutAnAccessoryDoesNothing) {
    auto empty = std::make_shared<AccessoryView>();
    // There is nothing to rename, so neither an announcement nor an error line may appear.
    empty->didEditName("Quelque chose");
    settle();
    EXPECT_TRUE(homeScreen->events.empty());
    EXPECT_TRUE(standardOutput().empty());
}

}  // namespace
}  // namespace Domivo::testing
