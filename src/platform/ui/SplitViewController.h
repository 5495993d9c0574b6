#pragma once

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;
class NavigationController;
class SplitViewControllerDelegate;

enum class SplitDisplayMode { allVisible, primaryHidden };

// A list pane (primary) and a detail pane (secondary) side by side; one pane when
// collapsed (a narrow window).
//
// Collapsing (setCollapsed(true), or the window's width going below the compact limit)
// asks the delegate about the secondary screen: true drops it; false folds it onto the
// primary: when both are navigation controllers the secondary's screens go on top of the
// primary stack, a bare secondary screen is pushed. Expanding again moves the folded
// screens (those still on the stack) back into the secondary pane; when none is left, or
// the secondary was dropped, the secondary pane gets a fresh placeholder (for a storyboard
// split, a new instance of its secondary scene).
//
// showDetailViewController replaces the secondary (the old one is dropped: it leaves
// with willMove/didMove(nullptr) and disappears); collapsed, it pushes onto the primary
// stack instead (the screens of a navigation controller destination are pushed).
class SplitViewController : public ViewController {
public:
    SplitViewController();
    ~SplitViewController() override;

    std::string_view kind() const override { return "splitViewController"; }

    // Expanded: {primary, secondary} (or just {primary} while there is no secondary);
    // collapsed: {primary}.
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // {primary} or {primary, secondary}.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> screens);
    std::shared_ptr<ViewController> primaryViewController() const { return primary_; }
    // The secondary while expanded; nullptr when collapsed or none.
    std::shared_ptr<ViewController> secondaryViewController() const;

    bool isCollapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);

    std::shared_ptr<SplitViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SplitViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The button that hides or shows the primary pane (expanded only; collapsed it does
    // nothing and the display does not show it).
    std::shared_ptr<BarButtonItem> displayModeButtonItem();
    SplitDisplayMode displayMode() const { return mode_; }
    void setPreferredDisplayMode(SplitDisplayMode mode);
    bool isPrimaryVisible() const { return collapsed_ || mode_ == SplitDisplayMode::allVisible; }

    void showDetailViewController(std::shared_ptr<ViewController> screen, std::shared_ptr<Object> sender);

    // Makes the secondary pane's placeholder when expanding finds nothing to separate.
    void setSecondaryPlaceholder(std::function<std::shared_ptr<ViewController>()> make) {
        placeholder_ = std::move(make);
    }

protected:
    std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;

private:
    void collapse();
    void expand();
    void setSecondary(std::shared_ptr<ViewController> screen);
    void dropSecondary();
    void fold(const std::shared_ptr<ViewController>& secondary);

    std::shared_ptr<ViewController> primary_;
    std::shared_ptr<ViewController> secondary_;  // expanded, or kept while collapsed behind a non-stack primary
    bool collapsed_ = false;
    SplitDisplayMode mode_ = SplitDisplayMode::allVisible;
    std::weak_ptr<SplitViewControllerDelegate> delegate_;
    std::shared_ptr<BarButtonItem> displayModeButton_;
    std::function<std::shared_ptr<ViewController>()> placeholder_;
    // While collapsed: the first screen folded onto the primary stack, and the emptied
    // navigation controller it came from (reused when the stack is separated again).
    std::weak_ptr<ViewController> foldedRoot_;
    std::shared_ptr<NavigationController> foldedStack_;
};

}  // namespace ui
