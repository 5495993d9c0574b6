#pragma once

#include "platform/ui/Control.h"

#include <optional>
#include <string>

namespace ui {

// An editable line of text. As on a native field, its text is never absent: it starts empty
// and setText(std::nullopt) clears it, so text() always holds a value (maybe empty).
// A user's typing sends editingChanged; setText does not.
class TextField : public Control {
public:
    TextField() = default;

    std::string_view kind() const override { return "textField"; }

    std::optional<std::string> text() const { return text_; }
    void setText(std::optional<std::string> text);

    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder);

    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);

private:
    std::string text_;
    std::optional<std::string> placeholder_;
    bool secure_ = false;
};

}  // namespace ui
