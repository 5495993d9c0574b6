/*
 * Checks what the home screen does when an accessory, a home or the home manager reports a change.
 * Tests show homes through the fixture, then send an event from a fake device, as a platform
 * change or by calling the view's handler directly. They compare the table's reload log, the
 * detail pane and the printed lines with what the event should cause. The log is cleared once the
 * screen is set up, so that it holds only what the event under test brought about, and
 * ui->settle() lets pending work finish before the checks that depend on it.
 */
#include "HomeScreenFixture.h"

#include "platform/hk/Error.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"

namespace Domivo::testing {
namespace {

using hk::testing::HomeBuilder;
namespace Category = hk::CategoryType;

// The two builders only describe homes: nothing is stored or shown until a test installs them, so
// each test chooses which homes exist and which is primary.
class HomeEventsTest : public HomeScreenFixture {
protected:
    HomeBuilder maison{"Maison"};
    HomeBuilder chalet{"Chalet"};

    void SetUp() override {
        // The override replaces the base version, so it has to be called here: it launches the
        // application and finds the home view that the tests use.
        HomeScreenFixture::SetUp();
        auto atelier = maison.room("Atelier");
        auto bureau = maison.room("Bureau");
        maison.accessory("Perceuse", Category::outlet, atelier);
        // The lamps' order here is their row order in "Bureau", which sorts after "Atelier":
        // "Lampe 3" stands in section 1, row 2, counted from zero.
        maison.accessory("Lampe 1", Category::lightbulb, bureau);
        maison.accessory("Lampe 2", Category::lightbulb, bureau);
        maison.accessory("Lampe 3", Category::lightbulb, bureau);
        chalet.accessory("Poêle", Category::thermostat);
    }
};

// A name change of the accessory in the second section's third row reloads exactly that
// row, with the fade animation, and leaves the detail pane alone.
TEST_F(HomeEventsTest, ANameChangeReloadsExactlyItsRowWithTheFade) {
    showHome(maison);
    open("Perceuse");
    table().clearReloadLog();

    auto lamp = accessoryNamed("Lampe 3");
    // The new name comes from the device's side of the link, so the test covers the whole way to
    // the table and not just the view's handler.
    env.links->link(lamp->uniqueIdentifier())->deviceRenamed("Lampe du fond");
    ui->settle();

    ASSERT_EQ(table().reloadLog().size(), 1u);
    const auto& reload = table().reloadLog().front();
    EXPECT_EQ(reload.kind, ui::ReloadKind::rows);
    EXPECT_EQ(reload.rows, (std::vector<ui::IndexPath>{ui::IndexPath{1, 2}}));
    EXPECT_EQ(reload.animation, ui::RowAnimation::fade);
    EXPECT_EQ(rowNames(1), (std::vector<std::string>{"Lampe 1", "Lampe 2", "Lampe du fond"}));
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Perceuse"));
}

// A reachability change reloads the accessory's own row wherever it stands, in either
// grouping (rooms and categories place it differently), and nothing else.
TEST_F(HomeEventsTest, AReachabilityChangeReloadsExactlyItsRowInEitherGrouping) {
    // Uses a home of its own, with rooms and kinds interleaved, because the two groupings must
    // place the same accessory differently: "Ventilateur" is row 1 of section 0 by room, but row 0
    // of section 2 by category.
    HomeBuilder mixed("Maison");
    auto atelier = mixed.room("Atelier");
    auto bureau = mixed.room("Bureau");
    mixed.accessory("Perceuse", Category::outlet, atelier);
    mixed.accessory("Lampe 1", Category::lightbulb, bureau);
    mixed.accessory("Ventilateur", Category::fan, atelier);
    mixed.accessory("Lampe 2", Category::lightbulb, bureau);
    mixed.accessory("Capteur", Category::sensor);
    struct Case {
        int grouping;  // the grouping control's segment: 0 rooms, 1 categories
        const char* accessory;
        ui::IndexPath row;
    };
    // Rooms: "Atelier" [Perceuse, Ventilateur], "Bureau" [Lampe 1, Lampe 2], "Maison" [Capteur].
    // Categories: Outlet [Perceuse], Lightbulb [Lampe 1, Lampe 2], Fan [Ventilateur], Sensor [Capteur].
    const Case cases[] = {
        {0, "Ventilateur", {0, 1}}, {0, "Lampe 2", {1, 1}}, {0, "Capteur", {2, 0}},
        {1, "Ventilateur", {2, 0}}, {1, "Lampe 2", {1, 1}}, {1, "Capteur", {3, 0}},
    };
    showHome(mixed);
    auto control = std::dynamic_pointer_cast<ui::SegmentedControl>(homeView->toolbarItems().front()->customView());
    ASSERT_TRUE(control);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.accessory) + (c.grouping == 0 ? " by room" : " by category"));
        // The cases are sorted by grouping, so the control is touched only once, when the first
        // category case comes up.
        if (control->selectedSegmentIndex() != c.grouping) {
            ASSERT_TRUE(ui->pickSegment(*control, c.grouping));
        }
        ui->settle();
        // Cleared after the switch has settled, so that a reload caused by the new grouping is not
        // counted as one caused by the event.
        table().clearReloadLog();
        auto accessory = accessoryNamed(c.accessory);
        ASSERT_TRUE(accessory);
        // Flips the current state instead of setting a fixed one, since "Ventilateur", "Lampe 2"
        // and "Capteur" each come up twice; a fixed value would be no change the second time.
        env.links->link(accessory->uniqueIdentifier())->setReachable(!accessory->isReachable());
        ui->settle();
        ASSERT_EQ(table().reloadLog().size(), 1u);
        EXPECT_EQ(table().reloadLog().front().kind, ui::ReloadKind::rows);
        EXPECT_EQ(table().reloadLog().front().rows, (std::vector<ui::IndexPath>{c.row}));
        // Looks the row up in the table itself, which confirms the expected position independently
        // of the reload log.
        EXPECT_EQ(rowOf(c.accessory), c.row);
    }
}

