/*
 * Gives the home platform's tests a ready-made home and a way to count what completions report.
 * Constructing the fixture only puts records into the test platform's storage; start() then makes
 * a manager over them and looks up the live objects by the identifiers kept from building. A test
 * that needs a manager of its own, or a failing load, leaves start() out. Requests take an
 * Outcome's completion, and env.run() must turn the loop before their results are checked.
 */
#pragma once

#include "platform/hk/Accessory.h"
#include "platform/hk/ActionSet.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicWriteAction.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Room.h"
#include "platform/hk/Service.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/testing/DelegateRecorder.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/hk/testing/TestPlatform.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hk {
// Readable failures: errors print as the platform writes them.
inline void PrintTo(const Error& error, std::ostream* os) { *os << error.fullDescription(); }
}  // namespace hk

namespace hktest {

// Collects what completions report: how often they ran and with which error.
struct Outcome {
    int calls = 0;
    hk::OptionalError error;

    hk::Completion completion() {
        // The lambda holds a bare pointer to this Outcome, which must therefore stay in place
        // until the completion has run.
        return [this](hk::OptionalError e) {
            ++calls;
            error = std::move(e);
        };
    }
    // A completion that has not run leaves no error either, so the count is what tells success
    // from silence or from a double call.
    bool succeeded() const { return calls == 1 && !error; }
    // Gives nullopt for success and also for a completion that has not run; comparing with an
    // expected code fails in both cases.
    std::optional<hk::ErrorCode> code() const {
        if (!error) return std::nullopt;
        return static_cast<hk::ErrorCode>(error->code);
    }
};

// A home "Maison" with two rooms, a lamp in the living room, a CO2 sensor in the room for
// the entire home, a bridge with two accessories behind it, and an action set.
class HomeFixture : public ::testing::Test {
public:
    HomeFixture() {
        salonId = builder.room("Salon");
        cuisineId = builder.room("Cuisine");
        auto lamp = builder.accessory("Lampe", hk::CategoryType::lightbulb, salonId).manufacturer("Lumo");
        lampId = lamp.id();
        auto bulb = lamp.service(hk::ServiceType::lightbulb, "Ampoule");
        bulbId = bulb.id();
        onId = bulb.add(hk::testing::boolCharacteristic(hk::CharacteristicType::on, false));
        brightnessId = bulb.add(hk::testing::intCharacteristic(hk::CharacteristicType::brightness, hk::Format::integer, 0,
                                                               100, 1, 50, hk::Units::percentage));
        nameId = bulb.add(hk::testing::stringCharacteristic(hk::CharacteristicType::name, "Ampoule"));
        auto sensor = builder.accessory("Capteur CO2", hk::CategoryType::sensor);
        sensorId = sensor.id();
        co2Id = sensor.service(hk::ServiceType::carbonDioxideSensor, "CO2")
                    .add(hk::testing::floatCharacteristic(hk::CharacteristicType::carbonDioxideLevel, 0, 5000, 1, 420,
                                                          hk::Units::partsPerMillion));
        auto bridge = builder.accessory("Pont", hk::CategoryType::bridge, cuisineId);
        bridgeId = bridge.id();
        // No room is named for these two, yet they load into the bridge's room: cuisine ends up
        // with three accessories.
        bridgedAId = bridge.bridged("Prise", hk::CategoryType::outlet).id();
        bridgedBId = bridge.bridged("Interrupteur", hk::CategoryType::switchCategory).id();
        zenId = builder.actionSet("Ambiance Zen", {{brightnessId, hk::Number::fromInt(20)}});
        // Comes last, so that the storage receives the finished home.
        builder.installIn(*env.storage);
    }

    // Makes the manager and takes the objects of the built home.
    void start() {
        manager = env.makeManager();
        home = manager->homeWithIdentifier(builder.id());
        ASSERT_TRUE(home);
        // The lookups give this manager's objects; another manager on the same storage has its own
        // objects under the same identifiers.
        salon = home->roomWithIdentifier(salonId);
        cuisine = home->roomWithIdentifier(cuisineId);
        lamp = home->accessoryWithIdentifier(lampId);
        sensor = home->accessoryWithIdentifier(sensorId);
        bridge = home->accessoryWithIdentifier(bridgeId);
        bulb = home->serviceWithIdentifier(bulbId);
        on = home->characteristicWithIdentifier(onId);
        brightness = home->characteristicWithIdentifier(brightnessId);
        name = home->characteristicWithIdentifier(nameId);
        co2 = home->characteristicWithIdentifier(co2Id);
        zen = home->actionSetWithIdentifier(zenId);
        recorder = std::make_shared<hk::testing::DelegateRecorder>();
        manager->setDelegate(recorder);
        home->setDelegate(recorder);
        // Reaches the accessories behind the bridge too, since the home lists them with the
        // others.
        for (const auto& a : home->accessories()) a->setDelegate(recorder);
    }

    // Goes by identifier, so a link can still be inspected after its accessory has left the home.
    std::shared_ptr<hk::testing::FakeLink> linkOf(const hk::Uuid& accessory) { return env.links->link(accessory); }

    // Declared before the manager and the model objects, so it is destroyed after them: members go
    // in reverse order.
    hk::testing::TestPlatform env;
    hk::testing::HomeBuilder builder{"Maison"};
    hk::Uuid salonId, cuisineId, lampId, bulbId, onId, brightnessId, nameId, sensorId, co2Id, bridgeId, bridgedAId,
        bridgedBId, zenId;

    // These pointers stay null until start() has run.
    std::shared_ptr<hk::HomeManager> manager;
    std::shared_ptr<hk::Home> home;
    std::shared_ptr<hk::Room> salon, cuisine;
    std::shared_ptr<hk::Accessory> lamp, sensor, bridge;
    std::shared_ptr<hk::Service> bulb;
    std::shared_ptr<hk::Characteristic> on, brightness, name, co2;
    std::shared_ptr<hk::ActionSet> zen;
    std::shared_ptr<hk::testing::DelegateRecorder> recorder;
};

}  // namespace hktest
