#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

// Where the toolkit reports misuse that a native toolkit would log or trap (an unknown
// reuse identifier, a push of a screen that is already in a stack, an action name nobody
// registered ...). By default a line "ui: ..." on standard error. Tests replace it to
// assert on warnings.
using WarningHandler = std::function<void(const std::string& message)>;

// Returns the previous handler.
WarningHandler setWarningHandler(WarningHandler handler);
void warn(std::string_view message);

}  // namespace ui
