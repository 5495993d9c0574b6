// The process entry: opens the home database, installs the home platform (the database,
// the simulated devices and the set-up sheet), launches the screens from the storyboard
// and serves them to browsers through the web display, then runs the main loop until
// SIGINT or SIGTERM.

#include "core/AppDelegate.h"
#include "core/CommandLine.h"
#include "core/PrimaryHomeLocation.h"
#include "core/RegisterClasses.h"
#include "core/SceneAddress.h"
#include "core/SetupSheet.h"
#include "core/TerminalQrCode.h"
#include "platform/db/DefaultDatabasePath.h"
#include "platform/db/HistoryExport.h"
#include "platform/db/HomeDatabase.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/StorageChange.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/ConsoleCommands.h"
#include "platform/sim/DemoHistory.h"
#include "platform/sim/SimulatorSetup.h"
#include "platform/hap/NetworkLinkProvider.h"
#include "platform/hk/CompositeLinkProvider.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Window.h"
#include "platform/web/DescriptorLimit.h"
#include "platform/web/Server.h"
#include "platform/web/ToolkitFrameSource.h"
#include "shared/AppInfo.h"
#include "shared/HomeStore.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace {

void fail(const std::string& message) { std::fprintf(stderr, "domivo: %s\n", message.c_str()); }

// Puts the demo home into a database that has never held a home, one change per home,
// waiting for each commit.
std::optional<std::string> seedDemoHome(db::HomeDatabase& database, const hk::Snapshot& demo,
                                        runloop::RunLoop& loop) {
    for (const auto& home : demo.homes) {
        bool primary = demo.primaryHomeIdentifier && *demo.primaryHomeIdentifier == home.uniqueIdentifier;
        std::optional<hk::OptionalError> result;
        database.apply(hk::change::HomeAdded{home, primary}, [&](hk::OptionalError error) { result = error; });
        while (!result && loop.runUntilIdle() > 0) {
        }
        if (!result) return "the demo home was not stored";
        if (*result) return "cannot store the demo home: " + (*result)->localizedDescription();
    }
    // A week of its sensors' values, so that their charts show something from the start.
    std::vector<std::pair<hk::Uuid, std::vector<hk::HistoryPoint>>> history;
    for (auto& series : sim::DemoHistory::make(demo, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())))
        history.emplace_back(series.characteristic, std::move(series.points));
    if (auto error = database.importHistory(history))
        return "cannot store the demo home's history: " + error->localizedDescription();
    return std::nullopt;
}

