/*
 * Drives the service screen against a scriptable lamp: property rows, sorted characteristic rows,
 * notification requests, live events, renames, segues and the day charts beside numeric values.
 * Assigning a service to a view starts requests whose results arrive through the run loop, so
 * tests call settle() before they look at them. A pushed value travels from the device link
 * through the accessory's delegate, the shared home store, to the subscribed view, which updates
 * the visible cell. The fixtures build on each other, and their SetUp methods call the base first
 * because they use the lamp it creates.
 */
#include "InspectionFixture.h"

#include "characteristic/CharacteristicCell.h"
#include "characteristic/CharacteristicView.h"
#include "characteristic/ValueFormatting.h"
#include "inspection/AccessoryView.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/testing/RecordedHistory.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "shared/HomeStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Domivo::testing {
namespace {

// Shared by the on/off and brightness records. The name characteristic leaves out event
// notification, which gives the tests one characteristic that must not be asked for it.
const std::vector<std::string> notifying = {hk::Property::readable, hk::Property::writable,
                                            hk::Property::supportsEventNotification};

// Starts as false, so that a pushed true is a visible change for both the switch and the value
// text.
hk::CharacteristicRecord onOff() {
    auto record = InspectionTest::characteristic(hk::CharacteristicType::on, notifying);
    hk::Metadata metadata;
    metadata.format = hk::Format::boolean;
    record.metadata = metadata;
    record.value = hk::Value(hk::Number::fromBool(false));
    return record;
}

// The value 40 with the percentage unit is what the row later shows as "40%", and it is also the
// point the sparkline gains once the row has read its value.
hk::CharacteristicRecord brightness() {
    auto record = InspectionTest::characteristic(hk::CharacteristicType::brightness, notifying);
    hk::Metadata metadata;
    metadata.format = hk::Format::integer;
    metadata.units = hk::Units::percentage;
    metadata.minimumValue = hk::Number::fromInt(0);
    metadata.maximumValue = hk::Number::fromInt(100);
    metadata.stepValue = hk::Number::fromInt(1);
    record.metadata = metadata;
    record.value = hk::Value(hk::Number::fromInt(40));
    return record;
}

hk::CharacteristicRecord nameCharacteristic() {
    auto record = InspectionTest::characteristic(hk::CharacteristicType::name, {hk::Property::readable});
    hk::Metadata metadata;
    metadata.format = hk::Format::string;
    record.metadata = metadata;
    record.value = hk::Value(std::string("Lampe"));
    return record;
}

// A lamp accessory whose lightbulb service has a name, a brightness and an on/off
// characteristic (in that platform order), plus an outlet service of its own.
class ServiceViewTest : public InspectionTest {
protected:
    void SetUp() override {
        InspectionTest::SetUp();
        // The order of this list matters: tests address the platform's characteristics by index,
        // with name at 0, brightness at 1 and on/off at 2. The view sorts its own copy, so its
        // indexes may differ.
        auto bulb = service(hk::ServiceType::lightbulb, "Lampe", true, {nameCharacteristic(), brightness(), onOff()});
        bulb.isPrimaryService = true;
        auto outlet = service(hk::ServiceType::outlet, "Prise", true, {onOff()});
        house = addHome(home("Maison", {accessory("Lampe du salon", {bulb, outlet})}));
        ASSERT_TRUE(house);
        lamp = house->accessories().at(0);
        bulbService = lamp->services().at(0);
        outletService = lamp->services().at(1);
        // Comes last so that calls made while the home was being added do not show up in
        // notificationCalls().
        link(*lamp).clearCalls();
    }

    // Cells are registered before the service is assigned, so the table has its prototypes by the
    // time it builds rows. Assigning the service sets the title and the rows and starts the
    // notification requests, whose effects appear after settle(). A null service is allowed and
    // gives a view without sections.
    std::shared_ptr<ServiceView> makeView(std::shared_ptr<hk::Service> service) {
        auto view = std::make_shared<ServiceView>();
        registerCells(*view->tableView());
        view->setService(std::move(service));
        return view;
    }

    // Filters the device's call log by prefix, keeping the order, so reads and other traffic on
    // the same link do not disturb the comparison.
    std::vector<std::string> notificationCalls() {
        std::vector<std::string> calls;
        for (const auto& call : link(*lamp).calls()) {
            if (call.starts_with("notify ")) calls.push_back(call);
        }
        return calls;
    }

