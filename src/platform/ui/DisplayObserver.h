#pragma once

namespace ui {

class Window;

// Told once per turn of the main loop in which something visible changed in a window (a
// text, a control, a stack, a reload, the viewport, an alert...). The web display sends a
// frame from here.
class DisplayObserver {
public:
    virtual ~DisplayObserver() = default;
    virtual void windowDidChange([[maybe_unused]] Window& window) {}
};

}  // namespace ui
