#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <memory>
#include <string>

namespace hk {

// One action of an action set: write a target value to a characteristic.
class CharacteristicWriteAction {
public:
    CharacteristicWriteAction(std::shared_ptr<Characteristic> characteristic, Value targetValue,
                              Uuid identifier = Uuid::random());

    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    const std::shared_ptr<Characteristic>& characteristic() const { return characteristic_; }
    const Value& targetValue() const { return targetValue_; }

    // Brightness of "Lampe du salon" := 30
    std::string description() const;

private:
    Uuid uniqueIdentifier_;
    std::shared_ptr<Characteristic> characteristic_;
    Value targetValue_;
};

}  // namespace hk