    // Builds the line the fake link logs for a request, the word notify, the identifier, then on
    // or off, so that expected and recorded calls compare as plain strings.
    static std::string notifyCall(const hk::Characteristic& c, bool on) {
        return "notify " + c.uniqueIdentifier().toString() + (on ? " on" : " off");
    }

    std::shared_ptr<hk::Home> house;
    std::shared_ptr<hk::Accessory> lamp;
    std::shared_ptr<hk::Service> bulbService, outletService;
};

TEST_F(ServiceViewTest, ShowsTheServiceFactsAndTitlesItWithItsType) {
    auto view = makeView(bulbService);
    const std::string type = serviceTypeText(*bulbService);
    EXPECT_EQ(view->title(), type);
    // The comparison covers order as well as content. A lightbulb gets these six rows and no
    // associated type.
    const PropertyList expected = {
        {"User Assigned Name", "Lampe"},
        {"Identifier", bulbService->uniqueIdentifier().toString()},
        {"Type", type},
        {"Type ID", hk::ServiceType::lightbulb},
        {"Is Primary", "YES"},
        {"Is User Interactive", "YES"},
    };
    EXPECT_EQ(view->properties(), expected);

    auto table = view->tableView();
    table->loadIfNeeded();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->headerTitleForSection(0), "Service Properties");
    EXPECT_EQ(table->headerTitleForSection(1), "Service Characteristics");
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->reuseIdentifier(), "NameCell");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->reuseIdentifier(), "PropertyCell");
    // The cast gives null for a plain table cell, so the assertion also proves that section 1 uses
    // the characteristic cell class.
    auto cell = std::dynamic_pointer_cast<CharacteristicCell>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->characteristic(), view->characteristics()[0]);
}

TEST_F(ServiceViewTest, WithoutAServiceTheTitleIsServiceAndThereAreNoSections) {
    auto view = makeView(nullptr);
    EXPECT_EQ(view->title(), "Service");
    view->tableView()->loadIfNeeded();
    EXPECT_EQ(view->tableView()->numberOfSections(), 0);
}

