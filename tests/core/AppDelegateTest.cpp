/*
 * Checks how the app delegate connects a split screen at launch and what it decides when that
 * screen collapses. The launch tests put a tree of view controllers into a window, hand the window
 * to the delegate, launch, and then inspect the detail screen's navigation item and the split
 * screen's delegate. The collapse test needs no launch and calls the delegate method directly.
 */
#include "core/AppDelegate.h"

#include "inspection/AccessoryView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Uuid.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Domivo {
namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    runloop::RunLoop loop{runloop::ClockMode::manual};
    // Refers to loop, so it must be declared after it: members are destroyed in reverse order, and
    // the scope has to end while the loop still exists.
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    ui::Application application;

    // A null root leaves the delegate without a window, which is how the "no window" case is made.
    // The window must be set before the launch call, since the wiring is looked up from it.
    bool launchWith(std::shared_ptr<ui::ViewController> root) {
        if (root) {
            auto window = ui::Window::make();
            window->setRootViewController(std::move(root));
            delegate->setWindow(window);
        }
        return delegate->didFinishLaunchingWithOptions(application, {});
    }
    // The order matters: the list comes first and the detail last, and the launch looks for the
    // detail's navigation stack in the last child.
    static std::shared_ptr<ui::SplitViewController> splitOf(std::shared_ptr<ui::ViewController> primary,
                                                            std::shared_ptr<ui::ViewController> secondary) {
        auto split = std::make_shared<ui::SplitViewController>();
        split->setViewControllers({std::move(primary), std::move(secondary)});
        return split;
    }
    static std::shared_ptr<ui::NavigationController> stackOf(std::shared_ptr<ui::ViewController> top) {
        return ui::NavigationController::withRootViewController(std::move(top));
    }
};

TEST_F(AppDelegateTest, LaunchPutsTheDisplayModeButtonOnTheDetailScreenAndBecomesTheSplitDelegate) {
    auto detail = std::make_shared<AccessoryView>();
    auto split = splitOf(stackOf(std::make_shared<ui::ViewController>()), stackOf(detail));
    EXPECT_TRUE(launchWith(split));
    EXPECT_EQ(detail->navigationItem().leftBarButtonItem(), split->displayModeButtonItem());
    // The cast brings both sides to the interface's pointer type before they are compared.
    EXPECT_EQ(split->delegate(), std::static_pointer_cast<ui::SplitViewControllerDelegate>(delegate));
}

// With any other structure the launch still succeeds, but no button is added and no
// delegate is set.
TEST_F(AppDelegateTest, AnyOtherStructureSkipsTheWiringAndStillLaunches) {
    struct Case {
        std::string name;
        // A function rather than a finished tree, so that each tree is built inside the loop,
        // after the shared variables have been reset.
        std::function<std::shared_ptr<ui::ViewController>()> root;
    };
    // Filled by the case functions as they run, so the loop can inspect the screens it has just
    // launched. A case that does not set one leaves it null, and its check is skipped.
    std::shared_ptr<ui::ViewController> bareDetail;
    std::shared_ptr<ui::SplitViewController> split;
    const std::vector<Case> cases = {
        {"no window", [] { return nullptr; }},
        {"a root that is no split screen",
         [&] { return stackOf(bareDetail = std::make_shared<AccessoryView>()); }},
        {"a last child that is no navigation stack",
         [&] { return split = splitOf(stackOf(std::make_shared<ui::ViewController>()),
                                      bareDetail = std::make_shared<AccessoryView>()); }},
    };
    for (const auto& c : cases) {
        // A new delegate has no window left over from the previous case.
        delegate = std::make_shared<AppDelegate>();
        // Without these resets a case could check screens that belong to the one before it.
        bareDetail = nullptr;
        split = nullptr;
        EXPECT_TRUE(launchWith(c.root())) << c.name;
        if (bareDetail) {
            EXPECT_FALSE(bareDetail->navigationItem().leftBarButtonItem()) << c.name;
        }
        if (split) {
            EXPECT_FALSE(split->delegate()) << c.name;
        }
    }
}

// Only an accessory screen without an accessory is dropped on collapse (so the list shows);
// everything else is folded onto the list's stack.
TEST_F(AppDelegateTest, CollapseDropsOnlyAnEmptyAccessoryScreen) {
    auto withAccessory = std::make_shared<AccessoryView>();
    withAccessory->setAccessory(std::make_shared<hk::Accessory>("Lampe", hk::Uuid::random()));
    struct Case {
        std::string name;
        std::shared_ptr<ui::ViewController> secondary;
        bool drop;
    };
    // True means that the secondary screen is dropped. That takes a navigation stack with an
    // accessory screen on top that has no accessory. An empty accessory screen outside a stack
    // does not qualify, and neither does a stack with no screen at all.
    const std::vector<Case> cases = {
        {"placeholder accessory screen", stackOf(std::make_shared<AccessoryView>()), true},
        {"accessory screen showing an accessory", stackOf(withAccessory), false},
        {"a bare screen, no navigation stack", std::make_shared<AccessoryView>(), false},
        {"a navigation stack with no screen", std::make_shared<ui::NavigationController>(), false},
        {"another screen on top", stackOf(std::make_shared<ui::ViewController>()), false},
    };
    auto primary = stackOf(std::make_shared<ui::ViewController>());
    ui::SplitViewController split;
    for (const auto& c : cases) {
        EXPECT_EQ(delegate->collapseSecondaryViewController(split, c.secondary, primary), c.drop) << c.name;
    }
}

}  // namespace
}  // namespace Domivo
