#pragma once

#include <functional>
#include <memory>

namespace ui {

class Object;
class View;
class Window;

// Walks what a window shows now: the visible screens; each visible navigation stack's bar
// items (its top screen's left and right items, and its toolbar items while the toolbar
// shows) with their custom views; each visible table and its visible cells with their
// labels and subviews (hidden views and what is inside them are skipped); a presented
// alert's text fields and actions. Input events are checked against this walk.
//
// forEachDrawn() walks more: everything a frame of the window reads, so that a change in
// any of it marks the window (Object::setNeedsDisplay). Beyond the visible objects it takes
// hidden views and tables (a frame carries them, flagged hidden), every screen of a visible
// stack with its navigation item (the one below the top names the back button) and the top
// screen's navigation item. A hidden toolbar is not drawn: showing it marks its stack.
class VisibleObjects {
public:
    // `visit` returns false to stop the walk.
    using Visitor = std::function<bool(const std::shared_ptr<Object>&)>;

    static void forEach(const Window& window, const Visitor& visit);
    static void forEachDrawn(const Window& window, const Visitor& visit);

private:
    enum class Reach { visible, drawn };
    static void walk(const Window& window, Reach reach, const Visitor& visit);
    static bool walkView(const std::shared_ptr<View>& view, Reach reach, const Visitor& visit);
};

}  // namespace ui
