/*
 * Ties the characteristics of one accessory to the keys of a simulated device and carries traffic
 * both ways. Construction matches the record's services to the device's kind and fills slots_,
 * which the lookups by identifier and by key then search. Requests go from identifier to key to
 * device at once, while their answers wait for the run loop. Changes in the device come back
 * through the handlers that connect() sets: a value is reported straight away, and one state
 * report per turn gathers the newest values. currentRecord() joins what was kept of the record
 * with what the device holds now.
 */
#include "platform/sim/SimulatedLink.h"

#include "platform/sim/Records.h"

#include <algorithm>
#include <utility>

namespace sim {

hk::Error platformError(const DeviceError& error) { return hk::Error::make(error.code, error.message); }

// connect() must follow construction, because weak_from_this() gives an empty pointer until a
// shared_ptr owns the link, and the handlers would then never reach it. The constructor is
// private, so std::make_shared cannot call it and the link is created with new.
std::shared_ptr<SimulatedLink> SimulatedLink::make(const hk::AccessoryRecord& record, std::shared_ptr<Device> device,
                                                   runloop::RunLoop& loop) {
    auto link = std::shared_ptr<SimulatedLink>(new SimulatedLink(record, std::move(device), loop));
    link->connect();
    return link;
}

namespace {

// The record without its services, name and device state (the link keeps those its own way).
hk::AccessoryRecord headerOf(const hk::AccessoryRecord& record) {
    hk::AccessoryRecord header;
    header.uniqueIdentifier = record.uniqueIdentifier;
    header.roomIdentifier = record.roomIdentifier;
    header.categoryType = record.categoryType;
    header.manufacturer = record.manufacturer;
    header.model = record.model;
    header.firmwareVersion = record.firmwareVersion;
    header.isBridged = record.isBridged;
    header.bridgedAccessoryIdentifiers = record.bridgedAccessoryIdentifiers;
    header.isBlocked = record.isBlocked;
    header.supportsIdentify = record.supportsIdentify;
    header.deviceKind = record.deviceKind;
    return header;
}

}  // namespace

// The slots point into the definitions of the kind, so they are good only as long as device_ keeps
// that kind alive. A service the kind lacks gets no slots and is kept whole.
SimulatedLink::SimulatedLink(const hk::AccessoryRecord& record, std::shared_ptr<Device> device, runloop::RunLoop& loop)
    : hk::AccessoryLink(record.uniqueIdentifier), header_(headerOf(record)), device_(std::move(device)), loop_(loop),
      name_(record.name) {
    // Services match by type in order (the n-th service of a type in the record is the n-th
    // of that type in the kind); characteristics by type within their service.
    const DeviceKind& kind = device_->kind();
    // The keys are views of the type names inside the record, which outlives this constructor, so
    // no text is copied.
    std::vector<std::pair<std::string_view, std::size_t>> seenOfType;
    std::vector<const ServiceDefinition*> definitions;
    std::vector<std::size_t> firstSlots;
    definitions.reserve(record.services.size());
    firstSlots.reserve(record.services.size());
    for (const hk::ServiceRecord& service : record.services) {
        auto seen = std::find_if(seenOfType.begin(), seenOfType.end(),
                                 [&](const auto& entry) { return entry.first == service.serviceType; });
        if (seen == seenOfType.end()) seen = seenOfType.insert(seen, {service.serviceType, 0});
        // nth counts down over the definitions of the same type. For the second service of a type
        // it starts at 1: the first definition of that type finds 1 and lowers it to 0, the second
        // finds 0 and is taken. Other types stop at the first half of the condition and leave the
        // count alone.
        std::size_t nth = seen->second++;
        const ServiceDefinition* definition = nullptr;
        for (const ServiceDefinition& s : kind.services) {
            if (s.type == service.serviceType && nth-- == 0) {
                definition = &s;
                break;
            }
        }
        definitions.push_back(definition);
        // Taken before the service's own slots are added, so it is the index of the first of them.
        // A service that starts at 3 and has two matched characteristics leaves the next one
        // starting at 5.
        firstSlots.push_back(slots_.size());
        if (!definition) continue;
        // Marks the definitions already taken, so that two characteristics of one type within a
        // service go to two definitions in order and not both to the first.
        std::vector<bool> used(definition->characteristics.size(), false);
        for (const hk::CharacteristicRecord& c : service.characteristics) {
            for (std::size_t i = 0; i < definition->characteristics.size(); ++i) {
                if (used[i] || definition->characteristics[i].type != c.characteristicType) continue;
                used[i] = true;
                slots_.push_back(Slot{c.uniqueIdentifier, &definition->characteristics[i]});
                break;
            }
        }
    }
    slots_.shrink_to_fit();

    // A service is made again from its definition when the record holds nothing more: the
    // definition's characteristics in order, as accessoryRecord() describes them, and no last
    // known value that the device could not give back.
    services_.reserve(record.services.size());
    for (std::size_t i = 0; i < record.services.size(); ++i) {
        const hk::ServiceRecord& service = record.services[i];
        ServiceShape shape{service.uniqueIdentifier, service.name, definitions[i], firstSlots[i], nullptr};
        bool again = shape.definition && followsDefinition(service, *shape.definition);
        for (std::size_t c = 0; again && c < service.characteristics.size(); ++c) {
            const hk::CharacteristicRecord& characteristic = service.characteristics[c];
            // This is the lookup that currentRecord() uses for values, so the test asks about the
            // same key. A recorded value for which the device has none would be lost in a rebuilt
            // service, so it makes the service be kept whole.
            const CharacteristicDefinition* definition = definitionFor(characteristic.uniqueIdentifier);
            // Rebuilding takes identifiers by position from firstSlot on, so the c-th slot has to
            // belong to the c-th characteristic of the record.
            again = slots_[shape.firstSlot + c].identifier == characteristic.uniqueIdentifier &&
                    (characteristic.value.isAbsent() || (definition && device_->value(definition->key)));
        }
        if (!again) {
            // A cleared definition and a filled whole go together: currentRecord() looks at whole
            // first and otherwise follows definition without a test.
            shape.definition = nullptr;
            shape.whole = std::make_unique<hk::ServiceRecord>(service);
        }
        services_.push_back(std::move(shape));
    }
}

// The device is shared and may outlive the link, so it is left without handlers and stopped.
SimulatedLink::~SimulatedLink() {
    device_->setValueChangedHandler({});
    device_->setReachabilityChangedHandler({});
    device_->stop();
}

// The link owns the device and the device stores the handlers, so a shared pointer captured here
// would close a cycle and neither would be freed. A weak one lets the link go.
void SimulatedLink::connect() {
    std::weak_ptr<SimulatedLink> weak = weak_from_this();
    device_->setValueChangedHandler([weak](const std::string& key, const DeviceValue& value) {
        if (auto self = weak.lock()) self->deviceValueChanged(key, value);
    });
    device_->setReachabilityChangedHandler([weak](bool reachable) {
        if (auto self = weak.lock()) {
            self->reportReachability(reachable);
            // Reachability is part of the stored device state, so a change of it needs a state
            // report even when no value changed.
            self->scheduleStateReport();
        }
    });
}

hk::AccessoryRecord SimulatedLink::currentRecord() const {
    hk::AccessoryRecord record = header_;
    record.name = name_;
    record.deviceState = device_->stateText();
    // The device's value wins where it has one; otherwise the value passed in stays. For a service
    // kept whole that is the value of the original record, for a rebuilt one an empty value.
    auto currentOr = [&](const hk::Uuid& characteristic, hk::Value value) {
        if (const CharacteristicDefinition* definition = definitionFor(characteristic)) {
            if (const DeviceValue* v = device_->value(definition->key)) return toPlatformValue(*v, definition->format);
        }
        return value;
    };
    record.services.reserve(services_.size());
    for (const ServiceShape& shape : services_) {
        if (shape.whole) {
            hk::ServiceRecord service = *shape.whole;
            for (hk::CharacteristicRecord& c : service.characteristics) c.value = currentOr(c.uniqueIdentifier, c.value);
            record.services.push_back(std::move(service));
            continue;
        }
        const ServiceDefinition& definition = *shape.definition;
        hk::ServiceRecord service;
        service.uniqueIdentifier = shape.identifier;
        service.serviceType = definition.type;
        service.name = shape.name;
        service.isPrimaryService = definition.primary;
        service.isUserInteractive = definition.userInteractive;
        for (std::size_t i = 0; i < definition.characteristics.size(); ++i) {
            // The constructor rebuilds only services whose slots follow the definition's order, so
            // slot and definition share the index i.
            const hk::Uuid& id = slots_[shape.firstSlot + i].identifier;
            service.characteristics.push_back(characteristicRecord(definition.characteristics[i], id, currentOr(id, {})));
        }
        record.services.push_back(std::move(service));
    }
    return record;
}

const CharacteristicDefinition* SimulatedLink::definitionFor(const hk::Uuid& characteristic) const {
    // The last of the record's characteristics with that identifier counts.
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
        if (it->identifier == characteristic) return it->definition;
    }
    return nullptr;
}

