#pragma once

#include "platform/hk/FaultInjector.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"
#include "platform/runloop/RunLoop.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hk {
class Platform;
}

namespace sim {

class Device;
class Simulator;

// The commands a person types in the console pane to make simulated devices misbehave, and
// so see what the screens do then:
//
//   help                                   the list of commands
//   sim unreachable "Lampe du salon"       the device drops out of reach (a bridge with its accessories)
//   sim reachable "Lampe du salon"         it comes back
//   sim fail write "Lampe du salon"        its writes fail (also read, notify, identify, rename)
//   sim delay 800ms                        every simulated device answers after that long (0 for at once)
//   sim stream 1000                        the home's sensors change that many values a second between
//                                          them, on top of their own drift (0 to stop)
//   sim reset                              undoes all of the above
//
// Names are those of the accessories of the current home, compared as every name is
// (canonical equivalence), in straight or typographic quotes, or bare as the rest of the
// line. Only accessories behind a simulated device are touched. Failures go through the
// platform's fault injection, so the operation fails as the platform reports any error and
// changes nothing. Every answer, or a clear error, is written to the log channel
// (org.domivo.sim / console), which the console pane shows.
class ConsoleCommands {
public:
    ConsoleCommands(std::shared_ptr<hk::Platform> platform, std::shared_ptr<Simulator> simulator,
                    std::function<std::shared_ptr<hk::Home>()> currentHome);

    // Runs one line; returns the lines it answered (also logged). An empty line answers nothing.
    std::vector<std::string> run(std::string_view line);

    // The longest response delay that `sim delay` takes, in milliseconds.
    static constexpr long maxDelayMilliseconds = 60000;
    // The most values a second that `sim stream` makes.
    static constexpr long maxStreamRate = 100000;

    ~ConsoleCommands();
    ConsoleCommands(const ConsoleCommands&) = delete;
    ConsoleCommands& operator=(const ConsoleCommands&) = delete;

private:
    std::vector<std::string> sim(std::string_view arguments);
    std::vector<std::string> setReachable(std::string_view arguments, bool reachable);
    std::vector<std::string> fail(std::string_view arguments);
    std::vector<std::string> delay(std::string_view arguments);
    std::vector<std::string> reset();
    std::vector<std::string> stream(std::string_view arguments);
    void stopStream();
    // Makes the changes due by now at the stream's rate (a late tick catches up).
    void streamTick();

    // The one accessory of the current home with that name, behind a simulated device; or
    // why there is none (in `error`).
    std::shared_ptr<hk::Accessory> accessoryNamed(std::string_view arguments, std::string& error) const;

    std::shared_ptr<hk::Platform> platform_;
    std::shared_ptr<Simulator> simulator_;
    std::function<std::shared_ptr<hk::Home>()> currentHome_;
    // What these commands changed, so that `sim reset` undoes exactly that.
    std::vector<std::pair<hk::Operation, hk::Uuid>> faults_;
    std::set<hk::Uuid> madeUnreachable_;

    // What `sim stream` changes: each sensor reading of the home's simulated devices, in turn.
    struct Reading {
        std::weak_ptr<Device> device;
        std::string key;
        double minimum;
        double maximum;
        bool whole;
    };
    std::vector<Reading> readings_;
    long streamRate_ = 0;
    runloop::TimerId streamTimer_ = 0;
    runloop::TimePoint streamStart_{};
    long long streamed_ = 0;
};

}  // namespace sim
