/*
 * Stores the switch's state, marking the display only when it differs.
 */
#include "platform/ui/Switch.h"

namespace ui {

void Switch::setOn(bool on, bool animated) {
    animated_ = animated;
    if (on_ == on) return;
    on_ = on;
    setValueNeedsDisplay();
}

}  // namespace ui
