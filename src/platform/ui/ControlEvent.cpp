/*
 * Translates control events to names and back through one shared table, so the two directions
 * cannot disagree. An event missing from the table gives "unknown", and that name does not convert
 * back: it gives nullopt, like any other unlisted text.
 */
#include "platform/ui/ControlEvent.h"

#include <array>
#include <utility>

namespace ui {

namespace {
constexpr std::array<std::pair<ControlEvent, std::string_view>, 5> names{{
    {ControlEvent::valueChanged, "valueChanged"},
    {ControlEvent::touchUpInside, "touchUpInside"},
    {ControlEvent::touchUpOutside, "touchUpOutside"},
    {ControlEvent::editingChanged, "editingChanged"},
    {ControlEvent::editingDidEnd, "editingDidEnd"},
}};
}  // namespace

std::string_view controlEventName(ControlEvent event) {
    for (const auto& [e, n] : names) {
        if (e == event) return n;
    }
    return "unknown";
}

std::optional<ControlEvent> controlEventNamed(std::string_view name) {
    for (const auto& [e, n] : names) {
        if (n == name) return e;
    }
    return std::nullopt;
}

}  // namespace ui
