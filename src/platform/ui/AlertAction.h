#pragma once

#include "platform/ui/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

enum class AlertActionStyle { defaultStyle, cancel, destructive };

std::string_view alertActionStyleName(AlertActionStyle style);

// A button of an alert. Its handler runs after the alert has been dismissed.
class AlertAction : public Object {
public:
    using Handler = std::function<void(AlertAction& action)>;

    // actionWithTitle:style:handler:
    static std::shared_ptr<AlertAction> withTitle(std::string title, AlertActionStyle style, Handler handler = {});

    std::string_view kind() const override { return "alertAction"; }

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Runs the handler (the toolkit does, once the alert is gone).
    void runHandler();

protected:
    // Made only by withTitle() (or a subclass).
    AlertAction(std::string title, AlertActionStyle style, Handler handler);

private:
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

}  // namespace ui
