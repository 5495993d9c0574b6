#pragma once

#include "platform/runloop/RunLoop.h"
#include "platform/ui/DisplayObserver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace db {
class HomeDatabase;
}
namespace hk {
class Accessory;
class Characteristic;
class Platform;
class Room;
class PlatformScope;
class Service;
}  // namespace hk
namespace sim {
class Simulator;
}
namespace ui {
class Application;
class Window;
namespace testing {
class Driver;
}
}  // namespace ui
namespace web {
class ToolkitFrameSource;
}
namespace Domivo {
class AccessoryView;
class CharacteristicView;
class HomeView;
class ServiceView;
}  // namespace Domivo

namespace fixtures {

// The whole application in this process, as main() puts it together (the home database,
// the simulated devices, the screens from the storyboard and the web display's frame
// source), on a manual-clock loop so that a benchmark decides when time passes.
//
// The home store is the process's one store, so a process holds one harness: one home.
class AppHarness {
public:
    // Opens a copy of the database file (the application writes device state into it),
    // launches the screens and lets the home screen show the primary home.
    explicit AppHarness(const std::string& databasePath);
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    runloop::RunLoop& loop() { return loop_; }
    ui::testing::Driver& ui() { return *driver_; }
    sim::Simulator& simulator() { return *simulator_; }
    std::shared_ptr<Domivo::HomeView> homeView() const;

    // Opens the first accessory of the home screen, its first user-interactive service and
    // the first of its characteristics that notifies of value changes with a number value,
    // as a person taps them. Answers false when one of the steps found nothing.
    bool openChain();
    // Scrolls the home screen so that its last row (the last accessory of the last section)
    // is visible, and answers that accessory (none for an empty home).
    std::shared_ptr<hk::Accessory> scrollHomeToLastRow();
    std::shared_ptr<hk::Accessory> openAccessory() const { return accessory_; }
    std::shared_ptr<hk::Service> openService() const { return service_; }
    std::shared_ptr<hk::Characteristic> openCharacteristic() const { return characteristic_; }

    // Sets a characteristic's value as its device would (the value of the n-th call moves
    // up and down inside its bounds). False when no device key matches.
    bool deviceSetsValue(const hk::Characteristic& characteristic, std::uint64_t n);

    // Changes to the home as a person makes them, through the platform and its database;
    // each runs the loop until its completion came. False on an error.
    // An accessory of the catalog kind `kindId` joins the home by the set-up flow, in `room`.
    std::shared_ptr<hk::Accessory> addAccessory(const std::string& kindId, const std::string& name,
                                                std::shared_ptr<hk::Room> room);
    bool removeAccessory(std::shared_ptr<hk::Accessory> accessory);
    bool renameRoom(std::shared_ptr<hk::Room> room, const std::string& name);

    // What the web display sends: the frame text of the window now.
    std::string encodeFrame();
    // Times the window told its display observers of a change (the web display encodes a
    // frame each time).
    std::uint64_t changeReports() const { return *changes_; }

private:
    runloop::RunLoop loop_{runloop::ClockMode::manual};
    runloop::MainLoopScope loopScope_{loop_};
    std::string copyPath_;
    std::shared_ptr<db::HomeDatabase> database_;
    std::shared_ptr<sim::Simulator> simulator_;
    std::shared_ptr<hk::Platform> platform_;
    std::shared_ptr<class SetupAnswerer> setup_;
    std::unique_ptr<hk::PlatformScope> platformScope_;
    std::shared_ptr<ui::Application> application_;
    std::unique_ptr<ui::testing::Driver> driver_;
    std::shared_ptr<web::ToolkitFrameSource> frames_;
    std::shared_ptr<std::uint64_t> changes_ = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<hk::Accessory> accessory_;
    std::shared_ptr<hk::Service> service_;
    std::shared_ptr<hk::Characteristic> characteristic_;
};

// Resident memory of this process now, in bytes.
std::size_t residentBytes();

}  // namespace fixtures
