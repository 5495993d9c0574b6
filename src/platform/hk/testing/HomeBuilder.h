#pragma once

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/MemoryStorage.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/testing/CharacteristicRecords.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk::testing {

class HomeBuilder;
class AccessoryBuilder;

// Adds characteristics to one service of an accessory being built.
class ServiceBuilder {
public:
    // Appends a characteristic (see CharacteristicRecords.h) and returns its identifier.
    Uuid add(CharacteristicRecord characteristic);
    ServiceBuilder& with(CharacteristicRecord characteristic) {
        add(std::move(characteristic));
        return *this;
    }
    ServiceBuilder& primary(bool primary = true);
    ServiceBuilder& userInteractive(bool interactive);
    ServiceBuilder& associatedType(std::string type);
    Uuid id() const;
    ServiceRecord& record();

private:
    friend class AccessoryBuilder;
    ServiceBuilder(HomeBuilder& home, std::size_t accessory, std::size_t service)
        : home_(&home), accessory_(accessory), service_(service) {}
    HomeBuilder* home_;
    std::size_t accessory_;
    std::size_t service_;
};

// Sets up one accessory being built.
class AccessoryBuilder {
public:
    AccessoryBuilder& manufacturer(std::string text);
    AccessoryBuilder& model(std::string text);
    AccessoryBuilder& firmware(std::string text);
    AccessoryBuilder& blocked(bool blocked = true);
    AccessoryBuilder& identifySupported(bool supported);
    AccessoryBuilder& deviceKind(std::string kind);
    // Adds the accessory information service (name, manufacturer, model, serial number,
    // firmware revision, identify), not user-interactive, from the accessory's own fields.
    AccessoryBuilder& informationService();
    // Adds a service; add characteristics to it through the returned builder.
    ServiceBuilder service(std::string serviceType, std::string name);
    // Makes this accessory a bridge (when it is not one yet) and adds an accessory behind it,
    // in the bridge's room.
    AccessoryBuilder bridged(std::string name, std::string categoryType = CategoryType::other);
    Uuid id() const;
    AccessoryRecord& record();

private:
    friend class HomeBuilder;
    friend class ServiceBuilder;
    AccessoryBuilder(HomeBuilder& home, std::size_t index) : home_(&home), index_(index) {}
    HomeBuilder* home_;
    std::size_t index_;
};

// Builds a home as records, quickly, for tests of the platform and of the screens above it:
//
//   hk::testing::HomeBuilder home("Maison");
//   Uuid salon = home.room("Salon");
//   auto lamp = home.accessory("Lampe", hk::CategoryType::lightbulb, salon).manufacturer("Acme");
//   Uuid on = lamp.service(hk::ServiceType::lightbulb, "Lampe")
//                 .add(hk::testing::boolCharacteristic(hk::CharacteristicType::on, true));
//   auto bridge = home.accessory("Pont", hk::CategoryType::bridge);
//   bridge.bridged("Capteur", hk::CategoryType::sensor);
//   Uuid zen = home.actionSet("Ambiance Zen");
//   env.storage->mutableSnapshot() = home.snapshot();   // or: home.installIn(*env.storage)
//
// Every identifier is fresh and random; keep the returned ones to find the objects again
// (Home::accessoryWithIdentifier, characteristicWithIdentifier ...). Accessories stand in the
// order they were added, bridged accessories right after the accessories added before them.
class HomeBuilder {
public:
    explicit HomeBuilder(std::string name = "Home");

    // A named room; returns its identifier.
    Uuid room(std::string name);
    Uuid roomForEntireHome() const { return home_.roomForEntireHome.uniqueIdentifier; }
    // An accessory; `room` absent: the room for the entire home.
    AccessoryBuilder accessory(std::string name, std::string categoryType = CategoryType::other,
                               std::optional<Uuid> room = std::nullopt);
    // An action set, with optional writes of characteristics built here.
    Uuid actionSet(std::string name, std::vector<std::pair<Uuid, Value>> writes = {});
    void trigger(TriggerRecord trigger) { home_.triggers.push_back(std::move(trigger)); }

    Uuid id() const { return home_.uniqueIdentifier; }
    HomeRecord& record() { return home_; }
    const HomeRecord& record() const { return home_; }
    // A snapshot holding this home alone (the primary home unless said otherwise).
    Snapshot snapshot(bool primary = true) const;
    // Adds this home to a storage's snapshot (before the home manager loads it).
    void installIn(MemoryStorage& storage, bool primary = true) const;

private:
    friend class AccessoryBuilder;
    friend class ServiceBuilder;
    HomeRecord home_;
};

}  // namespace hk::testing
