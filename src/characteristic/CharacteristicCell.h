#pragma once

#include "platform/hk/Forward.h"
#include "platform/ui/TableViewCell.h"

#include <memory>

namespace ui {
class ChartView;
class Label;
class Object;
class SegmentedControl;
class Slider;
class Switch;
}  // namespace ui

namespace Domivo {

// The row of the service screen that shows one characteristic and lets the user change its
// value in place: its name, short type and value text, and at most one control (a switch
// for booleans, a segmented control for a small whole-number range, a slider for other
// numbers). Every change made with a control is written to the accessory at once.
//
// The cell follows no platform events itself: the service screen assigns the
// characteristic and calls configure(), and on a value event sets valueLabel's text and
// calls updateControls(true).
//
// A number's row also shows a sparkline of its last 24 hours beside the value, when the
// platform keeps a value history (made by the cell itself: the prototype has none).
//
// The slider's 0 to 1 and the segments cover the values from the metadata's minimum (0
// without one) up to its maximum, so a slider or a segment never writes below the minimum.
class CharacteristicCell : public ui::TableViewCell {
public:
    CharacteristicCell() = default;

    // Outlets, filled by the storyboard prototype "CharacteristicCell".
    std::weak_ptr<ui::Slider> slider;  // range 0 to 1
    std::weak_ptr<ui::Switch> toggle;
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Label> valueLabel;
    std::weak_ptr<ui::Label> typeLabel;
    std::weak_ptr<ui::SegmentedControl> segmentedControl;

    // Assigning has no side effect; configure() shows it.
    const std::shared_ptr<hk::Characteristic>& characteristic() const { return characteristic_; }
    void setCharacteristic(std::shared_ptr<hk::Characteristic> characteristic) {
        characteristic_ = std::move(characteristic);
    }

    // Sets every piece of the cell for the characteristic: texts, which control shows, the
    // value label's colour (orange when it can be changed, light grey otherwise), then reads
    // the value from the accessory.
    void configure();
    // Reads the value (when readable and reachable) and then shows it.
    void refreshValue(bool animated);
    // Moves the visible control to the characteristic's current value.
    void updateControls(bool animated);
    // Adds the characteristic's current value to the end of the sparkline, when it shows one.
    void appendSparklineValue();
    // The sparkline; none until a row of a number with a history was configured.
    const std::shared_ptr<ui::ChartView>& sparkline() const { return sparkline_; }

    // Control actions: each writes the sender's state to the accessory.
    void sliderDidChange(const std::shared_ptr<ui::Slider>& sender);
    void sliderTouchUp(const std::shared_ptr<ui::Object>& sender);  // reads the stored value back
    void toggleDidChange(const std::shared_ptr<ui::Switch>& sender);
    void segDidChange(const std::shared_ptr<ui::SegmentedControl>& sender);

private:
    bool isReachable() const;
    void showFormattedValue();
    std::shared_ptr<CharacteristicCell> self();
    void configureSparkline();

    std::shared_ptr<hk::Characteristic> characteristic_;
    std::shared_ptr<ui::ChartView> sparkline_;
};

}  // namespace Domivo
