// Two windows, each with a scene of its own: a change made in one window's scene must reach
// that window's observers with a frame that shows it, and must leave the other window alone
// (not told, and its frame the same). Each case is one kind of change a screen makes.

#include "ToolkitScene.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DisplayObserver.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/FrameEncoder.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;
using webtest::SceneScreen;

namespace {

// Tallies the notices a window sends, whatever they are about. Each scene has an instance of its
// own, so the two windows' counts stay apart.
class Counting : public ui::DisplayObserver {
public:
    int told = 0;
    void windowDidChange(ui::Window&) override { ++told; }
};

// One window with all that feeds it. It is an aggregate that show() fills with its first three
// members in this order, while the observer and the encoder come from their own initialisers, so a
// member added before them has to be passed there too.
struct Scene {
    std::shared_ptr<SceneScreen> screen;
    std::shared_ptr<ui::NavigationController> stack;
    ui::testing::Driver driver;
    std::shared_ptr<Counting> observer = std::make_shared<Counting>();
    // Kept as long as the scene, because a frame depends on those taken before it: a reload or a
    // fading row is reported once and then left out.
    web::FrameEncoder encoder;

    ui::Window& window() const { return driver.window(); }
    ui::TableView& table() const { return *screen->tableView(); }
    std::shared_ptr<ui::TableViewCell> cell(ui::IndexPath p) const { return table().cellForRowAtIndexPath(p); }
    // The frame without the rows to fade, which a frame reports once.
    json frame() {
        json f = encoder.encode(window());
        for (auto& pane : f["panes"]) {
            // The type checks let a pane without a screen, or a screen without a table, pass.
            // Indexing a missing key adds it as null, which does not disturb a comparison since
            // both sides come through here.
            if (pane["screen"].is_object() && pane["screen"]["table"].is_object()) pane["screen"]["table"].erase("fade");
        }
        return f;
    }
};

class FrameMarksTest : public ::testing::Test {
protected:
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope scope{loop};

