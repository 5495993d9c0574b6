// Discovery against a real DNS-SD daemon. Run only through in-avahi-network.sh: private
// namespaces with a veth pair for multicast DNS, a D-Bus system bus and an Avahi daemon of
// their own (started here, from the commands the script gives), and a real accessory
// implementation (tests/hap-accessory, on node) advertising on one end of the pair.

#include "platform/hap/Discovery.h"
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

// Passed to posix_spawn so that the child processes inherit the test's environment.
extern char** environ;

using namespace hap;
using namespace std::chrono_literals;
using State = DiscoveryStatus::State;

namespace {

// Unset and empty variables both give an empty string, so callers have one case to test for.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A process of the test: started from a command line (words split at spaces), ended with
// SIGTERM, or by closing its standard input when it was given one.
class Child {
public:
    // There is no quoting: a path with a space in it would become two arguments. The first word
    // must be a path to the program, because posix_spawn does not search PATH.
    explicit Child(const std::string& command, bool withInput = false) {
        std::istringstream words(command);
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken after the last push_back,
        // when the vector no longer moves its elements.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int in[2] = {-1, -1};
        if (withInput && pipe(in) == 0) {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            // The child must not keep the writing end. If it did, its input would never end, and
            // stop() would wait forever for a process that exits at end of input.
            posix_spawn_file_actions_addclose(&actions, in[1]);
        }
        // With no words argv[0] is null, so the empty check comes first and nothing is spawned.
        if (args.empty() || posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (in[0] >= 0) close(in[0]);
        // Stays -1 when no pipe was made, which is how stop() knows to send SIGTERM instead.
        input_ = in[1];
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) {
        // The guard matters: kill with a pid of -1 would signal every process the test may signal.
        if (pid_ > 0) kill(pid_, number);
    }
    // Ends it and waits for it.
    void stop() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        } else {
            signal(SIGTERM);
        }
        // Waits without a time limit and collects the exit status, so the process is really gone
        // when stop() returns and no zombie stays behind.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        // From here on signal() and a second stop(), such as the destructor's, do nothing.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Everything the listener heard, in order.
struct Recorder : DiscoveryListener {
    std::vector<DiscoveryStatus> statuses;
    std::vector<DiscoveredAccessory> found, lost;
    std::vector<std::pair<DiscoveredAccessory, AccessoryChanges>> updated;

    void didChangeStatus(Discovery&, const DiscoveryStatus& status) override { statuses.push_back(status); }
    void didFindAccessory(Discovery&, const DiscoveredAccessory& a) override { found.push_back(a); }
    void didUpdateAccessory(Discovery&, const DiscoveredAccessory& a, const AccessoryChanges& c) override {
        updated.emplace_back(a, c);
    }
    void didLoseAccessory(Discovery&, const DiscoveredAccessory& a) override { lost.push_back(a); }

