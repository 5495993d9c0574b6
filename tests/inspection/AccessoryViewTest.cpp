/*
 * Checks what the accessory detail screen shows once an accessory is set, and what it hands to the
 * next screen at a segue. Tests describe homes as records, have the platform add them, and give
 * the resulting live accessory to a new screen. The fixtures build on each other: the first makes
 * screens and a lamp, the second adds a bridge whose accessories are spread over two homes, and
 * the third opens that bridge in a screen. Pushes, reachability changes and identify replies need
 * settle() before their outcome is read.
 */
#include "InspectionFixture.h"

#include "inspection/AccessoryView.h"
#include "inspection/BridgedAccessoryCell.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceCell.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"
#include "shared/CategoryName.h"

#include <gtest/gtest.h>

namespace Domivo::testing {
namespace {

class AccessoryViewTest : public InspectionTest {
protected:
    // Screens made within one test share the fixture's single identify button, so the button shows
    // the state set by whichever screen updated it last.
    std::shared_ptr<AccessoryView> makeView() {
        auto view = std::make_shared<AccessoryView>();
        registerCells(*view->tableView());
        view->setIdentifyButton(identifyButton);
        return view;
    }

    // A lamp with two user-interactive and two hidden services, interleaved.
    hk::AccessoryRecord lampRecord() {
        auto info = service(hk::ServiceType::accessoryInformation, "Infos", false);
        auto lamp = service(hk::ServiceType::lightbulb, "Lampe", true);
        // Only this service is primary, so of the two interactive rows one must show the mark and
        // the other must hide it.
        lamp.isPrimaryService = true;
        auto battery = service(hk::ServiceType::battery, "Pile", false);
        auto outlet = service(hk::ServiceType::outlet, "Prise", true);
        auto record = accessory("Lampe du salon", {info, lamp, battery, outlet});
        // A fixed identifier in lower case lets the test compare exact text and see that the
        // screen shows it in upper case. The firmware version is left unset on purpose of the
        // expected row without a value.
        record.uniqueIdentifier = *hk::Uuid::parse("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
        record.manufacturer = "Domivo";
        record.model = "L-100";
        return record;
    }

    std::shared_ptr<hk::Accessory> addLamp() {
        auto added = addHome(home("Maison", {lampRecord()}));
        // Null if the home could not be added, so that a test can assert on it before use.
        return added ? added->accessories().at(0) : nullptr;
    }

    static std::vector<std::string> names(const std::vector<std::shared_ptr<hk::Service>>& services) {
        std::vector<std::string> result;
        for (const auto& s : services) result.push_back(s->name());
        return result;
    }

    std::shared_ptr<ui::BarButtonItem> identifyButton = std::make_shared<ui::BarButtonItem>("Identify");
};

TEST_F(AccessoryViewTest, ShowsTheFactsAndSplitsTheServicesInTheirOwnOrder) {
    auto lamp = addLamp();
    ASSERT_TRUE(lamp);
    auto view = makeView();
    view->setAccessory(lamp);

    EXPECT_EQ(view->title(), categoryName(*lamp));
    // The order matters beyond this test: others read the name at row 0 and reachability at row 5.
    // A missing firmware version keeps its row, with no value, so there are always seven rows
    // here.
    const PropertyList expected = {
        {"Name", "Lampe du salon"},
        {"Identifier", "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"},
        {"Manufacturer", "Domivo"},
        {"Model", "L-100"},
        {"Firmware Version", std::nullopt},
        {"Is Reachable", "YES"},
        {"Is Blocked", "NO"},
    };
    EXPECT_EQ(view->properties(), expected);
    // The accessory holds Infos, Lampe, Pile, Prise. Splitting them gives Lampe, Prise and Infos,
    // Pile, each list keeping the accessory's order.
    EXPECT_EQ(names(view->interactiveServices()), (std::vector<std::string>{"Lampe", "Prise"}));
    EXPECT_EQ(names(view->hiddenServices()), (std::vector<std::string>{"Infos", "Pile"}));
    EXPECT_TRUE(view->bridgedAccessories().empty());

    auto table = view->tableView();
    table->loadIfNeeded();
    // Three sections, since the lamp bridges nothing; a fourth appears only when bridged
    // accessories are found.
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->headerTitleForSection(0), "Accessory Properties");
    EXPECT_EQ(table->headerTitleForSection(1), "User Interactive Services");
    EXPECT_EQ(table->headerTitleForSection(2), "Hidden Services");
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->numberOfRowsInSection(2), 2);

    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->reuseIdentifier(), "NameCell");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->reuseIdentifier(), "PropertyCell");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(), "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");

    auto primary = std::dynamic_pointer_cast<ServiceCell>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(primary);
    // The cell's label outlets are weak pointers. Holding the cell in a local keeps the labels
    // alive while they are read.
    EXPECT_EQ(primary->nameLabel.lock()->text(), "Lampe");
    EXPECT_EQ(primary->typeLabel.lock()->text(), serviceTypeText(*view->interactiveServices()[0]));
    EXPECT_FALSE(primary->serviceLabel.lock()->isHidden()) << "the primary service is marked";
    auto other = std::dynamic_pointer_cast<ServiceCell>(table->cellForRowAtIndexPath({1, 1}));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->nameLabel.lock()->text(), "Prise");
    EXPECT_TRUE(other->serviceLabel.lock()->isHidden());
    auto hidden = std::dynamic_pointer_cast<ServiceCell>(table->cellForRowAtIndexPath({2, 1}));
    ASSERT_TRUE(hidden);
    // Row {2, 1} must carry the very service object at entry 1 of the hidden list, because a segue
    // from that row hands over the same entry.
    EXPECT_EQ(hidden->service(), view->hiddenServices()[1]);
}

