#pragma once

#include "platform/ui/Banner.h"
#include "platform/ui/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class DisplayObserver;
class NavigationController;
class ViewController;

enum class SizeClass { compact, regular };

// The window: a root screen, a width, and the hooks the display uses.
//
// Width: below compactWidthLimit points the horizontal size class is compact and a split
// screen at the root collapses; at or above it, the split screen expands. The width takes
// effect on the split screen once the window is visible (so a delegate set at launch is
// asked about the collapse).
//
// Display hooks: visiblePanes() and the screens' own accessors describe what is on screen;
// findVisibleObject() resolves the ids that input events name; observers hear of changes
// once per turn of the main loop (see DisplayObserver).
class Window : public Object {
public:
    static constexpr double compactWidthLimit = 700;
    static constexpr double defaultWidth = 1024;

    // One pane on screen: the list pane, the detail pane, or the single pane of a collapsed
    // split screen or a plain root. `stack` is null when the pane's screen is no
    // navigation controller; `top` is the screen shown (the stack's top).
    struct Pane {
        enum class Role { single, primary, secondary };
        Role role = Role::single;
        std::shared_ptr<NavigationController> stack;
        std::shared_ptr<ViewController> top;
    };

    // Makes a window and registers it for appearance and display updates.
    static std::shared_ptr<Window> make();
    // Every live window, in the order they were made.
    static std::vector<std::shared_ptr<Window>> all();

    ~Window() override;

    std::string_view kind() const override { return "window"; }

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> root);

    // Puts the window on screen: the root screen and its visible children appear (on the
    // next turn of the loop). The window also becomes the key window.
    void makeKeyAndVisible();
    // The key window is the one the user acted in last (the display makes the window of
    // each input key); sheets that the platform shows on its own go there.
    void makeKey();
    static std::shared_ptr<Window> keyWindow();
    bool isVisible() const { return visible_; }

    double width() const { return width_; }
    void setWidth(double points);
    SizeClass horizontalSizeClass() const { return width_ < compactWidthLimit ? SizeClass::compact : SizeClass::regular; }

    // The panes on screen, in reading order.
    std::vector<Pane> visiblePanes() const;
    // Every screen on screen: containers, the panes' top screens, then presented screens.
    std::vector<std::shared_ptr<ViewController>> visibleViewControllers() const;
    // The topmost presented screen (an alert or sheet), or nullptr.
    std::shared_ptr<ViewController> presentedViewController() const;
    // A toolkit object that is on screen now (a screen, a bar item, a table, a visible
    // cell, a view of one, an alert action, a split's display mode button), or nullptr.
    std::shared_ptr<Object> findVisibleObject(ObjectId id) const;
    // How many times findVisibleObject() has searched the visible tree (each search walks
    // every visible object), so a test can check that an input is resolved once.
    std::uint64_t visibleObjectSearches() const { return visibleObjectSearches_; }

    void addDisplayObserver(std::weak_ptr<DisplayObserver> observer);
    void removeDisplayObserver(const DisplayObserver& observer);
    // Counts the change notifications sent so far (one per turn in which something this
    // window draws changed).
    std::uint64_t changeCount() const { return changeCount_; }

    // Marks this window as changed (its width, banner or root, or anything it draws): its
    // observers hear of it on the next turn of the main loop.
    void setNeedsDisplay() override;
    bool needsDisplay() const { return needsDisplay_; }
    // Marks the window `window` when its last frame is number `frame` (an object drawn in
    // that frame changed; `holdingsChanged`: what it holds may have, so the window looks
    // again at what it draws); false when the window is gone or has drawn a later frame, so
    // the object forgets it.
    static bool markIfDrawn(ObjectId window, std::uint64_t frame, bool holdingsChanged);

    // ---- Banners (Banner.h) ----
    // Shows `banner` over this window's screens for Banner::duration, replacing the one on
    // show. The display draws it; ui::testing reads it with banner().
    void showBanner(Banner banner);
    void dismissBanner();
    const std::optional<Banner>& banner() const { return banner_; }
    // Grows by one with every banner shown, so the display tells a new banner from the same
    // text shown again.
    std::uint64_t bannerSerial() const { return bannerSerial_; }
    // The window that shows `object` now (a screen, a bar item, a visible cell or a view of
    // one), or nullptr: where a cell's action reports what came of it.
    static std::shared_ptr<Window> showing(const Object& object);

protected:
    // Made only by make(); a window is registered as long as it lives.
    Window();

private:
    friend class AppearanceCoordinator;

    // Records what this frame draws when that may have changed (see Object::noteDrawnIn),
    // then tells the observers.
    void display();
    void notifyObservers();
    static void requestDisplayNotification();
    void applySizeClass();

    std::shared_ptr<ViewController> root_;
    bool visible_ = false;
    double width_ = defaultWidth;
    std::vector<std::weak_ptr<DisplayObserver>> observers_;
    std::uint64_t changeCount_ = 0;
    bool needsDisplay_ = false;
    bool needsWalk_ = true;    // what the window draws may differ from what was recorded
    std::uint64_t frame_ = 0;  // the number of the last frame whose objects were recorded
    mutable std::uint64_t visibleObjectSearches_ = 0;
    std::optional<Banner> banner_;
    std::uint64_t bannerSerial_ = 0;
    // The screens that got their appear calls, in order (kept alive until they disappear).
    std::vector<std::shared_ptr<ViewController>> appeared_;
};

}  // namespace ui
