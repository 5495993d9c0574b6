/*
 * Moves screens between a primary and a secondary pane, or onto one navigation stack while the
 * split is collapsed. On collapsing, the delegate may take over the secondary; otherwise fold
 * appends its screens to the primary stack and notes the first of them in foldedRoot_ and the
 * emptied controller, if there was one, in foldedStack_. expand reads those two fields to find
 * where to cut the stack, then clears them. setSecondary and dropSecondary pair the parent change
 * with willMove and a queued didMove.
 */
#include "platform/ui/SplitViewController.h"

#include "platform/ui/AppearanceCoordinator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewControllerDelegate.h"

#include <algorithm>

namespace ui {

SplitViewController::SplitViewController() = default;
SplitViewController::~SplitViewController() = default;

std::vector<std::shared_ptr<ViewController>> SplitViewController::viewControllers() const {
    std::vector<std::shared_ptr<ViewController>> list;
    if (primary_) list.push_back(primary_);
    // A secondary can still be held while collapsed, behind a primary that is no navigation
    // controller, and is left out here.
    if (!collapsed_ && secondary_) list.push_back(secondary_);
    return list;
}

std::shared_ptr<ViewController> SplitViewController::secondaryViewController() const {
    return collapsed_ ? nullptr : secondary_;
}

std::vector<std::shared_ptr<ViewController>> SplitViewController::visibleChildren() const {
    std::vector<std::shared_ptr<ViewController>> list;
    // isPrimaryVisible is true whenever collapsed, so primaryHidden takes the list pane away only
    // while expanded.
    if (primary_ && isPrimaryVisible()) list.push_back(primary_);
    if (!collapsed_ && secondary_) list.push_back(secondary_);
    return list;
}

void SplitViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> screens) {
    // Nulls go first, so {nullptr, X} makes X the primary.
    std::erase(screens, nullptr);
    auto self = std::static_pointer_cast<SplitViewController>(shared_from_this());
    auto next = [&](std::size_t i) { return i < screens.size() ? screens[i] : nullptr; };
    auto nextPrimary = next(0);
    auto nextSecondary = next(1);
    for (auto* slot : {&primary_, &secondary_}) {
        auto old = *slot;
        // A screen that stays, even in the other pane, keeps its parent and gets no move
        // callbacks: going from {A, B} to {B, A} detaches nothing.
        if (!old || old == nextPrimary || old == nextSecondary) continue;
        old->willMoveToParentViewController(nullptr);
        detachChild(*old);
        queueDidMove(old, nullptr);
        slot->reset();
    }
    if (nextPrimary && nextPrimary != primary_ && nextPrimary != secondary_) {
        attachChild(nextPrimary);
        nextPrimary->willMoveToParentViewController(self);
        queueDidMove(nextPrimary, self);
    }
    primary_ = nextPrimary;
    secondary_.reset();
    foldedRoot_.reset();
    foldedStack_.reset();
    if (nextSecondary) {
        // Still a child when it only changed panes; setSecondary would attach it a second time.
        if (nextSecondary->parent().get() == this) {
            secondary_ = nextSecondary;
        } else {
            setSecondary(nextSecondary);
        }
        if (collapsed_) {
            bool handled = false;
            if (auto d = delegate()) handled = d->collapseSecondaryViewController(*this, secondary_, primary_);
            if (handled) dropSecondary();
            else fold(secondary_);
        }
    }
    AppearanceCoordinator::shared().schedule(false);
    setNeedsDisplay();
}

void SplitViewController::setSecondary(std::shared_ptr<ViewController> screen) {
    auto self = std::static_pointer_cast<SplitViewController>(shared_from_this());
    secondary_ = screen;
    attachChild(screen);
    screen->willMoveToParentViewController(self);
    queueDidMove(screen, self);
}

void SplitViewController::dropSecondary() {
    // Emptied before the callbacks, so a screen that asks the split for its panes during willMove
    // no longer finds itself as the secondary.
    auto old = std::move(secondary_);
    secondary_.reset();
    if (!old) return;
    old->willMoveToParentViewController(nullptr);
    detachChild(*old);
    queueDidMove(old, nullptr);
}

void SplitViewController::fold(const std::shared_ptr<ViewController>& secondary) {
    auto primaryStack = std::dynamic_pointer_cast<NavigationController>(primary_);
    if (!primaryStack) return;  // kept as it is, hidden while collapsed
    auto stack = primaryStack->viewControllers();
    if (auto secondaryStack = std::dynamic_pointer_cast<NavigationController>(secondary)) {
        // Example: primary stack [L] and secondary stack [D, E] give [L, D, E], with foldedRoot_
        // set to D. If the secondary stack is empty, foldedRoot_ stays unset and expand turns to
        // the placeholder.
        auto screens = secondaryStack->releaseViewControllers(0);
        dropSecondary();
        foldedStack_ = secondaryStack;
        if (screens.empty()) return;
        foldedRoot_ = screens.front();
        stack.insert(stack.end(), screens.begin(), screens.end());
    } else {
        secondary_.reset();
        detachChild(*secondary);
        foldedStack_.reset();
        foldedRoot_ = secondary;
        stack.push_back(secondary);
    }
    primaryStack->adoptViewControllers(std::move(stack));
}