// The first slot with the key answers. deviceValueChanged() picks the same one, so both agree if
// two characteristics share a key.
std::optional<hk::Uuid> SimulatedLink::characteristicFor(std::string_view key) const {
    for (const Slot& slot : slots_) {
        if (slot.definition->key == key) return slot.identifier;
    }
    return std::nullopt;
}

std::optional<std::string> SimulatedLink::keyFor(const hk::Uuid& characteristic) const {
    if (const CharacteristicDefinition* definition = definitionFor(characteristic)) return definition->key;
    return std::nullopt;
}

// A key without a slot has no characteristic to report, yet it still leads to a state report,
// because the state can hold values for which the record has no characteristic.
void SimulatedLink::deviceValueChanged(const std::string& key, const DeviceValue& value) {
    for (const Slot& slot : slots_) {
        if (slot.definition->key != key) continue;
        hk::Value platformValue = toPlatformValue(value, slot.definition->format);
        reportValue(slot.identifier, platformValue);
        auto same = std::find_if(changedValues_.begin(), changedValues_.end(),
                                 [&](const auto& v) { return v.characteristicIdentifier == slot.identifier; });
        // A switch that goes on, off and on again within one turn is passed to reportValue() three
        // times but leaves a single entry, on, for the state report.
        if (same != changedValues_.end()) same->value = std::move(platformValue);
        else changedValues_.push_back({slot.identifier, std::move(platformValue)});
        break;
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
            // Cleared before reporting, so that a change made during the report schedules another
            // one. The state text is read here and not at scheduling, so it covers what happened
            // in between, and the list is emptied before the call, so new changes start a fresh
            // one.
            self->stateReportPending_ = false;
            self->reportDeviceState(self->device_->stateText(), std::exchange(self->changedValues_, {}));
        }
    });
}

