/*
 * Drives the home list through a test driver that taps, picks segments, deletes rows and answers
 * alerts, then checks the table, the detail pane, the banner and the printed lines. SetUp only
 * fills the home; a test calls showHome when it wants the list, so it can check the empty screen
 * or add accessories first. By room the sections come out as Bureau, Maison, Salon, so section 1
 * is the whole-home room and section 2 is Salon wherever a test uses those numbers.
 * HomeStore::shared() is the state the screens have in common, and the tests read delegates and
 * listener counts from it.
 */
#include "HomeScreenFixture.h"

#include "core/SetupSheet.h"
#include "platform/hk/Error.h"
#include "platform/hk/FaultInjector.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/StoryboardSegue.h"

namespace Domivo::testing {
namespace {

using hk::testing::HomeBuilder;
namespace Category = hk::CategoryType;

// Maison: Bureau (Lampe de bureau), Salon (Lampe, Prise, Capteur), and the whole-home room
// (Thermostat); the Cave has nothing.
class HomeScreenTest : public HomeScreenFixture {
protected:
    // A member, so that a test can still add to the home before it calls showHome, as the bridged
    // accessory test does with its hub.
    HomeBuilder maison{"Maison"};

    // The order of the accessory calls matters: the tests expect Salon's rows as Lampe, Prise,
    // Capteur, the order in which they are added here.
    void SetUp() override {
        HomeScreenFixture::SetUp();
        auto bureau = maison.room("Bureau");
        auto salon = maison.room("Salon");
        // A room without accessories, which must get no section: headers() is expected to list
        // three rooms, not four.
        maison.room("Cave");
        maison.accessory("Lampe de bureau", Category::lightbulb, bureau);
        maison.accessory("Lampe", Category::lightbulb, salon);
        maison.accessory("Prise", Category::outlet, salon);
        maison.accessory("Capteur", Category::sensor, salon);
        // No room is passed, so this one belongs to the whole-home room and gives that room its
        // section.
        maison.accessory("Thermostat", Category::thermostat);
        // This name is what the section header shows and what the Thermostat's room line reads
        // when the list is grouped by category.
        maison.record().roomForEntireHome.name = "Maison";
    }

    // Gives null when the toolbar is empty or when its first item holds some other kind of view.
    // The empty check has to come first, because front() on an empty list is undefined.
    std::shared_ptr<ui::SegmentedControl> groupingControl() const {
        if (homeView->toolbarItems().empty()) return nullptr;
        return std::dynamic_pointer_cast<ui::SegmentedControl>(homeView->toolbarItems().front()->customView());
    }
};

TEST_F(HomeScreenTest, LoadingMakesTheScreenTheManagerDelegateAListenerAndShowsTheGroupingControl) {
    // The manager's one delegate is the store's fan-out, which every scene's home screen hears.
    const auto& fanout = HomeStore::shared()->homeEvents();
    // The cast brings the fan-out to the delegate's own type, so the two sides compare as the same
    // kind of pointer.
    EXPECT_EQ(HomeStore::shared()->homeManager->delegate(), std::static_pointer_cast<hk::HomeManagerDelegate>(fanout));
    EXPECT_TRUE(fanout->isSubscribed(*homeView));
    // At this point the home screen is the one listener; opening an accessory later raises the
    // count to 2.
    EXPECT_EQ(HomeStore::shared()->listenerCount(), 1u);
    EXPECT_TRUE(HomeStore::shared()->isSubscribed(*homeView));

    auto control = groupingControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->segmentTitles(), (std::vector<std::string>{"Rooms", "Categories"}));
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
    EXPECT_EQ(control->tintColor(), ui::Color::orange());
    EXPECT_FALSE(homeView->navigationController()->isToolbarHidden());

