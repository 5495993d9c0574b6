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
class VisibleObjects {
public:
    // `visit` returns false to stop the walk.
    using Visitor = std::function<bool(const std::shared_ptr<Object>&)>;

    static void forEach(const Window& window, const Visitor& visit);

private:
    static bool walkView(const std::shared_ptr<View>& view, const Visitor& visit);
};

}  // namespace ui