TEST_F(AccessoryViewTest, HiddenServicesHeaderShowsOverAnEmptySection) {
    // The single service is an interactive one, which leaves the hidden list empty. The section
    // must stay all the same, so that section 3 keeps meaning bridged accessories.
    auto added = addHome(home("Maison", {accessory("Ampoule", {service(hk::ServiceType::lightbulb, "Lampe")})}));
    auto view = makeView();
    view->setAccessory(added->accessories().at(0));
    auto table = view->tableView();
    table->loadIfNeeded();
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->headerTitleForSection(2), "Hidden Services");
    EXPECT_EQ(table->numberOfRowsInSection(2), 0);
}

TEST_F(AccessoryViewTest, IdentifyIsEnabledOnlyWhenReachableAndSupported) {
    struct Case {
        bool reachable;
        bool supportsIdentify;
        bool enabled;
    };
    // Button enabled means reachable and supported together: the second case takes away only
    // reachability, the third only support.
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        auto record = accessory("Prise");
        record.supportsIdentify = c.supportsIdentify;
        // Each round adds another home named "Maison". They differ by their random identifiers,
        // and TearDown() removes them all.
        auto added = addHome(home("Maison", {record}));
        // From here to the end of the round this local hides the accessory() builder of the same
        // name.
        auto accessory = added->accessories().at(0);
        // Reachability changes before the screen exists, so the button's state below comes from
        // setAccessory() and not from an event.
        link(*accessory).setReachable(c.reachable);
        settle();
        ASSERT_EQ(accessory->isReachable(), c.reachable);

        auto view = makeView();
        // Starts the button in the opposite state. With an expected value of false it is first
        // enabled, so a screen that never touched the button would fail.
        identifyButton->setEnabled(!c.enabled);
        view->setAccessory(accessory);
        EXPECT_EQ(identifyButton->isEnabled(), c.enabled)
            << "reachable " << c.reachable << ", supports identify " << c.supportsIdentify;
        EXPECT_EQ(view->properties().at(5), (PropertyRow{"Is Reachable", yesNoText(c.reachable)}));
    }
}

