/*
 * Finds an accessory's room, services and characteristics, and passes identify and rename requests
 * on to the device. Both requests go through the home to its manager, which supplies the device
 * link, and they end with an error if the home or manager is gone. A rename does not write name_
 * here; it is handed to the manager's commit().
 */
#include "platform/hk/Accessory.h"

#include "platform/hk/AccessoryLink.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/Text.h"

#include <utility>

namespace hk {

Accessory::Accessory(std::string name, Uuid identifier) : name_(std::move(name)), uniqueIdentifier_(identifier) {}

// An expired room_ is treated like an unset one and falls back to the home's own room. The result
// is null when the home is gone too.
std::shared_ptr<Room> Accessory::room() const {
    if (auto room = room_.lock()) return room;
    auto home = home_.lock();
    return home ? home->roomForEntireHome() : nullptr;
}

std::shared_ptr<Service> Accessory::serviceWithIdentifier(const Uuid& identifier) const {
    for (const auto& s : services_) {
        if (s->uniqueIdentifier() == identifier) return s;
    }
    return nullptr;
}

// Searches service by service and returns the first match, or null.
std::shared_ptr<Characteristic> Accessory::characteristicWithIdentifier(const Uuid& identifier) const {
    for (const auto& s : services_) {
        for (const auto& c : s->characteristics()) {
            if (c->uniqueIdentifier() == identifier) return c;
        }
    }
    return nullptr;
}

void Accessory::identify(Completion done) {
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("accessory"));
    // The order of the tests decides which error is reported: an unreachable accessory that cannot
    // identify itself gives identifyNotSupported.
    if (!supportsIdentify_) return errors::complete(std::move(done), errors::identifyNotSupported());
    // passesFaults() is given done as well; on false this method leaves without completing it.
    if (!manager->passesFaults(Operation::identify, uniqueIdentifier_, done)) return;
    auto link = manager->linkFor(uniqueIdentifier_);
    if (!link || !reachable_) return errors::complete(std::move(done), errors::accessoryNotReachable());
    link->identify([done = std::move(done)](OptionalError error) mutable { errors::complete(std::move(done), error); });
}

void Accessory::updateName(const std::string& name, Completion done) {
    auto home = home_.lock();
    auto manager = home ? home->homeManager() : nullptr;
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("accessory"));
    if (text::isBlank(name)) return errors::complete(std::move(done), errors::nameInvalid());
    if (!manager->passesFaults(Operation::renameAccessory, uniqueIdentifier_, done)) return;
    // Holds the identifiers and the new name by value, so the device's answer can be handled
    // without this Accessory.
    change::AccessoryRenamed change{home->uniqueIdentifier(), uniqueIdentifier_, name};
    auto link = manager->linkFor(uniqueIdentifier_);
    if (!link || !reachable_) {
        // The name is home data: an unreachable device learns it later.
        manager->commit(change, std::move(done));
        return;
    }
    // Weak, so that a pending answer does not keep the manager alive.
    std::weak_ptr<HomeManager> weak = manager;
    link->updateName(name, [weak, change, done](OptionalError error) mutable {
        auto m = weak.lock();
        // A refusal by the device comes first and commits nothing, so the old name stays. Without
        // an error but with the manager gone, the caller gets objectNotFound.
        if (error || !m) return errors::complete(std::move(done), error ? error : errors::objectNotFound("accessory"));
        m->commit(change, std::move(done));
    });
}

std::string Accessory::description() const { return "Accessory " + describe::quoted(name_); }

}  // namespace hk
