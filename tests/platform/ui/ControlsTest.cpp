/*
 * Covers controls from the inside out: editing segments and sending actions on bare controls,
 * announcing changes to a window's display observers, and simulated user input on a list screen in
 * a shown stack. Actions are sent explicitly and reach targets that the control does not own.
 * Changes are gathered and announced when the loop next runs, so those tests settle before
 * counting. Input names its object by id and is refused with a reason unless that object is on
 * screen, of the right kind and enabled.
 */
#include "UiFixture.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DisplayObserver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

using namespace uitest;

namespace {

class ControlsTest : public UiTest {};

// One insertion of "X" with the state before and after it; -1 as a selection means that no segment
// is selected.
struct InsertCase {
    std::vector<std::string> before;
    int selected;
    int index;
    std::vector<std::string> after;
    int selectedAfter;
};

TEST_F(ControlsTest, SegmentsAreInsertedInPlaceWithOutOfRangeIndexesAtTheEnds) {
    const std::vector<InsertCase> cases{
        {{}, -1, 0, {"X"}, -1},
        {{"a", "b"}, -1, 5, {"a", "b", "X"}, -1},  // past the end: last
        {{"a", "b"}, -1, 2, {"a", "b", "X"}, -1},
        {{"a", "b"}, 1, -3, {"X", "a", "b"}, 2},   // negative: first; the selection moves with its segment
        {{"a", "b"}, 0, 1, {"a", "X", "b"}, 0},
    };
    for (const auto& c : cases) {
        ui::SegmentedControl control(c.before);
        control.setSelectedSegmentIndex(c.selected);
        control.insertSegmentWithTitle("X", c.index, false);
        EXPECT_EQ(control.segmentTitles(), c.after) << "index " << c.index;
        // The selection follows the segment and not the number. Index -3 puts X first, so the
        // selected "b" moves from 1 to 2; inserting at 1 leaves the selected "a" at 0.
        EXPECT_EQ(control.selectedSegmentIndex(), c.selectedAfter) << "index " << c.index;
    }
}

TEST_F(ControlsTest, SegmentsBuiltOneByOneAtTheirValueStandInOrder) {
    // A cell fills a control for the range 2..4 by inserting each value at its own position.
    ui::SegmentedControl control({"old"});
    // Selects the only segment first, so the check after removal shows a selection being dropped
    // and not one that never existed.
    control.setSelectedSegmentIndex(0);
    control.removeAllSegments();
    EXPECT_EQ(control.selectedSegmentIndex(), ui::SegmentedControl::noSegment);
    // Each index is past the end and gets pulled back to it: 2 lands at 0 in the empty control, 3
    // at 1, and 4 at 2. Afterwards a segment's index is its value minus 2.
    for (int i = 2; i <= 4; ++i) control.insertSegmentWithTitle(std::to_string(i), i, false);
    EXPECT_EQ(control.segmentTitles(), (std::vector<std::string>{"2", "3", "4"}));
    // Valid indexes are now 0 to 2, so 3 is refused with a warning and the earlier state, no
    // selection, stays.
    control.setSelectedSegmentIndex(3);
    EXPECT_EQ(control.selectedSegmentIndex(), ui::SegmentedControl::noSegment) << "out of range: kept";
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(control.titleForSegmentAtIndex(3), std::nullopt);
}

TEST_F(ControlsTest, ActionsByNameReachALiveTargetOnly) {
    auto registry = testRegistry();
    auto cell = std::dynamic_pointer_cast<ItemCell>(registry->find("ItemCell")->make());
    ASSERT_NE(cell, nullptr);
    auto toggle = std::make_shared<ui::Switch>();
    toggle->addTarget(cell, "toggleDidChange:", ui::ControlEvent::valueChanged);
    // No such action exists on the cell. The registration is kept all the same, which is why the
    // send below warns a second time.
    toggle->addTarget(cell, "flip:", ui::ControlEvent::valueChanged);
    EXPECT_EQ(warnings.size(), 1u) << "the unknown action is reported when added";
    toggle->setOn(true);
    // setOn alone calls no target: the cell records a single entry, and that comes from this
    // explicit send.
    toggle->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
    // Nothing is registered for this event, so it adds neither an action nor a warning.
    toggle->sendActionsForControlEvent(ui::ControlEvent::touchUpInside);
    EXPECT_EQ(cell->actions, (std::vector<std::string>{"toggleDidChange:on"}));
    EXPECT_EQ(warnings.size(), 2u) << "and again when sent";

    // A sender of another type does not reach an action that takes a switch.
    auto slider = std::make_shared<ui::Slider>();
    slider->addTarget(cell, "toggleDidChange:", ui::ControlEvent::valueChanged);
    slider->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
    // Still the one entry from the switch; the slider's send did not reach the cell.
    EXPECT_EQ(cell->actions.size(), 1u);

    std::weak_ptr<ItemCell> weakCell = cell;
    // Drops the last strong reference, leaving the controls with targets that no longer exist.
    cell.reset();
    EXPECT_TRUE(weakCell.expired()) << "a control does not keep its target alive";
    // No expectation follows: with its target gone, the send just has to return normally.
    toggle->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
}

// Counts announcements, not changes, so several changes within one turn show up as 1.
class CountingObserver : public ui::DisplayObserver {
public:
    int changes = 0;
    void windowDidChange(ui::Window&) override { ++changes; }
};

TEST_F(ControlsTest, ChangesOnScreenAreAnnouncedOncePerTurn) {
    auto screen = std::make_shared<ui::ViewController>();
    auto window = ui::Window::make();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto observer = std::make_shared<CountingObserver>();
    window->addDisplayObserver(observer);
    settle();
    // Putting the window on screen may be announced too, so counting starts only after that has
    // settled.
    observer->changes = 0;

    auto label = std::make_shared<ui::Label>();
    // Three changes in one turn, to a title, a text and a colour, are folded into a single
    // announcement.
    screen->setTitle("One");
    label->setText("a");
    label->setTextColor(ui::Color::orange());
    EXPECT_EQ(observer->changes, 0) << "announced on the next turn, not inside the change";
    settle();
    EXPECT_EQ(observer->changes, 1);
    settle();
    EXPECT_EQ(observer->changes, 1) << "nothing changed since";
    label->setText("a");
    settle();
    EXPECT_EQ(observer->changes, 1) << "setting the same text changes nothing";
}

TEST_F(ControlsTest, AnnouncementsSurviveALoopThatEndedWithOnePending) {
    // This window is never made visible, yet its observer is told: the request below reaches
    // hidden windows too.
    auto window = ui::Window::make();
    auto observer = std::make_shared<CountingObserver>();
    window->addDisplayObserver(observer);
    {
        runloop::RunLoop short_lived(runloop::ClockMode::manual);
        runloop::MainLoopScope scope(short_lived);
        ui::setEveryWindowNeedsDisplay();  // posted to a loop that never runs it
    }
    // If the request lost with the first loop still counted as pending, this one would be folded
    // into it and the count would stay at 0.
    ui::setEveryWindowNeedsDisplay();
    settle();
    EXPECT_EQ(observer->changes, 1);
}

// Input is checked against what is on screen.
class UserInputTest : public UiTest {
protected:
    UserInputTest() {
        screen = std::make_shared<ListScreen>();
        screen->setTitle("List");
        auto registry = testRegistry();
        // The factory copies the registry pointer, so the registry lives as long as the table may
        // ask for new cells.
        screen->tableView()->registerCell("ItemCell", [registry] {
            auto cell = std::dynamic_pointer_cast<ItemCell>(registry->find("ItemCell")->make());
            cell->setStyle(ui::CellStyle::basic, "ItemCell");
            auto toggle = std::make_shared<ui::Switch>();
            toggle->setIdentifier("toggle");
            // The subview link is what keeps the switch alive once the factory returns, because
            // the cell's `toggle` is only a weak reference.
            cell->addSubview(toggle);
            cell->toggle = toggle;
            return std::static_pointer_cast<ui::TableViewCell>(cell);
        });
        enabled = std::make_shared<ui::BarButtonItem>("Edit");
        disabled = std::make_shared<ui::BarButtonItem>("Done");
        disabled->setEnabled(false);
        screen->navigationItem().setRightBarButtonItems({enabled, disabled});
        stack = ui::NavigationController::withRootViewController(screen);
        driver = std::make_unique<ui::testing::Driver>(ui::testing::Driver::show(stack, loop()));
        // Shows two of the list's three rows, 0 and 1, which leaves row 2 as the nearest one that
        // input must refuse.
        screen->tableView()->setViewport(0, 2);
    }
    // Null when the row has no ItemCell or when the cell's switch is gone, so callers check before
    // using it.
    std::shared_ptr<ui::Switch> toggleOf(int row) {
        auto cell = std::dynamic_pointer_cast<ItemCell>(screen->tableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->toggle.lock() : nullptr;
    }
    std::shared_ptr<ListScreen> screen;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::BarButtonItem> enabled;
    std::shared_ptr<ui::BarButtonItem> disabled;
    std::unique_ptr<ui::testing::Driver> driver;
};

TEST_F(UserInputTest, RefusesWhatIsNotOnScreenOfTheWrongKindOrDisabled) {
    auto& window = driver->window();
    auto table = screen->tableView()->objectId();
    // A live object with a valid id that was never added to a window, which separates "not on
    // screen" from an id that belongs to nothing.
    auto offScreen = std::make_shared<ui::Switch>();
    auto toggle = toggleOf(0);
    ASSERT_NE(toggle, nullptr);

    struct Case {
        const char* name;
        std::function<ui::InputResult()> input;
        const char* reason;
    };
    // The inputs are wrapped in functions so that each runs inside the loop below, next to its own
    // checks and case name.
    const std::vector<Case> cases{
        {"rowBelowTheViewport", [&] { return ui::UserInput::tapRow(window, table, {0, 2}); }, "not visible"},
        {"switchInNoWindow", [&] { return ui::UserInput::setSwitch(window, offScreen->objectId(), true); }, "not on screen"},
        {"wrongKind", [&] { return ui::UserInput::setSwitch(window, table, true); }, "not a switch"},
        {"disabledBarButton", [&] { return ui::UserInput::tapBarButton(window, disabled->objectId()); }, "disabled"},
        {"noBackButtonOnTheRoot", [&] { return ui::UserInput::goBack(window, stack->objectId()); }, "no back button"},
        {"negativeViewport", [&] { return ui::UserInput::setViewport(window, table, -1, 3); }, "below 0"},
        {"unknownId", [&] { return ui::UserInput::tapBarButton(window, 0); }, "not on screen"},
    };
    for (const auto& c : cases) {
        auto result = c.input();
        EXPECT_FALSE(result) << c.name;
        EXPECT_NE(result.error().find(c.reason), std::string::npos) << c.name << ": " << result.error();
    }
    EXPECT_FALSE(toggle->isOn());

    // Hiding and showing the same switch around the same call proves that visibility alone
    // decides; the row and the id do not change.
    toggle->setHidden(true);
    EXPECT_FALSE(ui::UserInput::setSwitch(window, toggle->objectId(), true)) << "a hidden switch cannot be toggled";
    toggle->setHidden(false);
    EXPECT_TRUE(ui::UserInput::setSwitch(window, toggle->objectId(), true));
    EXPECT_TRUE(ui::UserInput::tapBarButton(window, enabled->objectId()));
}

TEST_F(UserInputTest, SwipeToDeleteAsksTheDataSourceOnlyWhenRowsCanBeEdited) {
    auto& table = *screen->tableView();
    EXPECT_FALSE(driver->deleteRow(table, {0, 0})) << "rows cannot be deleted unless the table allows it";
    // The table's flag is checked before the data source is asked, so the refused attempt above
    // removed nothing and this one takes the first of three items.
    table.setAllowsSwipeToDelete(true);
    ASSERT_TRUE(driver->deleteRow(table, {0, 0}));
    EXPECT_EQ(screen->items, (std::vector<std::string>{"Beta", "Gamma"}));
    auto cell = std::dynamic_pointer_cast<ItemCell>(table.cellForRowAtIndexPath({0, 0}));
    // The factory in the fixture sets up only the switch, so the weak name reference stays empty,
    // and the row still has to be built without it.
    EXPECT_EQ(cell->nameLabel.lock(), nullptr) << "this test's cells have no name outlet";
}

}  // namespace

namespace {

// The counterpart of registering by name: the action is a member function pointer and the target a
// plain reference. The control still holds it weakly, so the cell has to be owned by a shared_ptr
// when it is added.
TEST_F(ControlsTest, MemberFunctionTargetsAreHeldWeakly) {
    auto cell = std::make_shared<ItemCell>();
    auto segments = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"a", "b"});
    segments->addTarget(*cell, &ItemCell::segDidChange, ui::ControlEvent::valueChanged);
    segments->setSelectedSegmentIndex(1);
    segments->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
    // The recorded 1 is the index selected just before the send, so the action saw the control's
    // current state.
    EXPECT_EQ(cell->actions, (std::vector<std::string>{"segDidChange:1"}));
    std::weak_ptr<ItemCell> weakCell = cell;
    cell.reset();
    EXPECT_TRUE(weakCell.expired());
    // As with named actions, sending to a target that is gone only has to return.
    segments->sendActionsForControlEvent(ui::ControlEvent::valueChanged);
}

}  // namespace
