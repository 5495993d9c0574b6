#include "core/AppDelegate.h"

#include "inspection/AccessoryView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace Domivo {

AppDelegate::AppDelegate() = default;

bool AppDelegate::didFinishLaunchingWithOptions([[maybe_unused]] ui::Application& application, [[maybe_unused]] const ui::LaunchOptions& options) {
    auto window = this->window();
    if (!window) return true;
    auto split = std::dynamic_pointer_cast<ui::SplitViewController>(window->rootViewController());
    if (!split) return true;
    auto panes = split->viewControllers();
    if (panes.empty()) return true;
    auto detailStack = std::dynamic_pointer_cast<ui::NavigationController>(panes.back());
    if (!detailStack) return true;
    auto top = detailStack->topViewController();
    if (!top) return true;
    top->navigationItem().setLeftBarButtonItem(split->displayModeButtonItem());
    split->setDelegate(sharedAs<AppDelegate>());
    return true;
}

bool AppDelegate::collapseSecondaryViewController([[maybe_unused]] ui::SplitViewController& split,
                                                  std::shared_ptr<ui::ViewController> secondary,
                                                  [[maybe_unused]] std::shared_ptr<ui::ViewController> primary) {
    auto stack = std::dynamic_pointer_cast<ui::NavigationController>(secondary);
    if (!stack) return false;
    auto accessoryView = std::dynamic_pointer_cast<AccessoryView>(stack->topViewController());
    if (!accessoryView) return false;
    return accessoryView->accessory() == nullptr;
}

}  // namespace Domivo