// A bridge and "Capteur A" live in one home and "Capteur B" in another, so finding the bridged
// accessories means searching across homes.
class BridgeTest : public AccessoryViewTest {
protected:
    void SetUp() override {
        AccessoryViewTest::SetUp();
        auto first = home("Maison", {});
        hk::RoomRecord salon{hk::Uuid::random(), "Salon"};
        first.rooms.push_back(salon);
        // This accessory has a room and the next one has none, which gives the room label both of
        // its cases.
        auto behindA = accessory("Capteur A");
        behindA.isBridged = true;
        behindA.roomIdentifier = salon.uniqueIdentifier;
        auto behindB = accessory("Capteur B");
        behindB.isBridged = true;
        auto bridge = accessory("Pont", {service(hk::ServiceType::accessoryInformation, "Infos", false),
                                         service(hk::ServiceType::switchService, "Interrupteur", true),
                                         service(hk::ServiceType::battery, "Pile", false)});
        bridge.categoryType = hk::CategoryType::bridge;
        // Listed in another order than the homes hold them, with one that matches nothing.
        bridge.bridgedAccessoryIdentifiers =
            std::vector<hk::Uuid>{behindB.uniqueIdentifier, hk::Uuid::random(), behindA.uniqueIdentifier};
        first.accessories = {bridge, behindA};
        auto second = home("Chalet", {behindB});
        // "Maison" goes in before "Chalet"; the expected order of the bridged rows, A then B,
        // depends on it.
        addHome(first);
        addHome(second);
        // The records above are only descriptions. The live objects the screen works with are
        // looked up by identifier once both homes are in.
        bridgeAccessory = accessoryWithIdentifier(bridge.uniqueIdentifier);
        capteurA = accessoryWithIdentifier(behindA.uniqueIdentifier);
        capteurB = accessoryWithIdentifier(behindB.uniqueIdentifier);
        ASSERT_TRUE(bridgeAccessory && capteurA && capteurB);
    }

    std::shared_ptr<hk::Accessory> bridgeAccessory, capteurA, capteurB;
};

TEST_F(BridgeTest, ListsBridgedAccessoriesInTheOrderOfHomesAndTheirAccessories) {
    auto view = makeView();
    view->setAccessory(bridgeAccessory);
    // The bridge names B, an unknown identifier, then A. The screen shows A, B: it follows the
    // homes' order, not the bridge's, and the unknown identifier leaves no gap.
    ASSERT_EQ(view->bridgedAccessories(), (std::vector<std::shared_ptr<hk::Accessory>>{capteurA, capteurB}));

    auto table = view->tableView();
    table->loadIfNeeded();
    ASSERT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(table->headerTitleForSection(3), "Bridged Accessories");
    ASSERT_EQ(table->numberOfRowsInSection(3), 2);
    auto rowA = std::dynamic_pointer_cast<BridgedAccessoryCell>(table->cellForRowAtIndexPath({3, 0}));
    auto rowB = std::dynamic_pointer_cast<BridgedAccessoryCell>(table->cellForRowAtIndexPath({3, 1}));
    ASSERT_TRUE(rowA && rowB);
    EXPECT_EQ(rowA->nameLabel.lock()->text(), "Capteur A");
    EXPECT_EQ(rowA->roomLabel.lock()->text(), "Salon");
    EXPECT_EQ(rowB->nameLabel.lock()->text(), "Capteur B");
    // Without a room of its own, an accessory is shown under the name of the room for the entire
    // home.
    EXPECT_EQ(rowB->roomLabel.lock()->text(), hk::roomForEntireHomeName);
}

