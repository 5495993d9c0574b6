/*
 * Launches the test application from its storyboard and checks how a split screen folds into one
 * pane and opens again. Narrowing the window makes the split ask the delegate whether to drop the
 * detail side; the delegate's dropSecondary flag is the answer, so each test sets it before
 * narrowing. Depending on it, the detail screens either vanish or move onto the list's stack, and
 * widening then separates them or builds a fresh placeholder. Checks compare object identity as
 * well as the logged appearance calls.
 */
#include "UiFixture.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Driver.h"

using namespace uitest;
using Screens = std::vector<std::shared_ptr<ui::ViewController>>;

namespace {

// The constructor leaves an expanded split with the list in the first pane and a placeholder
// detail in the second; each test starts from there.
class SplitViewTest : public UiTest {
protected:
    SplitViewTest() {
        ui::Application::Configuration config;
        config.storyboard = testStoryboardPath();
        config.registry = testRegistry();
        config.delegateClassName = "TestAppDelegate";
        auto launched = ui::Application::launch(config);
        // A non-fatal check is used because the fatal ASSERT macros return from the function,
        // which a constructor does not permit.
        EXPECT_TRUE(launched) << launched.error();
        app = launched.value();
        delegate = std::dynamic_pointer_cast<TestAppDelegate>(app->delegate());
        split = std::dynamic_pointer_cast<ui::SplitViewController>(app->window()->rootViewController());
        driver = std::make_unique<ui::testing::Driver>(app->window(), loop());
        // The loop runs before the list is looked up, so that the lookup finds the screen already
        // on display.
        driver->settle();
        list = driver->visible<ListScreen>();
        listStack = list->navigationController();
    }

    // Opens a list row in the detail pane, then the detail's row on top of it.
    std::shared_ptr<DetailScreen> openDetailAndMore() {
        EXPECT_TRUE(driver->tapRow(*list, {0, 0}));
        // Tapping the list row replaces the secondary side, so the detail is fetched after the tap
        // and not before.
        auto detail = std::dynamic_pointer_cast<DetailScreen>(driver->secondaryTop());
        EXPECT_TRUE(driver->tapRow(*detail, {0, 0}));
        // The lower of the two screens is returned; callers reach the upper one through the
        // detail's navigation controller.
        return detail;
    }

    std::shared_ptr<ui::Application> app;
    std::shared_ptr<TestAppDelegate> delegate;
    std::shared_ptr<ui::SplitViewController> split;
    std::unique_ptr<ui::testing::Driver> driver;
    std::shared_ptr<ListScreen> list;
    // Taken while the split is expanded, so the tests can tell whether the same stack survives
    // folding and unfolding.
    std::shared_ptr<ui::NavigationController> listStack;
};

TEST_F(SplitViewTest, CollapseAnsweredYesDropsTheDetailAndExpandingMakesAFreshPlaceholder) {
    // Holding these pointers keeps the old objects alive, so the later inequality checks cannot be
    // confused by a new object at a reused address.
    auto placeholderStack = split->viewControllers().at(1);
    auto placeholder = std::dynamic_pointer_cast<ui::NavigationController>(placeholderStack)->topViewController();
    delegate->dropSecondary = true;
    clearLog();

    ASSERT_TRUE(driver->narrow());
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(delegate->collapseQuestions, 1);
    EXPECT_EQ(split->viewControllers(), (Screens{listStack}));
    EXPECT_EQ(listStack->viewControllers(), (Screens{list}));
    EXPECT_EQ(driver->frontTop(), list);
    // The dropped stack must let go of its parent, or it would still believe it sits in the split.
    EXPECT_EQ(placeholderStack->parent(), nullptr);
    EXPECT_NE(std::find(log().begin(), log().end(), "Detail.viewWillDisappear"), log().end());
    EXPECT_NE(std::find(log().begin(), log().end(), "navigationController.didMove(null)"), log().end());

    ASSERT_TRUE(driver->widen());
    ASSERT_EQ(split->viewControllers().size(), 2u);
    auto fresh = std::dynamic_pointer_cast<ui::NavigationController>(split->viewControllers()[1]);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, placeholderStack);
    auto freshDetail = std::dynamic_pointer_cast<DetailScreen>(fresh->topViewController());
    ASSERT_NE(freshDetail, nullptr);
    EXPECT_NE(freshDetail, placeholder);
    // A detail without an item is what marks a placeholder: no list row was opened for it.
    EXPECT_EQ(freshDetail->item(), std::nullopt);
    EXPECT_TRUE(freshDetail->isAppearing());
}