// The service type alone decides whether the row exists. The switch has no associated type and
// still gets a seventh row with an absent value, while the fan has one and stays at six rows.
TEST_F(ServiceViewTest, OutletsAndSwitchesAddTheirAssociatedType) {
    struct Case {
        const char* type;
        std::optional<std::string> associated;
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {hk::ServiceType::outlet, hk::ServiceType::lightbulb, 7},
        {hk::ServiceType::switchService, std::nullopt, 7},
        {hk::ServiceType::fan, hk::ServiceType::lightbulb, 6},  // only outlets and switches show it
    };
    std::vector<hk::ServiceRecord> records;
    for (const auto& c : cases) {
        auto record = service(c.type, "S");
        record.associatedServiceType = c.associated;
        records.push_back(record);
    }
    auto added = addHome(home("Atelier", {accessory("Multiprise", records)}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The view keeps the service it was given, so the index into the accessory's services
        // matches the index into the cases.
        auto view = makeView(added->accessories().at(0)->services().at(i));
        ASSERT_EQ(view->properties().size(), cases[i].rows) << cases[i].type;
        if (cases[i].rows == 7) {
            EXPECT_EQ(view->properties().back(), (PropertyRow{"Associated Type", cases[i].associated})) << cases[i].type;
        }
    }
}

TEST_F(ServiceViewTest, SortsCharacteristicsByTypeTextStably) {
    // Types compare by the scalar values of their composed forms: a decomposed "é" sorts
    // after "f" although its first byte is an "e".
    const std::vector<std::string> platformOrder = {"C", "A", "f", "e\xCC\x81", "A", "B"};
    std::vector<hk::CharacteristicRecord> records;
    for (const auto& type : platformOrder) records.push_back(characteristic(type));
    auto added = addHome(home("Atelier", {accessory("Banc", {service(hk::ServiceType::label, "Banc", true, records)})}));
    auto svc = added->accessories().at(0)->services().at(0);
    auto view = makeView(svc);

    std::vector<std::string> types;
    for (const auto& c : view->characteristics()) types.push_back(c->characteristicType());
    // The composed "é" is U+00E9, or 233, and "f" is 102, so "é" comes last; by raw bytes its
    // leading "e", 101, would put it before "f". The type itself is still returned in its
    // decomposed spelling, so composing serves the comparison only.
    EXPECT_EQ(types, (std::vector<std::string>{"A", "A", "B", "C", "f", "e\xCC\x81"}));
    // The two "A" keep the platform's order.
    EXPECT_EQ(view->characteristics()[0], svc->characteristics()[1]);
    // The platform listed the equal types at positions 1 and 4. Comparing the objects shows which
    // "A" is which, something the type texts cannot tell.
    EXPECT_EQ(view->characteristics()[1], svc->characteristics()[4]);
}

TEST_F(ServiceViewTest, AssigningAServiceSwitchesNotificationsOnlyWhereSupported) {
    auto view = makeView(bulbService);
    settle();
    const auto& bulb = bulbService->characteristics();  // name (no notifications), brightness, on
    // Index 0, the name, lacks the event property and must not appear at all.
    EXPECT_EQ(notificationCalls(), (std::vector<std::string>{notifyCall(*bulb[1], true), notifyCall(*bulb[2], true)}));
    EXPECT_TRUE(bulb[1]->isNotificationEnabled());

    // Dropping the first requests leaves just those caused by the change of service. The old
    // service's characteristics are switched off before the new one's is switched on, and the name
    // characteristic gets no request in either direction.
    link(*lamp).clearCalls();
    view->setService(outletService);
    settle();
    EXPECT_EQ(notificationCalls(),
              (std::vector<std::string>{notifyCall(*bulb[1], false), notifyCall(*bulb[2], false),
                                        notifyCall(*outletService->characteristics()[0], true)}));
}

TEST_F(ServiceViewTest, AFailedNotificationRequestIsPrintedAndTheOthersGoOn) {
    const auto& bulb = bulbService->characteristics();
    // The fault has to be in place before makeView(), since assigning the service is what sends
    // the requests. It is tied to the brightness identifier, so the on/off request still succeeds.
    platform().faults().failWith(hk::Operation::enableNotification, bulb[1]->uniqueIdentifier(),
                                 hk::Error::make(hk::ErrorCode::communicationFailure, "No answer."));
    // The test keeps no reference to the returned view, yet the failure must still be printed when
    // settle() runs the completion.
    makeView(bulbService);
    settle();
    EXPECT_EQ(standardOutput(), std::vector<std::string>{"No answer."});
    EXPECT_TRUE(bulb[2]->isNotificationEnabled());
}

// ---- Events ----

class ServiceEventTest : public ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        // Makes the store the receiver of the accessory's events; without it a pushed value would
        // not reach the view.
        lamp->setDelegate(HomeStore::shared());
        view = makeView(bulbService);
        // The view is pushed above a plain root controller so that a test can pop it again, which
        // is how listening ends.
        navigation = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        navigation->pushViewController(view, false);
        view->tableView()->loadIfNeeded();
        settle();  // the cells have read their values
        // Clearing the log last, after loading and the first reads, means that an entry found
        // later was caused by the test itself.
        view->tableView()->clearReloadLog();
    }

    // Characteristics are in section 1. The result is null when the row is not in view or its cell
    // is of another class, so callers assert it first.
    std::shared_ptr<CharacteristicCell> visibleCell(int row) {
        return std::dynamic_pointer_cast<CharacteristicCell>(view->tableView()->cellForRowAtIndexPath({1, row}));
    }
    // Looks the type up in the view's sorted list, whose positions are also the row numbers of
    // section 1. A type that is not there yields the list's size, which is no valid row.
    int rowOf(const char* type) {
        const auto& list = view->characteristics();
        auto it = std::ranges::find_if(list, [type](const auto& c) { return c->characteristicType() == type; });
        return static_cast<int>(it - list.begin());
    }

    std::shared_ptr<ServiceView> view;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(ServiceEventTest, AValueEventUpdatesTheVisibleRowInPlace) {
    ASSERT_TRUE(HomeStore::shared()->isSubscribed(*view));
    const int row = rowOf(hk::CharacteristicType::on);
    auto cell = visibleCell(row);
    ASSERT_TRUE(cell);
    ASSERT_FALSE(cell->toggle.lock()->isOn());
    // A marker text shows that the event really rewrote the label; the switch, asserted off just
    // before, shows the same for the toggle.
    cell->valueLabel.lock()->setText("stale");

    auto on = view->characteristics()[static_cast<std::size_t>(row)];
    // Goes in at the device end, so the whole route through platform, store and view is tested
    // rather than the view's handler alone.
    link(*lamp).pushValue(on->uniqueIdentifier(), hk::Value(hk::Number::fromBool(true)));
    settle();
    EXPECT_EQ(cell->valueLabel.lock()->text(), formattedValue(*on));
    EXPECT_TRUE(cell->toggle.lock()->isOn());
    EXPECT_TRUE(view->tableView()->reloadLog().empty()) << "the row is updated in place, not reloaded";
}