TEST_F(BridgeTest, ABridgeWhoseIdentifiersMatchNothingHasThreeSections) {
    auto record = accessory("Pont vide");
    // The bridge does list an identifier, but no home holds it. What decides on the fourth section
    // is the accessories found, not the length of the identifier list.
    record.bridgedAccessoryIdentifiers = std::vector<hk::Uuid>{hk::Uuid::random()};
    auto added = addHome(home("Atelier", {record}));
    auto view = makeView();
    view->setAccessory(added->accessories().at(0));
    auto table = view->tableView();
    table->loadIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_TRUE(view->bridgedAccessories().empty());
}

TEST_F(AccessoryViewTest, TakingTheAccessoryAwayClosesTheScreensAboveAndEmptiesTheTable) {
    auto lamp = addLamp();
    auto view = makeView();
    auto navigation = ui::NavigationController::withRootViewController(view);
    view->setAccessory(lamp);
    view->tableView()->loadIfNeeded();
    // A service screen on top shows that taking the accessory away also closes what was opened
    // from it.
    auto serviceView = std::make_shared<ServiceView>();
    serviceView->setService(lamp->services().at(1));
    navigation->pushViewController(serviceView, false);
    settle();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    // The last record read below must come from the removal and not from the first load.
    view->tableView()->clearReloadLog();

    view->setAccessory(nullptr);
    settle();
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{view}));
    EXPECT_EQ(view->title(), "Accessory");
    EXPECT_FALSE(identifyButton->isEnabled());
    EXPECT_EQ(view->tableView()->numberOfSections(), 0);
    ASSERT_FALSE(view->tableView()->reloadLog().empty());
    // The section count falls from 3 to 0, so the whole table is read again instead of single
    // sections.
    EXPECT_EQ(view->tableView()->reloadLog().back().kind, ui::ReloadKind::data);
    EXPECT_TRUE(view->interactiveServices().empty());
    EXPECT_TRUE(view->hiddenServices().empty());
}

// ---- Identify and segues ----

TEST_F(AccessoryViewTest, IdentifyAsksTheDeviceAndPrintsAFailure) {
    auto lamp = addLamp();
    auto view = makeView();
    view->setAccessory(lamp);
    // Drops calls the link has noted so far, so that "identify" must be the only one afterwards.
    link(*lamp).clearCalls();

    view->tapIdentify(identifyButton);
    settle();
    EXPECT_EQ(link(*lamp).calls(), std::vector<std::string>{"identify"});
    EXPECT_TRUE(standardOutput().empty());

    // The fault is set only now: the same tap first succeeds without output and then fails with
    // one line, which is the error's message without domain or code.
    platform().faults().failWith(hk::Operation::identify, lamp->uniqueIdentifier(),
                                 hk::Error::make(hk::ErrorCode::communicationFailure, "The accessory did not answer."));
    view->tapIdentify(identifyButton);
    settle();
    EXPECT_EQ(standardOutput(), std::vector<std::string>{"The accessory did not answer."});
}

TEST_F(AccessoryViewTest, IdentifyWithoutAnAccessoryDoesNothing) {
    auto view = makeView();
    // Neither a sender nor an accessory is there, and the tap must still end quietly.
    view->tapIdentify(nullptr);
    settle();
    EXPECT_TRUE(standardOutput().empty());
}

// Opens the bridge in a screen, because its table has rows of every kind: properties, interactive
// services, hidden services and bridged accessories.
class AccessorySegueTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        view = makeView();
        view->setAccessory(bridgeAccessory);
        view->tableView()->loadIfNeeded();
    }
    // Selects a row and calls prepareForSegue() directly. The destination is never presented, so a
    // test sees just what the handover did to it. No index path stands for no selected row.
    void perform(const std::string& identifier, std::shared_ptr<ui::ViewController> destination,
                 std::optional<ui::IndexPath> selected) {
        view->tableView()->selectRowAtIndexPath(selected, false);
        ui::StoryboardSegue segue(identifier, ui::SegueKind::push, view, std::move(destination));
        view->prepareForSegue(segue, nullptr);
    }
    std::shared_ptr<AccessoryView> view;
};