TEST_F(SplitViewTest, CollapseAnsweredNoFoldsTheDetailStackAndExpandingSeparatesIt) {
    auto detail = openDetailAndMore();
    auto detailStack = detail->navigationController();
    auto more = detailStack->topViewController();
    ASSERT_EQ(detailStack->viewControllers(), (Screens{detail, more}));
    delegate->dropSecondary = false;
    clearLog();

    ASSERT_TRUE(driver->narrow());
    EXPECT_EQ(delegate->collapseQuestions, 1);
    // The detail stack's screens move over in order: [list] and [detail, more] become [list,
    // detail, more], so going back leads through the detail to the list.
    EXPECT_EQ(listStack->viewControllers(), (Screens{list, detail, more}));
    EXPECT_EQ(split->viewControllers(), (Screens{listStack}));
    EXPECT_EQ(driver->frontTop(), more);
    EXPECT_EQ(detail->navigationController(), listStack);
    std::vector<std::string> screens;
    for (const auto& line : log()) {
        // rfind with position 0 matches a prefix alone, so lines from the navigation controllers
        // and the delegate are left out and just the screens' own calls remain.
        if (line.rfind("navigationController.", 0) != 0 && line.rfind("AppDelegate.", 0) != 0) screens.push_back(line);
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"List.viewWillDisappear", "List.viewDidDisappear"}))
        << "the shown detail stays on screen; only the list goes under it";

    ASSERT_TRUE(driver->widen());
    EXPECT_EQ(listStack->viewControllers(), (Screens{list}));
    // The very stack that held the detail before folding comes back, not a newly made one.
    EXPECT_EQ(split->viewControllers(), (Screens{listStack, detailStack}));
    EXPECT_EQ(detailStack->viewControllers(), (Screens{detail, more}));
    EXPECT_TRUE(list->isAppearing());
    EXPECT_TRUE(more->isAppearing());
}

TEST_F(SplitViewTest, AFoldedDetailThatWasClosedComesBackAsAPlaceholder) {
    auto detail = openDetailAndMore();
    delegate->dropSecondary = false;
    ASSERT_TRUE(driver->narrow());
    // Two steps back empty the folded part: [list, detail, more] becomes [list, detail] and then
    // [list], which leaves nothing to separate on widening.
    ASSERT_TRUE(driver->goBack());
    ASSERT_TRUE(driver->goBack());
    EXPECT_EQ(listStack->viewControllers(), (Screens{list}));

    ASSERT_TRUE(driver->widen());
    auto fresh = std::dynamic_pointer_cast<ui::NavigationController>(split->viewControllers().at(1));
    ASSERT_NE(fresh, nullptr);
    auto freshDetail = std::dynamic_pointer_cast<DetailScreen>(fresh->topViewController());
    ASSERT_NE(freshDetail, nullptr);
    EXPECT_NE(freshDetail, detail);
    EXPECT_EQ(freshDetail->item(), std::nullopt);
}

TEST_F(SplitViewTest, ShowingADetailWhileCollapsedPushesItOntoTheListStack) {
    // Dropping the placeholder leaves the list alone on its stack, so the pushed detail is the one
    // screen above it.
    delegate->dropSecondary = true;
    ASSERT_TRUE(driver->narrow());
    ASSERT_TRUE(driver->tapRow(*list, {0, 2}));
    auto detail = std::dynamic_pointer_cast<DetailScreen>(driver->frontTop());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->item(), "Gamma");
    EXPECT_EQ(listStack->viewControllers(), (Screens{list, detail}));
    EXPECT_TRUE(listStack->showsBackButton());
    EXPECT_EQ(listStack->backButtonTitle(), "List");

    ASSERT_TRUE(driver->widen());
    EXPECT_EQ(listStack->viewControllers(), (Screens{list}));
    // This detail was never in the secondary pane, yet widening moves it there, so separation does
    // not depend on where a screen was first shown.
    EXPECT_EQ(driver->secondaryTop(), detail);
}

TEST_F(SplitViewTest, TheDisplayModeButtonHidesAndShowsTheList) {
    auto detail = std::dynamic_pointer_cast<ui::NavigationController>(split->viewControllers().at(1))->topViewController();
    EXPECT_EQ(detail->navigationItem().leftBarButtonItem(), split->displayModeButtonItem());
    // The log is cleared once and compared once, so the expected lines cover both taps: four for
    // hiding, then four for showing. In each group the container comes before its child and the
    // will calls before the did calls.
    clearLog();

    ASSERT_TRUE(driver->tapDisplayModeButton());
    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::primaryHidden);
    EXPECT_EQ(driver->window().visiblePanes().size(), 1u);
    EXPECT_EQ(driver->secondaryTop(), detail) << "the detail pane is the only one";
    EXPECT_FALSE(list->isAppearing());
    ASSERT_TRUE(driver->tapDisplayModeButton());
    EXPECT_TRUE(list->isAppearing());
    EXPECT_EQ(log(), (std::vector<std::string>{"navigationController.viewWillDisappear", "List.viewWillDisappear",
                                               "navigationController.viewDidDisappear", "List.viewDidDisappear",
                                               "navigationController.viewWillAppear", "List.viewWillAppear",
                                               "navigationController.viewDidAppear", "List.viewDidAppear"}));
}

}  // namespace
