#pragma once

#include "platform/ui/Control.h"

namespace ui {

// A slider. Its range is 0..1 unless set otherwise; values are clamped to the range.
// While the user drags it, it sends valueChanged (continuously when isContinuous, else once
// on release); letting go sends touchUpInside. setValue sends nothing.
class Slider : public Control {
public:
    Slider() = default;

    std::string_view kind() const override { return "slider"; }

    float value() const { return value_; }
    void setValue(float value, bool animated = false);
    bool lastChangeAnimated() const { return animated_; }

    float minimumValue() const { return minimum_; }
    float maximumValue() const { return maximum_; }
    // Sets both bounds (swapped when given the wrong way round) and clamps the value.
    void setRange(float minimum, float maximum);

    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) {
        continuous_ = continuous;
        setValueNeedsDisplay();
    }

private:
    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
    bool animated_ = false;
};

}  // namespace ui
