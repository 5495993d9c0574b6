#pragma once

#include "platform/hk/Event.h"
#include "platform/hk/Forward.h"
#include "platform/hk/NumberRange.h"

#include <memory>

namespace hk {

// Fires when a characteristic's value enters a range.
class CharacteristicThresholdRangeEvent : public Event {
public:
    CharacteristicThresholdRangeEvent(std::shared_ptr<Characteristic> characteristic, NumberRange thresholdRange,
                                      Uuid identifier = Uuid::random());

    const std::shared_ptr<Characteristic>& characteristic() const { return characteristic_; }
    const NumberRange& thresholdRange() const { return range_; }

    // Current Temperature of "Thermometer" in min: 850
    std::string description() const override;
    // CharacteristicThresholdRangeEvent(characteristic: Carbon Dioxide Level of "CO2 Sensor", range: NumberRange(min: 850))
    std::string debugDescription() const override;

private:
    std::shared_ptr<Characteristic> characteristic_;
    NumberRange range_;
};

}  // namespace hk
