// Load on the web display: the application (storyboard screens, demo home in a database
// file, simulated devices) on a real-clock loop serves 20 WebSocket clients on loopback
// while the simulated devices change 1,000 values a second. One more client stops reading
// half-way through. The test checks that every reading client keeps receiving frames and
// ends on the latest one, that memory stays flat, that the client that stopped reading is
// disconnected within the stall bound while the others go on, and that the home screen
// answers input (a segment pick sent by one client shows in its frames) within a bound.
//
// This test runs on the real clock, for DOMIVO_LOAD_SECONDS (5 by default; the long run
// uses 60); its bounds are generous, because it must pass on a loaded two-core machine
// under the sanitizers. The figures it measures are printed for docs/reliability.md.
#include "core/RegisterClasses.h"
#include "core/SetupSheet.h"
#include "home/HomeView.h"
#include "inspection/AccessoryView.h"
#include "platform/db/HomeDatabase.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Home.h"
#include "platform/hk/Platform.h"
#include "platform/hk/StorageChange.h"
#include "platform/oslog/Logger.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/Device.h"
#include "platform/sim/Records.h"
#include "platform/sim/SimulatorSetup.h"
#include "platform/ui/Application.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/testing/Driver.h"
#include "platform/web/Server.h"
#include "platform/web/ToolkitFrameSource.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A browser on loopback, on the clients' own thread and io_context.
class Client : public std::enable_shared_from_this<Client> {
public:
    Client(asio::io_context& context, bool reads, bool probes = false) : probes(probes), ws_(context), reads_(reads) {}
    const bool probes;

    void connect(std::uint16_t port) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.set_option(websocket::stream_base::decorator([host](websocket::request_type& request) {
            request.set(beast::http::field::origin, "http://" + host);
        }));
        auto& socket = ws_.next_layer();
        socket.open(tcp::v4());
        if (!reads_) socket.set_option(asio::socket_base::receive_buffer_size(4096));
        socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [self = shared_from_this(), host](beast::error_code ec) {
            if (ec) return self->fail();
            self->ws_.async_handshake(host, "/ws", [self](beast::error_code ec) {
                if (ec) return self->fail();
                self->connected = true;
                if (self->reads_) self->read();
            });
        });
    }

    // Sends one input message (from the clients' thread).
    void send(std::string text) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->outbox_.push_back(std::move(text));
            if (self->outbox_.size() == 1) self->write();
        });
    }

    std::atomic<bool> connected{false};
    std::atomic<bool> closed{false};
    std::atomic<int> frames{0};
    std::atomic<long> maxGapMicros{0};

    Clock::time_point lastAt() const {
        std::lock_guard lock(mutex_);
        return lastAt_;
    }
    std::string lastFrame() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // The segment the home screen's grouping control shows in the latest frame (-2: none seen).
    std::atomic<int> groupingSelected{-2};
    std::atomic<unsigned long long> groupingControl{0};

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fail();
            std::string text = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            self->gotMessage(std::move(text));
            self->read();
        });
    }
    void gotMessage(std::string text) {
        // Console lines aside; only the probing client parses its frames.
        if (text.find("\"type\":\"frame\"") == std::string::npos) return;
        // A whole frame travels with this connection's number for it first; the frame the
        // server encoded is the rest.
        if (text.rfind("{\"seq\":", 0) == 0) {
            const auto comma = text.find(',');
            if (comma != std::string::npos) text.erase(1, comma);
        }
        auto now = Clock::now();
        if (frames > 0) {
            long gap = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now - lastAt_).count());
            if (gap > maxGapMicros) maxGapMicros = gap;
        }
        if (probes) findGrouping(nlohmann::json::parse(text, nullptr, false));
        {
            std::lock_guard lock(mutex_);
            lastAt_ = now;
            last_ = std::move(text);
        }
        ++frames;
    }
    // The segmented control in the primary pane's toolbar.
    void findGrouping(const nlohmann::json& frame) {
        if (!frame.is_object() || !frame.contains("panes")) return;
        for (const auto& pane : frame["panes"]) {
            if (pane.value("role", "") != "primary" || !pane.contains("screen")) continue;
            const auto& toolbar = pane["screen"]["toolbar"];
            if (!toolbar.is_array()) continue;
            for (const auto& item : toolbar) {
                const auto& custom = item["custom"];
                if (custom.is_object() && custom.value("kind", "") == "segmentedControl") {
                    groupingControl = custom.value("id", 0ull);
                    groupingSelected = custom.value("selected", -1);
                }
            }
        }
    }
    void write() {
        ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fail();
            self->outbox_.erase(self->outbox_.begin());
            if (!self->outbox_.empty()) self->write();
        });
    }
    void fail() { closed = true; }

    websocket::stream<tcp::socket> ws_;
    bool reads_;
    beast::flat_buffer buffer_;
    std::vector<std::string> outbox_;
    mutable std::mutex mutex_;
    std::string last_;
    Clock::time_point lastAt_;
};

