/*
 * Plays the inspection screens end to end on the application's own storyboard. The fixture builds
 * a home with a bridge and the accessory behind it, opens the bridge's screen in a navigation
 * stack, and the tests tap rows, type names and go back through a driver. What they check is
 * partly on screen and partly in the model and in HomeStore. A typed name is committed by leaving
 * the editor, so the rename tests leave it before they look at the result. The row positions used
 * throughout depend on the data that SetUp builds.
 */
#include "InspectionFixture.h"

#include "characteristic/CharacteristicView.h"
#include "core/RegisterClasses.h"
#include "inspection/AccessoryView.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceCell.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/resources/Resources.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/testing/Driver.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <chrono>

namespace Domivo::testing {
namespace {

// The inspection screens as the application's storyboard makes them, driven as a person
// would: the accessory screen in its navigation stack, as the home screen opens it.
class StoryboardFlowTest : public InspectionTest {
protected:
    // Works from the bottom up: classes, storyboard, home, controllers, driver. An ASSERT that
    // fails in here also keeps the test body from running, so the tests can use the members below
    // without checking them again.
    void SetUp() override {
        InspectionTest::SetUp();
        auto registry = ui::ClassRegistry::make();
        // The screens are cast to application classes later on, so the registry must know those
        // classes by the time the storyboard makes a controller.
        registerClasses(*registry);
        auto loaded = ui::Storyboard::loadFile(resources::path("Main.storyboard.json"), registry);
        ASSERT_TRUE(loaded) << loaded.error();
        storyboard = *loaded;

        hk::CharacteristicRecord on = characteristic(
            hk::CharacteristicType::on,
            {hk::Property::readable, hk::Property::writable, hk::Property::supportsEventNotification});
        hk::Metadata boolean;
        boolean.format = hk::Format::boolean;
        on.metadata = boolean;
        on.value = hk::Value(hk::Number::fromBool(false));
        // The third argument sets the two services apart: the lamp, given true, is opened from row
        // {1, 0}, and "Infos", given false, from row {2, 0} as the hidden one.
        auto bulb = service(hk::ServiceType::lightbulb, "Lampe", true, {on});
        auto behind = accessory("Capteur");
        behind.isBridged = true;
        auto bridge = accessory("Pont", {bulb, service(hk::ServiceType::accessoryInformation, "Infos", false)});
        // The bridge refers to the accessory behind it by identifier, so "behind" has to be made
        // first. Row {3, 0} of the bridge's screen opens that accessory.
        bridge.bridgedAccessoryIdentifiers = std::vector<hk::Uuid>{behind.uniqueIdentifier};
        // The order matters: the tests take accessories().at(0) for the bridge "Pont" and at(1)
        // for the bridged "Capteur".
        house = addHome(home("Maison", {bridge, behind}));
        ASSERT_TRUE(house);
        shown = house->accessories().at(0);
        shown->setDelegate(HomeStore::shared());

        // Both casts give null when the storyboard makes another class than expected, and the
        // assertions turn that into a failure here instead of a crash in a test.
        navigation = std::dynamic_pointer_cast<ui::NavigationController>(
            storyboard->instantiateViewControllerWithIdentifier("accessoryNavigation"));
        ASSERT_TRUE(navigation);
        accessoryView = std::dynamic_pointer_cast<AccessoryView>(navigation->topViewController());
        ASSERT_TRUE(accessoryView);
        ASSERT_TRUE(accessoryView->identifyButton()) << "connected before the screen is shown";
        // What the home screen does when it opens an accessory.
        accessoryView->setAccessory(shown);
        // Comes after setAccessory, since it is the events of that accessory that are to be
        // followed, and before the driver puts the stack on show.
        accessoryView->followAccessoryEvents();
        driver = std::make_unique<ui::testing::Driver>(ui::testing::Driver::show(navigation, loop()));
    }

    // Asks the stack anew on each call, so after a tap or a step back it gives the screen now in
    // front.
    std::shared_ptr<ui::ViewController> top() { return navigation->topViewController(); }

