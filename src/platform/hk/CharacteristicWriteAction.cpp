/*
 * Keeps what to write and where, and words it for people; carrying out the write is not done here.
 */
#include "platform/hk/CharacteristicWriteAction.h"

#include "platform/hk/DescriptionText.h"

#include <utility>

namespace hk {

CharacteristicWriteAction::CharacteristicWriteAction(std::shared_ptr<Characteristic> characteristic,
                                                     Value targetValue, Uuid identifier)
    : uniqueIdentifier_(identifier), characteristic_(std::move(characteristic)), targetValue_(std::move(targetValue)) {}

std::string CharacteristicWriteAction::description() const {
    // Uses the same label helper as the events, so one characteristic reads alike in both.
    return describe::characteristicLabel(characteristic_) + " := " + describe::valueText(targetValue_);
}

}  // namespace hk
