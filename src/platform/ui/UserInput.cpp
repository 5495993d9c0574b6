#include "platform/ui/UserInput.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <sstream>

namespace ui {

namespace {

std::string idText(ObjectId id) {
    std::string text = "#";
    text += std::to_string(id);  // (not "#" + ...: GCC 12 warns falsely about that form)
    return text;
}

template <class T>
std::shared_ptr<T> find(Window& window, ObjectId id, const char* what, InputResult& result) {
    auto object = window.findVisibleObject(id);
    if (!object) {
        result = InputResult::refused(std::string(what) + " " + idText(id) + " is not on screen");
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) {
        result = InputResult::refused(idText(id) + " is a " + std::string(object->kind()) + ", not a " + what);
        return nullptr;
    }
    return typed;
}

template <class T>
std::shared_ptr<T> findEnabledControl(Window& window, ObjectId id, const char* what, InputResult& result) {
    auto control = find<T>(window, id, what, result);
    if (control && !control->isEnabled()) {
        result = InputResult::refused(std::string(what) + " " + idText(id) + " is disabled");
        return nullptr;
    }
    return control;
}

std::string rowText(IndexPath p) {
    std::ostringstream out;
    out << p;
    return out.str();
}

}  // namespace

InputResult UserInput::tapRow(Window& window, ObjectId tableId, IndexPath row) {
    InputResult result;
    auto table = find<TableView>(window, tableId, "table", result);
    if (!table) return result;
    if (!table->cellForRowAtIndexPath(row)) return InputResult::refused("row " + rowText(row) + " is not visible");
    table->userSelectRow(row);
    return InputResult::ok();
}

InputResult UserInput::deleteRow(Window& window, ObjectId tableId, IndexPath row) {
    InputResult result;
    auto table = find<TableView>(window, tableId, "table", result);
    if (!table) return result;
    if (!table->cellForRowAtIndexPath(row)) return InputResult::refused("row " + rowText(row) + " is not visible");
    if (!table->canEditRowAtIndexPath(row)) return InputResult::refused("row " + rowText(row) + " cannot be deleted");
    table->userDeleteRow(row);
    return InputResult::ok();
}

InputResult UserInput::setViewport(Window& window, ObjectId tableId, int firstRow, int rowCount) {
    InputResult result;
    auto table = find<TableView>(window, tableId, "table", result);
    if (!table) return result;
    if (firstRow < 0 || rowCount < 0) return InputResult::refused("a viewport cannot start or count below 0");
    table->setViewport(firstRow, rowCount);
    return InputResult::ok();
}

InputResult UserInput::tapBarButton(Window& window, ObjectId itemId) {
    InputResult result;
    auto item = find<BarButtonItem>(window, itemId, "bar button", result);
    if (!item) return result;
    if (!item->isEnabled()) return InputResult::refused("bar button " + idText(itemId) + " is disabled");
    item->performTap();
    return InputResult::ok();
}

InputResult UserInput::goBack(Window& window, ObjectId stackId) {
    InputResult result;
    auto stack = find<NavigationController>(window, stackId, "navigation controller", result);
    if (!stack) return result;
    if (!stack->showsBackButton()) return InputResult::refused("navigation controller " + idText(stackId) + " shows no back button");
    stack->popViewControllerAnimated(true);
    return InputResult::ok();
}

InputResult UserInput::setSwitch(Window& window, ObjectId id, bool on) {
    InputResult result;
    auto control = findEnabledControl<Switch>(window, id, "switch", result);
    if (!control) return result;
    if (control->isOn() == on) return InputResult::ok();  // a tap that does not change it sends nothing
    control->setOn(on, true);
    control->sendActionsForControlEvent(ControlEvent::valueChanged);
    return InputResult::ok();
}

InputResult UserInput::slide(Window& window, ObjectId id, float value) {
    InputResult result;
    auto control = findEnabledControl<Slider>(window, id, "slider", result);
    if (!control) return result;
    if (!std::isfinite(value)) return InputResult::refused("a slider value must be a finite number");
    control->setValue(value, false);
    control->sendActionsForControlEvent(ControlEvent::valueChanged);
    return InputResult::ok();
}

InputResult UserInput::releaseSlider(Window& window, ObjectId id) {
    InputResult result;
    auto control = findEnabledControl<Slider>(window, id, "slider", result);
    if (!control) return result;
    control->sendActionsForControlEvent(ControlEvent::touchUpInside);
    return InputResult::ok();
}

InputResult UserInput::pickSegment(Window& window, ObjectId id, int index) {
    InputResult result;
    auto control = findEnabledControl<SegmentedControl>(window, id, "segmented control", result);
    if (!control) return result;
    if (index < 0 || index >= control->numberOfSegments()) {
        return InputResult::refused("segment " + std::to_string(index) + " does not exist (the control has " +
                                    std::to_string(control->numberOfSegments()) + ")");
    }
    if (control->selectedSegmentIndex() == index) return InputResult::ok();
    control->setSelectedSegmentIndex(index);
    control->sendActionsForControlEvent(ControlEvent::valueChanged);
    return InputResult::ok();
}

InputResult UserInput::typeText(Window& window, ObjectId id, std::string text) {
    InputResult result;
    auto field = findEnabledControl<TextField>(window, id, "text field", result);
    if (!field) return result;
    field->setText(std::move(text));
    field->sendActionsForControlEvent(ControlEvent::editingChanged);
    return InputResult::ok();
}

InputResult UserInput::endEditing(Window& window, ObjectId id) {
    InputResult result;
    auto field = findEnabledControl<TextField>(window, id, "text field", result);
    if (!field) return result;
    field->sendActionsForControlEvent(ControlEvent::editingDidEnd);
    return InputResult::ok();
}

InputResult UserInput::tapButton(Window& window, ObjectId id) {
    InputResult result;
    auto button = findEnabledControl<Button>(window, id, "button", result);
    if (!button) return result;
    button->sendActionsForControlEvent(ControlEvent::touchUpInside);
    return InputResult::ok();
}

InputResult UserInput::answerAlert(Window& window, ObjectId actionId) {
    InputResult result;
    auto action = find<AlertAction>(window, actionId, "alert action", result);
    if (!action) return result;
    auto alert = std::dynamic_pointer_cast<AlertController>(window.presentedViewController());
    if (!alert) return InputResult::refused("no alert is presented");
    if (!action->isEnabled()) return InputResult::refused("alert action " + idText(actionId) + " is disabled");
    if (!alert->answer(*action)) return InputResult::refused("alert action " + idText(actionId) + " is not the front alert's");
    return InputResult::ok();
}

InputResult UserInput::setWidth(Window& window, double points) {
    if (!(points > 0) || !std::isfinite(points)) return InputResult::refused("a width must be a positive number");
    window.setWidth(points);
    return InputResult::ok();
}

}  // namespace ui
