/*
 * Pins the exact order of the move, load and appearance callbacks that recording screens and
 * stacks write to the log when a navigation stack or split view changes its children. Membership
 * and willMove change inside the call, while loading, appearing and didMove wait for the loop. A
 * test therefore makes its change, settles, and compares the log as a whole, having first cleared
 * the lines left by the set-up.
 */
#include "UiFixture.h"

#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

using namespace uitest;
using Lines = std::vector<std::string>;

namespace {

// The title matters: it starts each of the screen's log lines, as in "B.willMove(Nav)", where Nav
// is the title of the parent.
std::shared_ptr<RecordingScreen> screen(const std::string& name) {
    auto s = std::make_shared<RecordingScreen>();
    s->setTitle(name);
    return s;
}

class AppearanceTest : public UiTest {
protected:
    // A visible window whose root is a stack holding `screens`.
    std::shared_ptr<RecordingStack> showStack(const std::vector<std::shared_ptr<ui::ViewController>>& screens) {
        auto stack = std::make_shared<RecordingStack>();
        stack->setTitle("Nav");
        stack->setViewControllers(screens, false);
        window = ui::Window::make();
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        settle();
        // Drops the lines written by the first showing, so the expected lists hold only the
        // transition under test.
        clearLog();
        return stack;
    }
    // Held by the fixture so that the window outlives showStack and the screens stay on display
    // for the rest of the test.
    std::shared_ptr<ui::Window> window;
};

TEST_F(AppearanceTest, PushMovesInAtOnceAndAppearsOnTheNextTurn) {
    auto a = screen("A");
    auto b = screen("B");
    auto stack = showStack({a});

    stack->pushViewController(b, true);
    EXPECT_EQ(stack->topViewController(), b);
    EXPECT_EQ(log(), (Lines{"B.willMove(Nav)"})) << "only the move is announced inside the push";

    settle();
    // The new screen loads before anyone is told of a change. The outgoing screen then precedes
    // the incoming one in both the will and the did pair, and didMove closes the transition.
    EXPECT_EQ(log(), (Lines{"B.willMove(Nav)", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                            "A.viewDidDisappear", "B.viewDidAppear", "B.didMove(Nav)"}));
    EXPECT_TRUE(b->isAppearing());
    EXPECT_FALSE(a->isAppearing());
}

TEST_F(AppearanceTest, PopMovesOutAndTheScreenBelowAppears) {
    auto a = screen("A");
    auto b = screen("B");
    auto stack = showStack({a, b});

    EXPECT_EQ(stack->popViewControllerAnimated(true), b);
    settle();
    EXPECT_EQ(log(), (Lines{"B.willMove(null)", "A.viewDidLoad", "B.viewWillDisappear", "A.viewWillAppear",
                            "B.viewDidDisappear", "A.viewDidAppear", "B.didMove(null)"}))
        << "A was never on screen before, so it loads now";
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(stack->popViewControllerAnimated(true), nullptr) << "the root stays";
}

TEST_F(AppearanceTest, PopToRootMovesEveryScreenOutButOnlyTheTopDisappears) {
    auto a = screen("A");
    auto b = screen("B");
    auto c = screen("C");
    auto stack = showStack({a, b, c});

    auto popped = stack->popToRootViewControllerAnimated(true);
    // The popped screens come back in stack order, bottom first, while the log below announces
    // their moves from the top down: C, then B.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ui::ViewController>>{b, c}));
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    settle();
    // B was covered by C and had never been shown, so it gets its two move calls but no load or
    // appearance lines.
    EXPECT_EQ(log(), (Lines{"C.willMove(null)", "B.willMove(null)", "A.viewDidLoad", "C.viewWillDisappear", "A.viewWillAppear",
                            "C.viewDidDisappear", "A.viewDidAppear", "C.didMove(null)", "B.didMove(null)"}));
}

TEST_F(AppearanceTest, ViewDidLoadRunsOnceAcrossAppearances) {
    auto a = screen("A");
    auto b = screen("B");
    auto stack = showStack({a});
    // One round could not tell a load per screen from a load per appearance; after two,
    // viewWillAppear stands at 2 and viewDidLoad still at 1. Settling after each call lets every
    // push and pop finish on its own.
    for (int i = 0; i < 2; ++i) {
        stack->pushViewController(b, false);
        settle();
        stack->popViewControllerAnimated(false);
        settle();
    }
    EXPECT_EQ(std::count(log().begin(), log().end(), "B.viewDidLoad"), 1);
    EXPECT_EQ(std::count(log().begin(), log().end(), "B.viewWillAppear"), 2);
}

TEST_F(AppearanceTest, ScreensOutsideAVisibleWindowMoveButNeverAppear) {
    auto a = screen("A");
    auto b = screen("B");
    auto stack = std::make_shared<RecordingStack>();
    stack->setTitle("Nav");
    stack->setViewControllers({a}, false);
    stack->pushViewController(b, false);
    settle();
    // Without a window the moves still run in full, willMove inside the calls and didMove once the
    // loop has run, but no view is loaded.
    EXPECT_EQ(log(), (Lines{"A.willMove(Nav)", "B.willMove(Nav)", "A.didMove(Nav)", "B.didMove(Nav)"}));
    EXPECT_FALSE(a->isViewLoaded());

    clearLog();
    auto w = ui::Window::make();
    w->setRootViewController(stack);
    w->makeKeyAndVisible();
    settle();
    // Containers come before their content in each phase. A is covered by B, so it writes nothing
    // even now that the window is visible.
    EXPECT_EQ(log(), (Lines{"Nav.viewDidLoad", "B.viewDidLoad", "Nav.viewWillAppear", "B.viewWillAppear",
                            "Nav.viewDidAppear", "B.viewDidAppear"}))
        << "the stack and only its top appear";
}

TEST_F(AppearanceTest, ATransitionLeftWithItsLoopIsNotRunOnTheNextLoop) {
    // Both screens outlive the block below, so a transition wrongly carried over to the fixture's
    // loop would still have something to write to the log.
    auto a = screen("A");
    auto b = screen("B");
    {
        // Stands in as the main loop while the transitions are queued and is destroyed without
        // running them. It is declared before the scope so that it outlives the scope that refers
        // to it.
        runloop::RunLoop ended(runloop::ClockMode::manual);
        runloop::MainLoopScope scope(ended);
        auto stack = std::make_shared<RecordingStack>();
        stack->setTitle("Nav");
        stack->setViewControllers({a}, false);
        stack->pushViewController(b, false);
    }
    // Removes the willMove lines written inside the block; anything logged from here on would come
    // from a leftover transition.
    clearLog();
    settle();
    EXPECT_TRUE(log().empty());
    // And the toolkit still runs transitions on the loop in place now.
    auto stack = showStack({screen("C")});
    stack->pushViewController(screen("D"), false);
    settle();
    // didMove is the last step of a push, so finding it at the end shows that the transition ran
    // to completion.
    EXPECT_EQ(log().back(), "D.didMove(Nav)");
}

TEST_F(AppearanceTest, ReplacedDetailPaneIsMovedOutAndDisappears) {
    auto split = std::make_shared<ui::SplitViewController>();
    auto list = std::make_shared<RecordingStack>();
    list->setTitle("ListNav");
    list->setViewControllers({screen("L")}, false);
    auto oldDetail = std::make_shared<RecordingStack>();
    oldDetail->setTitle("OldNav");
    oldDetail->setViewControllers({screen("D1")}, false);
    split->setViewControllers({list, oldDetail});
    auto driver = ui::testing::Driver::show(split, loop());
    auto newDetail = std::make_shared<RecordingStack>();
    newDetail->setTitle("NewNav");
    newDetail->setViewControllers({screen("D2")}, false);
    // Lets D2's move into its own stack finish before the log is cleared, so the list below starts
    // with the replacement.
    settle();
    clearLog();

    split->showDetailViewController(newDetail, nullptr);
    settle();
    // Each phase reaches a stack first and its top screen right after. The list pane stays where
    // it is and writes nothing. The split view was given no title and is logged as
    // splitViewController.
    EXPECT_EQ(log(), (Lines{"OldNav.willMove(null)", "NewNav.willMove(splitViewController)", "NewNav.viewDidLoad",
                            "D2.viewDidLoad",
                            "OldNav.viewWillDisappear", "D1.viewWillDisappear", "NewNav.viewWillAppear",
                            "D2.viewWillAppear", "OldNav.viewDidDisappear", "D1.viewDidDisappear",
                            "NewNav.viewDidAppear", "D2.viewDidAppear", "OldNav.didMove(null)",
                            "NewNav.didMove(splitViewController)"}));
    EXPECT_EQ(split->viewControllers().back(), newDetail);
}

}  // namespace
