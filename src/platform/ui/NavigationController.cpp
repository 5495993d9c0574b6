/*
 * Keeps the stack of screens in the base class's child list, bottom first, and changes it by
 * attaching and detaching children. Push, pop and setViewControllers call willMove at once, queue
 * didMove and schedule the appearance calls with the shared coordinator. adoptViewControllers and
 * releaseViewControllers schedule appearance too but make no move calls. viewControllers() refers
 * to the live child list, so code that detaches screens in a loop first takes a copy.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/AppearanceCoordinator.h"
#include "platform/ui/Diagnostics.h"
#include "platform/ui/NavigationItem.h"

#include <algorithm>

namespace ui {

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::withRootViewController(std::shared_ptr<ViewController> root) {
    // The controller must be owned by a shared_ptr before setViewControllers runs, since that
    // calls shared_from_this(); a constructor could not do this.
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->setViewControllers({std::move(root)}, false);
    return nav;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    const auto& stack = viewControllers();
    return stack.empty() ? nullptr : stack.back();
}

// What this controller presents wins over what its top screen presents. The search goes one level
// deep: a screen presented by the presented one is not followed.
std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

// Covered screens stay children but are not reported as visible.
std::vector<std::shared_ptr<ViewController>> NavigationController::visibleChildren() const {
    auto top = topViewController();
    if (!top) return {};
    return {top};
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> screen, bool animated) {
    if (!screen) return;
    // Refuses the controller itself, a screen with a parent and a screen that is being presented.
    // The check comes before any change, so a refused push leaves the stack as it was.
    if (screen.get() == this || screen->parent() || screen->presentingViewController()) {
        warn("pushViewController: the screen is in a container already; it is not pushed");
        return;
    }
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    attachChild(screen);
    screen->willMoveToParentViewController(self);
    queueDidMove(screen, self);
    AppearanceCoordinator::shared().schedule(animated);
    setNeedsDisplay();
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    if (viewControllers().size() < 2) return nullptr;
    auto top = topViewController();
    // The target is the screen just below the top, which exists because the stack holds at least
    // two here.
    auto popped = popToViewController(viewControllers()[viewControllers().size() - 2], animated);
    return popped.empty() ? nullptr : top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (viewControllers().empty()) return {};
    return popToViewController(viewControllers().front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& screen, bool animated) {
    const auto& stack = viewControllers();
    // The screen argument may refer to an element of the live child list, as it does when the two
    // pop methods above call this. It is used only for this search, before detaching changes that
    // list.
    auto it = std::find(stack.begin(), stack.end(), screen);
    // A screen that is not on the stack gives the same empty result as one that is already on top.
    if (it == stack.end()) return {};
    // For a stack A, B, C and target A this copies B, C. The loop then moves out C before B, while
    // the caller gets them bottom first. The copy also keeps the screens alive once they are
    // detached.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
    // Top first, as a native stack takes them off.
    for (auto p = popped.rbegin(); p != popped.rend(); ++p) {
        (*p)->willMoveToParentViewController(nullptr);
        detachChild(**p);
        queueDidMove(*p, nullptr);
    }
    if (!popped.empty()) {
        AppearanceCoordinator::shared().schedule(animated);
        setNeedsDisplay();
    }
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool animated) {
    std::erase(screens, nullptr);
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    const auto old = viewControllers();
    auto isIn = [](const auto& list, const std::shared_ptr<ViewController>& vc) {
        return std::find(list.begin(), list.end(), vc) != list.end();
    };
    // With old stack A, B, C and new stack A, D, B, only C leaves here. A and B are in both lists,
    // so they get no move calls.
    for (auto p = old.rbegin(); p != old.rend(); ++p) {
        if (isIn(screens, *p)) continue;
        (*p)->willMoveToParentViewController(nullptr);
        detachChild(**p);
        queueDidMove(*p, nullptr);
    }
    // Keep the kept ones, then put the stack in the new order.
    std::vector<std::shared_ptr<ViewController>> entering;
    // Compared with the copy of the old stack, since the live list is about to be rebuilt. In the
    // example above only D is entering.
    for (const auto& s : screens) {
        if (!isIn(old, s)) entering.push_back(s);
    }
    // Everything is taken off before anything is attached, so the child list ends up in the
    // requested order even when kept screens change places.
    for (const auto& s : screens) detachChild(*s);
    for (const auto& s : screens) attachChild(s);
    for (const auto& s : entering) {
        s->willMoveToParentViewController(self);
        queueDidMove(s, self);
    }
    // Unlike a pop, this schedules and marks even when the new stack equals the old one.
    AppearanceCoordinator::shared().schedule(animated);
    setNeedsDisplay();
}

void NavigationController::adoptViewControllers(std::vector<std::shared_ptr<ViewController>> screens) {
    std::erase(screens, nullptr);
    const auto old = viewControllers();
    // Screens that are not in the new list are dropped without being told, so the caller answers
    // for them.
    for (const auto& s : old) detachChild(*s);
    for (const auto& s : screens) attachChild(s);
    AppearanceCoordinator::shared().schedule(false);
    setNeedsDisplay();
}

// Takes off the screens from index `from` up and returns them bottom first: from 1 on A, B, C
// gives B, C and leaves A. An index at or past the end changes nothing.
std::vector<std::shared_ptr<ViewController>> NavigationController::releaseViewControllers(std::size_t from) {
    const auto& stack = viewControllers();
    if (from >= stack.size()) return {};
    std::vector<std::shared_ptr<ViewController>> released(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
    for (const auto& s : released) detachChild(*s);
    AppearanceCoordinator::shared().schedule(false);
    setNeedsDisplay();
    return released;
}

void NavigationController::setToolbarHidden(bool hidden, [[maybe_unused]] bool animated) {
    if (toolbarHidden_ == hidden) return;
    toolbarHidden_ = hidden;
    setNeedsDisplay();
}

bool NavigationController::showsBackButton() const {
    if (viewControllers().size() < 2) return false;
    // The size check above guarantees a top screen, so the pointer can be dereferenced.
    auto& item = topViewController()->navigationItem();
    if (item.hidesBackButton()) return false;
    return item.leftBarButtonItems().empty() || item.leftItemsSupplementBackButton();
}

std::string NavigationController::backButtonTitle() const {
    const auto& stack = viewControllers();
    if (stack.size() < 2) return "Back";
    auto& previous = *stack[stack.size() - 2];
    auto& item = previous.navigationItem();
    // The first title that is set wins, and one set to an empty string counts as set. The
    // navigation item's title comes before the screen's own.
    if (item.backButtonTitle()) return *item.backButtonTitle();
    if (item.title()) return *item.title();
    if (previous.title()) return *previous.title();
    return "Back";
}

}  // namespace ui
