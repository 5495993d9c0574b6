#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/InputResult.h"
#include "platform/ui/Object.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

namespace ui {

class Window;

// What an input names: a widget by its ObjectId, looked up among the window's visible
// objects, or one the caller has found there already (the web display, which checks a
// message against the screen before it hands it on), so it is never looked up twice.
class InputTarget {
public:
    InputTarget(ObjectId id) : id_(id) {}
    // `object` must be one of the window's visible objects.
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    InputTarget(std::shared_ptr<T> object) : id_(object ? object->objectId() : 0), object_(std::move(object)) {}

    ObjectId id() const { return id_; }
    // The object named, found once: the given one, else the visible object of that id.
    std::shared_ptr<Object> resolve(Window& window) const;

private:
    ObjectId id_;
    std::shared_ptr<Object> object_;
};

// The user's input, as the web display receives it: each event names the widget by its
// ObjectId and is checked against what the window shows now. An event for an object that is
// not on screen, of the wrong kind, disabled, or with a value out of range is refused and
// changes nothing. ui::testing drives the toolkit through the same entry points.
// Refusals are texts, the same whichever way the target was named.
class UserInput {
public:
    // A tap on a visible row of a visible table: selects it, performs its cell's segue,
    // tells the table's delegate.
    static InputResult tapRow(Window& window, const InputTarget& table, IndexPath row);
    // Swipe-to-delete of a visible row that can be edited.
    static InputResult deleteRow(Window& window, const InputTarget& table, IndexPath row);
    // Scrolling: the table's viewport.
    static InputResult setViewport(Window& window, const InputTarget& table, int firstRow, int rowCount);

    // A tap on a bar button in a visible navigation bar or toolbar (or the split screen's
    // display mode button).
    static InputResult tapBarButton(Window& window, const InputTarget& item);
    // The back button of a visible navigation stack.
    static InputResult goBack(Window& window, const InputTarget& navigationController);

    // Controls in visible cells, bars and alerts.
    static InputResult setSwitch(Window& window, const InputTarget& control, bool on);
    // The slider moved to `value` (clamped to its range); sends valueChanged.
    static InputResult slide(Window& window, const InputTarget& control, float value);
    // The slider let go; sends touchUpInside.
    static InputResult releaseSlider(Window& window, const InputTarget& control);
    static InputResult pickSegment(Window& window, const InputTarget& control, int index);
    // A range button of a chart; sends valueChanged when it changes the selection.
    static InputResult pickChartRange(Window& window, const InputTarget& chart, int index);
    // Replaces the field's text; sends editingChanged.
    static InputResult typeText(Window& window, const InputTarget& control, std::string text);
    // The return key in a text field; sends editingDidEnd.
    static InputResult endEditing(Window& window, const InputTarget& control);
    static InputResult tapButton(Window& window, const InputTarget& control);

    // An action of the presented alert.
    static InputResult answerAlert(Window& window, const InputTarget& action);

    // The window's width in points (narrow collapses a split screen, wide expands it).
    static InputResult setWidth(Window& window, double points);
};

}  // namespace ui