    // Builds a window whose screen has the given number of items. Both windows of a test share the
    // fixture's loop, so one run until idle carries out the pending work of both.
    std::unique_ptr<Scene> show(int items) {
        auto screen = std::make_shared<SceneScreen>(items);
        auto stack = ui::NavigationController::withRootViewController(screen);
        // Without a shown toolbar, the cases that retitle a toolbar item or hide the toolbar would
        // have nothing to change in the frame.
        stack->setToolbarHidden(false, false);
        auto driver = ui::testing::Driver::show(stack, loop);
        // Braces are used with new because make_unique initialises with parentheses, which an
        // aggregate accepts only from C++20 on. The local driver is moved from here and must not
        // be used afterwards.
        auto scene = std::unique_ptr<Scene>(new Scene{screen, stack, std::move(driver)});
        scene->window().addDisplayObserver(scene->observer);
        return scene;
    }
};

struct Change {
    const char* what;
    std::function<void(Scene&)> prepare;  // made and drawn before the change, may be empty
    std::function<void(Scene&)> change;
};

std::shared_ptr<ui::AlertController> alertWithField() {
    auto alert = ui::AlertController::withTitle("Rename", "Pick a name", ui::AlertControllerStyle::alert);
    alert->addTextField([](ui::TextField& field) { field.setText("Lamp"); });
    alert->addAction(ui::AlertAction::withTitle("Cancel", ui::AlertActionStyle::cancel));
    return alert;
}

TEST_F(FrameMarksTest, AChangeReachesTheWindowThatDrawsItAndNoOther) {
    // Each change has to move a value away from where it starts, or the frames would compare equal
    // and the case would fail: the slider, for one, goes from 2 to 7. Where something has to be on
    // screen first, such as the alert whose field is edited, the prepare step puts it there so
    // that only the edit is counted.
    const std::vector<Change> changes{
        {"a switch turned on", {}, [](Scene& s) { s.screen->power->setOn(true); }},
        {"a slider moved", {}, [](Scene& s) { s.screen->level->setValue(7); }},
        {"a segment picked", {}, [](Scene& s) { s.screen->mode->setSelectedSegmentIndex(2); }},
        {"a text field typed in", {}, [](Scene& s) { s.screen->field->setText("Hall"); }},
        {"a row's detail text", {}, [](Scene& s) { s.cell({1, 0})->detailTextLabel()->setText("changed"); }},
        {"a hidden badge shown", {}, [](Scene& s) { s.cell({1, 0})->viewWithIdentifier("badge")->setHidden(false); }},
        {"a row's accessory", {}, [](Scene& s) { s.cell({1, 2})->setAccessoryType(ui::CellAccessoryType::checkmark); }},
        {"a bar item enabled", {}, [](Scene& s) { s.screen->edit->setEnabled(true); }},
        {"a toolbar item's title", {}, [](Scene& s) { s.screen->refresh->setTitle("Again"); }},
        {"the toolbar hidden", {}, [](Scene& s) { s.stack->setToolbarHidden(true, false); }},
        {"the toolbar shown again with an item changed while it was hidden", [](Scene& s) { s.stack->setToolbarHidden(true, false); },
         [](Scene& s) {
             // The item changes while no toolbar is drawn, and the toolbar returns in the same
             // turn of the loop, so no frame is taken in between.
             s.screen->refresh->setEnabled(false);
             s.stack->setToolbarHidden(false, false);
         }},
        {"the screen's title", {}, [](Scene& s) { s.screen->setTitle("Renamed"); }},
        {"the navigation item's title", {}, [](Scene& s) { s.screen->navigationItem().setTitle("Own"); }},
        {"a search field's text", [](Scene& s) { s.screen->navigationItem().setSearchField(std::make_shared<ui::TextField>()); },
         [](Scene& s) { s.screen->navigationItem().searchField()->setText("lamp"); }},
        {"a screen pushed", {}, [](Scene& s) { s.stack->pushViewController(std::make_shared<ui::ViewController>(), true); }},
        {"a screen popped", [](Scene& s) { s.stack->pushViewController(std::make_shared<ui::ViewController>(), false); },
         [](Scene& s) { s.stack->popViewControllerAnimated(true); }},
        {"the title below the top, which names the back button",
         [](Scene& s) { s.stack->pushViewController(std::make_shared<ui::ViewController>(), false); },
         [](Scene& s) { s.screen->setTitle("Lights"); }},
        {"an alert presented", {}, [](Scene& s) { s.screen->presentViewController(alertWithField(), true); }},
        {"an alert's field", [](Scene& s) { s.screen->presentViewController(alertWithField(), false); },
         [](Scene& s) {
             auto alert = std::dynamic_pointer_cast<ui::AlertController>(s.window().presentedViewController());
             alert->textFields().front()->setText("Desk");
         }},
        {"an alert dismissed", [](Scene& s) { s.screen->presentViewController(alertWithField(), false); },
         [](Scene& s) { s.window().presentedViewController()->dismissViewControllerAnimated(true); }},
        {"a sheet presented from a screen in the stack",
         {}, [](Scene& s) { s.screen->presentViewController(ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>()), true); }},
        {"a banner", {}, [](Scene& s) { s.window().showBanner(ui::Banner::info("Saved")); }},
        {"the window's width", {}, [](Scene& s) { s.window().setWidth(500); }},
        {"the rows reloaded", {}, [](Scene& s) { s.table().reloadData(); }},
        {"the viewport scrolled", {}, [](Scene& s) { s.table().setViewport(10, s.table().viewportRowCount()); }},
        {"a row selected", {}, [](Scene& s) { s.table().selectRowAtIndexPath(ui::IndexPath{1, 1}, false); }},
        {"a row deleted", {}, [](Scene& s) { s.screen->commitEditingStyle(s.table(), ui::EditingStyle::remove, {1, 0}); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Fresh scenes for each case keep one change from showing up in the next.
        auto a = show(40);
        auto b = show(40);
        if (c.prepare) c.prepare(*a);
        loop.runUntilIdle();
        a->frame();  // the first frame after a change reports its reloads; compare what follows
        b->frame();
        const json aBefore = a->frame(), bBefore = b->frame();
        // Cleared after the loop has run and the baselines are drawn, so that notices from
        // building and preparing the scenes do not count.
        a->observer->told = b->observer->told = 0;

        c.change(*a);
        loop.runUntilIdle();
        // At least one rather than exactly one, since a single change may bring several notices.
        EXPECT_GE(a->observer->told, 1) << "the window that draws the change is told";
        EXPECT_NE(a->frame(), aBefore) << "and its frame shows it";
        EXPECT_EQ(b->observer->told, 0) << "the other window is not told";
        EXPECT_EQ(b->frame(), bBefore);
    }
}

TEST_F(FrameMarksTest, AWindowNotToldDrawsTheSameFrame) {
    // A run of turns in one window, each checked against the other: whatever a turn changes,
    // a window that was not told would have sent the frame it sent last.
    auto a = show(40);
    auto b = show(40);
    loop.runUntilIdle();
    json last = b->frame();
    int toldBefore = b->observer->told;
    // Turn 1 pops the screen that the tap in turn 0 pushed, turn 4 undoes the scrolling of turn 2,
    // and turns 3 and 6 touch the other window alone. A failed ASSERT inside a lambda returns from
    // that lambda only, so the later turns still run.
    const std::vector<std::function<void()>> turns{
        [&] { ASSERT_TRUE(b->driver.tapRow(b->table(), {1, 3})); },
        [&] { b->stack->popViewControllerAnimated(true); },
        [&] { b->table().setViewport(30, b->table().viewportRowCount()); },
        [&] { a->screen->power->setOn(true); },
        [&] { b->table().setViewport(0, b->table().viewportRowCount()); },
        [&] { b->screen->level->setValue(9); },
        [&] { a->window().setWidth(600); },
    };
    for (std::size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE("turn " + std::to_string(i));
        turns[i]();
        loop.runUntilIdle();
        json now = b->frame();
        // A turn that did tell the window proves nothing here, as a notice with an unchanged frame
        // is allowed.
        if (b->observer->told == toldBefore) EXPECT_EQ(now, last) << "changed without telling the window";
        toldBefore = b->observer->told;
        // Taken over after each turn, told or not, so that the next turn is compared with the
        // newest frame.
        last = now;
    }
}

}  // namespace
