#pragma once

#include "platform/hk/Snapshot.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/testing/FakeLink.h"
#include "platform/hk/testing/HomeBuilder.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hk {
class Accessory;
class Characteristic;
class Home;
class Platform;
}  // namespace hk

namespace Domivo::testing {

// The characteristic screen and the bench reach the homes through the shared home store,
// whose home manager is made once per process on the platform current at that moment. So
// one platform (memory storage, scriptable fake devices, the manual clock) is installed
// before anything reaches the store; every test adds its own homes to it, as another device
// would, and they are removed again afterwards.
class CharacteristicTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static runloop::RunLoop& loop();
    static hk::Platform& platform();
    // Runs everything that is ready (completions, events); the clock never moves.
    static void settle();

    // Adds the built home to the platform; `primary` also makes it the primary home.
    std::shared_ptr<hk::Home> addHome(const hk::testing::HomeBuilder& builder, bool primary = false);
    // A home of one accessory with one service holding `record`; returns that characteristic.
    std::shared_ptr<hk::Characteristic> addCharacteristic(hk::CharacteristicRecord record);

    // The scriptable device behind an accessory.
    static hk::testing::FakeLink& link(const hk::Accessory& accessory);

    // Lines written to standard output, and messages of the log channel, since the test began.
    static std::vector<std::string> standardOutput();
    static std::vector<std::string> logMessages();

private:
    std::vector<hk::Uuid> homes_;
};

// A characteristic record with exactly the given parts.
hk::CharacteristicRecord characteristicRecord(std::string type, std::optional<hk::Metadata> metadata, hk::Value value,
                                              std::vector<std::string> properties);
hk::Metadata metadata(std::optional<std::string> format, std::optional<std::string> units = std::nullopt);

}  // namespace Domivo::testing
