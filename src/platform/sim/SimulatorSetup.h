#pragma once

#include "platform/hk/Snapshot.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/Catalog.h"
#include "platform/base/Result.h"
#include "platform/sim/Simulator.h"

#include <memory>

namespace sim {

// What the application needs from the simulator at start-up, loaded from the resources
// (catalog.json, demo-home.json): the simulator to install as the platform's link provider,
// with the demo's accessories nearby already offered, and the demo home's records for
// seeding a fresh database (--demo; an existing database is never reseeded).
struct SimulatorSetup {
    std::shared_ptr<const Catalog> catalog;
    std::shared_ptr<Simulator> simulator;
    hk::Snapshot demoSnapshot;

    // Fails with a message that names the file and the place in it.
    static base::Result<SimulatorSetup> load(runloop::RunLoop& loop);
};

}  // namespace sim
