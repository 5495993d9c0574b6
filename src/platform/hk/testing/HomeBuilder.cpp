/*
 * Assembles a home record through chained builders and hands it out as a snapshot or adds it to a
 * memory storage. The accessory and service builders own no records: they hold positions in the
 * home builder's lists and look the record up on every call, so they stay usable while the lists
 * grow. The home builder must therefore outlive them. Both outputs copy the home, so changes made
 * afterwards don't reach a snapshot or storage already filled.
 */
#include "platform/hk/testing/HomeBuilder.h"

#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/ServiceTypes.h"

namespace hk::testing {

// ---------------------------------------------------------------------------------------------

Uuid ServiceBuilder::add(CharacteristicRecord characteristic) {
    // Copied out first, since the record is moved away on the next line.
    Uuid id = characteristic.uniqueIdentifier;
    record().characteristics.push_back(std::move(characteristic));
    return id;
}

ServiceBuilder& ServiceBuilder::primary(bool primary) {
    record().isPrimaryService = primary;
    return *this;
}

ServiceBuilder& ServiceBuilder::userInteractive(bool interactive) {
    record().isUserInteractive = interactive;
    return *this;
}

ServiceBuilder& ServiceBuilder::associatedType(std::string type) {
    record().associatedServiceType = std::move(type);
    return *this;
}

// Found by position each time, since a kept reference would dangle once a vector reallocates.
Uuid ServiceBuilder::id() const { return home_->home_.accessories[accessory_].services[service_].uniqueIdentifier; }

ServiceRecord& ServiceBuilder::record() { return home_->home_.accessories[accessory_].services[service_]; }

// ---------------------------------------------------------------------------------------------

AccessoryRecord& AccessoryBuilder::record() { return home_->home_.accessories[index_]; }

Uuid AccessoryBuilder::id() const { return home_->home_.accessories[index_].uniqueIdentifier; }

AccessoryBuilder& AccessoryBuilder::manufacturer(std::string text) {
    record().manufacturer = std::move(text);
    return *this;
}

AccessoryBuilder& AccessoryBuilder::model(std::string text) {
    record().model = std::move(text);
    return *this;
}

AccessoryBuilder& AccessoryBuilder::firmware(std::string text) {
    record().firmwareVersion = std::move(text);
    return *this;
}

AccessoryBuilder& AccessoryBuilder::blocked(bool blocked) {
    record().isBlocked = blocked;
    return *this;
}

AccessoryBuilder& AccessoryBuilder::identifySupported(bool supported) {
    record().supportsIdentify = supported;
    return *this;
}

AccessoryBuilder& AccessoryBuilder::deviceKind(std::string kind) {
    record().deviceKind = std::move(kind);
    return *this;
}

// Copies the accessory's texts as they are now, so call manufacturer(), model() and firmware()
// before this one; later changes don't reach the service. Texts not set become empty strings.
// Calling it twice adds two information services.
AccessoryBuilder& AccessoryBuilder::informationService() {
    AccessoryRecord& a = record();
    ServiceRecord info;
    info.uniqueIdentifier = Uuid::random();
    info.serviceType = ServiceType::accessoryInformation;
    info.name = a.name;
    info.isUserInteractive = false;
    info.characteristics.push_back(stringCharacteristic(CharacteristicType::name, a.name));
    info.characteristics.push_back(stringCharacteristic(CharacteristicType::manufacturer, a.manufacturer.value_or("")));
    info.characteristics.push_back(stringCharacteristic(CharacteristicType::model, a.model.value_or("")));
    info.characteristics.push_back(stringCharacteristic(CharacteristicType::serialNumber, "SN-0001"));
    info.characteristics.push_back(stringCharacteristic(CharacteristicType::firmwareRevision, a.firmwareVersion.value_or("")));
    CharacteristicRecord identify = boolCharacteristic(CharacteristicType::identify, false, {hk::Property::writable});
    // The helper needs some bool, but this characteristic can only be written, so its value is
    // cleared to absent.
    identify.value = Value();
    info.characteristics.push_back(std::move(identify));
    a.services.push_back(std::move(info));
    return *this;
}

ServiceBuilder AccessoryBuilder::service(std::string serviceType, std::string name) {
    ServiceRecord s;
    s.uniqueIdentifier = Uuid::random();
    s.serviceType = std::move(serviceType);
    s.name = std::move(name);
    record().services.push_back(std::move(s));
    // The new service is last, so its position is size minus one: 0 for the first service, 1 for
    // the second.
    return ServiceBuilder(*home_, index_, record().services.size() - 1);
}

AccessoryBuilder AccessoryBuilder::bridged(std::string name, std::string categoryType) {
    // Room and identifier are copied before accessory() appends to the list, because that may
    // reallocate it and invalidate references to the bridge's record. The child starts in the
    // bridge's room, or in none if the bridge has none.
    std::optional<Uuid> room = record().roomIdentifier;
    Uuid bridgeId = id();
    AccessoryBuilder child = home_->accessory(std::move(name), std::move(categoryType), room);
    child.record().isBridged = true;
    for (auto& a : home_->home_.accessories) {
        if (a.uniqueIdentifier != bridgeId) continue;
        // The list of bridged accessories is optional, and its presence is what sets a bridge
        // apart here, so it is created with the first child.
        if (!a.bridgedAccessoryIdentifiers) a.bridgedAccessoryIdentifiers.emplace();
        a.bridgedAccessoryIdentifiers->push_back(child.id());
    }
    return child;
}

// ---------------------------------------------------------------------------------------------

HomeBuilder::HomeBuilder(std::string name) {
    home_.uniqueIdentifier = Uuid::random();
    home_.name = std::move(name);
    home_.roomForEntireHome = RoomRecord{Uuid::random(), roomForEntireHomeName};
}

Uuid HomeBuilder::room(std::string name) {
    RoomRecord r{Uuid::random(), std::move(name)};
    home_.rooms.push_back(r);
    return r.uniqueIdentifier;
}

AccessoryBuilder HomeBuilder::accessory(std::string name, std::string categoryType, std::optional<Uuid> room) {
    AccessoryRecord a;
    a.uniqueIdentifier = Uuid::random();
    a.name = std::move(name);
    a.categoryType = std::move(categoryType);
    // Belonging to the room for the entire home is stored as no room at all, so passing that
    // room's identifier gives the same record as passing none.
    if (room && *room != home_.roomForEntireHome.uniqueIdentifier) a.roomIdentifier = room;
    home_.accessories.push_back(std::move(a));
    return AccessoryBuilder(*this, home_.accessories.size() - 1);
}

Uuid HomeBuilder::actionSet(std::string name, std::vector<std::pair<Uuid, Value>> writes) {
    ActionSetRecord set{Uuid::random(), std::move(name), {}};
    // Actions keep the order of the given writes, and two writes to the same characteristic stay
    // two actions.
    for (auto& [characteristic, value] : writes) set.actions.push_back(ActionRecord{Uuid::random(), characteristic, value});
    home_.actionSets.push_back(set);
    return set.uniqueIdentifier;
}

Snapshot HomeBuilder::snapshot(bool primary) const {
    Snapshot s;
    s.homes.push_back(home_);
    if (primary) s.primaryHomeIdentifier = home_.uniqueIdentifier;
    return s;
}

void HomeBuilder::installIn(MemoryStorage& storage, bool primary) const {
    Snapshot& s = storage.mutableSnapshot();
    // Appends to what the storage already holds, so several builders can share one storage. If
    // more than one is installed as primary, the last one wins.
    s.homes.push_back(home_);
    if (primary) s.primaryHomeIdentifier = home_.uniqueIdentifier;
}

}  // namespace hk::testing
