#include "LiveApp.h"

#include "core/RegisterClasses.h"
#include "core/SetupSheet.h"
#include "platform/db/Connection.h"
#include "platform/db/SnapshotReader.h"
#include "platform/hk/StorageChange.h"
#include "platform/oslog/Logger.h"
#include "platform/ui/ClassRegistry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Domivo::reliability {

namespace {
[[noreturn]] void setupFailed(const std::string& why) {
    ADD_FAILURE() << why;
    std::abort();
}
}  // namespace

LiveApp& LiveApp::shared() {
    static LiveApp* app = new LiveApp();  // kept to the end: the home store refers to its platform
    return *app;
}

LiveApp::LiveApp() {
    oslog::setJournalEnabled(false);
    directory = std::filesystem::temp_directory_path() / ("domivo-reliability-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    databasePath = directory / "homes.sqlite";
    std::atexit([] { std::filesystem::remove_all(LiveApp::shared().directory); });

    auto opened = db::HomeDatabase::open(databasePath.string());
    if (!opened) setupFailed(opened.error().message());
    database = opened.valueOr(nullptr);
    // The log's syncs answered on the loop, so that the turns the tests count do not depend on a thread.
    if (database) database->setLogSync(std::make_unique<db::LogSyncOnLoop>(databasePath.string() + "-wal", loop));
    simulator.emplace(sim::SimulatorSetup::load(loop));
    if (!*simulator) setupFailed(simulator->error());
    for (const auto& home : simulator->value().demoSnapshot.homes) {
        std::optional<hk::OptionalError> result;
        database->apply(hk::change::HomeAdded{home, true}, [&](hk::OptionalError error) { result = error; });
        loop.runUntilIdle();
        if (!result || *result) setupFailed("cannot store the demo home");
    }
    platform = std::make_shared<hk::Platform>(database, simulator->value().simulator, std::make_shared<SetupSheet>());
    // As main() does: every value learned is recorded in the database's history.
    platform->setValueHistory(database);
    platformScope_.emplace(platform);
    auto registry = ui::ClassRegistry::make();
    registerClasses(*registry);
    ui::Application::Configuration configuration;
    configuration.registry = registry;
    configuration.delegateClassName = "AppDelegate";
    auto launched = ui::Application::launch(configuration);
    if (!launched) setupFailed(launched.error());
    application = launched.value();
    ui.emplace(application->window(), loop);
    ui->settle();
}

hk::Snapshot LiveApp::stored() const {
    // The live database holds the file's lock, so this reads it as any other reader would:
    // a read-only connection, one read transaction.
    hk::Snapshot snapshot;
    try {
        auto reader = db::Connection::open(databasePath.string(), db::Connection::Mode::readOnly);
        reader.exec("BEGIN");
        snapshot = db::SnapshotReader(reader).read();
        reader.exec("COMMIT");
    } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot read " << databasePath << ": " << error.what();
    }
    return snapshot;
}

}  // namespace Domivo::reliability
