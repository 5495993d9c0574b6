#include "platform/ui/Window.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppearanceCoordinator.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CoalescedTask.h"
#include "platform/ui/DisplayObserver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/VisibleObjects.h"

#include <algorithm>

namespace ui {

namespace {

std::weak_ptr<Window>& keyWindowSlot() {
    static std::weak_ptr<Window> key;
    return key;
}

// Every window alive, in the order they were made: a change finds the windows that drew its
// object here without locking a weak pointer for each.
std::vector<Window*>& liveWindows() {
    static std::vector<Window*> list;
    return list;
}

}  // namespace

void setEveryWindowNeedsDisplay() {
    for (const auto& w : Window::all()) w->setNeedsDisplay();
}

void Window::setNeedsDisplay() {
    needsDisplay_ = true;
    needsWalk_ = true;
    requestDisplayNotification();
}

bool Window::markIfDrawn(ObjectId window, std::uint64_t frame, bool holdingsChanged) {
    for (Window* w : liveWindows()) {
        if (w->objectId() != window) continue;
        if (w->frame_ != frame) return false;
        w->needsDisplay_ = true;
        if (holdingsChanged) w->needsWalk_ = true;
        requestDisplayNotification();
        return true;
    }
    return false;
}

void Window::requestDisplayNotification() {
    // The tasks posted in the turn that asked for the notification before it ran.
    static std::uint64_t postedBefore = 0;
    static bool waited = false;
    static CoalescedTask task([] {
        // Work posted after the request in the same turn (the device's answer to the input that
        // moved a control, its value event) runs first, once, so that one frame shows the
        // control and what came of it, rather than a frame for each.
        auto* loop = runloop::RunLoop::mainIfAny();
        if (loop && !waited && loop->postedCount() > postedBefore + 1) {
            waited = true;
            postedBefore = loop->postedCount();
            task.request();
            return;
        }
        waited = false;
        // A frame shows the state after this turn's transitions and layout passes, not between them.
        AppearanceCoordinator::shared().flushIfPending();
        TableView::layoutAllPendingTables();
        // Only the windows marked are told; one that draws none of what changed is not even
        // looked at.
        for (const auto& w : Window::all()) {
            if (w->needsDisplay_) w->display();
        }
    });
    if (!task.isPending()) {
        if (auto* loop = runloop::RunLoop::mainIfAny()) postedBefore = loop->postedCount();
    }
    task.request();
}

std::shared_ptr<Window> Window::make() { return std::shared_ptr<Window>(new Window()); }

std::vector<std::shared_ptr<Window>> Window::all() {
    std::vector<std::shared_ptr<Window>> live;
    for (Window* w : liveWindows()) {
        // Not yet, or no longer, owned by a shared pointer: not live.
        if (auto s = std::static_pointer_cast<Window>(w->weak_from_this().lock())) live.push_back(std::move(s));
    }
    return live;
}

Window::Window() { liveWindows().push_back(this); }

Window::~Window() { std::erase(liveWindows(), this); }

void Window::setRootViewController(std::shared_ptr<ViewController> root) {
    if (root_ == root) return;
    if (root_) root_->window_.reset();
    root_ = std::move(root);
    if (root_) {
        root_->window_ = std::static_pointer_cast<Window>(shared_from_this());
        if (visible_) applySizeClass();
    }
    AppearanceCoordinator::shared().schedule(false);
    setNeedsDisplay();
}

void Window::makeKey() { keyWindowSlot() = std::static_pointer_cast<Window>(shared_from_this()); }

std::shared_ptr<Window> Window::keyWindow() { return keyWindowSlot().lock(); }

void Window::makeKeyAndVisible() {
    makeKey();
    if (visible_) return;
    visible_ = true;
    // A split screen takes the window's width once on screen, when its delegate is in place.
    applySizeClass();
    AppearanceCoordinator::shared().schedule(false);
    setNeedsDisplay();
}

void Window::setWidth(double points) {
    if (!(points > 0)) return;
    width_ = points;
    if (visible_) applySizeClass();
    setNeedsDisplay();
}

void Window::applySizeClass() {
    if (auto split = std::dynamic_pointer_cast<SplitViewController>(root_)) {
        split->setCollapsed(horizontalSizeClass() == SizeClass::compact);
    }
}

std::vector<Window::Pane> Window::visiblePanes() const {
    std::vector<Pane> panes;
    auto paneOf = [](Pane::Role role, const std::shared_ptr<ViewController>& vc) {
        Pane pane;
        pane.role = role;
        pane.stack = std::dynamic_pointer_cast<NavigationController>(vc);
        pane.top = pane.stack ? pane.stack->topViewController() : vc;
        return pane;
    };
    if (!root_) return panes;
    if (auto split = std::dynamic_pointer_cast<SplitViewController>(root_)) {
        if (split->isCollapsed()) {
            if (split->primaryViewController()) panes.push_back(paneOf(Pane::Role::single, split->primaryViewController()));
        } else {
            if (split->primaryViewController() && split->isPrimaryVisible()) {
                panes.push_back(paneOf(Pane::Role::primary, split->primaryViewController()));
            }
            if (auto secondary = split->secondaryViewController()) panes.push_back(paneOf(Pane::Role::secondary, secondary));
        }
        return panes;
    }
    panes.push_back(paneOf(Pane::Role::single, root_));
    return panes;
}

std::vector<std::shared_ptr<ViewController>> Window::visibleViewControllers() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (!root_) return out;
    // Depth first, parents before children, in pane order.
    std::function<void(const std::shared_ptr<ViewController>&)> walk = [&](const std::shared_ptr<ViewController>& vc) {
        if (!vc || std::find(out.begin(), out.end(), vc) != out.end()) return;
        out.push_back(vc);
        for (const auto& child : vc->visibleChildren()) walk(child);
    };
    walk(root_);
    for (auto presented = root_->presentedViewController(); presented; presented = presented->presentedViewController()) {
        walk(presented);
    }
    return out;
}

