#pragma once

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// A device of a home (or one behind a bridge), with its services.
class Accessory : public std::enable_shared_from_this<Accessory> {
public:
    Accessory(std::string name, Uuid identifier);

    const std::string& name() const { return name_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    // The accessory's room: the home's room for the entire home unless it was assigned one.
    std::shared_ptr<Room> room() const;
    const AccessoryCategory& category() const { return category_; }
    const std::vector<std::shared_ptr<Service>>& services() const { return services_; }
    std::shared_ptr<Service> serviceWithIdentifier(const Uuid& identifier) const;
    std::shared_ptr<Characteristic> characteristicWithIdentifier(const Uuid& identifier) const;
    bool isReachable() const { return reachable_; }
    bool isBridged() const { return bridged_; }
    bool isBlocked() const { return blocked_; }
    bool supportsIdentify() const { return supportsIdentify_; }
    const std::optional<std::string>& manufacturer() const { return manufacturer_; }
    const std::optional<std::string>& model() const { return model_; }
    const std::optional<std::string>& firmwareVersion() const { return firmwareVersion_; }
    // The identifiers of the accessories behind this bridge; absent when it is no bridge.
    const std::optional<std::vector<Uuid>>& uniqueIdentifiersForBridgedAccessories() const { return bridgedIdentifiers_; }
    std::shared_ptr<Home> home() const { return home_.lock(); }

    // One delegate, held weakly; replaced by the next call.
    void setDelegate(std::weak_ptr<AccessoryDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AccessoryDelegate> delegate() const { return delegate_.lock(); }

    // Asks the device to show itself (blink, beep). Errors: not supported (notSupported),
    // not reachable (accessoryNotReachable).
    void identify(Completion done);
    // Renames the accessory (the device is told when it is reachable; the name is kept either
    // way). Errors: a blank name (nameInvalid, see text::isBlank), the device's refusal.
    void updateName(const std::string& name, Completion done);

    // Accessory "Lampe du salon"
    std::string description() const;

private:
    friend class ModelWriter;
    friend class Home;  // its room index reads the room and the order
    std::string name_;
    Uuid uniqueIdentifier_;
    std::weak_ptr<Room> room_;  // empty: the room for the entire home
    AccessoryCategory category_;
    std::vector<std::shared_ptr<Service>> services_;
    bool reachable_ = false;
    bool bridged_ = false;
    bool blocked_ = false;
    bool supportsIdentify_ = true;
    std::optional<std::string> manufacturer_;
    std::optional<std::string> model_;
    std::optional<std::string> firmwareVersion_;
    std::optional<std::vector<Uuid>> bridgedIdentifiers_;
    std::weak_ptr<Home> home_;
    std::weak_ptr<AccessoryDelegate> delegate_;
    // Its place in the home's accessory order (see Home's room index).
    std::uint64_t order_ = 0;
};

}  // namespace hk
