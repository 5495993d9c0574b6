/*
 * Words an event for people and for debugging, with both texts naming the characteristic through
 * the same label helper.
 */
#include "platform/hk/CharacteristicEvent.h"

#include "platform/hk/DescriptionText.h"

#include <utility>

namespace hk {

CharacteristicEvent::CharacteristicEvent(std::shared_ptr<Characteristic> characteristic, Value triggerValue,
                                         Uuid identifier)
    : Event(identifier), characteristic_(std::move(characteristic)), triggerValue_(std::move(triggerValue)) {}

std::string CharacteristicEvent::description() const {
    const std::string label = describe::characteristicLabel(characteristic_);
    // Without a trigger value there is no number to name, so the text says only that it changes.
    // debugDescription() makes no such exception and prints the absent value too.
    if (triggerValue_.isAbsent()) return label + " changes";
    return label + " becomes " + describe::valueText(triggerValue_);
}

std::string CharacteristicEvent::debugDescription() const {
    return "CharacteristicEvent(characteristic: " + describe::characteristicLabel(characteristic_) +
           ", triggerValue: " + describe::valueText(triggerValue_) + ")";
}

}  // namespace hk