// Two ways for an event to have no row: an accessory that belongs to no shown home, and a listed
// accessory whose home has since been taken away.
TEST_F(HomeEventsTest, AccessoryEventsWithoutAHomeOrForAnUnlistedAccessoryReloadNoRow) {
    showHome(maison);
    auto stranger = std::make_shared<hk::Accessory>("Stranger", hk::Uuid::random());
    table().clearReloadLog();
    homeView->accessoryDidUpdateReachability(stranger);
    EXPECT_TRUE(table().reloadLog().empty());

    auto lamp = accessoryNamed("Lampe 1");
    homeView->setHome(nullptr);
    // Cleared after setHome(), so that any reload from dropping the home does not count against
    // the event.
    table().clearReloadLog();
    homeView->accessoryDidUpdateName(lamp);
    EXPECT_TRUE(table().reloadLog().empty());
}

// Each home event of the shown home rebuilds the groups, empties the detail pane and reloads
// the whole table.
TEST_F(HomeEventsTest, HomeEventsOfTheShownHomeRefreshEverything) {
    showHome(maison);
    // The room and the accessory serve only as arguments. The home itself never changes in this
    // test, so the refresh must follow from the event and not from a difference found in the home.
    auto room = home->rooms().front();
    auto accessory = home->accessories().front();
    const std::vector<std::pair<std::string, std::function<void()>>> events = {
        {"didAddAccessory", [&] { homeView->didAddAccessory(home, accessory); }},
        {"didRemoveAccessory", [&] { homeView->didRemoveAccessory(home, accessory); }},
        {"didAddRoom", [&] { homeView->didAddRoom(home, room); }},
        {"didRemoveRoom", [&] { homeView->didRemoveRoom(home, room); }},
        {"didUpdateNameForRoom", [&] { homeView->didUpdateNameForRoom(home, room); }},
        {"didUpdateRoomForAccessory", [&] { homeView->didUpdateRoomForAccessory(home, room, accessory); }},
        {"didEncounterErrorForAccessory",
         [&] { homeView->didEncounterErrorForAccessory(home, hk::Error::make(hk::ErrorCode::unknown, "x"), accessory); }},
    };
    for (const auto& [name, send] : events) {
        // Each event empties the detail pane, so it is filled again every round; otherwise the
        // check after the event would pass without proving anything.
        open("Lampe 2");
        ASSERT_TRUE(detail()->accessory()) << name;
        table().clearReloadLog();
        send();
        ui->settle();
        EXPECT_FALSE(detail()->accessory()) << name;
        ASSERT_FALSE(table().reloadLog().empty()) << name;
        // Only the first entry's kind is checked, so further reloads after it do not fail the
        // test.
        EXPECT_EQ(table().reloadLog().front().kind, ui::ReloadKind::data) << name;
    }
}