    // The pointer leads into the found vector and may dangle after the next accessory is reported,
    // so the tests copy what it points to before turning the loop again. Matching by prefix also
    // accepts a name with something appended to it.
    const DiscoveredAccessory* foundNamed(const std::string& prefix) const {
        for (const auto& a : found) {
            if (a.name.starts_with(prefix)) return &a;
        }
        return nullptr;
    }
    bool lostNamed(const std::string& prefix) const {
        return std::any_of(lost.begin(), lost.end(), [&](const auto& a) { return a.name.starts_with(prefix); });
    }
};

// The log ring is shared by the whole process, so a test notes the last sequence number at its
// start and passes it here to leave out the lines of earlier tests.
std::vector<std::string> discoveryLogLines(std::uint64_t after) {
    std::vector<std::string> out;
    for (const auto& m : oslog::LogRing::shared().since(after)) {
        if (m.subsystem == "org.domivo.hap" && m.category == "discovery") out.push_back(m.text);
    }
    return out;
}

// A static service that the Avahi daemon itself publishes, from its (private) service folder.
void writeService(const std::string& file, const std::string& name, const std::vector<std::string>& txt) {
    // Opening the file empties it, so a second call with the same name replaces the service. It is
    // closed on return, and therefore complete before the daemon is told to reload. Names and
    // records go in without XML escaping and must not contain characters such as & or <.
    std::ofstream out(std::filesystem::path(env("DOMIVO_DISCOVERY_DIR")) / "services" / file);
    out << "<?xml version=\"1.0\" standalone='no'?>\n<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
        << "<service-group><name>" << name << "</name><service><type>_hap._tcp</type><port>8080</port>";
    for (const auto& entry : txt) out << "<txt-record>" << entry << "</txt-record>";
    out << "</service></service-group>\n";
}

const std::string noBus = "The system message bus (D-Bus) cannot be reached.";
const std::string noDaemon = "The Avahi daemon is not running.";

struct OnANetwork : ::testing::Test {
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so outside the script no test starts a
        // daemon.
        if (env("DOMIVO_DISCOVERY_DIR").empty()) GTEST_SKIP() << "run through in-avahi-network.sh";
        oslog::setJournalEnabled(false);
    }

    // Runs the loop (real clock) until `done` holds, waiting on its descriptors and timers
    // between turns; false when that takes longer than the bound.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        for (;;) {
            // Ready work runs before the condition is checked, and the condition before the clock,
            // so something that comes true in the last turn still counts.
            loop.runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > giveUp) return false;
            // An io_context that ran out of work stays stopped, and running it again would return
            // at once without waiting.
            loop.context().restart();
            // Waits at most 100 ms for one event, so the time limit is looked at even when nothing
            // happens.
            loop.context().run_one_for(100ms);
        }
    }
    bool statusIs(State state, const std::string& reason = {}) const {
        // The reason has to match too. For browsing the default, an empty reason, is the expected
        // one.
        return discovery->status() == DiscoveryStatus{state, reason};
    }
    // Starts the bus, then Discovery, then (once Discovery reaches the bus, so the daemon
    // will too) the Avahi daemon, and waits until Discovery browses.
    void startBrowsing() {
        bus = std::make_unique<Child>(env("DOMIVO_DBUS_DAEMON_COMMAND"));
        ASSERT_TRUE(bus->started());
        discovery->setListener(recorder);
        discovery->start();
        ASSERT_TRUE(runUntil([&] { return statusIs(State::unavailable, noDaemon); })) << discovery->status().reason;
        avahi = std::make_unique<Child>(env("DOMIVO_AVAHI_DAEMON_COMMAND"));
        ASSERT_TRUE(avahi->started());
        ASSERT_TRUE(runUntil([&] { return statusIs(State::browsing); })) << discovery->status().reason;
    }

    // The order of the members matters. The loop and its scope exist before discovery is made, and
    // destruction goes the other way: the Avahi daemon is stopped before the bus it talks to, and
    // discovery goes while the loop is still there.
    runloop::RunLoop loop{runloop::ClockMode::real};
    runloop::MainLoopScope scope{loop};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<Discovery> discovery = Discovery::make({"_hap._tcp", 200ms});
    std::unique_ptr<Child> bus, avahi;
};

}  // namespace

