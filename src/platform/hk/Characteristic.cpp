/*
 * Carries out reads, writes and notification switches on one characteristic through its
 * accessory's link. Each operation passes the same gates in order: the owners up to the home
 * manager, the needed property, the fault injector, then link and reachability; the first that
 * fails ends it before the device is asked. A read stores its result here directly, while a
 * successful write is committed through the manager.
 */
#include "platform/hk/Characteristic.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/AccessoryLink.h"
#include "platform/hk/CallScope.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/DescriptionText.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/Service.h"

#include <algorithm>
#include <utility>

namespace hk {

namespace {

// Strong references to the owners, so that none of them disappears while an operation is being
// started.
struct Context {
    std::shared_ptr<Accessory> accessory;
    std::shared_ptr<Home> home;
    std::shared_ptr<HomeManager> manager;
};

// Climbs one owner at a time and leaves the rest null after the first gap. A non-null manager
// therefore implies a home and an accessory, which is why callers test only the manager.
Context contextOf(const Characteristic& c) {
    Context ctx;
    ctx.accessory = c.accessory();
    ctx.home = ctx.accessory ? ctx.accessory->home() : nullptr;
    ctx.manager = ctx.home ? ctx.home->homeManager() : nullptr;
    return ctx;
}

// Hands the link's answer on to the application: at once when the link answered on a later
// turn, posted when it answered inside the call.
void passOnAnswer(const std::shared_ptr<const bool>& inside, Completion done, OptionalError error) {
    // Without a completion nothing is posted to the loop.
    if (!done) return;
    passOn(inside, [done = std::move(done), error = std::move(error)] { done(error); });
}

}  // namespace

namespace {

std::shared_ptr<const CharacteristicTraits> traitsOfType(std::string characteristicType) {
    auto traits = std::make_shared<CharacteristicTraits>();
    // Must come before the move below, which takes the text this lookup needs.
    traits->localizedDescription = localizedDescriptionForCharacteristicType(characteristicType);
    traits->characteristicType = std::move(characteristicType);
    return traits;
}

}  // namespace

Characteristic::Characteristic(std::string characteristicType, Uuid identifier)
    : Characteristic(traitsOfType(std::move(characteristicType)), identifier) {}

Characteristic::Characteristic(std::shared_ptr<const CharacteristicTraits> traits, Uuid identifier)
    : traits_(std::move(traits)), uniqueIdentifier_(identifier) {}

// Exact text match over the traits' list. A characteristic built from a type alone has no
// properties, so its reads, writes and notification switches are all refused.
bool Characteristic::hasProperty(std::string_view property) const {
    const auto& properties = traits_->properties;
    return std::any_of(properties.begin(), properties.end(), [&](const std::string& p) { return p == property; });
}

std::shared_ptr<Accessory> Characteristic::accessory() const {
    auto service = service_.lock();
    return service ? service->accessory() : nullptr;
}

void Characteristic::readValue(Completion done) {
    Context ctx = contextOf(*this);
    if (!ctx.manager) return errors::complete(std::move(done), errors::objectNotFound("characteristic"));
    if (!hasProperty(Property::readable)) return errors::complete(std::move(done), errors::writeOnly());
    if (!ctx.manager->passesFaults(Operation::read, uniqueIdentifier_, done)) return;
    auto link = ctx.manager->linkFor(ctx.accessory->uniqueIdentifier());
    if (!link || !ctx.accessory->isReachable()) return errors::complete(std::move(done), errors::accessoryNotReachable());
    // A strong reference, because the answer writes value_ and may arrive after the caller has let
    // go of the characteristic.
    auto self = shared_from_this();
    std::weak_ptr<HomeManager> weak = ctx.manager;
    // Marks the extent of the link call: an answer that comes before this method returns finds the
    // flag true and is posted, a later one finds it false and runs at once.
    CallScope call;
    link->readCharacteristic(uniqueIdentifier_, [self, weak, done = std::move(done), inside = call.inside()](
                                                    Value value, OptionalError error) mutable {
        // On an error the last known value stays. On success it is replaced before the completion
        // runs, so the application already sees the new one through value().
        if (!error) {
            self->value_ = std::move(value);
            if (auto m = weak.lock()) m->platform()->recordValue(*self, self->value_);
        }
        passOnAnswer(inside, std::move(done), error);
    });
}

void Characteristic::writeValue(Value value, Completion done) {
    Context ctx = contextOf(*this);
    if (!ctx.manager) return errors::complete(std::move(done), errors::objectNotFound("characteristic"));
    if (!hasProperty(Property::writable)) return errors::complete(std::move(done), errors::readOnly());
    if (!ctx.manager->passesFaults(Operation::write, uniqueIdentifier_, done)) return;
    auto link = ctx.manager->linkFor(ctx.accessory->uniqueIdentifier());
    if (!link || !ctx.accessory->isReachable()) return errors::complete(std::move(done), errors::accessoryNotReachable());
    // Copies the identifiers and the value now, so the answer needs none of the owners held in
    // ctx.
    change::CharacteristicValueChanged change{ctx.home->uniqueIdentifier(), ctx.accessory->uniqueIdentifier(),
                                              uniqueIdentifier_, value};
    std::weak_ptr<HomeManager> weak = ctx.manager;
    // Weak, unlike in readValue(), because the answer does not write value_ here. If the
    // characteristic is gone, only recording is skipped; the commit works by identifier.
    std::weak_ptr<const Characteristic> weakSelf = weak_from_this();
    // Begun only after the gates have passed, so that a refused write leaves nothing open. The
    // number goes back to endWrite(), which tells whether the device reported a value in the
    // meantime.
    const std::uint64_t begun = ctx.manager->beginWrite(uniqueIdentifier_);
    CallScope call;
    link->writeCharacteristic(uniqueIdentifier_, value, [weak, weakSelf, change, begun, done = std::move(done),
                                                         inside = call.inside()](OptionalError error) mutable {
        auto m = weak.lock();
        // Runs before the error check, so a write the device refused is ended too.
        const bool reportedSince = m && m->endWrite(change.characteristic, begun);
        // The device's own error takes precedence. If the manager is gone, even a write the device
        // accepted is answered with objectNotFound, as nothing can commit it.
        if (error || !m) return passOnAnswer(inside, std::move(done), error ? error : errors::objectNotFound("characteristic"));
        // The device took the value; keep it as the last known value (recorded once: a device
        // that reported it has had it recorded already).
        if (auto self = weakSelf.lock(); self && !reportedSince) m->platform()->recordValue(*self, change.value);
        // The completion now belongs to the commit. This comes last because it moves the change,
        // whose value the recording above still reads.
        m->commitValue(std::move(change), reportedSince, std::move(done));
    });
}

void Characteristic::enableNotification(bool enable, Completion done) {
    Context ctx = contextOf(*this);
    if (!ctx.manager) return errors::complete(std::move(done), errors::objectNotFound("characteristic"));
    // Applies to switching off as well as on.
    if (!hasProperty(Property::supportsEventNotification))
        return errors::complete(std::move(done), errors::notificationNotSupported());
    if (!ctx.manager->passesFaults(Operation::enableNotification, uniqueIdentifier_, done)) return;
    auto link = ctx.manager->linkFor(ctx.accessory->uniqueIdentifier());
    if (!link || !ctx.accessory->isReachable()) return errors::complete(std::move(done), errors::accessoryNotReachable());
    auto self = shared_from_this();
    CallScope call;
    link->enableNotification(uniqueIdentifier_, enable, [self, enable, done = std::move(done),
                                                         inside = call.inside()](OptionalError error) mutable {
        // Changes only once the device has agreed; after an error isNotificationEnabled() keeps
        // its earlier answer.
        if (!error) self->notificationEnabled_ = enable;
        passOnAnswer(inside, std::move(done), error);
    });
}

std::string Characteristic::description() const {
    return "Characteristic " + describe::quoted(localizedDescription()) + " (" + characteristicType() +
           ") = " + describe::valueText(value_);
}

}  // namespace hk