void SplitViewController::setCollapsed(bool collapsed) {
    if (collapsed_ == collapsed) return;
    if (collapsed) collapse();
    else expand();
    AppearanceCoordinator::shared().schedule(false);
    setNeedsDisplay();
}

void SplitViewController::collapse() {
    collapsed_ = true;
    auto secondary = secondary_;
    if (!secondary) return;
    bool handled = false;
    if (auto d = delegate()) handled = d->collapseSecondaryViewController(*this, secondary, primary_);
    if (handled) {
        dropSecondary();
    } else {
        fold(secondary);
    }
}

void SplitViewController::expand() {
    collapsed_ = false;
    // foldedRoot_ is weak, so a folded screen that was popped meanwhile may be gone; lock then
    // gives null and the placeholder is used.
    auto folded = foldedRoot_.lock();
    auto stack = std::move(foldedStack_);
    foldedRoot_.reset();
    foldedStack_.reset();
    if (secondary_) return;  // kept behind a primary that is no stack
    auto primaryStack = std::dynamic_pointer_cast<NavigationController>(primary_);
    if (primaryStack && folded) {
        const auto& screens = primaryStack->viewControllers();
        auto it = std::find(screens.begin(), screens.end(), folded);
        // At index 0 the screen is the primary's root, and cutting there would leave the list pane
        // empty. With [L, D, E] and D folded, the cut is at 1 and [D, E] goes to the secondary.
        if (it != screens.end() && it != screens.begin()) {
            auto detail = primaryStack->releaseViewControllers(static_cast<std::size_t>(it - screens.begin()));
            // A bare screen goes back bare only if it is alone; with others pushed on top of it
            // since, a navigation controller is needed to hold them all.
            if (!stack && detail.size() == 1) {
                setSecondary(detail.front());
            } else {
                if (!stack) stack = std::make_shared<NavigationController>();
                stack->adoptViewControllers(std::move(detail));
                setSecondary(stack);
            }
            return;
        }
    }
    if (placeholder_) {
        if (auto fresh = placeholder_()) setSecondary(fresh);
    }
}

std::shared_ptr<BarButtonItem> SplitViewController::displayModeButtonItem() {
    if (!displayModeButton_) {
        displayModeButton_ = std::make_shared<BarButtonItem>(BarButtonSystemItem::displayMode);
        // The split owns the button and the button owns this action, so a strong pointer here
        // would form a cycle that is never freed.
        std::weak_ptr<SplitViewController> weakSelf = std::static_pointer_cast<SplitViewController>(shared_from_this());
        displayModeButton_->setAction([weakSelf](const std::shared_ptr<Object>&) {
            auto split = weakSelf.lock();
            if (!split || split->isCollapsed()) return;
            split->setPreferredDisplayMode(split->displayMode() == SplitDisplayMode::allVisible
                                               ? SplitDisplayMode::primaryHidden
                                               : SplitDisplayMode::allVisible);
        });
    }
    return displayModeButton_;
}

// The mode is stored while collapsed too and takes effect on expanding.
void SplitViewController::setPreferredDisplayMode(SplitDisplayMode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    AppearanceCoordinator::shared().schedule(true);
    setNeedsDisplay();
}

void SplitViewController::showDetailViewController(std::shared_ptr<ViewController> screen, [[maybe_unused]] std::shared_ptr<Object> sender) {
    if (!screen) return;
    auto primaryStack = std::dynamic_pointer_cast<NavigationController>(primary_);
    // Collapsed behind a primary that is no stack, the new detail replaces the hidden secondary
    // and shows up on expanding.
    if (!collapsed_ || !primaryStack) {
        if (secondary_ == screen) return;
        dropSecondary();
        if (screen->parent()) screen->removeFromParentViewController();
        setSecondary(screen);
        AppearanceCoordinator::shared().schedule(true);
        setNeedsDisplay();
        return;
    }
    // Collapsed: the detail goes on top of the list's stack, to be separated again on expand.
    if (auto stack = std::dynamic_pointer_cast<NavigationController>(screen)) {
        auto screens = stack->releaseViewControllers(0);
        if (screens.empty()) return;
        auto all = primaryStack->viewControllers();
        all.insert(all.end(), screens.begin(), screens.end());
        primaryStack->adoptViewControllers(std::move(all));
        // Both fields now describe this detail, so expand cuts the stack at its first screen and
        // reuses this controller.
        foldedStack_ = stack;
        foldedRoot_ = screens.front();
    } else {
        primaryStack->pushViewController(screen, true);
        foldedStack_.reset();
        foldedRoot_ = screen;
    }
    AppearanceCoordinator::shared().schedule(true);
    setNeedsDisplay();
}

}  // namespace ui