TEST_F(ServiceEventTest, EventsForOtherServicesCharacteristicsOrHiddenRowsChangeNothing) {
    const int row = rowOf(hk::CharacteristicType::on);
    auto on = view->characteristics()[static_cast<std::size_t>(row)];
    auto otherOn = outletService->characteristics()[0];
    // The cells are kept here because the table no longer returns them for their rows once they
    // have scrolled out of view.
    std::vector<std::shared_ptr<CharacteristicCell>> cells;
    for (int r = 0; r < 3; ++r) {
        cells.push_back(visibleCell(r));
        ASSERT_TRUE(cells.back());
        cells.back()->valueLabel.lock()->setText("unchanged");
    }

    // These handlers are called directly to create mismatched arguments: first the right
    // characteristic with the wrong service, then the right service with a characteristic of the
    // outlet.
    view->didUpdateValueForCharacteristic(lamp, outletService, on);     // another service
    view->didUpdateValueForCharacteristic(lamp, bulbService, otherOn);  // not one of this service's
    // Scrolled away: only the property rows stay in view; the row's old cell waits for reuse.
    view->tableView()->setViewport(0, 6);
    // Confirms that the row has no cell now, so the following event, which matches in every other
    // respect, has nothing on screen to update.
    ASSERT_EQ(view->tableView()->cellForRowAtIndexPath({1, row}), nullptr);
    view->didUpdateValueForCharacteristic(lamp, bulbService, on);

    for (int r = 0; r < 3; ++r) EXPECT_EQ(cells[static_cast<std::size_t>(r)]->valueLabel.lock()->text(), "unchanged") << r;
    EXPECT_TRUE(view->tableView()->reloadLog().empty());
}

TEST_F(ServiceEventTest, LeavingTheStackEndsTheListening) {
    navigation->popViewControllerAnimated(false);
    // The end of the subscription is checked once the loop has run what the pop left pending.
    settle();
    EXPECT_FALSE(HomeStore::shared()->isSubscribed(*view));

    const int row = rowOf(hk::CharacteristicType::on);
    // The fixture still holds the view and its table still returns the cell, so an unchanged text
    // means that the event did not arrive, not that there was no row to write to.
    auto cell = visibleCell(row);
    ASSERT_TRUE(cell);
    cell->valueLabel.lock()->setText("unchanged");
    auto on = view->characteristics()[static_cast<std::size_t>(row)];
    link(*lamp).pushValue(on->uniqueIdentifier(), hk::Value(hk::Number::fromBool(true)));
    settle();
    EXPECT_EQ(cell->valueLabel.lock()->text(), "unchanged");
}

TEST_F(ServiceEventTest, ARenameUpdatesThisScreenAndTheAccessoryScreenThroughTheStore) {
    auto accessoryView = std::make_shared<AccessoryView>();
    accessoryView->setAccessory(lamp);
    accessoryView->tableView()->loadIfNeeded();
    accessoryView->tableView()->clearReloadLog();
    // Called by hand because this second screen is never pushed on a stack in this test.
    accessoryView->followAccessoryEvents();
    lamp->setDelegate({});  // the platform reports nothing: the store's announcement does it all

    // The edit callback renames the service; after success the store announces it to its
    // listeners, which is how both screens learn of the new name although the accessory has no
    // delegate.
    view->didEditName("Lampe de lecture");
    settle();
    EXPECT_EQ(bulbService->name(), "Lampe de lecture");
    EXPECT_EQ(view->properties().at(0).value, "Lampe de lecture");
    ASSERT_EQ(view->tableView()->reloadLog().size(), 1u);
    // This screen reloads its whole property section, while the accessory screen below reloads
    // just the row of the renamed service.
    EXPECT_EQ(view->tableView()->reloadLog()[0].sections, std::vector<int>{0});
    ASSERT_EQ(accessoryView->tableView()->reloadLog().size(), 1u);
    EXPECT_EQ(accessoryView->tableView()->reloadLog()[0].rows, (std::vector<ui::IndexPath>{{1, 0}}));
    EXPECT_TRUE(standardOutput().empty());
}

