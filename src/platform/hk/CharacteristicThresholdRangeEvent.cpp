/*
 * Words a range event for people and for debugging; the range supplies its own text for each form.
 */
#include "platform/hk/CharacteristicThresholdRangeEvent.h"

#include "platform/hk/DescriptionText.h"

#include <utility>

namespace hk {

CharacteristicThresholdRangeEvent::CharacteristicThresholdRangeEvent(std::shared_ptr<Characteristic> characteristic,
                                                                     NumberRange thresholdRange, Uuid identifier)
    : Event(identifier), characteristic_(std::move(characteristic)), range_(thresholdRange) {}

std::string CharacteristicThresholdRangeEvent::description() const {
    // A range with only a lower bound of 850 gives "min: 850" after "in"; debugDescription() gets
    // the same range as NumberRange(min: 850).
    return describe::characteristicLabel(characteristic_) + " in " + range_.description();
}

std::string CharacteristicThresholdRangeEvent::debugDescription() const {
    return "CharacteristicThresholdRangeEvent(characteristic: " + describe::characteristicLabel(characteristic_) +
           ", range: " + range_.debugDescription() + ")";
}

}  // namespace hk