    std::shared_ptr<ui::Storyboard> storyboard;
    std::shared_ptr<hk::Home> house;
    // The bridge, whose screen is at the bottom of the stack.
    std::shared_ptr<hk::Accessory> shown;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<AccessoryView> accessoryView;
    // Declared last and so destroyed first, while the controllers it has been showing are still
    // held by the members above.
    std::unique_ptr<ui::testing::Driver> driver;
};

TEST_F(StoryboardFlowTest, RowsThatLeadOnShowADisclosureMark) {
    using ui::CellAccessoryType;
    struct Case {
        ui::IndexPath row;
        CellAccessoryType mark;
    };
    // Positions are {section, row}. Section 0 begins with the accessory's name and goes on with a
    // row that only informs; sections 1, 2 and 3 lead to the lamp, the hidden service and the
    // bridged accessory.
    const std::vector<Case> cases = {
        {{0, 0}, CellAccessoryType::disclosureIndicator},  // the name row opens the editor
        {{0, 1}, CellAccessoryType::none},
        {{1, 0}, CellAccessoryType::disclosureIndicator},
        {{2, 0}, CellAccessoryType::disclosureIndicator},
        {{3, 0}, CellAccessoryType::disclosureIndicator},
    };
    for (const auto& c : cases) {
        auto cell = driver->cell(*accessoryView->tableView(), c.row);
        ASSERT_TRUE(cell) << c.row;
        EXPECT_EQ(cell->accessoryType(), c.mark) << c.row;
    }
}

TEST_F(StoryboardFlowTest, OpensAServiceAndACharacteristic) {
    ASSERT_TRUE(driver->tapRow(*accessoryView, {1, 0}));
    auto serviceView = std::dynamic_pointer_cast<ServiceView>(top());
    ASSERT_TRUE(serviceView);
    EXPECT_EQ(serviceView->service(), shown->services().at(0));
    EXPECT_EQ(driver->barTitle(*serviceView), serviceTypeText(*shown->services().at(0)));
    // Checked while the screen is open, to give the opposite check at the end of the test its
    // meaning.
    EXPECT_TRUE(HomeStore::shared()->isSubscribed(*serviceView));

    ASSERT_TRUE(driver->tapRow(*serviceView, {1, 0}));
    auto characteristicView = std::dynamic_pointer_cast<CharacteristicView>(top());
    ASSERT_TRUE(characteristicView);
    EXPECT_EQ(characteristicView->characteristic(), serviceView->characteristics().at(0));

    // Two steps: from the characteristic to the service, then from the service to the accessory.
    ASSERT_TRUE(driver->goBack());
    ASSERT_TRUE(driver->goBack());
    EXPECT_EQ(top(), accessoryView);
    // The local pointer still keeps the service screen alive, so its subscription must have ended
    // because the screen was left and not because it was destroyed.
    EXPECT_FALSE(HomeStore::shared()->isSubscribed(*serviceView));
}

TEST_F(StoryboardFlowTest, OpensAHiddenServiceAndABridgedAccessory) {
    ASSERT_TRUE(driver->tapRow(*accessoryView, {2, 0}));
    auto hidden = std::dynamic_pointer_cast<ServiceView>(top());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->service()->name(), "Infos");
    ASSERT_TRUE(driver->goBack());

