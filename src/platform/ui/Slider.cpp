/*
 * Keeps a slider's value inside its bounds and asks for a redraw after a change.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace ui {

void Slider::setValue(float value, bool animated) {
    animated_ = animated;
    // NaN compares false with both bounds, so clamp would let it through.
    if (std::isnan(value)) value = minimum_;
    value = std::clamp(value, minimum_, maximum_);
    if (value_ == value) return;
    value_ = value;
    setValueNeedsDisplay();
}

void Slider::setRange(float minimum, float maximum) {
    if (minimum > maximum) std::swap(minimum, maximum);
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = std::clamp(value_, minimum_, maximum_);
    setValueNeedsDisplay();
}

}  // namespace ui