TEST_F(ServiceEventTest, ARefusedRenamePrintsTheFullError) {
    const auto refusal = hk::Error::make(hk::ErrorCode::nameInvalid, "The name is not valid.");
    platform().faults().failWith(hk::Operation::renameService, bulbService->uniqueIdentifier(), refusal);
    view->didEditName("Lampe 2");
    settle();
    // A refused rename prints the full description, unlike a failed notification request, which
    // prints the bare message.
    EXPECT_EQ(standardOutput(), std::vector<std::string>{refusal.fullDescription()});
    // The old name stays because the view changes nothing until the rename has succeeded, so there
    // is no earlier edit to take back.
    EXPECT_EQ(view->properties().at(0).value, "Lampe");
    EXPECT_TRUE(view->tableView()->reloadLog().empty());
}

// ---- Segues ----

TEST_F(ServiceEventTest, HandsTheSelectedCharacteristicOrTheNameOver) {
    auto table = view->tableView();
    // Row 2 of section 1 stands for the third entry of the view's sorted list, not of the
    // service's own list.
    table->selectRowAtIndexPath(ui::IndexPath{1, 2}, false);
    auto characteristicView = std::make_shared<CharacteristicView>();
    ui::StoryboardSegue show(std::string("showCharacteristic"), ui::SegueKind::push, view, characteristicView);
    view->prepareForSegue(show, nullptr);
    EXPECT_EQ(characteristicView->characteristic(), view->characteristics()[2]);

    // A property row, or no selection, hands nothing over.
    for (std::optional<ui::IndexPath> selected : {std::optional<ui::IndexPath>{ui::IndexPath{0, 1}},
                                                  std::optional<ui::IndexPath>{}}) {
        // The second pass selects an empty optional, which clears the selection. Each pass uses a
        // fresh destination, so a characteristic from an earlier segue cannot hide a mistake.
        table->selectRowAtIndexPath(selected, false);
        auto untouched = std::make_shared<CharacteristicView>();
        ui::StoryboardSegue again(std::string("showCharacteristic"), ui::SegueKind::push, view, untouched);
        view->prepareForSegue(again, nullptr);
        EXPECT_EQ(untouched->characteristic(), nullptr);
    }

    auto editor = std::make_shared<NameEditor>();
    ui::StoryboardSegue rename(std::string("showServiceName"), ui::SegueKind::push, view, editor);
    view->prepareForSegue(rename, nullptr);
    EXPECT_EQ(editor->name, "Lampe");
    // The cast to the delegate interface gives both sides the same pointer type; the editor holds
    // its delegate weakly, hence the lock.
    EXPECT_EQ(editor->delegate.lock(), std::static_pointer_cast<NameEditDelegate>(view));
}

// ---- Sparklines ----

using namespace std::chrono_literals;

