/*
 * Connects a window's split view to this delegate: the display mode button goes on the top screen
 * of the last pane's navigation stack, and this object then answers the split view's collapse
 * question. The launch and scene callbacks share the same wiring, each for its own window.
 */
#include "core/AppDelegate.h"

#include "inspection/AccessoryView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace Domivo {

AppDelegate::AppDelegate() = default;

bool AppDelegate::didFinishLaunchingWithOptions([[maybe_unused]] ui::Application& application, [[maybe_unused]] const ui::LaunchOptions& options) {
    wireSplitScreen(window());
    // Launch reports success whether or not a split view was found to wire.
    return true;
}

void AppDelegate::sceneWillConnect([[maybe_unused]] ui::Application& application,
                                   const std::shared_ptr<ui::Window>& window) {
    wireSplitScreen(window);
}

// The checks all come before the first change, so a window of another shape is left as it was,
// never half wired. The empty test also guards the call to back().
void AppDelegate::wireSplitScreen(const std::shared_ptr<ui::Window>& window) {
    if (!window) return;
    auto split = std::dynamic_pointer_cast<ui::SplitViewController>(window->rootViewController());
    if (!split) return;
    auto panes = split->viewControllers();
    if (panes.empty()) return;
    auto detailStack = std::dynamic_pointer_cast<ui::NavigationController>(panes.back());
    if (!detailStack) return;
    auto top = detailStack->topViewController();
    if (!top) return;
    top->navigationItem().setLeftBarButtonItem(split->displayModeButtonItem());
    split->setDelegate(sharedAs<AppDelegate>());
}

bool AppDelegate::collapseSecondaryViewController([[maybe_unused]] ui::SplitViewController& split,
                                                  std::shared_ptr<ui::ViewController> secondary,
                                                  [[maybe_unused]] std::shared_ptr<ui::ViewController> primary) {
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(secondary);
    if (!stack) return false;
    auto accessoryView = std::dynamic_pointer_cast<AccessoryView>(stack->topViewController());
    if (!accessoryView) return false;
    // True only for an accessory screen that shows no accessory. By UIKit's rule for this
    // callback, true means the collapse is dealt with, so the primary pane stays in view instead
    // of an empty detail screen.
    return accessoryView->accessory() == nullptr;
}

}  // namespace Domivo
