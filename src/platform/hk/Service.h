#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// A function of an accessory (a lightbulb, a thermostat, the accessory's information)
// made of characteristics.
class Service : public std::enable_shared_from_this<Service> {
public:
    Service(std::string serviceType, std::string name, Uuid identifier);

    const std::string& name() const { return name_; }
    const std::string& serviceType() const { return serviceType_; }
    const std::optional<std::string>& associatedServiceType() const { return associatedServiceType_; }
    const std::string& localizedDescription() const { return localizedDescription_; }
    bool isPrimaryService() const { return primary_; }
    bool isUserInteractive() const { return userInteractive_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    const std::vector<std::shared_ptr<Characteristic>>& characteristics() const { return characteristics_; }
    std::shared_ptr<Characteristic> characteristicWithType(std::string_view characteristicType) const;
    std::shared_ptr<Accessory> accessory() const { return accessory_.lock(); }

    // Renames the service (the device is told when it is reachable; the name is kept either
    // way). Errors: a blank name (nameInvalid, see text::isBlank), the device's refusal.
    void updateName(const std::string& name, Completion done);

    // Service "Lampe" (Lightbulb)
    std::string description() const;

private:
    friend class ModelWriter;
    std::string name_;
    std::string serviceType_;
    std::optional<std::string> associatedServiceType_;
    std::string localizedDescription_;
    bool primary_ = false;
    bool userInteractive_ = true;
    Uuid uniqueIdentifier_;
    std::vector<std::shared_ptr<Characteristic>> characteristics_;
    std::weak_ptr<Accessory> accessory_;
};

}  // namespace hk
