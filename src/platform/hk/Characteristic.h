#pragma once

#include "platform/hk/CharacteristicTraits.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Metadata.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// One value of a service (a power state, a temperature, a name ...), with its metadata.
class Characteristic : public std::enable_shared_from_this<Characteristic> {
public:
    // A characteristic of that type without properties or metadata.
    Characteristic(std::string characteristicType, Uuid identifier);
    // One whose traits (shared with others alike) say what it is.
    Characteristic(std::shared_ptr<const CharacteristicTraits> traits, Uuid identifier);

    const std::string& characteristicType() const { return traits_->characteristicType; }
    const std::string& localizedDescription() const { return traits_->localizedDescription; }
    // Constants of CharacteristicConstants.h (hk::Property).
    const std::vector<std::string>& properties() const { return traits_->properties; }
    bool hasProperty(std::string_view property) const;
    const std::optional<Metadata>& metadata() const { return traits_->metadata; }
    // The last value read, written or reported by the accessory (absent until known).
    const Value& value() const { return value_; }
    bool isNotificationEnabled() const { return notificationEnabled_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    std::shared_ptr<Service> service() const { return service_.lock(); }
    std::shared_ptr<Accessory> accessory() const;

    // Reads the value from the accessory; on success value() holds it. Errors: not readable
    // (writeOnlyCharacteristic), accessory not reachable (accessoryNotReachable), device errors.
    void readValue(Completion done);
    // Writes a value to the accessory; on success value() holds it. Errors: not writable
    // (readOnlyCharacteristic), accessory not reachable, the device's refusal (e.g. out of range).
    void writeValue(Value value, Completion done);
    // Switches value-change events of this characteristic to the accessory's delegate on or off.
    // Error: the characteristic does not support notifications (notificationNotSupported).
    void enableNotification(bool enable, Completion done);

    // Characteristic "Brightness" (00000008-0000-1000-8000-0026BB765291) = 50
    std::string description() const;

private:
    friend class ModelWriter;
    std::shared_ptr<const CharacteristicTraits> traits_;
    std::weak_ptr<Service> service_;
    Value value_;
    Uuid uniqueIdentifier_;
    bool notificationEnabled_ = false;
};

}  // namespace hk
