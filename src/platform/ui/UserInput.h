#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/InputResult.h"
#include "platform/ui/Object.h"

#include <cstddef>
#include <string>

namespace ui {

class Window;

// The user's input, as the web display receives it: each event names the widget by its
// ObjectId and is checked against what the window shows now. An event for an object that is
// not on screen, of the wrong kind, disabled, or with a value out of range is refused and
// changes nothing. ui::testing drives the toolkit through the same entry points.
class UserInput {
public:
    // A tap on a visible row of a visible table: selects it, performs its cell's segue,
    // tells the table's delegate.
    static InputResult tapRow(Window& window, ObjectId table, IndexPath row);
    // Swipe-to-delete of a visible row that can be edited.
    static InputResult deleteRow(Window& window, ObjectId table, IndexPath row);
    // Scrolling: the table's viewport.
    static InputResult setViewport(Window& window, ObjectId table, int firstRow, int rowCount);

    // A tap on a bar button in a visible navigation bar or toolbar (or the split screen's
    // display mode button).
    static InputResult tapBarButton(Window& window, ObjectId item);
    // The back button of a visible navigation stack.
    static InputResult goBack(Window& window, ObjectId navigationController);

    // Controls in visible cells, bars and alerts.
    static InputResult setSwitch(Window& window, ObjectId control, bool on);
    // The slider moved to `value` (clamped to its range); sends valueChanged.
    static InputResult slide(Window& window, ObjectId control, float value);
    // The slider let go; sends touchUpInside.
    static InputResult releaseSlider(Window& window, ObjectId control);
    static InputResult pickSegment(Window& window, ObjectId control, int index);
    // Replaces the field's text; sends editingChanged.
    static InputResult typeText(Window& window, ObjectId control, std::string text);
    // The return key in a text field; sends editingDidEnd.
    static InputResult endEditing(Window& window, ObjectId control);
    static InputResult tapButton(Window& window, ObjectId control);

    // An action of the presented alert.
    static InputResult answerAlert(Window& window, ObjectId action);

    // The window's width in points (narrow collapses a split screen, wide expands it).
    static InputResult setWidth(Window& window, double points);
};

}  // namespace ui
