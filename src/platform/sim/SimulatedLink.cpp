#include "platform/sim/SimulatedLink.h"

#include "platform/sim/Records.h"

namespace sim {

hk::Error platformError(const DeviceError& error) { return hk::Error::make(error.code, error.message); }

std::shared_ptr<SimulatedLink> SimulatedLink::make(hk::AccessoryRecord record, std::shared_ptr<Device> device,
                                                   runloop::RunLoop& loop) {
    auto link = std::shared_ptr<SimulatedLink>(new SimulatedLink(std::move(record), std::move(device), loop));
    link->connect();
    return link;
}

SimulatedLink::SimulatedLink(hk::AccessoryRecord record, std::shared_ptr<Device> device, runloop::RunLoop& loop)
    : hk::AccessoryLink(record.uniqueIdentifier), record_(std::move(record)), device_(std::move(device)), loop_(loop) {
    name_ = record_.name;
    // Services match by type in order (the n-th service of a type in the record is the n-th
    // of that type in the kind); characteristics by type within their service.
    std::map<std::string, std::size_t> seenOfType;
    for (const hk::ServiceRecord& service : record_.services) {
        std::size_t nth = seenOfType[service.serviceType]++;
        const ServiceDefinition* definition = nullptr;
        for (const ServiceDefinition& s : device_->kind().services) {
            if (s.type == service.serviceType && nth-- == 0) {
                definition = &s;
                break;
            }
        }
        if (!definition) continue;
        std::vector<bool> used(definition->characteristics.size(), false);
        for (const hk::CharacteristicRecord& c : service.characteristics) {
            for (std::size_t i = 0; i < definition->characteristics.size(); ++i) {
                if (used[i] || definition->characteristics[i].type != c.characteristicType) continue;
                used[i] = true;
                keys_[c.uniqueIdentifier] = definition->characteristics[i].key;
                identifiers_.emplace(definition->characteristics[i].key, c.uniqueIdentifier);
                break;
            }
        }
    }
}

SimulatedLink::~SimulatedLink() {
    device_->setValueChangedHandler({});
    device_->setReachabilityChangedHandler({});
    device_->stop();
}

void SimulatedLink::connect() {
    std::weak_ptr<SimulatedLink> weak = weak_from_this();
    device_->setValueChangedHandler([weak](const std::string& key, const DeviceValue& value) {
        if (auto self = weak.lock()) self->deviceValueChanged(key, value);
    });
    device_->setReachabilityChangedHandler([weak](bool reachable) {
        if (auto self = weak.lock()) {
            self->reportReachability(reachable);
            self->scheduleStateReport();
        }
    });
}

hk::AccessoryRecord SimulatedLink::currentRecord() const {
    hk::AccessoryRecord record = record_;
    record.name = name_;
    record.deviceState = device_->stateText();
    for (hk::ServiceRecord& s : record.services) {
        for (hk::CharacteristicRecord& c : s.characteristics) {
            if (auto key = keyFor(c.uniqueIdentifier)) {
                if (const DeviceValue* v = device_->value(*key)) {
                    c.value = toPlatformValue(*v, device_->kind().characteristic(*key)->format);
                }
            }
        }
    }
    return record;
}

std::optional<hk::Uuid> SimulatedLink::characteristicFor(std::string_view key) const {
    auto it = identifiers_.find(key);
    if (it == identifiers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimulatedLink::keyFor(const hk::Uuid& characteristic) const {
    auto it = keys_.find(characteristic);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void SimulatedLink::deviceValueChanged(const std::string& key, const DeviceValue& value) {
    if (auto id = characteristicFor(key)) {
        reportValue(*id, toPlatformValue(value, device_->kind().characteristic(key)->format));
    }
    scheduleStateReport();
}

void SimulatedLink::scheduleStateReport() {
    // Many changes in one turn (a write and the values it derives) make one report.
    if (stateReportPending_) return;
    stateReportPending_ = true;
    std::weak_ptr<SimulatedLink> weak = weak_from_this();
    loop_.post([weak] {
        if (auto self = weak.lock()) {
            self->stateReportPending_ = false;
            self->reportDeviceState(self->device_->stateText());
        }
    });
}

hk::Error SimulatedLink::unknownCharacteristic() const {
    return hk::Error::make(hk::ErrorCode::objectNotFound, "The accessory \"" + name_ + "\" has no such characteristic.");
}

void SimulatedLink::complete(Completion done, std::optional<DeviceError> error) {
    hk::OptionalError e;
    if (error) e = platformError(*error);
    loop_.post([done = std::move(done), e = std::move(e)] {
        if (done) done(e);
    });
}

bool SimulatedLink::isReachable() const { return device_->isReachable(); }

hk::Value SimulatedLink::currentValue(const hk::Uuid& characteristic) const {
    auto key = keyFor(characteristic);
    if (!key) return hk::Value();
    const DeviceValue* v = device_->value(*key);
    const CharacteristicDefinition* definition = device_->kind().characteristic(*key);
    if (!v || !definition->readable) return hk::Value();
    return toPlatformValue(*v, definition->format);
}

void SimulatedLink::readCharacteristic(const hk::Uuid& characteristic, ReadCompletion done) {
    hk::Value value;
    hk::OptionalError error;
    if (auto key = keyFor(characteristic)) {
        auto result = device_->read(*key);
        if (const DeviceValue* v = std::get_if<DeviceValue>(&result)) {
            value = toPlatformValue(*v, device_->kind().characteristic(*key)->format);
        } else {
            error = platformError(std::get<DeviceError>(result));
        }
    } else {
        error = unknownCharacteristic();
    }
    loop_.post([done = std::move(done), value = std::move(value), error = std::move(error)] {
        if (done) done(value, error);
    });
}

void SimulatedLink::writeCharacteristic(const hk::Uuid& characteristic, const hk::Value& value, Completion done) {
    auto key = keyFor(characteristic);
    if (!key) {
        return complete(std::move(done), DeviceError{hk::ErrorCode::objectNotFound, unknownCharacteristic().localizedDescription()});
    }
    auto v = fromPlatformValue(value);
    if (!v) {
        return complete(std::move(done), DeviceError{hk::ErrorCode::invalidParameter,
                                                     "Value " + value.description() + " cannot be written to \"" +
                                                         *key + "\"."});
    }
    complete(std::move(done), device_->write(*key, *v));
}

void SimulatedLink::enableNotification(const hk::Uuid& characteristic, bool enable, Completion done) {
    (void)enable;  // the device reports every change; the platform passes on those asked for
    auto key = keyFor(characteristic);
    if (!key) {
        return complete(std::move(done), DeviceError{hk::ErrorCode::objectNotFound, unknownCharacteristic().localizedDescription()});
    }
    if (!device_->isReachable()) {
        return complete(std::move(done), DeviceError{hk::ErrorCode::accessoryNotReachable,
                                                     "Accessory \"" + name_ + "\" is not reachable."});
    }
    if (!device_->kind().characteristic(*key)->notifies) {
        return complete(std::move(done), DeviceError{hk::ErrorCode::notificationNotSupported,
                                                     "Characteristic \"" + *key + "\" sends no notifications."});
    }
    complete(std::move(done), std::nullopt);
}

void SimulatedLink::identify(Completion done) { complete(std::move(done), device_->identify()); }

void SimulatedLink::updateName(const std::string& name, Completion done) {
    // Names are home data: kept even while the device is away, and told to it at once.
    name_ = name;
    device_->setName(name);
    scheduleStateReport();
    complete(std::move(done), std::nullopt);
}

void SimulatedLink::updateServiceName(const hk::Uuid& service, const std::string& name, Completion done) {
    (void)name;
    for (const hk::ServiceRecord& s : record_.services) {
        if (s.uniqueIdentifier == service) return complete(std::move(done), std::nullopt);
    }
    complete(std::move(done), DeviceError{hk::ErrorCode::objectNotFound,
                                          "The accessory \"" + name_ + "\" has no such service."});
}

void SimulatedLink::didRemoveFromHome() {
    if (removed_) removed_(*this);
}

}  // namespace sim
