/*
 * Builds an alert from a title, a message, text fields and actions, and carries out the user's
 * choice: answer() takes the alert down first, then runs the chosen action's handler.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Diagnostics.h"
#include "platform/ui/TextField.h"

#include <algorithm>

namespace ui {

std::shared_ptr<AlertController> AlertController::withTitle(std::optional<std::string> title,
                                                            std::optional<std::string> message,
                                                            AlertControllerStyle style) {
    auto alert = std::shared_ptr<AlertController>(new AlertController());
    alert->setTitle(std::move(title));
    alert->message_ = std::move(message);
    alert->style_ = style;
    return alert;
}

void AlertController::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    setValueNeedsDisplay();
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    if (style_ == AlertControllerStyle::actionSheet) {
        warn("addTextField: an action sheet has no text fields");
        return;
    }
    // Fields are named by position, "textField0" first, and configured before they join the list,
    // so `configure` does not yet find its field in textFields().
    auto field = std::make_shared<TextField>();
    field->setIdentifier("textField" + std::to_string(textFields_.size()));
    if (configure) configure(*field);
    textFields_.push_back(std::move(field));
    setNeedsDisplay();
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (!action) return;
    actions_.push_back(std::move(action));
    setNeedsDisplay();
}

// Returns false, leaving the alert up, for a disabled action or one belonging to another alert.
bool AlertController::answer(const AlertAction& action) {
    auto it = std::find_if(actions_.begin(), actions_.end(), [&](const auto& a) { return a.get() == &action; });
    if (it == actions_.end() || !(*it)->isEnabled()) return false;
    auto chosen = *it;
    // Dismissing may drop the last other reference to the alert; this one keeps it and its fields
    // alive for the handler.
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    // Comes before the handler so that the handler can present the next alert.
    if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
    chosen->runHandler();
    return true;
}

}  // namespace ui
