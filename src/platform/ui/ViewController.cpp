/*
 * Keeps the tree of screens and the chain of presented ones, and leaves the calls that follow a
 * change to the shared AppearanceCoordinator. A parent owns its children through children_ and a
 * presenter owns its sheet through presented_, while parent_ and presenting_ are weak links back,
 * so both directions have to change together. Adding, removing, presenting and dismissing rewrite
 * these links at once and then schedule the appearance pass. Those methods use shared_from_this(),
 * so a shared_ptr must already hold the screen when they run, which rules out a constructor.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/AppearanceCoordinator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Diagnostics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

void ViewController::loadViewIfNeeded() {
    if (viewLoaded_) return;
    // Set before the call, so a viewDidLoad() that comes back here returns at once instead of
    // recursing.
    viewLoaded_ = true;
    viewDidLoad();
}

void ViewController::setTitle(std::optional<std::string> title) {
    // As on a native toolkit, the screen's title is also its navigation item's.
    navigationItem().setTitle(title);
    // The item is written before this test because its title can be set on its own: with title_ at
    // "A" and the item changed to "B", setTitle("A") still puts the item back.
    if (title_ == title) return;
    title_ = std::move(title);
    setValueNeedsDisplay();
}

NavigationItem& ViewController::navigationItem() {
    return *navigationItemObject();
}

std::shared_ptr<NavigationItem> ViewController::navigationItemObject() {
    // Made on first request and kept, so navigationItem() can dereference the result without a
    // test.
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>();
    return navigationItem_;
}

void ViewController::setToolbarItems(BarItems items, [[maybe_unused]] bool animated) {
    // The walk over bar items in VisibleObjects dereferences each entry, so nulls must not get
    // into the list.
    std::erase(items, nullptr);
    toolbarItems_ = std::move(items);
    setNeedsDisplay();
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Starts at the parent: a navigation controller gets the one around it, not itself.
    for (auto p = parent(); p; p = p->parent()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    }
    return nullptr;
}

std::shared_ptr<SplitViewController> ViewController::splitViewController() const {
    for (auto p = parent(); p; p = p->parent()) {
        if (auto split = std::dynamic_pointer_cast<SplitViewController>(p)) return split;
    }
    return nullptr;
}

void ViewController::attachChild(const std::shared_ptr<ViewController>& child) {
    if (!child) return;
    // A screen has one parent at a time. A child held elsewhere is taken out there first; one
    // already here keeps its place in the list.
    if (auto old = child->parent()) {
        if (old.get() == this) return;
        old->detachChild(*child);
    }
    child->parent_ = std::static_pointer_cast<ViewController>(shared_from_this());
    children_.push_back(child);
}

void ViewController::detachChild(const ViewController& child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
    if (it == children_.end()) return;
    (*it)->parent_.reset();
    // This may release the last reference to the child, so its parent_ is cleared before and
    // `child` is not used after.
    children_.erase(it);
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent().get() == this) return;
    attachChild(child);
    // Sent after the attach, so an override already sees the new parent through parent().
    child->willMoveToParentViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
    setNeedsAppearanceUpdate();
    setNeedsDisplay();
}

void ViewController::removeFromParentViewController() {
    auto old = parent();
    if (!old) return;
    // The parent's list may hold the last reference; `self` keeps this screen alive for the calls
    // after the detach.
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    old->detachChild(*this);
    didMoveToParentViewController(nullptr);
    old->setNeedsAppearanceUpdate();
    old->setNeedsDisplay();
    setNeedsDisplay();
}

void ViewController::setNeedsAppearanceUpdate() const {
    AppearanceCoordinator::shared().schedule(false);
}

void ViewController::queueDidMove(std::shared_ptr<ViewController> child, std::shared_ptr<ViewController> parent) {
    AppearanceCoordinator::shared().queueDidMove(std::move(child), std::move(parent));
}

std::shared_ptr<Window> ViewController::window() const {
    const ViewController* top = this;
    std::shared_ptr<ViewController> hold;
    while (auto p = top->parent()) {
        // `p` ends with each pass, so `hold` keeps the ancestor that `top` points to alive.
        hold = p;
        top = hold.get();
    }
    if (auto w = top->window_.lock()) return w;
    // A presented screen has no window of its own. For an alert over a root screen, the climb ends
    // at the alert, and its presenter, that root, supplies the window.
    if (auto presenter = top->presentingViewController()) return presenter->window();
    return nullptr;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> screen, bool animated,
                                           std::function<void()> completion) {
    if (!screen) return;
    std::shared_ptr<ViewController> root = std::static_pointer_cast<ViewController>(shared_from_this());
    while (auto p = root->parent()) root = p;
    if (root->presented_) {
        // A refused presentation returns without queueing `completion`, so the callback does not
        // run.
        warn("presentViewController: a screen is presented already; the new one is not shown");
        return;
    }
    if (screen->parent() || screen->presentingViewController() || screen.get() == root.get()) {
        warn("presentViewController: the screen is in a container or presented already");
        return;
    }
    root->presented_ = screen;
    screen->presenting_ = root;
    AppearanceCoordinator::shared().schedule(animated);
    AppearanceCoordinator::shared().queueCompletion(std::move(completion));
    // The window draws the root that now presents, whichever of its screens asked.
    root->setNeedsDisplay();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> presenter;
    // With A presenting B and B presenting C, a call on A removes B and C, while a call on B or on
    // C removes only C.
    if (presented_) {
        presenter = std::static_pointer_cast<ViewController>(shared_from_this());
    } else {
        presenter = presentingViewController();
    }
    if (!presenter || !presenter->presented_) return;
    // Everything presented above goes too.
    auto screen = std::move(presenter->presented_);
    presenter->presented_.reset();
    for (auto s = screen; s;) {
        s->presenting_.reset();
        // Each link in the chain may be the sole owner of the next screen, so it is moved into
        // `next` before `s` lets go of the current one.
        auto next = std::move(s->presented_);
        s->presented_.reset();
        s = next;
    }
    AppearanceCoordinator::shared().schedule(animated);
    AppearanceCoordinator::shared().queueCompletion(std::move(completion));
    presenter->setNeedsDisplay();
    screen->setNeedsDisplay();
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, std::shared_ptr<Object> sender) {
    // A screen without a storyboard ends in the same warning as an unknown identifier.
    if (!storyboard_ || !storyboard_->performSegue(*this, identifier, sender)) {
        warn("performSegueWithIdentifier: the screen" + (scene_.empty() ? std::string() : " \"" + scene_ + "\"") +
             " has no segue \"" + identifier + "\"");
    }
}

void ViewController::setStoryboardScene(std::shared_ptr<Storyboard> storyboard, std::string scene) {
    storyboard_ = std::move(storyboard);
    scene_ = std::move(scene);
}

}  // namespace ui
