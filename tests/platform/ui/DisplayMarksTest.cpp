// Which windows hear of a change: those that draw the changed object, once per turn; an
// object no window draws tells nobody until it is attached.

#include "UiFixture.h"

#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DisplayObserver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

#include <algorithm>

using namespace uitest;

namespace {

// The count rises by one for each notification and is reset by told(), so a test reads only what
// arrived since it last asked.
class Counting : public ui::DisplayObserver {
public:
    int told = 0;
    void windowDidChange(ui::Window&) override { ++told; }
};

// Rows named "Row N"; row 0 also carries `extra` when one is set.
class RowsScreen : public ui::TableViewController {
public:
    // Two screens may hold the same view here; that is how a test gets one object drawn in both
    // windows.
    std::shared_ptr<ui::View> extra;

    RowsScreen() { setTitle("Rows"); }
    void viewDidLoad() override {
        ui::TableViewController::viewDidLoad();
        // The cell style has to offer both a text label and a detail label, because the tests
        // write to each of them.
        tableView()->registerCell("Row", [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::value1, "Row"); });
    }
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 5; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Row", p);
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        // A cell handed back by the table may already carry the view from an earlier request for
        // row 0, so it is looked up first; adding it blindly would repeat the attachment on each
        // refresh of the row.
        if (p.row == 0 && extra && cell->subviews().end() == std::find(cell->subviews().begin(), cell->subviews().end(), extra)) {
            cell->addSubview(extra);
        }
        return cell;
    }
};

class DisplayMarksTest : public UiTest {
protected:
    struct Shown {
        std::shared_ptr<RowsScreen> screen;
        std::shared_ptr<ui::NavigationController> stack;
        ui::testing::Driver driver;
        std::shared_ptr<Counting> observer;
        // Reads the cell the table currently holds for a row of section 0, not the screen's data
        // source method of the same name, so a test changes the very object the window draws.
        std::shared_ptr<ui::TableViewCell> cell(int row) const { return screen->tableView()->cellForRowAtIndexPath({0, row}); }
    };

    // Builds one independent window with its own screen, stack and counter. The observer is added
    // after the window is shown, and notifications still pending from the display are left for the
    // first told() call to absorb.
    Shown show(std::shared_ptr<ui::View> extra = nullptr) {
        auto screen = std::make_shared<RowsScreen>();
        // This has to be set before the window is shown, since the first request for row 0 is what
        // attaches the view.
        screen->extra = std::move(extra);
        auto stack = ui::NavigationController::withRootViewController(screen);
        auto driver = ui::testing::Driver::show(stack, loop());
        auto observer = std::make_shared<Counting>();
        driver.window().addDisplayObserver(observer);
        return Shown{screen, stack, std::move(driver), observer};
    }
    // Runs the loop and says how many times each window was told since the last call.
    std::pair<int, int> told(Shown& a, Shown& b) {
        settle();
        // The counts are copied before the reset below, and both are read after the loop has run,
        // so a change made just before the call is included.
        std::pair<int, int> counts{a.observer->told, b.observer->told};
        a.observer->told = b.observer->told = 0;
        return counts;
    }
};

TEST_F(DisplayMarksTest, AChangeInOneWindowsCellTellsThatWindowOnceAndNotTheOther) {
    auto a = show();
    auto b = show();
    // The result is thrown away on purpose: this call clears what showing the two windows caused,
    // so that later counts start from zero.
    told(a, b);
    a.cell(2)->textLabel()->setText("Lamp");
    a.cell(2)->detailTextLabel()->setText("on");
    a.cell(3)->setAccessoryType(ui::CellAccessoryType::checkmark);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0)) << "three changes in one turn: one notification";
    b.screen->setTitle("Other");
    EXPECT_EQ(told(a, b), std::make_pair(0, 1));
    EXPECT_EQ(told(a, b), std::make_pair(0, 0)) << "nothing changed since";
}

TEST_F(DisplayMarksTest, AnObjectBothWindowsDrawTellsBoth) {
    auto shared = std::make_shared<ui::Label>(std::string("21 °C"));
    auto a = show(shared);
    auto b = show(shared);
    told(a, b);
    shared->setText("22 °C");
    EXPECT_EQ(told(a, b), std::make_pair(1, 1));
    // Once one window no longer draws it, only the other hears of it.
    a.cell(0)->removeSubview(*shared);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    shared->setText("23 °C");
    EXPECT_EQ(told(a, b), std::make_pair(0, 1));
}

TEST_F(DisplayMarksTest, AnObjectNoWindowDrawsTellsNoneUntilItIsAttached) {
    auto a = show();
    auto b = show();
    told(a, b);
    auto label = std::make_shared<ui::Label>(std::string("new"));
    label->setText("newer");
    label->setHidden(true);
    EXPECT_EQ(told(a, b), std::make_pair(0, 0));

    a.cell(1)->addSubview(label);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0)) << "attaching it changes the cell, which the window draws";
    // Hidden, it is still drawn (a frame carries it flagged hidden), so showing it tells.
    label->setHidden(false);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
}

TEST_F(DisplayMarksTest, ObjectsThatLeftTheScreenTellNobody) {
    auto a = show();
    auto b = show();
    told(a, b);

    auto detail = std::make_shared<ui::ViewController>();
    a.stack->pushViewController(detail, false);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    // The title belongs to the screen now on top of the first window's stack, so changing it
    // counts as a change there.
    detail->setTitle("Detail");
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    a.stack->popViewControllerAnimated(false);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    // The test's own pointer keeps the popped screen alive, so this is a change to a living object
    // that has merely left the window.
    detail->setTitle("Gone");
    EXPECT_EQ(told(a, b), std::make_pair(0, 0)) << "a popped screen";

    auto alert = ui::AlertController::withTitle("Remove?", std::nullopt, ui::AlertControllerStyle::alert);
    auto remove = ui::AlertAction::withTitle("Remove", ui::AlertActionStyle::destructive);
    alert->addAction(remove);
    a.screen->presentViewController(alert, false);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    // An action is not a view of the screen, but it is drawn as part of the presented alert, so
    // disabling it still reaches the window.
    remove->setEnabled(false);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    alert->dismissViewControllerAnimated(false);
    EXPECT_EQ(told(a, b), std::make_pair(1, 0));
    remove->setEnabled(true);
    EXPECT_EQ(told(a, b), std::make_pair(0, 0)) << "a dismissed alert";

}

TEST_F(DisplayMarksTest, AChangeForEveryWindowTellsEach) {
    auto a = show();
    auto b = show();
    told(a, b);
    // No object is changed here, so both notifications come from the call itself.
    ui::setEveryWindowNeedsDisplay();
    EXPECT_EQ(told(a, b), std::make_pair(1, 1));
}

}  // namespace
