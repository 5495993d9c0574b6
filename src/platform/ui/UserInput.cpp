/*
 * Carries out user input on the widgets of a window, or refuses it with a text. An input that
 * names a widget goes through find, which resolves the target and checks its type; controls add an
 * enabled check through findEnabledControl. The entry point then tests its own values, changes the
 * widget and sends the matching control event where there is one. A refusal returns before the
 * widget is touched, and an empty InputResult means the input was accepted.
 */
#include "platform/ui/UserInput.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ChartView.h"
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

// Writes result only on failure, together with a null return, so callers can return result as it
// is. T is the expected type and what is its name in the refusal text.
template <class T>
std::shared_ptr<T> find(Window& window, const InputTarget& target, const char* what, InputResult& result) {
    // The window the user acts in becomes the key window (where the platform's own sheets go).
    window.makeKey();
    ObjectId id = target.id();
    // Resolved to the base Object first, so that a missing object and one of the wrong kind get
    // different refusals.
    auto object = target.resolve(window);
    if (!object) {
        result = base::failure(std::string(what) + " " + idText(id) + " is not on screen");
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed) {
        result = base::failure(idText(id) + " is a " + std::string(object->kind()) + ", not a " + what);
        return nullptr;
    }
    return typed;
}

template <class T>
std::shared_ptr<T> findEnabledControl(Window& window, const InputTarget& target, const char* what, InputResult& result) {
    auto control = find<T>(window, target, what, result);
    // When control is null, find has already written the reason, and the null passes through to
    // the caller unchanged.
    if (control && !control->isEnabled()) {
        ObjectId id = target.id();
        result = base::failure(std::string(what) + " " + idText(id) + " is disabled");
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

// An object handed in by the caller wins; the window is searched only when there is none. A target
// built from a null pointer has id 0 and takes the search as well.
std::shared_ptr<Object> InputTarget::resolve(Window& window) const {
    return object_ ? object_ : window.findVisibleObject(id_);
}

InputResult UserInput::tapRow(Window& window, const InputTarget& tableId, IndexPath row) {
    InputResult result;
    auto table = find<TableView>(window, tableId, "table", result);
    if (!table) return result;
    // A null cell is how the table reports a row that is not showing, so this must come before the
    // selection.
    if (!table->cellForRowAtIndexPath(row)) return base::failure("row " + rowText(row) + " is not visible");
    table->userSelectRow(row);
    return {};
}

InputResult UserInput::deleteRow(Window& window, const InputTarget& tableId, IndexPath row) {
    InputResult result;
    auto table = find<TableView>(window, tableId, "table", result);
    if (!table) return result;
    if (!table->cellForRowAtIndexPath(row)) return base::failure("row " + rowText(row) + " is not visible");
    // Asked after the visibility check, so a hidden row is refused as not visible whether or not
    // it could be edited.
    if (!table->canEditRowAtIndexPath(row)) return base::failure("row " + rowText(row) + " cannot be deleted");
    table->userDeleteRow(row);
    return {};
}

InputResult UserInput::setViewport(Window& window, const InputTarget& tableId, int firstRow, int rowCount) {
    InputResult result;
    auto table = find<TableView>(window, tableId, "table", result);
    if (!table) return result;
    // Zero is accepted for both values; only negative ones are refused.
    if (firstRow < 0 || rowCount < 0) return base::failure("a viewport cannot start or count below 0");
    table->setViewport(firstRow, rowCount);
    return {};
}

InputResult UserInput::tapBarButton(Window& window, const InputTarget& itemId) {
    InputResult result;
    auto item = find<BarButtonItem>(window, itemId, "bar button", result);
    if (!item) return result;
    // find checks presence and type only, so the enabled state is tested here.
    if (!item->isEnabled()) return base::failure("bar button " + idText(itemId.id()) + " is disabled");
    item->performTap();
    return {};
}

InputResult UserInput::goBack(Window& window, const InputTarget& stackId) {
    InputResult result;
    auto stack = find<NavigationController>(window, stackId, "navigation controller", result);
    if (!stack) return result;
    // The pop depends on the back button showing, so a stack without one is left as it is.
    if (!stack->showsBackButton()) return base::failure("navigation controller " + idText(stackId.id()) + " shows no back button");
    stack->popViewControllerAnimated(true);
    return {};
}

InputResult UserInput::setSwitch(Window& window, const InputTarget& id, bool on) {
    InputResult result;
    auto control = findEnabledControl<Switch>(window, id, "switch", result);
    if (!control) return result;
    if (control->isOn() == on) return {};  // a tap that does not change it sends nothing
    // The new state is stored before the event goes out, so an action that reads the switch sees
    // the value the user chose.
    control->setOn(on, true);
    control->sendActionsForControlEvent(ControlEvent::valueChanged);
    return {};
}

InputResult UserInput::slide(Window& window, const InputTarget& id, float value) {
    InputResult result;
    auto control = findEnabledControl<Slider>(window, id, "slider", result);
    if (!control) return result;
    // NaN compares false with every bound, so a range clamp alone could not be relied on to catch
    // it. Unlike setSwitch, a slide to the current value still sends valueChanged.
    if (!std::isfinite(value)) return base::failure("a slider value must be a finite number");
    control->setValue(value, false);
    control->sendActionsForControlEvent(ControlEvent::valueChanged);
    return {};
}

InputResult UserInput::releaseSlider(Window& window, const InputTarget& id) {
    InputResult result;
    auto control = findEnabledControl<Slider>(window, id, "slider", result);
    if (!control) return result;
    // Only the event is sent; the value stays where the last slide put it.
    control->sendActionsForControlEvent(ControlEvent::touchUpInside);
    return {};
}

InputResult UserInput::pickSegment(Window& window, const InputTarget& id, int index) {
    InputResult result;
    auto control = findEnabledControl<SegmentedControl>(window, id, "segmented control", result);
    if (!control) return result;
    // Valid indexes run from 0 to the count less one: with 3 segments, 2 is accepted and 3 is
    // refused.
    if (index < 0 || index >= control->numberOfSegments()) {
        return base::failure("segment " + std::to_string(index) + " does not exist (the control has " +
                                    std::to_string(control->numberOfSegments()) + ")");
    }
    // Picking the selected segment again succeeds but sends no event.
    if (control->selectedSegmentIndex() == index) return {};
    control->setSelectedSegmentIndex(index);
    control->sendActionsForControlEvent(ControlEvent::valueChanged);
    return {};
}

InputResult UserInput::pickChartRange(Window& window, const InputTarget& id, int index) {
    InputResult result;
    auto chart = findEnabledControl<ChartView>(window, id, "chart", result);
    if (!chart) return result;
    // Cast to int so that a negative index is compared as signed; against an unsigned size, -1
    // would turn into a huge number.
    const int ranges = static_cast<int>(chart->rangeTitles().size());
    if (index < 0 || index >= ranges) {
        return base::failure("range " + std::to_string(index) + " does not exist (the chart has " + std::to_string(ranges) + ")");
    }
    if (chart->selectedRange() == index) return {};
    chart->setSelectedRange(index);
    chart->sendActionsForControlEvent(ControlEvent::valueChanged);
    return {};
}

InputResult UserInput::typeText(Window& window, const InputTarget& id, std::string text) {
    InputResult result;
    auto field = findEnabledControl<TextField>(window, id, "text field", result);
    if (!field) return result;
    // The text is replaced whole, not appended to. setText sends no event itself, so
    // editingChanged is sent here, even when the text is the same as before.
    field->setText(std::move(text));
    field->sendActionsForControlEvent(ControlEvent::editingChanged);
    return {};
}

InputResult UserInput::endEditing(Window& window, const InputTarget& id) {
    InputResult result;
    auto field = findEnabledControl<TextField>(window, id, "text field", result);
    if (!field) return result;
    field->sendActionsForControlEvent(ControlEvent::editingDidEnd);
    return {};
}

InputResult UserInput::tapButton(Window& window, const InputTarget& id) {
    InputResult result;
    auto button = findEnabledControl<Button>(window, id, "button", result);
    if (!button) return result;
    button->sendActionsForControlEvent(ControlEvent::touchUpInside);
    return {};
}

InputResult UserInput::answerAlert(Window& window, const InputTarget& actionId) {
    InputResult result;
    auto action = find<AlertAction>(window, actionId, "alert action", result);
    if (!action) return result;
    // The action was found on its own, so the presented controller is fetched separately; the cast
    // gives null both when nothing is presented and when it is not an alert.
    auto alert = std::dynamic_pointer_cast<AlertController>(window.presentedViewController());
    if (!alert) return base::failure("no alert is presented");
    if (!action->isEnabled()) return base::failure("alert action " + idText(actionId.id()) + " is disabled");
    // The alert decides whether the action belongs to it; a false answer becomes a refusal.
    if (!alert->answer(*action)) return base::failure("alert action " + idText(actionId.id()) + " is not the front alert's");
    return {};
}

InputResult UserInput::setWidth(Window& window, double points) {
    // Written as !(points > 0) so that NaN, which fails every comparison, is refused along with
    // zero and negatives; isfinite then stops positive infinity.
    if (!(points > 0) || !std::isfinite(points)) return base::failure("a width must be a positive number");
    window.setWidth(points);
    return {};
}

}  // namespace ui