TEST_F(OnANetwork, SaysWhatIsMissingUntilTheBusAndTheDaemonAreThere) {
    const std::uint64_t logMark = oslog::LogRing::shared().lastSequence();
    discovery->setListener(recorder);
    discovery->start();
    // Checked without a turn of the loop: with no bus, start() itself already arrives at this
    // status.
    ASSERT_TRUE(statusIs(State::unavailable, noBus));

    bus = std::make_unique<Child>(env("DOMIVO_DBUS_DAEMON_COMMAND"));
    ASSERT_TRUE(bus->started());
    ASSERT_TRUE(runUntil([&] { return statusIs(State::unavailable, noDaemon); })) << discovery->status().reason;

    avahi = std::make_unique<Child>(env("DOMIVO_AVAHI_DAEMON_COMMAND"));
    ASSERT_TRUE(avahi->started());
    ASSERT_TRUE(runUntil([&] { return statusIs(State::browsing); })) << discovery->status().reason;

    avahi->stop();
    ASSERT_TRUE(runUntil([&] { return statusIs(State::unavailable, noDaemon); })) << discovery->status().reason;
    // The status can change before the listener has heard of it, so the fifth report is waited for
    // separately.
    ASSERT_TRUE(runUntil([&] { return recorder->statuses.size() >= 5; }));
    // Comparing the whole list also shows that repeated attempts during one outage are not
    // reported again.
    EXPECT_EQ(recorder->statuses, (std::vector<DiscoveryStatus>{{State::starting, ""},
                                                                {State::unavailable, noBus},
                                                                {State::unavailable, noDaemon},
                                                                {State::browsing, ""},
                                                                {State::unavailable, noDaemon}}));
    // One line per unavailability, however many times it tried meanwhile.
    EXPECT_EQ(discoveryLogLines(logMark), (std::vector<std::string>{
                                              "Accessories on the network cannot be found: " + noBus,
                                              "Accessories on the network cannot be found: " + noDaemon,
                                              "Accessories on the network can be found again",
                                              "Accessories on the network cannot be found: " + noDaemon,
                                          }));
}

TEST_F(OnANetwork, FindsTheBridgeWithItsFactsAndSeesItGo) {
    const std::string node = env("DOMIVO_NODE"), script = env("DOMIVO_HAP_ACCESSORY");
    // The script needs its node packages beside it, so their folder is checked too; a missing
    // installation skips the test instead of failing it.
    if (node.empty() || !std::filesystem::exists(std::filesystem::path(script).parent_path() / "node_modules/hap-nodejs")) {
        GTEST_SKIP() << "the accessory implementation is not installed (npm ci in tests/hap-accessory)";
    }
    ASSERT_NO_FATAL_FAILURE(startBrowsing());

    // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
    // X characters.
    char storage[] = "/run/domivo-discovery/accessory-XXXXXX";
    ASSERT_TRUE(mkdtemp(storage));
    // The last argument gives the script a pipe as standard input. Ending it then means closing
    // that pipe, which lets it withdraw its advertisement instead of being killed.
    auto accessory = std::make_unique<Child>(node + " " + script + " 51826 " + storage + " 031-45-154", true);
    ASSERT_TRUE(accessory->started());
    ASSERT_TRUE(runUntil([&] { return recorder->foundNamed("Domivo Test Bridge"); }));
    // A copy, because the recorder's vector may move its elements when more accessories are found.
    const DiscoveredAccessory bridge = *recorder->foundNamed("Domivo Test Bridge");
    EXPECT_EQ(bridge.deviceId, "1A:2B:3C:4D:5E:6F");
    EXPECT_EQ(bridge.model, "Default-Model");
    EXPECT_EQ(bridge.categoryIdentifier, 2);
    EXPECT_FALSE(bridge.paired);
    // Agrees with the line above: flag 1 goes with an unpaired accessory, and the lamp in the next
    // test becomes paired when its flag turns to 0.
    EXPECT_EQ(bridge.statusFlags, 1);
    EXPECT_EQ(bridge.protocolVersion, "1.1");
    EXPECT_GE(bridge.configurationNumber, 1u);
    EXPECT_EQ(bridge.stateNumber, 1u);
    EXPECT_EQ(bridge.port, 51826);
    EXPECT_EQ(bridge.addresses, std::vector<std::string>{"10.77.0.1"});  // it advertises on dvdisc0 only
    EXPECT_FALSE(bridge.setupHash.empty());
    ASSERT_EQ(discovery->accessories().size(), 1u);
    EXPECT_EQ(discovery->accessories()[0], bridge);

    // Its advertiser says goodbye when it stops.
    accessory.reset();
    ASSERT_TRUE(runUntil([&] { return recorder->lostNamed("Domivo Test Bridge"); }));
    EXPECT_TRUE(discovery->accessories().empty());
    std::filesystem::remove_all(storage);
}