// The platform keeps a value history; its wall clock stands at now().
class ServiceSparklineTest : public ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        // The history needs the platform, so it is created here instead of in the member's
        // initializer. It has to exist before a view is made, or the rows would find no history to
        // draw from.
        recorded.emplace(platform(), std::chrono::system_clock::time_point(1'766'000'000s));
        lamp->setDelegate(HomeStore::shared());
    }
    void TearDown() override {
        // The base removes the homes first, while the history still exists. The platform outlives
        // the test, so the history is then released; another test asserts that the platform has
        // none.
        ServiceViewTest::TearDown();
        recorded.reset();
    }

    // The service screen of the bulb in a stack, its rows loaded and their values read.
    std::shared_ptr<ServiceView> showBulb() {
        // Points that should appear in the first drawing must be recorded before this call,
        // because the rows load and read their values here.
        auto view = makeView(bulbService);
        navigation = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
        navigation->pushViewController(view, false);
        view->tableView()->loadIfNeeded();
        settle();
        return view;
    }
    std::shared_ptr<CharacteristicCell> cellOf(ServiceView& view, const char* type) {
        const auto& list = view.characteristics();
        auto it = std::ranges::find_if(list, [type](const auto& c) { return c->characteristicType() == type; });
        return std::dynamic_pointer_cast<CharacteristicCell>(
            view.tableView()->cellForRowAtIndexPath({1, static_cast<int>(it - list.begin())}));
    }
    // Drops the times and keeps the values in chart order, so a test can compare a line with a
    // short list.
    static std::vector<double> values(const ui::ChartView& chart) {
        std::vector<double> result;
        for (const auto& p : chart.points()) result.push_back(p.value);
        return result;
    }

    hk::MemoryValueHistory& history() { return *recorded->history; }
    // Returns a reference so that a test can move the wall clock with an expression such as now()
    // += 1min; settle() does not advance time. Like history(), it is valid only between SetUp and
    // TearDown.
    std::chrono::system_clock::time_point& now() { return recorded->now; }
    std::optional<hk::testing::RecordedHistory> recorded;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(ServiceSparklineTest, NumberRowsShowTheirLastDayBesideTheValue) {
    auto level = std::ranges::find_if(bulbService->characteristics(),
                                      [](const auto& c) { return c->characteristicType() == hk::CharacteristicType::brightness; });
    const auto id = (*level)->uniqueIdentifier();
    // At 30 hours this point lies before the 24-hour range, so its value 5 must be missing from
    // the line.
    history().record(id, now() - 30h, 5);  // older than a day
    history().record(id, now() - 5h, 20);
    history().record(id, now() - 1h, 60);
    auto view = showBulb();

    auto brightnessCell = cellOf(*view, hk::CharacteristicType::brightness);
    ASSERT_TRUE(brightnessCell);
    auto sparkline = brightnessCell->sparkline();
    ASSERT_TRUE(sparkline);
    EXPECT_FALSE(sparkline->isHidden());
    EXPECT_TRUE(sparkline->isCompact());
    EXPECT_EQ(sparkline->rangeStart(), now() - 24h);
    // The query ends at the wall clock's current time, which keeps the two recorded points inside
    // the range.
    EXPECT_EQ(history().lastQuery().to, now());
    // The day's points, then the value the row has just read.
    EXPECT_EQ(values(*sparkline), (std::vector<double>{20, 60, 40}));
    EXPECT_EQ(brightnessCell->valueLabel.lock()->text(), "40%") << "the value text is as it was";

    // Booleans and texts have none.
    for (const char* type : {hk::CharacteristicType::on, hk::CharacteristicType::name}) {
        auto cell = cellOf(*view, type);
        ASSERT_TRUE(cell) << type;
        // A missing chart and a hidden one both count as showing none.
        EXPECT_TRUE(!cell->sparkline() || cell->sparkline()->isHidden()) << type;
    }

    // A value event soon after the last point shows in the value text only: one point of the
    // line stands for a quarter of an hour, and the frame of a value change stays small.
    now() += 1min;
    // The last point, 40, was added when the row read its value, one minute ago. That is under a
    // quarter of an hour, so 50 changes the label and leaves the line alone.
    link(*lamp).pushValue(id, hk::Value(hk::Number::fromInt(50)));
    settle();
    EXPECT_EQ(values(*sparkline), (std::vector<double>{20, 60, 40}));
    EXPECT_EQ(brightnessCell->valueLabel.lock()->text(), "50%");

    // One a quarter of an hour after the last point adds to the end.
    now() += 15min;
    // The spacing counts from the last point drawn, not from the last event: 50 added none, so 1 +
    // 15 = 16 minutes have passed since 40 and the value 75 is appended.
    link(*lamp).pushValue(id, hk::Value(hk::Number::fromInt(75)));
    settle();
    EXPECT_EQ(values(*sparkline), (std::vector<double>{20, 60, 40, 75}));
    // Appending a point also moves the end of the range to the new time, so the point lies at the
    // right edge.
    EXPECT_EQ(sparkline->rangeEnd(), now());
    EXPECT_EQ(brightnessCell->valueLabel.lock()->text(), "75%");
}

TEST_F(ServiceViewTest, WithoutAValueHistoryRowsHaveNoSparkline) {
    // States the precondition: the platform is shared between tests, and a history left over from
    // a sparkline test would make this one meaningless.
    ASSERT_FALSE(platform().valueHistory());
    auto view = makeView(bulbService);
    auto navigation = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
    navigation->pushViewController(view, false);
    view->tableView()->loadIfNeeded();
    settle();
    for (const auto& cell : view->tableView()->visibleCells()) {
        // The visible cells include the property rows of section 0; the cast skips those. Here the
        // chart must not exist at all, where the test above also accepts a hidden one.
        if (auto row = std::dynamic_pointer_cast<CharacteristicCell>(cell)) {
            EXPECT_FALSE(row->sparkline());
        }
    }
}

}  // namespace
}  // namespace Domivo::testing
