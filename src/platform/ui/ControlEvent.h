#pragma once

#include <optional>
#include <string_view>

namespace ui {

// What a control reports to its targets.
//  valueChanged    switch toggled, slider moved, segment picked
//  touchUpInside   a tap ended on the control (a button; a slider let go)
//  touchUpOutside  a touch that started on the control ended outside it (a slider let go)
//  editingChanged  the text of a text field changed
//  editingDidEnd   a text field stopped editing
enum class ControlEvent { valueChanged, touchUpInside, touchUpOutside, editingChanged, editingDidEnd };

// "valueChanged", "touchUpInside" ... and back.
std::string_view controlEventName(ControlEvent event);
std::optional<ControlEvent> controlEventNamed(std::string_view name);

}  // namespace ui
