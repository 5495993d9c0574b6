#pragma once

#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

// A stack of screens with a navigation bar (title, back button, the top screen's bar
// items) and a toolbar (the top screen's toolbar items; hidden until shown).
//
// Stack changes take effect at once (viewControllers(), topViewController()); the top
// screens' appearance calls and the didMove calls follow on the next turn of the loop.
// Appearance order for a push of B over A: B.willMove(nav), [B.viewDidLoad],
// A.viewWillDisappear, B.viewWillAppear, A.viewDidDisappear, B.viewDidAppear,
// B.didMove(nav). For a pop of B: B.willMove(nullptr), B.viewWillDisappear,
// A.viewWillAppear, B.viewDidDisappear, A.viewDidAppear, B.didMove(nullptr). Pop to root
// moves every popped screen out (top first); only the old top gets disappear calls.
class NavigationController : public ViewController {
public:
    NavigationController();
    // initWithRootViewController.
    static std::shared_ptr<NavigationController> withRootViewController(std::shared_ptr<ViewController> root);

    std::string_view kind() const override { return "navigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const;
    // The top screen, or what it (or this controller) presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Pushing a screen that is already in a container is refused with a warning.
    void pushViewController(std::shared_ptr<ViewController> screen, bool animated);
    // nullptr (and nothing happens) when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // The screens taken off, bottom first.
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& screen,
                                                                      bool animated);

    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);

    // What the bar shows on the left: the back button when there is a screen below the
    // top one, unless the top screen hides it or has left items that do not supplement it.
    bool showsBackButton() const;
    // The back button's title: the previous screen's back button title, else its title,
    // else "Back".
    std::string backButtonTitle() const;

    // The whole stack changing without move calls (the split screen folds a detail stack
    // onto its list stack and separates it again this way).
    void adoptViewControllers(std::vector<std::shared_ptr<ViewController>> screens);
    std::vector<std::shared_ptr<ViewController>> releaseViewControllers(std::size_t from);

protected:
    std::vector<std::shared_ptr<ViewController>> visibleChildren() const override;

private:
    // Moves `leaving` out (top first) and `entering` in, as one transition.
    void replaceStack(std::vector<std::shared_ptr<ViewController>> screens);

    bool toolbarHidden_ = true;
};

}  // namespace ui