// The access token lives beside the database (a private database in memory keeps it in
// the platform's default folder).
std::filesystem::path tokenFileFor(const std::string& databasePath) {
    std::filesystem::path base = databasePath == ":memory:" ? db::defaultDatabasePath() : databasePath;
    return base.parent_path() / "web-token";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Loading the home makes and then frees several hundred thousand small records, part
    // of them on the database's reading threads. glibc keeps freed small blocks apart in
    // "fast" lists that are only merged when their own thread allocates again, so that
    // memory would stay with the process for good; without them it is merged and handed
    // back to the system as it is freed. Small blocks are still reused per thread first.
    mallopt(M_MXFAST, 0);
#endif
    // Every browser connection takes a descriptor; systemd's default soft limit (1024) is
    // far below the hard one. The display caps the connections that are not let in yet at
    // half of whatever limit it finds, so it is raised before anything else opens.
    web::raiseDescriptorLimit();
    // Standard output may be a pipe whose reader goes away (`domivo | head`): a write to it
    // must fail with EPIPE, which the writers handle, rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto parsed = Domivo::CommandLine::parse(argc, argv);
    if (!parsed) {
        fail(parsed.error());
        return 2;
    }
    const auto& options = *parsed;
    if (options.help) {
        std::cout << Domivo::CommandLine::usage(argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "domivo");
        return 0;
    }
    if (options.history) {
        db::HistoryExport exporter{*options.databasePath, options.history->characteristic, options.history->since};
        auto written = exporter.write(std::cout);
        if (!written) {
            fail(written.error());
            return 1;
        }
        return 0;
    }
    if (options.version) {
        std::cout << "Domivo " << Domivo::versionString() << "\n";
        return 0;
    }

    // A file that is not a usable Domivo database (damaged, a home that cannot be read,
    // read-only, or in use by another Domivo process) is refused and left untouched.
    const std::string databasePath = options.databasePath.value_or(db::defaultDatabasePath());
    auto opened = db::HomeDatabase::open(databasePath);
    if (!opened) {
        fail(opened.error().message());
        return 1;
    }
    auto database = opened.value();

    // The main loop outlives main(): the home store lives until the process ends, and the
    // platform it holds (the database, the simulated devices and their timers) is released
    // only then, still on this loop.
    static runloop::RunLoop loop(runloop::ClockMode::real);
    static runloop::MainLoopScope loopScope(loop);

    auto simulator = sim::SimulatorSetup::load(loop);
    if (!simulator) {
        fail(simulator.error());
        return 1;
    }
    if (options.demo && database->isFresh()) {
        if (auto problem = seedDemoHome(*database, simulator.value().demoSnapshot, loop)) {
            fail(*problem);
            return 1;
        }
    }

    // Simulated devices first (the demo's), then the accessories on the network.
    auto network = hap::NetworkLinkProvider::make(database, hap::NetworkLinkProvider::Options{}, loop);
    auto links = std::make_shared<hk::CompositeLinkProvider>(
        std::vector<std::shared_ptr<hk::AccessoryLinkProvider>>{simulator.value().simulator, network});
    auto platform = std::make_shared<hk::Platform>(database, links, std::make_shared<Domivo::SetupSheet>());
    // Every number or boolean the platform learns of a characteristic is kept in the
    // database's value history.
    platform->setValueHistory(database);
    hk::PlatformScope platformScope(platform);

    auto registry = ui::ClassRegistry::make();
    Domivo::registerClasses(*registry);
    ui::Application::Configuration configuration;
    configuration.registry = registry;
    configuration.delegateClassName = Domivo::AppDelegate::className;
    auto launched = ui::Application::launch(configuration);
    if (!launched) {
        fail("cannot start the screens: " + launched.error());
        return 1;
    }

    // Sunrise and sunset triggers need the home's place on the globe; without one they stay
    // idle and the log says why.
    if (options.location) {
        if (auto problem = Domivo::locatePrimaryHome(*Domivo::HomeStore::shared()->homeManager, *options.location))
            fail(*problem);
    }

    web::ServerOptions serverOptions;
    serverOptions.listenAddress = options.listenAddress;
    serverOptions.port = options.port;
    serverOptions.tokenFile = tokenFileFor(databasePath);
    // The console pane's commands make simulated devices misbehave; they name accessories of
    // the home the home screen shows (the primary home, else the first).
    auto commands = std::make_shared<sim::ConsoleCommands>(
        platform, simulator.value().simulator, []() -> std::shared_ptr<hk::Home> {
            const auto& manager = Domivo::HomeStore::shared()->homeManager;
            if (auto primary = manager->primaryHome()) return primary;
            return manager->homes().empty() ? nullptr : manager->homes().front();
        });
    // Each browser tab gets a scene of its own: a window made from the storyboard and wired
    // as the launch window is, sharing the home store (and so the home) with every other.
    auto server = web::Server::create(
        serverOptions,
        [application = launched.value(), commands](const web::SceneRequest& request) -> std::shared_ptr<web::FrameSource> {
            auto window = application->openScene(request.width);
            if (!window) return nullptr;
            auto frames = web::ToolkitFrameSource::createOwning(window);
            frames->setCommandHandler([commands](const std::string& line) { commands->run(line); });
            frames->setAddressing(&Domivo::SceneAddress::of,
                                  [](ui::Window& shown, const std::string& path) { Domivo::SceneAddress::open(shown, path); });
            // A reload or a bookmark: the screen of its address, once the home is shown.
            Domivo::SceneAddress::openWhenReady(window, request.path);
            return frames;
        });
    if (auto problem = server->start()) {
        fail(*problem);
        return 1;
    }

    boost::asio::signal_set signals(loop.context(), SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& error, int) {
        if (!error) loop.stop();
    });

    // The address carries the access token when the display serves the network: it goes to
    // a terminal only (with a QR code for a phone), never to the journal or a pipe.
    std::cout << "Domivo " << Domivo::versionString() << " is serving " << databasePath << "\n";
    Domivo::printAccessAddress(std::cout, server->url(), server->tokenRequired(), serverOptions.tokenFile,
                               isatty(STDOUT_FILENO) == 1,
                               std::getenv("NO_COLOR") ? Domivo::TerminalQrCode::Style::plain
                                                       : Domivo::TerminalQrCode::Style::colours);
    std::cout.flush();

    launched.value()->run();
    signals.cancel();
    server->stop();
    // The database lives on with the platform the home store holds: write the device
    // states and the history samples it still holds now.
    database->writeHeldStates();
    database->history().storeHeld();
    return 0;
}
