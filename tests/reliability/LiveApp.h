#pragma once

#include "platform/db/HomeDatabase.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Snapshot.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/SimulatorSetup.h"
#include "platform/ui/Application.h"
#include "platform/ui/testing/Driver.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace Domivo::reliability {

// The application as main() starts it — the home database in a file seeded with the demo
// home, the simulated devices, the set-up sheet, the storyboard's screens — but on the
// manual clock and without the web display, driven through ui::testing.
//
// The screens reach the platform through the process's one home store, which is bound to
// the platform current when it is first used, so there is one LiveApp per process, made on
// first use and kept until the process ends.
class LiveApp {
public:
    static LiveApp& shared();

    runloop::RunLoop loop{runloop::ClockMode::manual};

private:
    runloop::MainLoopScope loopScope_{loop};

public:
    std::filesystem::path directory;
    std::filesystem::path databasePath;
    std::shared_ptr<db::HomeDatabase> database;
    std::optional<base::Result<sim::SimulatorSetup>> simulator;
    std::shared_ptr<hk::Platform> platform;
    std::shared_ptr<ui::Application> application;
    std::optional<ui::testing::Driver> ui;

    // What the database file holds now, read through a read-only connection of its own.
    hk::Snapshot stored() const;

private:
    LiveApp();
    std::optional<hk::PlatformScope> platformScope_;
};

}  // namespace Domivo::reliability
