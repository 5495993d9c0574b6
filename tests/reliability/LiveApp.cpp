#include "LiveApp.h"

#include "core/RegisterClasses.h"
#include "core/SetupSheet.h"
#include "platform/hk/StorageChange.h"
#include "platform/oslog/Logger.h"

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
    if (!opened) setupFailed(opened.message());
    database = opened.database();
    simulator.emplace(sim::SimulatorSetup::load(loop));
    if (!*simulator) setupFailed(simulator->error());
    for (const auto& home : simulator->value().demoSnapshot.homes) {
        std::optional<hk::OptionalError> result;
        database->apply(hk::change::HomeAdded{home, true}, [&](hk::OptionalError error) { result = error; });
        loop.runUntilIdle();
        if (!result || *result) setupFailed("cannot store the demo home");
    }
    platform = std::make_shared<hk::Platform>(database, simulator->value().simulator, std::make_shared<SetupSheet>());
    platformScope_.emplace(platform);
    registerClasses();
    ui::Application::Configuration configuration;
    configuration.delegateClassName = "AppDelegate";
    auto launched = ui::Application::launch(configuration);
    if (!launched) setupFailed(launched.error);
    application = launched.application;
    ui.emplace(application->window(), loop);
    ui->settle();
}

hk::Snapshot LiveApp::stored() const {
    auto opened = db::HomeDatabase::open(databasePath.string());
    hk::Snapshot snapshot;
    if (!opened) {
        ADD_FAILURE() << opened.message();
        return snapshot;
    }
    if (auto error = opened.database()->load(snapshot)) ADD_FAILURE() << error->fullDescription();
    return snapshot;
}

}  // namespace Domivo::reliability