    // Before any home: no sections, and the add button does nothing.
    EXPECT_EQ(table().numberOfSections(), 0);
    // The tap itself has to succeed. That the presenter has received no request is what shows the
    // action did nothing.
    auto tapped = ui->tapBarButton("addAccessory");
    ASSERT_TRUE(tapped) << tapped.error();
    EXPECT_TRUE(env.presenter->requests().empty());
}

TEST_F(HomeScreenTest, ShowsTheHomeByRoomWithCategoryLinesAndSetsTheDelegates) {
    showHome(maison);
    ASSERT_TRUE(home);
    EXPECT_EQ(headers(), (std::vector<std::string>{"Bureau", "Maison", "Salon"}));
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Prise", "Capteur"}));
    // Section 2 is Salon and row 1 is its second accessory, Prise, so the line under the name
    // reads the outlet category.
    auto cell = table().cellForRowAtIndexPath({2, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(labelText(cell, "typeLabel"), "Outlet");

    // Two different delegates: the home reports to the store's fan-out, while each accessory below
    // reports to the store itself.
    EXPECT_EQ(home->delegate(), std::static_pointer_cast<hk::HomeDelegate>(HomeStore::shared()->homeEvents()));
    for (const auto& accessory : home->accessories()) {
        EXPECT_EQ(accessory->delegate(), std::static_pointer_cast<hk::AccessoryDelegate>(HomeStore::shared()))
            << accessory->name();
    }
}

TEST_F(HomeScreenTest, SwitchingToCategoriesRegroupsShowsRoomLinesAndClearsTheDetailPane) {
    showHome(maison);
    // Opened first so that the detail pane has something to lose when the grouping changes.
    open("Lampe");
    ASSERT_TRUE(detail()->accessory());

    // Segment 1 is "Categories"; segment 0, "Rooms", is the one selected at the start.
    auto picked = ui->pickSegment(*groupingControl(), 1);
    ASSERT_TRUE(picked) << picked.error();
    // Five accessories make four sections, because the two lamps share Lightbulb.
    EXPECT_EQ(headers(), (std::vector<std::string>{"Lightbulb", "Outlet", "Sensor", "Thermostat"}));
    EXPECT_EQ(rowNames(0), (std::vector<std::string>{"Lampe de bureau", "Lampe"}));
    // Row 1 of Lightbulb is Lampe, which is in Salon. Row 0 of section 3 is the Thermostat, whose
    // line shows the name given to the whole-home room.
    EXPECT_EQ(labelText(table().cellForRowAtIndexPath({0, 1}), "typeLabel"), "Salon");
    EXPECT_EQ(labelText(table().cellForRowAtIndexPath({3, 0}), "typeLabel"), "Maison");
    EXPECT_FALSE(detail()->accessory()) << "even though the accessory is still listed";
}

// After an accessory is opened the listeners are the home screen and the new accessory
// screen; the accessory screen opened before stops following the events.
TEST_F(HomeScreenTest, OpeningAnAccessoryHandsItToTheDetailPaneAndResetsTheListeners) {
    showHome(maison);
    open("Prise");
    // Holding this pointer keeps the earlier screen alive, so its missing subscription further
    // down comes from being unsubscribed and not from being destroyed.
    auto first = detail();
    ASSERT_TRUE(first);
    open("Capteur");
    auto accessoryView = detail();
    ASSERT_TRUE(accessoryView);
    EXPECT_EQ(accessoryView->accessory(), accessoryNamed("Capteur"));
    // The home screen and Capteur's screen. If Prise's screen were still listening, the count
    // would be 3.
    EXPECT_EQ(HomeStore::shared()->listenerCount(), 2u);
    EXPECT_TRUE(HomeStore::shared()->isSubscribed(*homeView));
    EXPECT_TRUE(HomeStore::shared()->isSubscribed(*accessoryView));
    EXPECT_FALSE(HomeStore::shared()->isSubscribed(*first)) << "the accessory screen opened before stops following";
    // The detail screen carries the split's own display mode button, and the next check has it sit
    // beside the back button instead of replacing it.
    EXPECT_EQ(accessoryView->navigationItem().leftBarButtonItem(), split->displayModeButtonItem());
    EXPECT_TRUE(accessoryView->navigationItem().leftItemsSupplementBackButton());
}

TEST_F(HomeScreenTest, ASegueWithAnotherIdentifierOrWithoutASelectedRowChangesNothing) {
    showHome(maison);
    auto destinationView = std::make_shared<AccessoryView>();
    auto destination = ui::NavigationController::withRootViewController(destinationView);
    // A bystander that listens without having been opened from the list. Opening an accessory
    // resets the listeners, so a segue handled by mistake would drop this one.
    auto extra = std::make_shared<AccessoryView>();
    extra->followAccessoryEvents();
    const auto before = HomeStore::shared()->listenerCount();

    // With a row selected, only the identifier can stop the two segues in the loop: one has the
    // wrong identifier, the other has none.
    table().selectRowAtIndexPath(ui::IndexPath{0, 0}, false);
    for (std::optional<std::string> identifier : {std::optional<std::string>("showService"), std::optional<std::string>()}) {
        ui::StoryboardSegue segue(identifier, ui::SegueKind::showDetail, homeView, destination);
        homeView->prepareForSegue(segue, nullptr);
    }
    // The reverse case: the identifier is now the right one and only the selection is missing.
    table().selectRowAtIndexPath(std::nullopt, false);
    ui::StoryboardSegue noSelection("showDetail", ui::SegueKind::showDetail, homeView, destination);
    homeView->prepareForSegue(noSelection, nullptr);

    EXPECT_FALSE(destinationView->accessory());
    EXPECT_EQ(HomeStore::shared()->listenerCount(), before);
    EXPECT_TRUE(HomeStore::shared()->isSubscribed(*extra));
    EXPECT_FALSE(HomeStore::shared()->isSubscribed(*destinationView));
}

TEST_F(HomeScreenTest, RemovingTheShownAccessoryEmptiesTheDetailPaneRemovingAnotherKeepsIt) {
    showHome(maison);
    open("Lampe");
    // Looks the row up by name on each call, because a removal shifts the rows below it: once
    // Prise is gone, Capteur moves from row 2 to row 1.
    auto removeRow = [&](std::string_view name) {
        auto row = rowOf(name);
        ASSERT_TRUE(row) << name;
        auto result = ui->deleteRow(table(), *row);
        ASSERT_TRUE(result) << result.error();
        ASSERT_TRUE(ui->answerAlert("Remove"));
    };

    // The accessory that is not shown goes first, while Lampe is still open, so the pane can be
    // checked both kept and emptied in one run.
    removeRow("Prise");
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Capteur"}));
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Lampe"));

    removeRow("Lampe");
    EXPECT_EQ(rowNames(2), std::vector<std::string>{"Capteur"});
    EXPECT_FALSE(detail()->accessory());
    EXPECT_TRUE(printedLines().empty());
}

TEST_F(HomeScreenTest, AFailedRemovalChangesNothingAndPrintsTheError) {
    showHome(maison);
    open("Lampe");
    auto error = hk::Error::make(hk::ErrorCode::communicationFailure, "The accessory did not answer.");
    env.platform->faults().failWith(hk::Operation::removeAccessory, std::nullopt, error);
    // Cleared after the list and the accessory are shown, so any entry found later comes from the
    // failed removal.
    table().clearReloadLog();

    auto result = ui->deleteRow(table(), *rowOf("Lampe"));
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(ui->answerAlert("Remove"));
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Prise", "Capteur"}));
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Lampe"));
    // An empty log means the table was left alone, not that the row was taken out and put back.
    EXPECT_TRUE(table().reloadLog().empty());
    // The printed line is the error's whole description, whereas the banner puts only its message
    // after the accessory's name.
    EXPECT_EQ(printedLines(), std::vector<std::string>{error.description()});
    ASSERT_TRUE(ui->banner());
    EXPECT_EQ(ui->banner()->text, "Could not remove \u201CLampe\u201D. The accessory did not answer.");
    EXPECT_EQ(ui->banner()->style, ui::Banner::Style::error);
}

TEST_F(HomeScreenTest, RemovingAnAccessoryAsksFirstNamingItAndCancelKeepsIt) {
    showHome(maison);
    auto result = ui->deleteRow(table(), *rowOf("Prise"));
    ASSERT_TRUE(result) << result.error();
    auto alert = ui->alert();
    ASSERT_TRUE(alert) << "a removal asks first";
    EXPECT_EQ(alert->title(), "Remove \u201CPrise\u201D?");
    // Titles and styles are gathered as pairs so that one comparison also checks the order, Cancel
    // before Remove.
    std::vector<std::pair<std::string, ui::AlertActionStyle>> actions;
    for (const auto& action : alert->actions()) actions.emplace_back(action->title(), action->style());
    EXPECT_EQ(actions, (std::vector<std::pair<std::string, ui::AlertActionStyle>>{
                           {"Cancel", ui::AlertActionStyle::cancel}, {"Remove", ui::AlertActionStyle::destructive}}));
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Prise", "Capteur"})) << "nothing is removed yet";

    ASSERT_TRUE(ui->answerAlert("Cancel"));
    EXPECT_FALSE(ui->alert());
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Prise", "Capteur"}));
    EXPECT_FALSE(ui->banner());
    EXPECT_TRUE(printedLines().empty());

    // The question names the accessory it was asked for, even when the rows moved meanwhile.
    ASSERT_TRUE(ui->deleteRow(table(), *rowOf("Prise")));
    ASSERT_TRUE(ui->alert());
    // Takes Lampe away while the question about Prise is open, which moves Prise from row 1 to row
    // 0. A removal by remembered row would now hit Capteur and leave Prise in the list.
    home->removeAccessory(accessoryNamed("Lampe"), [](hk::OptionalError) {});
    // Lets the first removal reach the table before the question is answered.
    ui->settle();
    ASSERT_TRUE(ui->answerAlert("Remove"));
    EXPECT_EQ(rowNames(2), std::vector<std::string>{"Capteur"});
}

TEST_F(HomeScreenTest, AddingAnAccessoryRunsTheSetupFlowAndListsTheNewAccessory) {
    // A separate builder makes the lamp's record, so it can be offered as a nearby accessory
    // without being in Maison already.
    HomeBuilder nearbyHome("elsewhere");
    auto lamp = nearbyHome.accessory("Nouvelle lampe", Category::lightbulb);
    env.links->addNearby(hk::NearbyAccessory{"Nouvelle lampe", hk::AccessoryCategory(Category::lightbulb),
                                             "123-45-678", lamp.record(), {}});
    showHome(maison);
    open("Lampe");

    // The cancelled run comes first, while Lampe is still in the detail pane; the successful run
    // then empties that pane.
    env.presenter->alwaysCancel();
    ASSERT_TRUE(ui->tapBarButton("addAccessory"));
    ASSERT_EQ(printedLines().size(), 1u) << "a cancelled set-up prints its error";
    EXPECT_EQ(detail()->accessory(), accessoryNamed("Lampe")) << "and changes nothing else";

    env.presenter->alwaysChoose();
    ASSERT_TRUE(ui->tapBarButton("addAccessory"));
    // Section 1 is the whole-home room: an accessory added without a choice of room lands there,
    // after the Thermostat.
    EXPECT_EQ(rowNames(1), (std::vector<std::string>{"Thermostat", "Nouvelle lampe"}));
    EXPECT_FALSE(detail()->accessory());
    EXPECT_EQ(accessoryNamed("Nouvelle lampe")->delegate(),
              std::static_pointer_cast<hk::AccessoryDelegate>(HomeStore::shared()));
    // Still the one line from the cancelled run, so a successful set-up prints nothing.
    EXPECT_EQ(printedLines().size(), 1u);
}

// The platform's own set-up sheet, on the toolkit's alerts: pick the accessory, type the
// code from its label, pick a room; the accessory joins that room.
TEST_F(HomeScreenTest, TheSetupSheetAddsTheChosenAccessoryToTheChosenRoom) {
    HomeBuilder nearbyHome("elsewhere");
    auto lamp = nearbyHome.accessory("Nouvelle lampe", Category::lightbulb);
    env.links->addNearby(hk::NearbyAccessory{"Nouvelle lampe", hk::AccessoryCategory(Category::lightbulb),
                                             "123-45-678", lamp.record(), {}});
    // Takes the place of the fixture's presenter, so the steps below are answered through alerts
    // and not by alwaysChoose or alwaysCancel.
    env.platform->setSetupPresenter(std::make_shared<SetupSheet>());
    showHome(maison);

    // A wrong code adds nothing and prints the platform's error; the sheet stays at the code
    // step, says the code is wrong, and the scene shows it in a banner.
    ASSERT_TRUE(ui->tapBarButton("addAccessory"));
    ASSERT_TRUE(ui->alert());
    ASSERT_TRUE(ui->answerAlert("Nouvelle lampe"));
    ASSERT_TRUE(ui->alert());
    // value_or turns a missing message into an empty string, so the search finds nothing and the
    // check fails without reading an empty optional.
    EXPECT_NE(ui->alert()->message().value_or("").find("123-45-678"), std::string::npos);
    ASSERT_TRUE(ui->typeInAlert(0, "000-00-000"));
    ASSERT_TRUE(ui->answerAlert("Next"));
    ASSERT_TRUE(ui->alert());
    EXPECT_EQ(ui->alert()->title().value_or(""), "Set-up Code");
    EXPECT_TRUE(ui->alert()->message().value_or("").starts_with("The set-up code is not right for this accessory."))
        << ui->alert()->message().value_or("");
    ASSERT_EQ(printedLines().size(), 1u);
    EXPECT_NE(printedLines()[0].find("The set-up code is incorrect"), std::string::npos) << printedLines()[0];
    ASSERT_TRUE(ui->window().banner());
    EXPECT_NE(ui->window().banner()->text.find("not right"), std::string::npos);
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Prise", "Capteur"}));

    // The right code typed again goes on to the room.
    ASSERT_TRUE(ui->typeInAlert(0, "123-45-678"));
    ASSERT_TRUE(ui->answerAlert("Next"));
    ASSERT_TRUE(ui->answerAlert("Salon"));
    EXPECT_FALSE(ui->alert());
    // The new lamp joins Salon as its last row, unlike the set-up without a room choice, which
    // lists it under Maison.
    EXPECT_EQ(rowNames(2), (std::vector<std::string>{"Lampe", "Prise", "Capteur", "Nouvelle lampe"}));
    EXPECT_EQ(printedLines().size(), 1u);
}

TEST_F(HomeScreenTest, CollapsingDropsAnEmptyDetailPaneAndFoldsAnOpenAccessory) {
    showHome(maison);
    ASSERT_TRUE(ui->narrow());
    EXPECT_EQ(ui->frontTop(), homeView) << "the list, not an empty accessory screen";
    // Back to the wide layout, so that the second narrowing also starts from two panes, this time
    // with an accessory in the detail pane.
    ASSERT_TRUE(ui->widen());

    open("Prise");
    ASSERT_TRUE(ui->narrow());
    auto front = std::dynamic_pointer_cast<AccessoryView>(ui->frontTop());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->accessory(), accessoryNamed("Prise"));
}

// ---- Accessory cell ----

TEST_F(HomeScreenTest, AnUnreachableAccessoryShowsTheMarkerUntilItIsReachableAgain) {
    showHome(maison);
    auto capteur = accessoryNamed("Capteur");
    // The link is looked up by the accessory's identifier; switching it off and on changes
    // reachability without touching the home itself.
    auto link = env.links->link(capteur->uniqueIdentifier());
    ASSERT_TRUE(link);
    auto row = *rowOf("Capteur");
    EXPECT_FALSE(markerShown(table().cellForRowAtIndexPath(row)));
    EXPECT_DOUBLE_EQ(ui::testing::Driver::find<ui::Label>(table().cellForRowAtIndexPath(row), "unresponsiveLabel")
                         ->cornerRadius(),
                     10);

    link->setReachable(false);
    // The change has to travel through the loop before the cell is read, and the cell is fetched
    // again for each check.
    ui->settle();
    EXPECT_TRUE(markerShown(table().cellForRowAtIndexPath(row)));
    link->setReachable(true);
    ui->settle();
    EXPECT_FALSE(markerShown(table().cellForRowAtIndexPath(row)));
}

TEST_F(HomeScreenTest, ACellShowsEmptyLinesWithoutAnAccessoryAndTheCategoryByDefault) {
    showHome(maison);
    // A cell taken straight from the table, so its setters can be called in any order, without the
    // list configuring it in between.
    auto cell = std::dynamic_pointer_cast<AccessoryCell>(table().dequeueReusableCellWithIdentifier("AccessoryCell", {0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->subtitleProperty(), GroupKey::category);
    cell->setAccessory(accessoryNamed("Prise"));
    EXPECT_EQ(labelText(cell, "typeLabel"), "Outlet");
    // Changing the property alone must rewrite the line, with no second call to setAccessory.
    cell->setSubtitleProperty(GroupKey::room);
    EXPECT_EQ(labelText(cell, "typeLabel"), "Salon");

    cell->setAccessory(nullptr);
    EXPECT_EQ(labelText(cell, "nameLabel"), "");
    EXPECT_EQ(labelText(cell, "typeLabel"), "");
    EXPECT_FALSE(markerShown(cell));
    // Choosing a subtitle while there is no accessory must leave the line empty.
    cell->setSubtitleProperty(GroupKey::room);
    EXPECT_EQ(labelText(cell, "typeLabel"), "");
}

TEST_F(HomeScreenTest, ABridgedAccessoryReadsBridgedInItsTypeLine) {
    // Added before showHome, so the hub and its sensor are part of the home that gets listed. The
    // sensor's type line is then its category text, "Sensor", with "Bridged" in front.
    auto hub = maison.accessory("Hub", Category::bridge);
    hub.bridged("Détecteur", Category::sensor);
    showHome(maison);
    auto cell = table().cellForRowAtIndexPath(*rowOf("Détecteur"));
    EXPECT_EQ(labelText(cell, "typeLabel"), "Bridged Sensor");
}

}  // namespace
}  // namespace Domivo::testing
