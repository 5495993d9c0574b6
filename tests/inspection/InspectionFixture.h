#pragma once

#include "platform/hk/Snapshot.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/testing/FakeLink.h"
#include "platform/runloop/RunLoop.h"
#include "shared/AccessoryEventListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hk {
class Accessory;
class Home;
class Platform;
class Service;
}  // namespace hk

namespace ui {
class TableView;
}

namespace Domivo::testing {

// A stand-in for the home screen among the store's listeners: answers the accessory name
// event (and whatever else its mask says) and records what reaches it, in order.
class RecordingListener : public AccessoryEventListener {
public:
    explicit RecordingListener(unsigned mask = AccessoryEvent::name) : mask_(mask) {}

    unsigned answeredAccessoryEvents() const override { return mask_; }
    void accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) override {
        events.push_back("name " + nameOf(accessory));
    }
    void didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                 const std::shared_ptr<hk::Service>& service) override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                         const std::shared_ptr<hk::Service>& service,
                                         const std::shared_ptr<hk::Characteristic>& characteristic) override;

    std::vector<std::string> events;

private:
    static std::string nameOf(const std::shared_ptr<hk::Accessory>& accessory);
    unsigned mask_;
};

// The inspection screens read the homes of the shared home store, whose home manager is
// made once per process on the platform current at that moment. So the tests install one
// platform (memory storage, scriptable fake devices, the manual clock) before anything
// reaches the store, and every test adds its own homes to it and removes them afterwards.
class InspectionTest : public ::testing::Test {
public:

    static runloop::RunLoop& loop();
    static hk::Platform& platform();
    // Runs everything that is ready (completions, events), never moving the clock.
    static void settle();

    // ---- Records ----
    static hk::CharacteristicRecord characteristic(std::string type, std::vector<std::string> properties = {});
    static hk::ServiceRecord service(std::string type, std::string name, bool userInteractive = true,
                                     std::vector<hk::CharacteristicRecord> characteristics = {});
    static hk::AccessoryRecord accessory(std::string name, std::vector<hk::ServiceRecord> services = {});
    static hk::HomeRecord home(std::string name, std::vector<hk::AccessoryRecord> accessories);

protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a home to the platform as another device would; the store's manager then lists
    // it. Removed again after the test.
    std::shared_ptr<hk::Home> addHome(hk::HomeRecord record);
    // The accessory of the store's manager with that identifier.
    static std::shared_ptr<hk::Accessory> accessoryWithIdentifier(const hk::Uuid& identifier);
    // The scriptable device behind an accessory.
    static hk::testing::FakeLink& link(const hk::Accessory& accessory);

    // The lines written to standard output since the test began.
    static std::vector<std::string> standardOutput();

    // Cell prototypes for the screens' tables, made in code the way the storyboard makes
    // them: value1 property cells, the service and bridged-accessory cells with their
    // labels, and the characteristic cell with a value label and a switch.
    static void registerCells(ui::TableView& table);

private:
    std::vector<hk::Uuid> homes_;
};

}  // namespace Domivo::testing