TEST_F(OnANetwork, FollowsChangedRecordsLeavesUnreadableOnesOutAndLosesAllWithTheDaemon) {
    // Both files are written before the daemon starts, so it publishes them from the beginning.
    writeService("lamp.service", "Static Lamp", {"c#=1", "id=AA:BB:CC:DD:EE:01", "md=Lamp", "sf=1", "ci=5"});
    // Identical in form to the lamp except for c#, which is not a number, so that key alone
    // decides that the record is left out.
    writeService("bad.service", "Bad Record", {"c#=many", "id=AA:BB:CC:DD:EE:02", "md=Lamp", "sf=1", "ci=5"});
    const std::uint64_t logMark = oslog::LogRing::shared().lastSequence();
    ASSERT_NO_FATAL_FAILURE(startBrowsing());
    ASSERT_TRUE(runUntil([&] { return recorder->foundNamed("Static Lamp"); }));
    const DiscoveredAccessory lamp = *recorder->foundNamed("Static Lamp");
    EXPECT_EQ(lamp.configurationNumber, 1u);
    EXPECT_EQ(lamp.categoryIdentifier, 5);
    EXPECT_EQ(lamp.port, 8080);

    // A new configuration number and paired: the daemon publishes the new record on reload.
    writeService("lamp.service", "Static Lamp", {"c#=2", "id=AA:BB:CC:DD:EE:01", "md=Lamp", "sf=0", "ci=5"});
    // Avahi reads its service files again on SIGHUP and keeps running, so the browsing is not
    // interrupted.
    avahi->signal(SIGHUP);
    ASSERT_TRUE(runUntil([&] {
        auto all = discovery->accessories();
        // A size of 1 also shows that the unreadable record is not in the list.
        return all.size() == 1 && all[0].configurationNumber == 2;
    }));
    // The list and the reports to the listener are separate, so the matching report is waited for
    // as well.
    ASSERT_TRUE(runUntil([&] { return !recorder->updated.empty() && recorder->updated.back().first.configurationNumber == 2; }));
    // The record is replaced in place: the accessory changes, it is neither lost nor found anew.
    EXPECT_EQ(recorder->found.size(), 1u);
    EXPECT_TRUE(recorder->lost.empty());
    AccessoryChanges seen;
    for (const auto& [accessory, changes] : recorder->updated) {
        // The changes may arrive in one update or be spread over several, so they are gathered
        // before being checked.
        seen.configurationNumber |= changes.configurationNumber;
        seen.statusFlags |= changes.statusFlags;
        seen.otherFacts |= changes.otherFacts;
    }
    EXPECT_TRUE(seen.configurationNumber);
    EXPECT_TRUE(seen.statusFlags);
    EXPECT_FALSE(seen.otherFacts);
    EXPECT_TRUE(recorder->updated.back().first.paired);

    EXPECT_FALSE(recorder->foundNamed("Bad Record"));
    auto lines = discoveryLogLines(logMark);
    // Counted rather than searched for: the reason must be logged once, even though the daemon has
    // reloaded its services in the meantime.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The accessory Bad Record is left out: TXT key c#: not a whole number from 1 to 4294967295"),
              1);

    // The daemon going takes every accessory with it.
    avahi->stop();
    // No goodbye from the lamp is needed for this. Losing the daemon is enough for discovery to
    // report its accessories as lost.
    ASSERT_TRUE(runUntil([&] { return recorder->lostNamed("Static Lamp"); }));
    EXPECT_TRUE(discovery->accessories().empty());
    EXPECT_TRUE(statusIs(State::unavailable, noDaemon));
}
