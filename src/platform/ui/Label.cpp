/*
 * Stores a label's text and colour, and marks the label for redrawing only when a setter brings a
 * different value.
 */
#include "platform/ui/Label.h"

namespace ui {

Label::Label() : textColor_(Color::label()) {}

Label::Label(std::optional<std::string> text) : text_(std::move(text)), textColor_(Color::label()) {}

void Label::setText(std::optional<std::string> text) {
    // Absent text and empty text differ here, so going from nullopt to "" still marks the label.
    if (text_ == text) return;
    text_ = std::move(text);
    setValueNeedsDisplay();
}

void Label::setTextColor(Color color) {
    if (textColor_ == color) return;
    textColor_ = std::move(color);
    setValueNeedsDisplay();
}

}  // namespace ui
