#pragma once

#include "platform/ui/AlertAction.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class TextField;

enum class AlertControllerStyle { alert, actionSheet };

// An alert or an action sheet, shown with presentViewController. It holds a title, a
// message, text fields (alerts only) and any number of actions. The user answers it by
// tapping an action: the alert is dismissed, then the action's handler runs (it can read
// textFields()).
class AlertController : public ViewController {
public:
    // alertControllerWithTitle:message:preferredStyle:
    static std::shared_ptr<AlertController> withTitle(std::optional<std::string> title,
                                                      std::optional<std::string> message,
                                                      AlertControllerStyle style);

    std::string_view kind() const override { return "alertController"; }

    AlertControllerStyle preferredStyle() const { return style_; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);

    // addTextFieldWithConfigurationHandler: the handler configures the new field (its
    // placeholder, its text). Refused with a warning for an action sheet.
    void addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction() const { return preferred_.lock(); }
    void setPreferredAction(std::shared_ptr<AlertAction> action) {
        preferred_ = std::move(action);
        setValueNeedsDisplay();
    }

    // The user tapped one of the actions: dismisses the alert, then runs the handler.
    // False (and nothing happens) for an action that is not this alert's, or disabled.
    bool answer(const AlertAction& action);

protected:
    // Made only by withTitle() (or a subclass).
    AlertController() = default;

private:
    AlertControllerStyle style_ = AlertControllerStyle::alert;
    std::optional<std::string> message_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::weak_ptr<AlertAction> preferred_;
};

}  // namespace ui