hk::Error SimulatedLink::unknownCharacteristic() const {
    return hk::Error::make(hk::ErrorCode::objectNotFound, "The accessory \"" + name_ + "\" has no such characteristic.");
}

// Even without a delay the task is posted and not run here, so a caller does not see its
// completion run before its request has returned.
void SimulatedLink::answer(std::function<void()> task) {
    if (responseDelay_ > runloop::Duration::zero()) {
        loop_.after(responseDelay_, std::move(task));
    } else {
        loop_.post(std::move(task));
    }
}

// The outcome is fixed now and only its delivery waits, so a later change in the device does not
// alter an answer already on its way. An empty completion is allowed.
void SimulatedLink::complete(Completion done, std::optional<DeviceError> error) {
    hk::OptionalError e;
    if (error) e = platformError(*error);
    answer([done = std::move(done), e = std::move(e)] {
        if (done) done(e);
    });
}

bool SimulatedLink::isReachable() const { return device_->isReachable(); }

// Answers at once and without an error: an unknown characteristic, one that is not readable and
// one without a value all give an empty value.
hk::Value SimulatedLink::currentValue(const hk::Uuid& characteristic) const {
    const CharacteristicDefinition* definition = definitionFor(characteristic);
    if (!definition || !definition->readable) return hk::Value();
    const DeviceValue* v = device_->value(definition->key);
    if (!v) return hk::Value();
    return toPlatformValue(*v, definition->format);
}

void SimulatedLink::readCharacteristic(const hk::Uuid& characteristic, ReadCompletion done) {
    hk::Value value;
    hk::OptionalError error;
    if (auto key = keyFor(characteristic)) {
        // The device is read now, so with a response delay the caller gets the value as it was at
        // the request, not at the answer.
        auto result = device_->read(*key);
        if (result) {
            // The lookup by key is followed without a test, because the key was taken from a
            // definition of this same kind.
            value = toPlatformValue(*result, device_->kind().characteristic(*key)->format);
        } else {
            error = platformError(result.error());
        }
    } else {
        error = unknownCharacteristic();
    }
    answer([done = std::move(done), value = std::move(value), error = std::move(error)] {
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
    // The write reaches the device before the answer is scheduled, so a response delay holds back
    // the completion but not the change itself.
    complete(std::move(done), device_->write(*key, *v));
}

// The device reports every change; the platform passes on those asked for, so `enable` is
// not the device's business.
void SimulatedLink::enableNotification(const hk::Uuid& characteristic, [[maybe_unused]] bool enable, Completion done) {
    auto key = keyFor(characteristic);
    if (!key) {
        return complete(std::move(done), DeviceError{hk::ErrorCode::objectNotFound, unknownCharacteristic().localizedDescription()});
    }
    // The first test that fails gives the error, so for an unreachable device the caller does not
    // learn whether the characteristic sends notifications.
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

void SimulatedLink::updateServiceName(const hk::Uuid& service, [[maybe_unused]] const std::string& name, Completion done) {
    for (const ServiceShape& s : services_) {
        if (s.identifier == service) return complete(std::move(done), std::nullopt);
    }
    complete(std::move(done), DeviceError{hk::ErrorCode::objectNotFound,
                                          "The accessory \"" + name_ + "\" has no such service."});
}

// The handler runs before this returns, while the link is still whole, so it can ask for
// currentRecord() and the device.
void SimulatedLink::didRemoveFromHome() {
    if (removed_) removed_(*this);
}

}  // namespace sim
