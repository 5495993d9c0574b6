/*
 * Stores a text field's values and requests a redisplay.
 */
#include "platform/ui/TextField.h"

namespace ui {

void TextField::setText(std::optional<std::string> text) {
    std::string next = text.value_or(std::string());
    if (text_ == next) return;
    text_ = std::move(next);
    setValueNeedsDisplay();
}

void TextField::setPlaceholder(std::optional<std::string> placeholder) {
    // The optionals are compared whole, so an absent placeholder and an empty one count as
    // different values.
    if (placeholder_ == placeholder) return;
    placeholder_ = std::move(placeholder);
    setValueNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setValueNeedsDisplay();
}

}  // namespace ui
