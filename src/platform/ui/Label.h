#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace ui {

// A line of text. The text may be absent (setText(std::nullopt)), which shows nothing.
class Label : public View {
public:
    Label();
    explicit Label(std::optional<std::string> text);

    std::string_view kind() const override { return "label"; }

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);

    // Color::label() until set.
    const Color& textColor() const { return textColor_; }
    void setTextColor(Color color);

private:
    std::optional<std::string> text_;
    Color textColor_;
};

}  // namespace ui
