#pragma once

#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/Snapshot.h"
#include "platform/sim/Catalog.h"
#include "platform/sim/DemoHome.h"

#include <vector>

namespace sim {

// The demo home as the home platform keeps it, for seeding a fresh database, and the
// accessories nearby for the simulator's set-up flow. Identifiers follow from the demo's
// names and serial numbers, so every build of the same demo gives the same records.
struct DemoSeed {
    hk::Snapshot snapshot;  // one home, the primary one
    std::vector<hk::NearbyAccessory> nearby;

    // The demo must have been loaded with the same catalog.
    static DemoSeed build(const Catalog& catalog, const DemoHome& demo);
};

}  // namespace sim
