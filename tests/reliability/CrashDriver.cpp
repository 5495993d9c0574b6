// The child process of the crash-safety test: the home platform on the home database (and
// the simulated devices, whose drifting sensors write device state of their own), driven on
// a real-clock loop. It renames accessories and services, writes values and adds triggers,
// one at a time, chosen by a seeded generator, and tells its parent on standard output
// (unbuffered, one line per event) what it is about to do and what was confirmed:
//
//   ready
//   issue <seq> accessoryName <accessory id> <name>
//   issue <seq> serviceName <service id> <name>
//   issue <seq> value <characteristic id> <whole number>
//   issue <seq> trigger <trigger id> <name>
//   done <seq>            the completion reported success: the change is on disk
//   fail <seq> <why>      the completion reported an error: nothing of it was kept
//   finished              after the last operation
//
// Usage: reliability_crash_driver DATABASE SEED OPERATIONS
// The parent kills it with SIGKILL whenever it likes, reopens the database and checks it.
#include "platform/db/HomeDatabase.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/Home.h"
#include "platform/hk/HomeManager.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Service.h"
#include "platform/hk/StorageChange.h"
#include "platform/hk/TimerTrigger.h"
#include "platform/oslog/Logger.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/SimulatorSetup.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

void tell(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0) std::_Exit(3);  // the parent is gone
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void failed(const std::string& why) {
    std::fprintf(stderr, "crash driver: %s\n", why.c_str());
    std::exit(2);
}

struct Writable {
    std::shared_ptr<hk::Characteristic> characteristic;
    long minimum = 0;
    long maximum = 0;
};

class Driver {
public:
    Driver(runloop::RunLoop& loop, std::shared_ptr<hk::HomeManager> manager, unsigned seed, int operations)
        : loop_(loop), manager_(std::move(manager)), random_(seed), left_(operations), run_(std::to_string(seed)) {
        home_ = manager_->primaryHome();
        if (!home_) failed("no primary home");
        for (const auto& accessory : home_->accessories()) {
            if (!accessory->isReachable()) continue;
            accessories_.push_back(accessory);
            for (const auto& service : accessory->services()) {
                if (!service->isUserInteractive()) continue;
                services_.push_back(service);
                for (const auto& c : service->characteristics()) {
                    const auto& m = c->metadata();
                    if (!c->hasProperty(hk::Property::writable) || !m || !m->minimumValue || !m->maximumValue) continue;
                    auto lo = m->minimumValue->asWholeNumber(), hi = m->maximumValue->asWholeNumber();
                    if (!lo || !hi || *hi <= *lo) continue;
                    writables_.push_back({c, static_cast<long>(*lo), static_cast<long>(*hi)});
                }
            }
        }
        if (accessories_.empty() || services_.empty() || writables_.empty()) failed("the demo home has nothing to change");
    }

    void next() {
        if (left_-- <= 0) {
            tell("finished");
            loop_.stop();
            return;
        }
        const int seq = ++seq_;
        auto done = [this, seq](hk::OptionalError error) {
            if (error) tell("fail " + std::to_string(seq) + " " + error->localizedDescription());
            else tell("done " + std::to_string(seq));
            loop_.post([this] { next(); });
        };
        const std::string tag = std::to_string(seq);
        switch (pick(4)) {
            case 0: {
                auto& accessory = accessories_[pick(accessories_.size())];
                std::string name = "Appareil " + run_ + "-" + tag;
                tell("issue " + tag + " accessoryName " + accessory->uniqueIdentifier().toString() + " " + name);
                accessory->updateName(name, done);
                break;
            }
            case 1: {
                auto& service = services_[pick(services_.size())];
                std::string name = "Service " + run_ + "-" + tag;
                tell("issue " + tag + " serviceName " + service->uniqueIdentifier().toString() + " " + name);
                service->updateName(name, done);
                break;
            }
            case 2: {
                auto& w = writables_[pick(writables_.size())];
                long value = w.minimum + static_cast<long>(pick(static_cast<std::size_t>(w.maximum - w.minimum + 1)));
                tell("issue " + tag + " value " + w.characteristic->uniqueIdentifier().toString() + " " +
                     std::to_string(value));
                w.characteristic->writeValue(hk::Value(hk::Number::fromInt(value)), done);
                break;
            }
            default: {
                auto trigger = std::make_shared<hk::TimerTrigger>(
                    "Réveil " + run_ + "-" + tag, hk::Date(std::chrono::seconds(1767225600 + seq * 60)));
                tell("issue " + tag + " trigger " + trigger->uniqueIdentifier().toString() + " " + trigger->name());
                home_->addTrigger(trigger, done);
                break;
            }
        }
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    runloop::RunLoop& loop_;
    std::shared_ptr<hk::HomeManager> manager_;
    std::shared_ptr<hk::Home> home_;
    std::vector<std::shared_ptr<hk::Accessory>> accessories_;
    std::vector<std::shared_ptr<hk::Service>> services_;
    std::vector<Writable> writables_;
    std::mt19937 random_;
    int left_;
    std::string run_;  // in every name, so that runs on the same database never repeat one
    int seq_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) failed("usage: reliability_crash_driver DATABASE SEED OPERATIONS");
    oslog::setJournalEnabled(false);
    auto opened = db::HomeDatabase::open(argv[1]);
    if (!opened) failed(opened.error().message());
    auto database = opened.valueOr(nullptr);

    runloop::RunLoop loop(runloop::ClockMode::real);
    runloop::MainLoopScope loopScope(loop);
    auto simulator = sim::SimulatorSetup::load(loop);
    if (!simulator) failed(simulator.error());
    if (database->isFresh()) {
        for (const auto& home : simulator.value().demoSnapshot.homes) {
            std::optional<hk::OptionalError> result;
            database->apply(hk::change::HomeAdded{home, true}, [&](hk::OptionalError e) { result = e; });
            while (!result && loop.runUntilIdle() > 0) {
            }
            if (!result || *result) failed("cannot store the demo home");
        }
    }
    auto platform = std::make_shared<hk::Platform>(database, simulator.value().simulator, nullptr);
    // Values are recorded as the application records them: history writes are in flight too
    // when the process is killed.
    platform->setValueHistory(database);
    hk::PlatformScope platformScope(platform);
    auto manager = std::make_shared<hk::HomeManager>();
    Driver driver(loop, manager, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]));
    tell("ready");
    loop.post([&] { driver.next(); });
    loop.run();
    return 0;
}
