/*
 * Builds services, finds their characteristics by type and renames them. A rename climbs from
 * accessory to home to manager, then either commits at once or asks the device first and commits
 * when it agrees. The new name is not assigned here; it travels in a change record to the
 * manager's commit.
 */
#include "platform/hk/Service.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryLink.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/Text.h"

#include <utility>

namespace hk {

// Members are initialised in declaration order, so serviceType_ is filled before the description
// is looked up from it. The lookup reads the member because the parameter has been moved from by
// then; keep that order in the class.
Service::Service(std::string serviceType, std::string name, Uuid identifier)
    : name_(std::move(name)),
      serviceType_(std::move(serviceType)),
      localizedDescription_(localizedDescriptionForServiceType(serviceType_)),
      uniqueIdentifier_(identifier) {}

std::shared_ptr<Characteristic> Service::characteristicWithType(std::string_view characteristicType) const {
    for (const auto& c : characteristics_) {
        if (text::equal(c->characteristicType(), characteristicType)) return c;
    }
    return nullptr;
}

void Service::updateName(const std::string& name, Completion done) {
    auto accessory = accessory_.lock();
    auto home = accessory ? accessory->home() : nullptr;
    auto manager = home ? home->homeManager() : nullptr;
    // One missing link in the chain is enough to end up here, before the name is examined.
    if (!manager) return errors::complete(std::move(done), errors::objectNotFound("service"));
    if (text::isBlank(name)) return errors::complete(std::move(done), errors::nameInvalid());
    if (!manager->passesFaults(Operation::renameService, uniqueIdentifier_, done)) return;
    change::ServiceRenamed change{home->uniqueIdentifier(), accessory->uniqueIdentifier(), uniqueIdentifier_, name};
    auto link = manager->linkFor(accessory->uniqueIdentifier());
    if (!link || !accessory->isReachable()) {
        // The name is home data: an unreachable device learns it later.
        manager->commit(change, std::move(done));
        return;
    }
    // A pending device reply must not keep the manager alive, so the callback holds it weakly and
    // carries the change by value.
    std::weak_ptr<HomeManager> weak = manager;
    Uuid id = uniqueIdentifier_;
    link->updateServiceName(id, name, [weak, change, done](OptionalError error) mutable {
        auto m = weak.lock();
        // The device's error comes first; if only the manager has gone, the caller gets
        // objectNotFound. Either way nothing is committed.
        if (error || !m) return errors::complete(std::move(done), error ? error : errors::objectNotFound("service"));
        m->commit(change, std::move(done));
    });
}

std::string Service::description() const {
    return "Service " + describe::quoted(name_) + " (" + localizedDescription_ + ")";
}

}  // namespace hk