TEST_F(HomeEventsTest, EventsFromAnotherHomeChangeNothingButAnErrorStillPrints) {
    showHomes({&maison, &chalet});
    ASSERT_EQ(home->name(), "Maison");
    // "Chalet" was installed second and is not primary, so it is loaded but not on screen.
    auto other = manager->homes().at(1);
    open("Lampe 1");
    table().clearReloadLog();

    homeView->didAddAccessory(other, other->accessories().front());
    homeView->didUpdateNameForRoom(other, other->roomForEntireHome());
    auto error = hk::Error::make(hk::ErrorCode::accessoryNotReachable, "Poêle is not reachable.");
    homeView->didEncounterErrorForAccessory(other, error, other->accessories().front());

    EXPECT_TRUE(table().reloadLog().empty());
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Lampe 1"));
    EXPECT_EQ(other->accessories().front()->delegate(), nullptr) << "another home's accessory is not adopted";
    // Exactly one line: the error is printed whichever home it comes from, while the two events
    // before it print nothing.
    EXPECT_EQ(printedLines(), std::vector<std::string>{"Poêle is not reachable."});
}

// The change arrives as an external one, named by identifiers, so the platform has to turn it into
// an event. "Atelier" stood before "Bureau"; as "Zinc" it sorts after it.
TEST_F(HomeEventsTest, ARoomRenamedByThePlatformMovesToItsNewPlace) {
    showHome(maison);
    open("Perceuse");
    auto atelier = home->rooms().front();
    hk::StorageChange change = hk::change::RoomRenamed{home->uniqueIdentifier(), atelier->uniqueIdentifier(), "Zinc"};
    env.platform->applyExternalChange(change);
    ui->settle();

    EXPECT_EQ(headers(), (std::vector<std::string>{"Bureau", "Zinc"}));
    EXPECT_FALSE(detail()->accessory());
}

// An accessory the platform adds to the shown home is listed and gets the home store as
// its delegate, so its later events reach the screens.
TEST_F(HomeEventsTest, AnAccessoryAddedByThePlatformIsListedAndAdopted) {
    showHome(maison);
    auto accessory = accessoryNamed("Perceuse");
    // Takes the delegate away first, so the check at the end can pass only if didAddAccessory()
    // sets it again.
    accessory->setDelegate(std::weak_ptr<hk::AccessoryDelegate>());
    table().clearReloadLog();
    homeView->didAddAccessory(home, accessory);
    ASSERT_EQ(table().reloadLog().size(), 1u);
    EXPECT_EQ(table().reloadLog().front().kind, ui::ReloadKind::data);
    // The delegate is held as a base pointer, so the store is cast to the same type before the two
    // are compared.
    EXPECT_EQ(accessory->delegate(), std::static_pointer_cast<hk::AccessoryDelegate>(HomeStore::shared()));
}

// ---- Home manager ----

TEST_F(HomeEventsTest, ThePrimaryHomeIsShownElseTheFirstHome) {
    showHomes({&chalet, &maison});  // the chalet is primary, though listed first anyway
    EXPECT_EQ(home->name(), "Chalet");

    std::optional<hk::OptionalError> done;
    manager->updatePrimaryHome(manager->homes().at(1), [&](hk::OptionalError e) { done = e; });
    env.run();
    ASSERT_TRUE(done && !*done);
    // The manager belongs to the test and not to the home store, so the test reports the change to
    // the screen itself.
    homeView->homeManagerDidUpdatePrimaryHome(manager);
    EXPECT_EQ(homeView->home()->name(), "Maison") << "the primary home, although another comes first";
}

TEST_F(HomeEventsTest, WithoutAPrimaryHomeTheFirstHomeIsShown) {
    maison.installIn(*env.storage, false);
    chalet.installIn(*env.storage, false);
    // Neither home is installed as primary, and the stored identifier is cleared as well, before
    // the manager is made, so that it finds no primary home.
    env.storage->mutableSnapshot().primaryHomeIdentifier.reset();
    manager = env.makeManager();
    ASSERT_FALSE(manager->primaryHome());
    homeView->homeManagerDidUpdateHomes(manager);
    ASSERT_TRUE(homeView->home());
    EXPECT_EQ(homeView->home(), manager->homes().front());
}

// A repeated report with the same manager and home is not ignored: the table reloads exactly once
// and the detail pane is emptied, though the home object stays the same.
TEST_F(HomeEventsTest, AnotherReportReshowsTheSameHomeAndEmptiesTheDetailPane) {
    showHome(maison);
    open("Lampe 1");
    table().clearReloadLog();
    homeView->homeManagerDidUpdateHomes(manager);
    EXPECT_EQ(homeView->home(), home);
    EXPECT_FALSE(detail()->accessory());
    EXPECT_EQ(table().reloadLog().size(), 1u);
}

