// Feeds whole WebSocket input messages to the live application: the real storyboard and
// screens, the demo home in an in-memory home database, the simulated devices, all on a
// manual-clock loop, launched once. Each fuzz input is a sequence of messages, one per
// line, applied the way the web display applies a browser's message (parsed, then handed
// to the toolkit frame source), each followed by a turn of the loop, a step of the clock
// and a new frame.
//
// Object ids change from launch to launch, so a message may name an object as "@N": the
// harness replaces that text with the id of the N-th object on screen now (modulo their
// number). Everything else is passed as written, so raw messages with made-up ids are
// fuzzed too.
#include "core/RegisterClasses.h"
#include "core/SetupSheet.h"
#include "platform/db/HomeDatabase.h"
#include "platform/hk/Platform.h"
#include "platform/hk/StorageChange.h"
#include "platform/oslog/Logger.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/SimulatorSetup.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Object.h"
#include "platform/ui/VisibleObjects.h"
#include "platform/ui/Window.h"
#include "platform/web/InputMessage.h"
#include "platform/web/ToolkitFrameSource.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void setupFailed(const std::string& why) {
    std::fprintf(stderr, "input fuzzer set-up: %s\n", why.c_str());
    std::abort();
}

// The application as main() starts it, but on a manual clock and an in-memory database.
struct LiveApp {
    runloop::RunLoop loop{runloop::ClockMode::manual};
    std::optional<runloop::MainLoopScope> loopScope;
    std::shared_ptr<db::HomeDatabase> database;
    std::optional<base::Result<sim::SimulatorSetup>> simulator;
    std::shared_ptr<hk::Platform> platform;
    std::optional<hk::PlatformScope> platformScope;
    std::shared_ptr<ui::Application> application;
    std::shared_ptr<web::ToolkitFrameSource> source;

    LiveApp() {
        // The screens' lines go to standard output; libFuzzer reports on standard error.
        if (!std::freopen("/dev/null", "w", stdout)) setupFailed("cannot silence standard output");
        oslog::setJournalEnabled(false);
        loopScope.emplace(loop);
        auto opened = db::HomeDatabase::open(":memory:");
        if (!opened) setupFailed(opened.error().message());
        database = opened.value();
        simulator.emplace(sim::SimulatorSetup::load(loop));
        if (!*simulator) setupFailed(simulator->error());
        for (const auto& home : simulator->value().demoSnapshot.homes) {
            std::optional<hk::OptionalError> result;
            database->apply(hk::change::HomeAdded{home, true}, [&](hk::OptionalError e) { result = e; });
            loop.runUntilIdle();
            if (!result || *result) setupFailed("cannot store the demo home");
        }
        platform = std::make_shared<hk::Platform>(database, simulator->value().simulator,
                                                  std::make_shared<Domivo::SetupSheet>());
        platformScope.emplace(platform);
        auto registry = ui::ClassRegistry::make();
        Domivo::registerClasses(*registry);
        ui::Application::Configuration configuration;
        configuration.registry = registry;
        configuration.delegateClassName = "AppDelegate";
        auto launched = ui::Application::launch(configuration);
        if (!launched) setupFailed(launched.error());
        application = launched.value();
        source = web::ToolkitFrameSource::create(application->window());
        settle();
    }

    void settle() {
        loop.runUntilIdle();
        loop.advance(std::chrono::milliseconds(250));
        loop.runUntilIdle();
    }

    std::vector<ui::ObjectId> visibleIds() const {
        std::vector<ui::ObjectId> ids;
        ui::VisibleObjects::forEach(*application->window(), [&](const std::shared_ptr<ui::Object>& object) {
            ids.push_back(object->objectId());
            return ids.size() < 4096;
        });
        return ids;
    }
};

LiveApp& app() {
    static LiveApp* live = new LiveApp();  // lives for the whole run; never torn down
    return *live;
}

// Replaces "@N" texts of the message's members with ids of objects on screen.
void bindIds(nlohmann::json& message, const std::vector<ui::ObjectId>& ids) {
    if (!message.is_object() || ids.empty()) return;
    for (auto& [key, value] : message.items()) {
        if (!value.is_string()) continue;
        const auto& s = value.get_ref<const std::string&>();
        if (s.size() < 2 || s.size() > 6 || s[0] != '@') continue;
        std::size_t n = 0;
        bool digits = true;
        for (char c : std::string_view(s).substr(1)) {
            if (c < '0' || c > '9') digits = false;
            else n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits) value = ids[n % ids.size()];
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)app();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LiveApp& live = app();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int messages = 0;
    while (!input.empty() && messages++ < 32) {
        auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        auto message = nlohmann::json::parse(line, nullptr, false);
        if (message.is_discarded()) continue;
        bindIds(message, live.visibleIds());
        // Checked as the server checks it, then applied; never throws: a throw ends the run as a crash.
        if (auto checked = web::InputMessage::from(std::move(message))) (void)live.source->applyInput(*checked);
        live.settle();
        std::string frame = live.source->encodeFrame();
        if (!nlohmann::json::accept(frame)) std::abort();  // every frame is one JSON message
    }
    return 0;
}
