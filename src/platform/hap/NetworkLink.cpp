#include "platform/hap/NetworkLink.h"

#include "platform/hap/NetworkDevice.h"
#include "platform/hap/Status.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/PlatformErrors.h"
#include "platform/hk/ServiceTypes.h"

namespace hap {

namespace {

// The first failed status of a multi-status answer, as an error.
OptionalError firstFailure(const std::vector<CharacteristicValue>& entries) {
    for (const auto& e : entries) {
        if (e.status && *e.status != 0) return statusError(*e.status);
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<NetworkLink> NetworkLink::make(const hk::AccessoryRecord& record, NetworkAccessoryState where,
                                               std::shared_ptr<NetworkDevice> device) {
    auto link = std::shared_ptr<NetworkLink>(new NetworkLink(record, std::move(where), std::move(device)));
    link->device_->attach(link, link->where_.aid);
    return link;
}

NetworkLink::NetworkLink(const hk::AccessoryRecord& record, NetworkAccessoryState where, std::shared_ptr<NetworkDevice> device)
    : hk::AccessoryLink(record.uniqueIdentifier), where_(std::move(where)), device_(std::move(device)) {}

NetworkLink::~NetworkLink() {
    if (device_) device_->detach(where_.aid);
}

bool NetworkLink::isReachable() const { return reachable_; }

void NetworkLink::fail(Completion done, hk::Error error) {
    runloop::RunLoop::main().post([done = std::move(done), error = std::move(error)] { done(error); });
}

const AccessoryInfo* NetworkLink::info() const { return device_->database().accessory(where_.aid); }

const NetworkLink::Slot* NetworkLink::slotFor(const hk::Uuid& characteristic) const {
    auto it = slots_.find(characteristic);
    return it == slots_.end() ? nullptr : &it->second;
}

void NetworkLink::readCharacteristic(const hk::Uuid& characteristic, ReadCompletion done) {
    const Slot* slot = slotFor(characteristic);
    auto connection = device_->connection();
    if (!reachable_ || !slot || !connection) {
        runloop::RunLoop::main().post([done = std::move(done)] { done(hk::Value(), hk::errors::accessoryNotReachable()); });
        return;
    }
    Slot s = *slot;
    connection->readCharacteristics({{where_.aid, s.iid}}, [s, done = std::move(done)](auto answer) {
        if (!answer) return done(hk::Value(), platformError(answer.error()));
        if (auto failure = firstFailure(*answer)) return done(hk::Value(), platformError(*failure));
        for (const auto& entry : *answer) {
            if (entry.iid == s.iid) return done(platformValue(entry.value, s.format), std::nullopt);
        }
        done(hk::Value(), platformError(Error::make(ErrorKind::protocol, "the answer did not hold the value asked for")));
    });
}

void NetworkLink::write(std::uint64_t iid, Value value, Completion done) {
    auto connection = device_->connection();
    if (!reachable_ || !connection) return fail(std::move(done), hk::errors::accessoryNotReachable());
    connection->writeCharacteristics({{where_.aid, iid, std::move(value), std::nullopt}}, [done = std::move(done)](auto answer) {
        if (!answer) return done(platformError(answer.error()));
        if (auto failure = firstFailure(*answer)) return done(platformError(*failure));
        done(std::nullopt);
    });
}

void NetworkLink::writeCharacteristic(const hk::Uuid& characteristic, const hk::Value& value, Completion done) {
    const Slot* slot = slotFor(characteristic);
    if (!reachable_ || !slot) return fail(std::move(done), hk::errors::accessoryNotReachable());
    auto wire = networkValue(value, slot->format);
    if (!wire) {
        return fail(std::move(done), hk::errors::invalidParameter("The value " + value.description() + " does not fit the " +
                                                                  formatName(slot->format) + " format of this characteristic."));
    }
    write(slot->iid, std::move(*wire), std::move(done));
}

void NetworkLink::enableNotification(const hk::Uuid& characteristic, bool enable, Completion done) {
    const Slot* slot = slotFor(characteristic);
    auto connection = device_->connection();
    if (!reachable_ || !slot || !connection) return fail(std::move(done), hk::errors::accessoryNotReachable());
    std::uint64_t iid = slot->iid;
    std::weak_ptr<NetworkLink> weak = weak_from_this();
    connection->writeCharacteristics({{where_.aid, iid, std::nullopt, enable}}, [weak, iid, enable, done = std::move(done)](auto answer) {
        if (!answer) return done(platformError(answer.error()));
        if (auto failure = firstFailure(*answer)) return done(platformError(*failure));
        if (auto self = weak.lock()) {
            if (enable) {
                self->notifying_.insert(iid);
            } else {
                self->notifying_.erase(iid);
            }
        }
        done(std::nullopt);
    });
}

void NetworkLink::identify(Completion done) {
    const AccessoryInfo* accessory = info();
    const ServiceInfo* info = accessory ? accessory->service(hk::ServiceType::accessoryInformation) : nullptr;
    const CharacteristicInfo* identify = info ? info->characteristic(hk::CharacteristicType::identify) : nullptr;
    if (!reachable_) return fail(std::move(done), hk::errors::accessoryNotReachable());
    if (!identify) return fail(std::move(done), hk::errors::identifyNotSupported());
    write(identify->iid, Value(true), std::move(done));
}

std::optional<std::uint64_t> NetworkLink::writableName(const ServiceInfo& service) const {
    const CharacteristicInfo* name = service.characteristic(hk::CharacteristicType::name);
    if (!name || !name->writable) return std::nullopt;
    return name->iid;
}

void NetworkLink::updateName(const std::string& name, Completion done) {
    const AccessoryInfo* accessory = info();
    const ServiceInfo* information = accessory ? accessory->service(hk::ServiceType::accessoryInformation) : nullptr;
    auto iid = information ? writableName(*information) : std::nullopt;
    // Without a writable name on the accessory, the name is the home's own.
    if (!iid) {
        runloop::RunLoop::main().post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    write(*iid, Value(name), std::move(done));
}

void NetworkLink::updateServiceName(const hk::Uuid& service, const std::string& name, Completion done) {
    std::optional<std::uint64_t> iid;
    if (const AccessoryInfo* accessory = info()) {
        for (const auto& s : accessory->services) {
            if (serviceIdentifier(where_.pairingId, where_.aid, s.iid) == service) iid = writableName(s);
        }
    }
    if (!iid) {
        runloop::RunLoop::main().post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    write(*iid, Value(name), std::move(done));
}

void NetworkLink::didRemoveFromHome() {
    if (removed_) removed_(*this);
}

void NetworkLink::sessionDidOpen() {
    const AccessoryInfo* accessory = info();
    slots_.clear();
    byIid_.clear();
    if (!accessory) {
        // The device no longer has this accessory behind it.
        sessionDidClose();
        return;
    }
    for (const auto& s : accessory->services) {
        for (const auto& c : s.characteristics) {
            hk::Uuid id = characteristicIdentifier(where_.pairingId, where_.aid, c.iid);
            slots_[id] = Slot{c.iid, c.format};
            byIid_[c.iid] = id;
        }
    }
    // Where the accessory was found this time is kept with its record.
    const auto& now = device_->where();
    if (now.host != where_.host || now.port != where_.port) {
        where_.host = now.host;
        where_.port = now.port;
        reportDeviceState(where_.encode());
    }
    reachable_ = true;
    reportReachability(true);
    // The values the accessory holds now.
    for (const auto& s : accessory->services) {
        for (const auto& c : s.characteristics) {
            if (c.readable && !std::holds_alternative<std::monostate>(c.value))
                reportValue(byIid_[c.iid], platformValue(c.value, c.format));
        }
    }
    // Notifications that were on stay on in the new session.
    if (!notifying_.empty()) {
        std::vector<CharacteristicWrite> writes;
        for (auto iid : notifying_) writes.push_back({where_.aid, iid, std::nullopt, true});
        if (auto connection = device_->connection()) connection->writeCharacteristics(writes, [](auto) {});
    }
}

void NetworkLink::databaseDidChange() {
    const AccessoryInfo* accessory = info();
    if (accessory) reportServices(serviceRecords(*accessory, where_.pairingId));
    sessionDidOpen();
}

void NetworkLink::sessionDidClose() {
    if (!reachable_) return;
    reachable_ = false;
    reportReachability(false);
}

void NetworkLink::didReceiveValue(std::uint64_t iid, const Value& value) {
    auto it = byIid_.find(iid);
    if (it == byIid_.end()) return;
    reportValue(it->second, platformValue(value, slots_[it->second].format));
}

}  // namespace hap
