#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

#include <string_view>
#include <type_traits>

namespace ui {

// The object types a storyboard names ("label", "slider", ...) and the toolkit class each
// stands for, answered from the types alone: nothing is made to ask.

// Whether `type` is one of them.
inline bool isStoryboardObjectType(std::string_view type) {
    for (std::string_view known : {"label", "switch", "slider", "segmentedControl", "textField", "button", "view",
                                   "barButtonItem"}) {
        if (type == known) return true;
    }
    return false;
}

// Whether an object of the storyboard type `type` is a V (false for an unknown type).
template <class V>
bool storyboardObjectTypeIsA(std::string_view type) {
    if (type == "label") return std::is_base_of_v<V, Label>;
    if (type == "switch") return std::is_base_of_v<V, Switch>;
    if (type == "slider") return std::is_base_of_v<V, Slider>;
    if (type == "segmentedControl") return std::is_base_of_v<V, SegmentedControl>;
    if (type == "textField") return std::is_base_of_v<V, TextField>;
    if (type == "button") return std::is_base_of_v<V, Button>;
    if (type == "view") return std::is_base_of_v<V, View>;
    if (type == "barButtonItem") return std::is_base_of_v<V, BarButtonItem>;
    return false;
}

}  // namespace ui