TEST_F(HomeEventsTest, WithNoHomeTheAddAHomeAlertCreatesOneAndShowsIt) {
    // No builder is installed, so the manager starts without a home, which is what brings up the
    // alert.
    manager = env.makeManager();
    homeView->homeManagerDidUpdateHomes(manager);
    ui->settle();

    auto alert = ui->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Add a Home");
    EXPECT_EQ(alert->message(), "There aren\u2019t any homes in the database. Create a home to work with.");
    EXPECT_EQ(alert->preferredStyle(), ui::AlertControllerStyle::alert);
    ASSERT_EQ(alert->textFields().size(), 1u);
    EXPECT_EQ(alert->textFields()[0]->placeholder(), "Name");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "Create");
    EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::defaultStyle);

    ASSERT_TRUE(ui->typeInAlert(0, "Villa"));
    ASSERT_TRUE(ui->answerAlert("Create"));
    EXPECT_FALSE(ui->alert());
    ASSERT_TRUE(homeView->home());
    EXPECT_EQ(homeView->home()->name(), "Villa");
    // A home created through the alert gets the store's home events object as its delegate, so its
    // later events have a receiver.
    EXPECT_EQ(homeView->home()->delegate(), std::static_pointer_cast<hk::HomeDelegate>(HomeStore::shared()->homeEvents()));
    EXPECT_TRUE(printedLines().empty());
}

// A failed creation is no dead end: the line is printed, no home is shown, and the alert
// asks again, so the next name can succeed.
TEST_F(HomeEventsTest, AFailedCreationPrintsTheErrorLineShowsNoHomeAndAsksAgain) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<hk::Error> fault;
        std::string line;
    };
    auto storage = hk::Error::make(hk::ErrorCode::storageFailure, "The home database refused the change.");
    // The blank name is a no-break space followed by a zero-width space: it is not empty, yet it
    // must be refused with the same line as the empty one. Only the first case needs an injected
    // fault, as the other two fail on the name itself.
    const Case cases[] = {
        {"the storage refuses", "Villa", storage, "Error adding home: " + storage.description()},
        {"an empty name", "", std::nullopt, "Error adding home: " + hk::errors::nameInvalid().description()},
        {"a blank name", "\u00A0\u200B", std::nullopt, "Error adding home: " + hk::errors::nameInvalid().description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is shared by the whole process, so without this a later case would also count
        // the lines of the cases before it.
        oslog::LogRing::shared().clear();
        manager = env.makeManager();
        // Set before the alert is answered, and meant for the first creation only: the retry below
        // runs on the same platform and has to succeed.
        if (c.fault) env.platform->faults().failWith(hk::Operation::addHome, std::nullopt, *c.fault, 1);
        homeView->homeManagerDidUpdateHomes(manager);
        ui->settle();
        ASSERT_TRUE(ui->typeInAlert(0, c.name));
        ASSERT_TRUE(ui->answerAlert("Create"));

        EXPECT_FALSE(homeView->home());
        EXPECT_EQ(table().numberOfSections(), 0);
        EXPECT_EQ(printedLines(), std::vector<std::string>{c.line});
        auto again = ui->alert();
        ASSERT_TRUE(again) << "the alert comes back";
        EXPECT_EQ(again->title(), "Add a Home");
        ASSERT_EQ(again->textFields().size(), 1u);
        // The refused name is not carried over into the new alert; a field without text and one
        // with empty text count alike.
        EXPECT_EQ(again->textFields()[0]->text().value_or(""), "");

        ASSERT_TRUE(ui->typeInAlert(0, "Villa"));
        ASSERT_TRUE(ui->answerAlert("Create"));
        ASSERT_TRUE(homeView->home());
        EXPECT_EQ(homeView->home()->name(), "Villa");
        EXPECT_FALSE(ui->alert());
        // Still just the line of the failed attempt, since the successful retry prints nothing.
        EXPECT_EQ(printedLines().size(), 1u);
        // The next case starts without a home again.
        hk::Completion removed = [](hk::OptionalError) {};
        // The storage is shared by all rounds, so a "Villa" left in it would be loaded by the next
        // manager and no alert would appear.
        manager->removeHome(homeView->home(), removed);
        ui->settle();
    }
}

}  // namespace
}  // namespace Domivo::testing
