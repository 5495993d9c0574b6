#pragma once

#include "platform/ui/Control.h"

namespace ui {

// An on/off switch. Off until set. A user's toggle sends valueChanged; setOn does not.
class Switch : public Control {
public:
    Switch() = default;

    std::string_view kind() const override { return "switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    // Whether the last change asked for animation (the display may animate it).
    bool lastChangeAnimated() const { return animated_; }

private:
    bool on_ = false;
    bool animated_ = false;
};

}  // namespace ui
