/*
 * Implements an alert's button: a title, a style and an optional handler that gets the action
 * itself, run by AlertController once the button is chosen.
 */
#include "platform/ui/AlertAction.h"

namespace ui {

std::string_view alertActionStyleName(AlertActionStyle style) {
    switch (style) {
        case AlertActionStyle::defaultStyle: return "default";
        case AlertActionStyle::cancel: return "cancel";
        case AlertActionStyle::destructive: return "destructive";
    }
    // Reached only by a value outside the enumerators.
    return "default";
}

std::shared_ptr<AlertAction> AlertAction::withTitle(std::string title, AlertActionStyle style, Handler handler) {
    // Uses `new` because std::make_shared cannot reach the protected constructor.
    return std::shared_ptr<AlertAction>(new AlertAction(std::move(title), style, std::move(handler)));
}

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

void AlertAction::setEnabled(bool enabled) {
    // An unchanged value asks for no redraw.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setValueNeedsDisplay();
}

void AlertAction::runHandler() {
    if (handler_) handler_(*this);
}

}  // namespace ui
