#pragma once

#include "platform/db/HomeDatabase.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/StorageChange.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/SimulatorSetup.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Domivo::reliability {

// The platform as main() makes it on a database file (seeded with the demo home when the
// file is new) with the simulated devices, on a manual-clock loop, and a home manager that
// has loaded the homes: what the next run of Domivo shows.
struct PlatformOnFile {
    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope loopScope{loop};
    std::shared_ptr<db::HomeDatabase> database;
    std::optional<base::Result<sim::SimulatorSetup>> simulator;
    std::shared_ptr<hk::Platform> platform;
    std::optional<hk::PlatformScope> platformScope;
    std::shared_ptr<hk::HomeManager> manager;

    // Throws when the file or the resources cannot be used.
    explicit PlatformOnFile(const std::string& path) {
        auto opened = db::HomeDatabase::open(path);
        if (!opened) throw std::runtime_error(opened.error().message());
        database = opened.valueOr(nullptr);
        // The log's syncs answered on the loop: what a test sees does not depend on a thread.
        database->setLogSync(std::make_unique<db::LogSyncOnLoop>(path + "-wal", loop));
        simulator.emplace(sim::SimulatorSetup::load(loop));
        if (!*simulator) throw std::runtime_error(simulator->error());
        if (database->isFresh()) {
            for (const auto& home : simulator->value().demoSnapshot.homes) {
                database->apply(hk::change::HomeAdded{home, true}, {});
                loop.runUntilIdle();
            }
        }
        platform = std::make_shared<hk::Platform>(database, simulator->value().simulator, nullptr);
        platformScope.emplace(platform);
        manager = std::make_shared<hk::HomeManager>(platform);
        loop.runUntilIdle();
    }

    // The primary home's accessory of that name, its characteristic of that type.
    std::shared_ptr<hk::Characteristic> characteristic(std::string_view accessoryName, std::string_view type) const {
        auto home = manager->primaryHome();
        if (!home) return nullptr;
        for (const auto& accessory : home->accessories()) {
            if (accessory->name() != accessoryName) continue;
            for (const auto& service : accessory->services())
                for (const auto& c : service->characteristics())
                    if (c->characteristicType() == type) return c;
        }
        return nullptr;
    }
};

}  // namespace Domivo::reliability
