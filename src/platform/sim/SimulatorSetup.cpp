/*
 * Loads the catalog and the demo home, makes the simulator on the given run loop, and hands it
 * over with the demo's accessories nearby and their reachability cycles set; a failed load returns
 * its error before any simulator is made.
 */
#include "platform/sim/SimulatorSetup.h"

#include "platform/sim/DemoHome.h"
#include "platform/sim/DemoSeed.h"

#include <chrono>

namespace sim {

base::Result<SimulatorSetup> SimulatorSetup::load(runloop::RunLoop& loop) {
    auto catalog = Catalog::loadDefault();
    if (!catalog) return base::failure(catalog.error());
    SimulatorSetup setup;
    setup.catalog = std::make_shared<const Catalog>(std::move(catalog).value());
    // The demo home is loaded against the catalog, so `setup` must hold that already.
    auto demo = DemoHome::loadDefault(*setup.catalog);
    if (!demo) return base::failure(demo.error());
    DemoSeed seed = DemoSeed::build(*setup.catalog, demo.value());
    setup.simulator = std::make_shared<Simulator>(setup.catalog, loop);
    // Empties only the nearby list; the snapshot stays whole for the move at the end.
    for (auto& nearby : seed.nearby) setup.simulator->addNearby(std::move(nearby));
    for (const DemoAccessory* a : demo.value().allAccessories()) {
        if (!a->reachabilityCycle) continue;
        auto seconds = [](double s) {
            return std::chrono::duration_cast<runloop::Duration>(std::chrono::duration<double>(s));
        };
        setup.simulator->cycleReachability(a->serialNumber, seconds(a->reachabilityCycle->onSeconds),
                                           seconds(a->reachabilityCycle->offSeconds));
    }
    setup.demoSnapshot = std::move(seed.snapshot);
    return setup;
}

}  // namespace sim
