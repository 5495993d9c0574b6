#pragma once

#include "platform/ui/Control.h"

#include <optional>
#include <string>

namespace ui {

// A push button in a cell or a screen's content; a tap sends touchUpInside.
class Button : public Control {
public:
    Button() = default;
    explicit Button(std::string title);

    std::string_view kind() const override { return "button"; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);

private:
    std::optional<std::string> title_;
};

}  // namespace ui
