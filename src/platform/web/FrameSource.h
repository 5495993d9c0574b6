#pragma once

#include <functional>
#include <optional>
#include <string>

namespace web {

struct InputMessage;

// What the display shows and where the browsers' input goes: the screen toolkit's window
// in the application (ToolkitFrameSource), a scripted scene in tests.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The visible state now, as one frame message (JSON text, see docs/web-display.md).
    virtual std::string encodeFrame() = 0;

    // Applies one input message from a browser (decoded by the server), checked against the
    // current state. Returns why it was dropped, or nothing when it was applied.
    virtual std::optional<std::string> applyInput(const InputMessage& message) = 0;

    // `changed` is to be called once after each turn of the loop in which the visible
    // state changed (not from inside the change itself). One handler at a time.
    virtual void setChangeHandler(std::function<void()> changed) = 0;

    // The address of what is shown now (for the browser's address bar and history); empty
    // for the start screen and for sources without addresses.
    virtual std::string address() const { return {}; }
};

}  // namespace web
