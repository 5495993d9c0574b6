/*
 * Stores a button's title and asks for a redisplay only when it changes.
 */
#include "platform/ui/Button.h"

namespace ui {

Button::Button(std::string title) : title_(std::move(title)) {}

void Button::setTitle(std::optional<std::string> title) {
    if (title_ == title) return;
    title_ = std::move(title);
    setValueNeedsDisplay();
}

}  // namespace ui
