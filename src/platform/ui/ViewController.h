#pragma once

#include "platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class SplitViewController;
class Storyboard;
class StoryboardSegue;
class Window;
class AppearanceCoordinator;

// A screen.
//
// Life cycle, in the order a native toolkit makes the calls:
//  - viewDidLoad() once, before the screen first appears (or when loadViewIfNeeded() is
//    called). Reading the table or the navigation item does not load the view.
//  - viewWillAppear / viewDidAppear when the screen comes on screen (pushed, popped back to,
//    shown in a pane, its window made visible); viewWillDisappear / viewDidDisappear when it
//    goes off (covered by a push, popped, dropped from a pane, folded away).
//  - willMoveToParentViewController(parent) when it is added to a container (at once, inside
//    the push), didMoveToParentViewController(parent) after the transition; both with
//    nullptr when it leaves its container (pop, pop to root, replaced or dropped pane).
// Transitions run on the next turn of the main loop, never inside the call that asked for
// them: push/pop change viewControllers() at once, the appearance calls follow. A screen
// that is not in a visible window gets no appearance calls (but still its move calls).
//
// Overrides should call the base implementation first, as on a native toolkit.
class ViewController : public Responder {
public:
    using BarItems = std::vector<std::shared_ptr<BarButtonItem>>;

    ViewController();
    ~ViewController() override;

    std::string_view kind() const override { return "viewController"; }

    // ---- Life cycle (overridable) ----
    virtual void viewDidLoad() {}
    virtual void viewWillAppear([[maybe_unused]] bool animated) {}
    virtual void viewDidAppear([[maybe_unused]] bool animated) {}
    virtual void viewWillDisappear([[maybe_unused]] bool animated) {}
    virtual void viewDidDisappear([[maybe_unused]] bool animated) {}
    virtual void willMoveToParentViewController([[maybe_unused]] std::shared_ptr<ViewController> parent) {}
    virtual void didMoveToParentViewController([[maybe_unused]] std::shared_ptr<ViewController> parent) {}

    bool isViewLoaded() const { return viewLoaded_; }
    // Calls viewDidLoad() unless it ran already.
    void loadViewIfNeeded();

    // Whether the screen is on screen (between viewWillAppear and viewWillDisappear).
    bool isAppearing() const { return appeared_; }

    // ---- Title and bars ----
    // Setting the title sets the navigation item's title too.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);

    NavigationItem& navigationItem();
    std::shared_ptr<NavigationItem> navigationItemObject();

    // Shown in the navigation controller's toolbar while this screen is on top.
    const BarItems& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(BarItems items, bool animated = false);

    // ---- Containment ----
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    // The nearest navigation / split controller among this screen and its ancestors.
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<SplitViewController> splitViewController() const;
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }

    // For custom containers: addChildViewController calls the child's
    // willMoveToParentViewController(this); call child->didMoveToParentViewController(this)
    // when done. removeFromParentViewController detaches it and calls
    // didMoveToParentViewController(nullptr) (call willMove(nullptr) first).
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();

    // The window this screen is shown in (through its ancestors or its presenter), if any.
    std::shared_ptr<Window> window() const;

    // ---- Modal presentation (alerts, sheets) ----
    // Presents `screen` over this screen's whole hierarchy (it is presented by the topmost
    // ancestor). Refused with a warning while that ancestor already presents something.
    // `completion` runs on the main loop after the presentation.
    void presentViewController(std::shared_ptr<ViewController> screen, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this screen (or, when it presents nothing, its presenter) presents.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }

    // ---- Segues ----
    // Called before a segue's destination is shown: hand the selected object over here.
    virtual void prepareForSegue([[maybe_unused]] StoryboardSegue& segue, [[maybe_unused]] std::shared_ptr<Object> sender) {}
    // Asked before a segue that a row or a bar button triggers; false cancels it.
    virtual bool shouldPerformSegueWithIdentifier([[maybe_unused]] const std::string& identifier, [[maybe_unused]] std::shared_ptr<Object> sender) {
        return true;
    }
    // Performs a segue of this screen's storyboard scene: makes the destination, calls
    // prepareForSegue, then shows it. An unknown identifier is reported (a warning).
    void performSegueWithIdentifier(const std::string& identifier, std::shared_ptr<Object> sender);

    // The storyboard and scene this screen was made from (nullptr / empty for screens made in code).
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    const std::string& sceneIdentifier() const { return scene_; }
    void setStoryboardScene(std::shared_ptr<Storyboard> storyboard, std::string scene);

protected:
    // Container support for subclasses: attach / detach a child without any calls, and
    // ask for an appearance update (on the next turn of the main loop).
    void attachChild(const std::shared_ptr<ViewController>& child);
    void detachChild(const ViewController& child);
    void setNeedsAppearanceUpdate() const;
    // Queues child->didMoveToParentViewController(parent) to run after the next transition.
    static void queueDidMove(std::shared_ptr<ViewController> child, std::shared_ptr<ViewController> parent);

    // Containers list the children that are on screen while they are (the top of a stack,
    // the visible panes); plain screens list all their children.
    virtual std::vector<std::shared_ptr<ViewController>> visibleChildren() const { return children_; }

private:
    friend class AppearanceCoordinator;
    friend class Window;

    std::optional<std::string> title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    BarItems toolbarItems_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<Window> window_;  // set on a window's root screen
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<Storyboard> storyboard_;
    std::string scene_;
    bool viewLoaded_ = false;
    bool appeared_ = false;
};

}  // namespace ui