TEST_F(AccessorySegueTest, HandsTheSelectedServiceOrBridgedAccessoryOver) {
    auto serviceView = std::make_shared<ServiceView>();
    // The bridge's hidden services are Infos and Pile, so {2, 1} selects Pile. Further down, {1,
    // 0} selects Interrupteur and {3, 1} selects Capteur B.
    perform("showService", serviceView, ui::IndexPath{2, 1});
    EXPECT_EQ(serviceView->service(), view->hiddenServices()[1]) << "a hidden service opens like any other";

    auto interactive = std::make_shared<ServiceView>();
    perform("showService", interactive, ui::IndexPath{1, 0});
    EXPECT_EQ(interactive->service(), view->interactiveServices()[0]);

    auto bridged = makeView();
    perform("showBridgedAccessory", bridged, ui::IndexPath{3, 1});
    EXPECT_EQ(bridged->accessory(), capteurB);
    EXPECT_EQ(bridged->properties().at(0).value, "Capteur B") << "the destination refreshed itself";
}

TEST_F(AccessorySegueTest, HandsNothingOverForAMismatch) {
    struct Case {
        std::string what;
        std::string identifier;
        std::optional<ui::IndexPath> selected;
        bool serviceDestination;
    };
    // The cases vary row, identifier and destination class. In the last one the destination fits
    // the identifier, and only the row, a property, rules the handover out.
    const std::vector<Case> cases = {
        {"no selected row", "showService", std::nullopt, true},
        {"a row of another class", "showService", ui::IndexPath{3, 0}, true},
        {"another identifier", "showSomething", ui::IndexPath{1, 0}, true},
        {"a destination of another class", "showService", ui::IndexPath{1, 0}, false},
        {"a bridged row to a service screen", "showBridgedAccessory", ui::IndexPath{3, 0}, true},
        {"a property row as bridged accessory", "showBridgedAccessory", ui::IndexPath{0, 1}, false},
    };
    for (const auto& c : cases) {
        // Both screens are made in each round though one alone is the destination; both must end
        // up empty.
        auto serviceView = std::make_shared<ServiceView>();
        auto accessoryView = makeView();
        // The cast gives the two branches a common type, which the conditional operator needs.
        std::shared_ptr<ui::ViewController> destination = c.serviceDestination
                                                              ? std::static_pointer_cast<ui::ViewController>(serviceView)
                                                              : accessoryView;
        perform(c.identifier, destination, c.selected);
        EXPECT_EQ(serviceView->service(), nullptr) << c.what;
        EXPECT_EQ(accessoryView->accessory(), nullptr) << c.what;
    }
}

TEST_F(AccessorySegueTest, TheNameEditorGetsTheNameAndThisScreenAsDelegate) {
    auto editor = std::make_shared<NameEditor>();
    // No row is selected: the name editor is served from the screen's accessory, not from the
    // selection.
    perform("showAccessoryName", editor, std::nullopt);
    EXPECT_EQ(editor->name, "Pont");
    EXPECT_EQ(editor->delegate.lock(), std::static_pointer_cast<NameEditDelegate>(view));

    auto empty = makeView();
    auto editorForNothing = std::make_shared<NameEditor>();
    // Built by hand because perform() uses the fixture's own screen as the source, and that one
    // has an accessory.
    ui::StoryboardSegue segue(std::string("showAccessoryName"), ui::SegueKind::push, empty, editorForNothing);
    empty->prepareForSegue(segue, nullptr);
    // An absent name is kept apart from an empty one. The delegate is set even so.
    EXPECT_EQ(editorForNothing->name, std::nullopt) << "no accessory, no name";
    EXPECT_EQ(editorForNothing->delegate.lock(), std::static_pointer_cast<NameEditDelegate>(empty));
}

}  // namespace
}  // namespace Domivo::testing
