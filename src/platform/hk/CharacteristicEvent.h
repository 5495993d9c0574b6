#pragma once

#include "platform/hk/Event.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Value.h"

#include <memory>

namespace hk {

// Fires when a characteristic reports a new value: one equal to the trigger value, or any
// new value when the event has none (an absent trigger value).
class CharacteristicEvent : public Event {
public:
    CharacteristicEvent(std::shared_ptr<Characteristic> characteristic, Value triggerValue = Value(),
                        Uuid identifier = Uuid::random());

    const std::shared_ptr<Characteristic>& characteristic() const { return characteristic_; }
    // Absent: any change fires.
    const Value& triggerValue() const { return triggerValue_; }

    // Power State of "Lamp" becomes 1; Power State of "Lamp" changes
    std::string description() const override;
    // CharacteristicEvent(characteristic: Power State of "Lamp", triggerValue: 1)
    std::string debugDescription() const override;

private:
    std::shared_ptr<Characteristic> characteristic_;
    Value triggerValue_;
};

}  // namespace hk