    ASSERT_TRUE(driver->tapRow(*accessoryView, {3, 0}));
    auto bridged = std::dynamic_pointer_cast<AccessoryView>(top());
    ASSERT_TRUE(bridged);
    // The bridged accessory uses the same screen class, so the cast alone would also succeed if
    // the tap had opened nothing and the bridge's screen were still on top.
    ASSERT_NE(bridged, accessoryView);
    EXPECT_EQ(bridged->accessory(), house->accessories().at(1));
    EXPECT_FALSE(HomeStore::shared()->isSubscribed(*bridged)) << "a bridged accessory's screen is never registered";
}

TEST_F(StoryboardFlowTest, RenamesTheAccessoryOnLeavingTheEditor) {
    ASSERT_TRUE(driver->tapRow(*accessoryView, {0, 0}));
    auto editor = std::dynamic_pointer_cast<NameEditor>(top());
    ASSERT_TRUE(editor);
    // The editor holds its field weakly. The locked pointer keeps the field alive for the typing
    // below.
    auto field = editor->nameField.lock();
    ASSERT_TRUE(field) << "the layout connects the field";
    EXPECT_EQ(field->text(), "Pont");

    // Typing replaces the text and does not add to it: the field held "Pont" and the name ends up
    // as exactly "Pont du salon".
    ASSERT_TRUE(driver->type(*field, "Pont du salon"));
    ASSERT_TRUE(driver->goBack());
    EXPECT_EQ(top(), accessoryView);
    EXPECT_EQ(shown->name(), "Pont du salon");
    // The table behind the editor must show the new name as well, not just the model; the name is
    // the detail text of its first row.
    EXPECT_EQ(driver->sections(*accessoryView->tableView()).at(0).visibleRows.at(0).detail, "Pont du salon");
}

TEST_F(StoryboardFlowTest, TheReturnKeyLeavesTheEditorAndCommits) {
    ASSERT_TRUE(driver->tapRow(*accessoryView, {0, 0}));
    auto editor = std::dynamic_pointer_cast<NameEditor>(top());
    ASSERT_TRUE(editor);
    auto field = editor->nameField.lock();
    ASSERT_TRUE(driver->type(*field, "Pont de l'entrée"));
    // The return key ends the field's editing; the layout wires that to leaving the editor.
    field->sendActionsForControlEvent(ui::ControlEvent::editingDidEnd);
    // The action above goes straight to the field and not through a driver step such as goBack, so
    // the driver is left to settle before the stack is looked at.
    driver->settle();
    EXPECT_EQ(top(), accessoryView);
    EXPECT_EQ(shown->name(), "Pont de l'entrée");
}

// Goes two levels down, from the bridge to the bridged accessory to its editor, and compares three
// places after the rename: the model and an outside listener have the new name, while the screen
// in between keeps the old one because it is not subscribed to the store.
TEST_F(StoryboardFlowTest, ARenameFromABridgedAccessorysScreenDoesNotReachThatScreen) {
    auto homeScreen = std::make_shared<RecordingListener>();
    // Subscribed before the rename so that the listener hears it; the comparison below also
    // requires that it hears nothing else.
    auto subscription = HomeStore::shared()->subscribe(*homeScreen);
    ASSERT_TRUE(driver->tapRow(*accessoryView, {3, 0}));
    auto bridged = std::dynamic_pointer_cast<AccessoryView>(top());
    ASSERT_TRUE(bridged);
    ASSERT_TRUE(driver->tapRow(*bridged, {0, 0}));
    auto editor = std::dynamic_pointer_cast<NameEditor>(top());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(driver->type(*editor->nameField.lock(), "Capteur de la porte"));
    ASSERT_TRUE(driver->goBack());

    EXPECT_EQ(top(), bridged);
    EXPECT_EQ(house->accessories().at(1)->name(), "Capteur de la porte");
    EXPECT_EQ(homeScreen->events, std::vector<std::string>{"name Capteur de la porte"});
    // Reads the screen's own properties, which still say "Capteur" although the accessory was
    // found renamed two lines earlier.
    EXPECT_EQ(bridged->properties().at(0).value, "Capteur") << "it shows its accessory as it was when opened";
}

TEST_F(StoryboardFlowTest, RenamesTheServiceOnLeavingTheEditor) {
    ASSERT_TRUE(driver->tapRow(*accessoryView, {1, 0}));
    auto serviceView = std::dynamic_pointer_cast<ServiceView>(top());
    ASSERT_TRUE(serviceView);
    ASSERT_TRUE(driver->tapRow(*serviceView, {0, 0}));
    auto editor = std::dynamic_pointer_cast<NameEditor>(top());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(driver->type(*editor->nameField.lock(), "Lampe de lecture"));
    ASSERT_TRUE(driver->goBack());

    EXPECT_EQ(top(), serviceView);
    EXPECT_EQ(driver->sections(*serviceView->tableView()).at(0).visibleRows.at(0).detail, "Lampe de lecture");
    ASSERT_TRUE(driver->goBack());
    // Fetched only after going back, so that the cell reflects the table as it is after the
    // rename.
    auto row = driver->cell(*accessoryView->tableView(), {1, 0});
    auto serviceCell = std::dynamic_pointer_cast<ServiceCell>(row);
    ASSERT_TRUE(serviceCell);
    EXPECT_EQ(serviceCell->nameLabel.lock()->text(), "Lampe de lecture");
}

TEST_F(StoryboardFlowTest, TheIdentifyButtonAsksTheDeviceAndSaysSoInABannerForAWhile) {
    // Forgets the calls recorded while the fixture was set up, so that the list compared below
    // holds just what the button causes.
    link(*shown).clearCalls();
    ASSERT_TRUE(accessoryView->identifyButton()->isEnabled());
    ASSERT_TRUE(driver->tapBarButton("Identify"));
    EXPECT_EQ(link(*shown).calls(), std::vector<std::string>{"identify"});
    ASSERT_TRUE(driver->banner());
    EXPECT_EQ(driver->banner()->text, "Identifying \u201CPont\u201D\u2026");
    EXPECT_EQ(driver->banner()->style, ui::Banner::Style::info);
    EXPECT_FALSE(driver->banner()->opensConsole);

    // With D for the banner's duration, the first banner is due to end at D. The clock goes to D -
    // 1 ms, where the second tap starts a banner due at 2D - 1 ms. One more millisecond reaches D,
    // when the first timer must not remove the second banner, and another D reaches 2D, past the
    // end of the second.
    loop().advance(ui::Banner::duration - std::chrono::milliseconds(1));
    EXPECT_TRUE(driver->banner()) << "still on show just before its time is up";
    // Tapped again meanwhile: the new banner gets its whole time.
    ASSERT_TRUE(driver->tapBarButton("Identify"));
    loop().advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(driver->banner()) << "the first banner's timer does not end the second";
    loop().advance(ui::Banner::duration);
    EXPECT_FALSE(driver->banner());
}

// A name the platform refuses (a blank one) leaves the name as it was, writes the refusal and
// says so in a banner in the window; the accessory's and the service's editors alike.
TEST_F(StoryboardFlowTest, ARefusedRenameShowsWhyInABanner) {
    struct Case {
        const char* name;
        std::vector<ui::IndexPath> path;  // rows tapped from the accessory screen to the editor
        std::string expected;
    };
    // The accessory's editor is one tap away, the service's two: first the lamp's row, then the
    // name row on its own screen.
    for (const Case& c : {Case{"accessory", {{0, 0}}, "Could not rename \u201CPont\u201D. The name is not valid: it is blank."},
                          Case{"service", {{1, 0}, {0, 0}}, "Could not rename \u201CLampe\u201D. The name is not valid: it is blank."}}) {
        SCOPED_TRACE(c.name);
        for (const auto& row : c.path) {
            // Cast to the common table class because the path can pass through an accessory screen
            // and a service screen.
            auto screen = std::dynamic_pointer_cast<ui::TableViewController>(top());
            ASSERT_TRUE(screen && driver->tapRow(*screen, row));
        }
        auto editor = std::dynamic_pointer_cast<NameEditor>(top());
        ASSERT_TRUE(editor);
        // Counted just before the commit, so that the check below sees one new entry whatever was
        // written earlier.
        const std::size_t printed = standardOutput().size();
        ASSERT_TRUE(driver->type(*editor->nameField.lock(), ""));
        ASSERT_TRUE(driver->goBack());
        EXPECT_EQ(standardOutput().size(), printed + 1) << "the refusal is written as before";
        ASSERT_TRUE(driver->banner());
        EXPECT_EQ(driver->banner()->text, c.expected);
        EXPECT_EQ(driver->banner()->style, ui::Banner::Style::error);
        // Clears the banner so that the next case can only find its own, then returns to the
        // accessory screen, where every path starts. A step back that fails ends the test, so the
        // loop cannot run forever.
        driver->window().dismissBanner();
        while (top() != accessoryView) ASSERT_TRUE(driver->goBack());
    }
    EXPECT_EQ(shown->name(), "Pont");
}

}  // namespace
}  // namespace Domivo::testing