std::shared_ptr<ViewController> Window::presentedViewController() const {
    if (!root_) return nullptr;
    auto p = root_->presentedViewController();
    while (p && p->presentedViewController()) p = p->presentedViewController();
    return p;
}

std::shared_ptr<Object> Window::findVisibleObject(ObjectId id) const {
    ++visibleObjectSearches_;
    std::shared_ptr<Object> found;
    VisibleObjects::forEach(*this, [&](const std::shared_ptr<Object>& object) {
        if (object->objectId() != id) return true;
        found = object;
        return false;
    });
    return found;
}

void Window::showBanner(Banner banner) {
    banner_ = std::move(banner);
    auto serial = ++bannerSerial_;
    // The timer of a banner replaced meanwhile finds another serial and does nothing.
    if (auto* loop = runloop::RunLoop::mainIfAny()) {
        std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(shared_from_this());
        loop->after(Banner::duration, [weak, serial] {
            auto window = weak.lock();
            if (!window || window->bannerSerial_ != serial) return;
            window->banner_.reset();
            window->setNeedsDisplay();
        });
    }
    setNeedsDisplay();
}

void Window::dismissBanner() {
    if (!banner_) return;
    banner_.reset();
    setNeedsDisplay();
}

std::shared_ptr<Window> Window::showing(const Object& object) {
    for (auto& window : all()) {
        if (window->isVisible() && window->findVisibleObject(object.objectId())) return window;
    }
    return nullptr;
}

void Window::addDisplayObserver(std::weak_ptr<DisplayObserver> observer) {
    observers_.push_back(std::move(observer));
}

void Window::removeDisplayObserver(const DisplayObserver& observer) {
    std::erase_if(observers_, [&](const auto& w) {
        auto o = w.lock();
        return !o || o.get() == &observer;
    });
}

void Window::display() {
    needsDisplay_ = false;
    // What this frame draws is recorded before the observers encode it, so a change made
    // from here on marks this window again. When only values changed, the record stands.
    if (needsWalk_) {
        needsWalk_ = false;
        const std::uint64_t frame = ++frame_;
        const ObjectId self = objectId();
        VisibleObjects::forEachDrawn(*this, [&](const std::shared_ptr<Object>& object) {
            object->noteDrawnIn(self, frame);
            return true;
        });
    }
    notifyObservers();
}

void Window::notifyObservers() {
    ++changeCount_;
    auto observers = observers_;  // an observer may add or remove observers
    for (const auto& w : observers) {
        if (auto o = w.lock()) o->windowDidChange(*this);
    }
}

}  // namespace ui
