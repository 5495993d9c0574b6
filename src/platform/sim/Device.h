#pragma once

#include "platform/base/Result.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sim/DeviceError.h"
#include "platform/sim/DeviceKind.h"
#include "platform/sim/DeviceValue.h"
#include "platform/sim/Random.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim {

// One simulated device: the current value of each characteristic of its kind, whether it
// can be reached, and the behaviours that change its values over time.
//
// Operations answer at once; making them asynchronous is the link's business. Value and
// reachability changes are reported through the two handlers, synchronously, from the
// operation or the timer that caused them. A write that succeeds is always reported, even
// when it stores the value that was there (the echo a controller waits for); changes made
// by behaviours are reported only when the value really changes.
//
// Behaviours run on run-loop timers between start() and stop(); while the device cannot
// be reached they do nothing. A started device must be stopped (or destroyed) before its
// run loop goes away.
class Device : public std::enable_shared_from_this<Device> {
public:
    using ValueChanged = std::function<void(const std::string& key, const DeviceValue& value)>;
    using ReachabilityChanged = std::function<void(bool reachable)>;
    using ReadResult = base::Result<DeviceValue, DeviceError>;

    // `seed` drives the random behaviours; seedFromText(serialNumber) gives each device its own.
    static std::shared_ptr<Device> make(std::shared_ptr<const DeviceKind> kind, std::string name,
                                        std::string serialNumber, std::uint64_t seed);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceKind& kind() const { return *kind_; }
    const std::shared_ptr<const DeviceKind>& kindPointer() const { return kind_; }
    const std::string& serialNumber() const { return serialNumber_; }
    std::string name() const;
    // The name the device keeps in its information service (no event: renames are confirmed
    // by the operation's completion).
    void setName(std::string name);

    bool isReachable() const { return reachable_; }
    void setReachable(bool reachable);

    // The current value; none for an unknown key or a write-only characteristic.
    const DeviceValue* value(std::string_view key) const;

    // What a controller can do.
    ReadResult read(std::string_view key) const;
    std::optional<DeviceError> write(std::string_view key, const DeviceValue& value);
    std::optional<DeviceError> identify();

    // Sets a value as the device itself would (read-only characteristics too): the format and
    // bounds are checked, reachability and writability are not. Reports a change.
    std::optional<DeviceError> setValue(std::string_view key, const DeviceValue& value);

    void setValueChangedHandler(ValueChanged handler) { valueChanged_ = std::move(handler); }
    void setReachabilityChangedHandler(ReachabilityChanged handler) { reachabilityChanged_ = std::move(handler); }

    void start(runloop::RunLoop& loop);
    void stop();
    bool isRunning() const { return loop_ != nullptr; }

    // The device's state as text, for the home database: reachability and every value.
    std::string stateText() const;
    // Restores a state saved by stateText(). Unknown keys and values that no longer fit the
    // kind are skipped (the kind's value stays), each told in `passedOver` (one sentence
    // each) when it is given. Text that is not such a state is refused with a message, and
    // nothing changes. Reports no changes.
    std::optional<std::string> restoreState(std::string_view text, std::vector<std::string>* passedOver = nullptr);

private:
    Device(std::shared_ptr<const DeviceKind> kind, std::string name, std::string serialNumber, std::uint64_t seed);

    struct PulseState {
        std::optional<runloop::TimePoint> activeSince;
    };

    // The definition of `key`, or the error for an unknown one.
    const CharacteristicDefinition* definition(std::string_view key) const;
    // The place of a characteristic among the kind's (services in order, then characteristics
    // in order); none for a key the kind does not have.
    std::optional<std::size_t> indexOf(std::string_view key) const;
    std::size_t indexOf(const CharacteristicDefinition& definition) const;
    std::variant<DeviceValue, DeviceError> checked(const CharacteristicDefinition& definition, const DeviceValue& value) const;
    DeviceError notReachable() const;
    // Stores the value; reports it when it changed or `always`.
    void store(const CharacteristicDefinition& definition, DeviceValue value, bool always);
    // Puts a computed number in the characteristic's format, rounded and inside its bounds.
    DeviceValue fit(const CharacteristicDefinition& definition, double number, std::optional<double> resolution) const;
    bool holds(const BehaviourDefinition& behaviour) const;
    std::optional<double> number(const std::string& key) const;
    void tick(std::size_t behaviour);
    // Re-evaluates the rules without a timer until nothing changes.
    void settle();

    std::shared_ptr<const DeviceKind> kind_;
    std::string serialNumber_;
    // One per characteristic of the kind, in the kind's order; none for a write-only one.
    std::vector<std::optional<DeviceValue>> values_;
    bool reachable_ = true;
    Random random_;
    std::vector<PulseState> pulses_;  // one per behaviour
    runloop::RunLoop* loop_ = nullptr;  // the loop the timers run on, while started
    std::vector<runloop::TimerId> timers_;
    ValueChanged valueChanged_;
    ReachabilityChanged reachabilityChanged_;
};

}  // namespace sim