// A device characteristic that the test changes: a sensor reading, within its bounds.
struct Reading {
    std::shared_ptr<sim::Device> device;
    std::string key;
    double minimum = 0, maximum = 100;
    bool whole = true;
};

TEST(Load, TwentyBrowsersWhileDevicesChangeAThousandValuesASecond) {
    const char* env = std::getenv("DOMIVO_LOAD_SECONDS");
    const int runSeconds = env ? std::max(3, std::atoi(env)) : 5;
    const int clientCount = 20;
    const double valuesPerSecond = 1000;
    oslog::setJournalEnabled(false);

    const auto directory = std::filesystem::temp_directory_path() / ("domivo-load-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);

    // The home store (and through it the platform and its devices) lives until the process
    // ends and stops its devices on this loop then, so the loop is never torn down.
    static auto* const keptLoop = new runloop::RunLoop(runloop::ClockMode::real);
    [[maybe_unused]] static auto* const keptScope = new runloop::MainLoopScope(*keptLoop);
    runloop::RunLoop& loop = *keptLoop;
    auto opened = db::HomeDatabase::open((directory / "homes.sqlite").string());
    ASSERT_TRUE(opened) << opened.error().message();
    auto database = opened.valueOr(nullptr);
    auto setup = sim::SimulatorSetup::load(loop);
    ASSERT_TRUE(setup) << setup.error();
    for (const auto& home : setup.value().demoSnapshot.homes) {
        std::optional<hk::OptionalError> result;
        database->apply(hk::change::HomeAdded{home, true}, [&](hk::OptionalError e) { result = e; });
        while (!result && loop.runUntilIdle() > 0) {}
        ASSERT_TRUE(result && !*result);
    }
    auto platform = std::make_shared<hk::Platform>(database, setup.value().simulator, std::make_shared<Domivo::SetupSheet>());
    hk::PlatformScope platformScope(platform);
    auto registry = ui::ClassRegistry::make();
    Domivo::registerClasses(*registry);
    ui::Application::Configuration configuration;
    configuration.registry = registry;
    configuration.delegateClassName = "AppDelegate";
    auto launched = ui::Application::launch(configuration);
    ASSERT_TRUE(launched) << launched.error();
    ui::testing::Driver ui(launched.value()->window(), loop);
    ui.settle();

    // The detail pane shows the CO2 sensor's service, whose values the devices keep changing.
    auto homeView = std::dynamic_pointer_cast<Domivo::HomeView>(ui.primaryTop());
    ASSERT_TRUE(homeView && homeView->home());
    std::optional<ui::IndexPath> sensorRow;
    for (const auto& section : ui.sections(*homeView->tableView()))
        for (const auto& row : section.visibleRows) {
            auto label = ui::testing::Driver::find<ui::Label>(row.cell, "nameLabel");
            if (label && label->text() == "Capteur CO₂ du bureau") sensorRow = row.indexPath;
        }
    ASSERT_TRUE(sensorRow);
    ASSERT_TRUE(ui.tapRow(*homeView->tableView(), *sensorRow));
    auto accessoryView = std::dynamic_pointer_cast<Domivo::AccessoryView>(ui.secondaryTop());
    ASSERT_TRUE(accessoryView);
    ASSERT_TRUE(ui.tapRow(*accessoryView, {Domivo::AccessoryView::interactiveServicesSection, 0}));

    // Every sensor reading of every device of the home.
    std::vector<Reading> readings;
    for (const auto& accessory : homeView->home()->accessories()) {
        auto device = setup.value().simulator->device(accessory->uniqueIdentifier());
        if (!device || !device->isReachable()) continue;
        for (const auto& service : device->kind().services) {
            if (!service.userInteractive) continue;
            for (const auto& c : service.characteristics) {
                bool numeric = c.format != sim::Format::boolean && c.format != sim::Format::string;
                if (!numeric || c.writable || !c.notifies || !c.minimum || !c.maximum) continue;
                readings.push_back({device, c.key, *c.minimum, std::min(*c.maximum, *c.minimum + 1000.0),
                                    c.format != sim::Format::float32});
            }
        }
    }
    ASSERT_GE(readings.size(), 5u);
    setup.value().simulator->setBehavioursEnabled(false);  // only the test's changes, at its rate

    web::ServerOptions options;
    options.port = 0;
    options.writeStallTimeout = std::chrono::seconds(2);
    options.inputRatePerSecond = 1000;
    options.inputBurst = 1000;
    auto server = web::Server::create(options, web::ToolkitFrameSource::create(launched.value()->window()));
    ASSERT_FALSE(server->start());
    const std::uint16_t port = server->port();

    // ---- The clients, on their own thread ----
    asio::io_context clientContext;
    auto work = asio::make_work_guard(clientContext);
    std::vector<std::shared_ptr<Client>> clients;
    for (int i = 0; i < clientCount; ++i) clients.push_back(std::make_shared<Client>(clientContext, true, i == 0));
    auto stuck = std::make_shared<Client>(clientContext, false);
    std::thread clientThread([&] { clientContext.run(); });
    for (auto& c : clients) asio::post(clientContext, [c, port] { c->connect(port); });

    // ---- The run, on the application's loop ----
    std::mt19937 random(7);
    const auto start = Clock::now();
    long changes = 0;
    long rssAtOneSecond = 0, rssPeak = 0;
    std::size_t sessionsWithStuck = 0;
    std::optional<Clock::time_point> stuckConnectedAt, stuckDroppedAt;
    int probes = 0, probesAnswered = 0;
    double worstProbe = 0;
    std::optional<std::pair<int, Clock::time_point>> probe;  // expected segment, when sent
    std::vector<int> framesAtStall;
    std::shared_ptr<const std::string> lastSeen;
    Clock::time_point lastChangeAt = Clock::now();
    std::optional<double> settledAfter;

    loop.every(std::chrono::milliseconds(10), [&] {
        // The changes due by now at the target rate (ticks that come late catch up); none
        // after the run's time.
        const auto now = Clock::now();
        const long due = static_cast<long>(std::min(seconds(now - start), static_cast<double>(runSeconds)) * valuesPerSecond);
        for (; changes < due; ++changes) {
            auto& r = readings[static_cast<std::size_t>(changes) % readings.size()];
            double v = std::uniform_real_distribution<double>(r.minimum, r.maximum)(random);
            if (r.whole) r.device->setValue(r.key, sim::DeviceValue(static_cast<std::int64_t>(v)));
            else r.device->setValue(r.key, sim::DeviceValue(v));
        }
    });
    loop.every(std::chrono::milliseconds(100), [&] {
        const double t = seconds(Clock::now() - start);
        rssPeak = std::max(rssPeak, residentKilobytes());
        if (rssAtOneSecond == 0 && t >= 1.0) rssAtOneSecond = residentKilobytes();
        // One more browser joins and never reads.
        if (!stuckConnectedAt && t >= 0.2) {
            stuckConnectedAt = Clock::now();
            asio::post(clientContext, [stuck, port] { stuck->connect(port); });
            for (auto& c : clients) framesAtStall.push_back(c->frames);
        }
        if (stuckConnectedAt && !stuckDroppedAt) {
            sessionsWithStuck = std::max(sessionsWithStuck, server->sessionCount());
            if (sessionsWithStuck > static_cast<std::size_t>(clientCount) &&
                server->sessionCount() == static_cast<std::size_t>(clientCount))
                stuckDroppedAt = Clock::now();
        }
        // Responsiveness: client 0 picks the other grouping segment; its frames must show it.
        auto& prober = *clients[0];
        if (probe && prober.groupingSelected == probe->first) {
            worstProbe = std::max(worstProbe, seconds(Clock::now() - probe->second));
            ++probesAnswered;
            probe.reset();
        }
        if (!probe && prober.groupingControl != 0 && prober.groupingSelected >= 0 && t < runSeconds) {
            int next = 1 - prober.groupingSelected;
            probe = std::make_pair(next, Clock::now());
            ++probes;
            prober.send(nlohmann::json{{"type", "pickSegment"}, {"control", prober.groupingControl.load()}, {"index", next}}
                            .dump());
        }
        if (probe) worstProbe = std::max(worstProbe, seconds(Clock::now() - probe->second));
        // After the run: no more changes. Once the screens have settled (no new frame for a
        // second, or a bound), every reading browser must hold the latest frame.
        if (server->currentFrame() != lastSeen) {
            lastSeen = server->currentFrame();
            lastChangeAt = Clock::now();
        }
        if (t >= runSeconds && seconds(Clock::now() - lastChangeAt) >= 1.0) {
            settledAfter = t - runSeconds;
            loop.stop();
        }
        if (t >= runSeconds + 30) loop.stop();
    });
    loop.run();
    const double elapsed = seconds(Clock::now() - start);

    // ---- What the browsers got ----
    const std::string latest = server->currentFrame() ? *server->currentFrame() : std::string();
    int minFrames = 1 << 30, onLatest = 0;
    long worstGap = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        auto& c = *clients[i];
        EXPECT_TRUE(c.connected && !c.closed) << "client " << i;
        minFrames = std::min(minFrames, c.frames.load());
        worstGap = std::max(worstGap, c.maxGapMicros.load());
        if (c.lastFrame() == latest) ++onLatest;
        if (!framesAtStall.empty()) {
            EXPECT_GT(c.frames, framesAtStall[i]) << "client " << i << " stalled with the stuck one";
        }
    }
    const long rssEnd = residentKilobytes();
    std::printf("load: %d s, %d clients, %ld value changes (%.0f/s), %llu frames encoded; per client at least %d "
                "frames, longest gap %.2f s, %d of %d on the latest frame; rss %ld kB at 1 s, %ld kB peak, %ld kB at "
                "the end; settled %.2f s after the changes stopped; stuck client dropped %.2f s after joining; %d/%d input "
                "probes answered, slowest %.3f s\n",
                runSeconds, clientCount, changes, changes / std::min(elapsed, static_cast<double>(runSeconds)),
                static_cast<unsigned long long>(server->framesEncoded()), minFrames, worstGap / 1e6, onLatest,
                clientCount, rssAtOneSecond, rssPeak, rssEnd, settledAfter.value_or(-1.0),
                stuckDroppedAt ? seconds(*stuckDroppedAt - *stuckConnectedAt) : -1.0, probesAnswered, probes,
                worstProbe);

    EXPECT_EQ(onLatest, clientCount) << "every reading browser ends on the latest frame";
    EXPECT_GE(changes, static_cast<long>(valuesPerSecond * runSeconds * 0.95));
    EXPECT_GE(minFrames, runSeconds) << "a browser went without frames";
    EXPECT_LT(worstGap, 3'000'000) << "a browser waited too long for a frame";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine (up to 256 MB), so the resident size
    // says nothing here; LeakSanitizer checks at exit instead.
#else
    EXPECT_LT(rssPeak - rssAtOneSecond, 64 * 1024) << "memory grew under load";
#endif
    ASSERT_TRUE(settledAfter) << "the screens never settled after the changes stopped";
    // The browser that never reads is dropped once the kernel's buffers are full and a write
    // has waited out the stall bound; a few seconds of frames do not fill them, a minute does.
    if (runSeconds >= 30) {
        ASSERT_TRUE(stuckDroppedAt) << "the browser that stopped reading was never disconnected";
        EXPECT_LT(seconds(*stuckDroppedAt - *stuckConnectedAt), runSeconds / 2.0);
    }
    EXPECT_GE(probesAnswered, 1);
    EXPECT_LT(worstProbe, 8.0) << "the home screen did not answer input";

    server->stop();
    work.reset();
    clientContext.stop();
    clientThread.join();
    loop.runUntilIdle();
    std::filesystem::remove_all(directory);
}

}  // namespace
