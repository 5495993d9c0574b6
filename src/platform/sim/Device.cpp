/*
 * Simulates one accessory: it keeps a value slot for each characteristic of its kind, answers
 * reads and writes, and moves values by the kind's behaviours. write() and setValue() check a
 * value, pass it to store(), which tells the change handler, and then call settle(). Behaviours
 * with an interval run from run loop timers through tick(); those without one are applied by
 * settle() after a change. The constructor, setName() and restoreState() put values into the slots
 * directly, so the handler doesn't hear of them.
 */
#include "platform/sim/Device.h"

#include "platform/sim/DeviceStateReader.h"

#include "platform/oslog/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sim {

namespace {

// Rounds to a multiple of `resolution` and drops the binary noise that the multiplication
// leaves (20.700000000000003 becomes 20.7), so stored values read and save cleanly.
double roundTo(double v, double resolution) {
    double r = std::round(v / resolution) * resolution;
    const double cleaned = std::round(r * 1e9) / 1e9;
    // The cleaned value counts only if it differs by mere noise. With a resolution of 1e-10, 3e-10
    // would be cleaned to 0; the difference is far above 1e-16, so the uncleaned value is
    // returned.
    return std::abs(cleaned - r) < resolution * 1e-6 ? cleaned : r;
}

std::string bounds(const CharacteristicDefinition& definition) {
    auto text = [](std::optional<double> v) { return v ? describeValue(DeviceValue{*v}) : std::string("unbounded"); };
    return text(definition.minimum) + " to " + text(definition.maximum);
}

// Keeps each alternative as its own JSON type, so 1, 1.0 and true stay apart in the saved text.
nlohmann::json toJson(const DeviceValue& v) {
    if (const bool* b = std::get_if<bool>(&v)) return *b;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const double* d = std::get_if<double>(&v)) return *d;
    return std::get<std::string>(v);
}

const oslog::Logger& deviceLog() {
    static const oslog::Logger logger("org.domivo.sim", "device");
    return logger;
}

}  // namespace

// The device must be owned by a shared_ptr from the start, because write(), setValue() and start()
// ask it for pointers to itself.
std::shared_ptr<Device> Device::make(std::shared_ptr<const DeviceKind> kind, std::string name, std::string serialNumber,
                                     std::uint64_t seed) {
    return std::shared_ptr<Device>(new Device(std::move(kind), std::move(name), std::move(serialNumber), seed));
}

// Fills values_ service by service in the kind's order, the same order in which indexOf() counts.
// No shared_ptr owns the device yet, so the constructor assigns slots and calls settle() itself
// instead of using setValue(), which needs shared_from_this().
Device::Device(std::shared_ptr<const DeviceKind> kind, std::string name, std::string serialNumber, std::uint64_t seed)
    : kind_(std::move(kind)), serialNumber_(std::move(serialNumber)), random_(seed) {
    std::size_t count = 0;
    for (const ServiceDefinition& s : kind_->services) count += s.characteristics.size();
    values_.reserve(count);
    for (const ServiceDefinition& s : kind_->services) {
        for (const CharacteristicDefinition& c : s.characteristics) values_.push_back(c.initialValue);
    }
    setName(std::move(name));
    if (auto serial = indexOf(info::serialNumber)) values_[*serial] = DeviceValue{serialNumber_};
    // One slot per behaviour, so that tick() can use the same index for both; slots of rules other
    // than pulses stay unused.
    pulses_.resize(kind_->behaviours.size());
    settle();
}

// Timers hold only weak pointers, so they don't delay this. A loop that was passed to start() must
// still exist here, unless stop() was called before.
Device::~Device() { stop(); }

std::string Device::name() const {
    const DeviceValue* v = value(info::name);
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : std::string();
}

void Device::setName(std::string name) {
    if (auto index = indexOf(info::name)) values_[*index] = DeviceValue{std::move(name)};
}

void Device::setReachable(bool reachable) {
    if (reachable == reachable_) return;
    reachable_ = reachable;
    if (reachabilityChanged_) reachabilityChanged_(reachable_);
}

// Gives null both for an unknown key and for a characteristic without a value. The pointer leads
// into values_, so a later store() changes what it shows.
const DeviceValue* Device::value(std::string_view key) const {
    auto index = indexOf(key);
    if (!index || !values_[*index]) return nullptr;
    return &*values_[*index];
}

const CharacteristicDefinition* Device::definition(std::string_view key) const { return kind_->characteristic(key); }

// Counts on across services: if the first service has 3 characteristics, the second one of the
// next service has index 4.
std::optional<std::size_t> Device::indexOf(std::string_view key) const {
    std::size_t index = 0;
    for (const ServiceDefinition& s : kind_->services) {
        for (const CharacteristicDefinition& c : s.characteristics) {
            if (c.key == key) return index;
            ++index;
        }
    }
    return std::nullopt;
}

// Compares addresses, so a copy of a definition wouldn't be found, even with the same key.
std::size_t Device::indexOf(const CharacteristicDefinition& definition) const {
    std::size_t index = 0;
    for (const ServiceDefinition& s : kind_->services) {
        for (const CharacteristicDefinition& c : s.characteristics) {
            if (&c == &definition) return index;
            ++index;
        }
    }
    return index;  // not reached: definitions come from the device's own kind
}

DeviceError Device::notReachable() const {
    return DeviceError{hk::ErrorCode::accessoryNotReachable, "Accessory \"" + name() + "\" is not reachable."};
}

// The range check runs on the coerced value, the one that will be stored, and both bounds are
// themselves allowed.
std::variant<DeviceValue, DeviceError> Device::checked(const CharacteristicDefinition& definition, const DeviceValue& value) const {
    auto v = coerceValue(definition.format, value);
    if (!v) {
        return DeviceError{hk::ErrorCode::invalidParameter,
                           "Value " + describeValue(value) + " does not fit characteristic \"" + definition.key +
                               "\" (format " + std::string(formatName(definition.format)) + ")."};
    }
    if (isNumericFormat(definition.format)) {
        const double n = *numericValue(*v);
        if ((definition.minimum && n < *definition.minimum) || (definition.maximum && n > *definition.maximum)) {
            return DeviceError{hk::ErrorCode::invalidParameter, "Value " + describeValue(*v) +
                                                                    " is out of range for characteristic \"" +
                                                                    definition.key + "\" (" + bounds(definition) + ")."};
        }
    }
    return *v;
}

// The order decides which error wins: an unknown key is reported as not found even while the
// accessory is unreachable, and reachability comes before permissions.
Device::ReadResult Device::read(std::string_view key) const {
    const CharacteristicDefinition* s = definition(key);
    if (!s) {
        return base::failure(DeviceError{hk::ErrorCode::objectNotFound,
                                         "The accessory has no characteristic \"" + std::string(key) + "\"."});
    }
    if (!reachable_) return base::failure(notReachable());
    if (!s->readable) {
        return base::failure(
            DeviceError{hk::ErrorCode::writeOnlyCharacteristic, "Characteristic \"" + s->key + "\" is write-only."});
    }
    // Relies on each readable characteristic holding a value, since value() gives null for an
    // empty slot.
    return *value(key);
}

std::optional<DeviceError> Device::write(std::string_view key, const DeviceValue& value) {
    const CharacteristicDefinition* s = definition(key);
    if (!s) {
        return DeviceError{hk::ErrorCode::objectNotFound,
                           "The accessory has no characteristic \"" + std::string(key) + "\"."};
    }
    if (!reachable_) return notReachable();
    if (!s->writable) {
        return DeviceError{hk::ErrorCode::readOnlyCharacteristic, "Characteristic \"" + s->key + "\" is read-only."};
    }
    auto v = checked(*s, value);
    if (auto* e = std::get_if<DeviceError>(&v)) return *e;
    // Only true starts the action; false is accepted without effect. Neither is stored, so the
    // change handler isn't called.
    if (s->key == info::identify) {
        if (std::get<DeviceValue>(v) == DeviceValue{true}) return identify();
        return std::nullopt;
    }
    // A write-only characteristic keeps nothing a controller could read back.
    if (!s->readable) return std::nullopt;
    auto keep = shared_from_this();  // a handler may drop the last other reference
    // With true as the last argument, the handler hears of a write even when the value stays the
    // same.
    store(*s, std::get<DeviceValue>(std::move(v)), true);
    settle();
    return std::nullopt;
}

std::optional<DeviceError> Device::identify() {
    if (!reachable_) return notReachable();
    deviceLog().info("%{public}s %{public}s (%{public}s %{public}s, serial %{public}s)", name(), kind_->identifyAction,
                     kind_->manufacturer, kind_->model, serialNumber_);
    return std::nullopt;
}

// Sets a value from the simulator's side: unlike write(), it ignores reachability and accepts
// read-only characteristics. The handler is called only if the value really changes.
std::optional<DeviceError> Device::setValue(std::string_view key, const DeviceValue& value) {
    const CharacteristicDefinition* s = definition(key);
    if (!s || !s->readable) {
        return DeviceError{hk::ErrorCode::objectNotFound,
                           "The accessory has no readable characteristic \"" + std::string(key) + "\"."};
    }
    auto v = checked(*s, value);
    if (auto* e = std::get_if<DeviceError>(&v)) return *e;
    auto keep = shared_from_this();
    store(*s, std::get<DeviceValue>(std::move(v)), false);
    settle();
    return std::nullopt;
}

// Expects a value that already fits the definition. The comparison must come before the move, and
// the slot is filled before the handler runs, so a handler that reads the device sees the new
// value.
void Device::store(const CharacteristicDefinition& definition, DeviceValue value, bool always) {
    std::optional<DeviceValue>& slot = values_[indexOf(definition)];
    const bool changed = !slot || *slot != value;
    slot = std::move(value);
    if ((changed || always) && valueChanged_) valueChanged_(definition.key, *slot);
}

// Clamping comes last because rounding can leave the range: with a maximum of 99.8 and a
// resolution of 0.5, 99.8 rounds to 100 and is brought back to 99.8. For integer formats the
// bounds move inwards, so a minimum of 0.5 acts as 1.
DeviceValue Device::fit(const CharacteristicDefinition& definition, double n, std::optional<double> resolution) const {
    if (resolution) n = roundTo(n, *resolution);
    if (isIntegerFormat(definition.format)) n = std::round(n);
    if (definition.minimum) n = std::max(n, isIntegerFormat(definition.format) ? std::ceil(*definition.minimum) : *definition.minimum);
    if (definition.maximum) n = std::min(n, isIntegerFormat(definition.format) ? std::floor(*definition.maximum) : *definition.maximum);
    // Always fits: the bounds were checked against the format when the catalog was loaded.
    return coerceValue(definition.format, DeviceValue{n}).value_or(*definition.initialValue);
}

std::optional<double> Device::number(const std::string& key) const {
    const DeviceValue* v = value(key);
    return v ? numericValue(*v) : std::nullopt;
}

// A characteristic without a value counts as not equal, so a condition that asks for "not equal"
// holds for it.
bool Device::holds(const BehaviourDefinition& behaviour) const {
    if (!behaviour.when) return true;
    const DeviceValue* v = value(behaviour.when->key);
    const bool equal = v && *v == behaviour.when->value;
    return equal == behaviour.when->equals;
}

// Runs one timed behaviour once. While the accessory is unreachable its timed values stand still,
// though the timers go on.
void Device::tick(std::size_t index) {
    if (!reachable_) return;
    const BehaviourDefinition& behaviour = kind_->behaviours[index];
    if (!holds(behaviour)) return;
    const CharacteristicDefinition& target = *definition(behaviour.key());
    const std::optional<double> current = number(target.key);
    if (const auto* d = std::get_if<DriftRule>(&behaviour.rule)) {
        if (!current) return;
        const double low = std::max(d->low, target.minimum.value_or(d->low));
        const double high = std::min(d->high, target.maximum.value_or(d->high));
        // With low 18, a current value of 18.1 and a draw of -0.4, next is 17.7 and is mirrored to
        // 2 * 18 - 17.7 = 18.3. Capping at the opposite bound matters when the step is wide
        // compared with the range.
        double next = *current + random_.between(-d->step, d->step);
        // Bounce off the bounds rather than stick to them.
        if (next < low) next = std::min(high, 2 * low - next);
        if (next > high) next = std::max(low, 2 * high - next);
        DeviceValue v = fit(target, next, d->resolution);
        // Rounding may leave the rule's range again: with high 21.3 and a resolution of 0.5, 21.26
        // becomes 21.5. The clamped 21.3 is then stored without rounding.
        if (auto n = numericValue(v); n && (*n < low || *n > high)) v = fit(target, std::clamp(*n, low, high), std::nullopt);
        store(target, std::move(v), false);
    } else if (const auto* a = std::get_if<ApproachRule>(&behaviour.rule)) {
        const std::optional<double> toward = number(a->toward);
        if (!current || !toward) return;
        const double gap = *toward - *current;
        // The last step lands exactly on the goal, without rounding to the characteristic's step.
        // At a rate of 0.5, a value of 20 heading for 21.2 goes to 20.5, 21 and 21.2.
        const double next = std::abs(gap) <= a->rate ? *toward : *current + std::copysign(a->rate, gap);
        store(target, fit(target, next, std::abs(gap) <= a->rate ? std::nullopt : target.step), false);
    } else if (const auto* p = std::get_if<PulseRule>(&behaviour.rule)) {
        PulseState& state = pulses_[index];
        const DeviceValue* v = value(target.key);
        const runloop::TimePoint now = loop_->now();
        if (v && *v == p->active) {
            // The active value may have come from a write or a restored state; its hold time then
            // starts at the first tick that sees it. The end is noticed only on a tick: with ticks
            // every 5 seconds, a hold of 12 seconds lasts 15.
            if (!state.activeSince) state.activeSince = now;
            if (now - *state.activeSince >= p->hold) {
                state.activeSince.reset();
                store(target, p->rest, false);
            }
        } else if (random_.chance(p->chance)) {
            state.activeSince = now;
            store(target, p->active, false);
        }
    }
    settle();
}

// Applies the rules without an interval until a whole pass changes nothing. Rules run in the
// kind's order, and a later one already sees what an earlier one stored in the same pass.
void Device::settle() {
    // Each pass applies every rule once; chains (a temperature that sets a heating state
    // that enables a rule) settle in a few passes. The bound stops rules that feed each
    // other from looping.
    const std::size_t passes = kind_->behaviours.size() + 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (const BehaviourDefinition& behaviour : kind_->behaviours) {
            if (behaviour.interval().count() > 0 || !holds(behaviour)) continue;
            const CharacteristicDefinition& target = *definition(behaviour.key());
            std::optional<DeviceValue> next;
            if (const auto* d = std::get_if<DeriveRule>(&behaviour.rule)) {
                if (auto from = number(d->from)) {
                    // The number of limits reached picks the value: with limits 10 and 20, a
                    // reading of 15 reaches one and takes values[1]. There must be one more value
                    // than limits.
                    const auto reached = std::count_if(d->limits.begin(), d->limits.end(),
                                                       [&](double limit) { return *from >= limit; });
                    next = d->values[static_cast<std::size_t>(reached)];
                }
            } else if (const auto* c = std::get_if<CompareRule>(&behaviour.rule)) {
                auto left = number(c->left), right = number(c->right);
                if (left && right) {
                    next = std::abs(*left - *right) <= c->tolerance ? c->equal : (*left < *right ? c->less : c->greater);
                }
            } else if (const auto* h = std::get_if<HvacRule>(&behaviour.rule)) {
                auto current = number(h->current), wanted = number(h->target), mode = number(h->mode);
                if (current && wanted && mode) {
                    // The tolerance leaves a band of rest: with a wanted 21 and a tolerance of
                    // 0.5, heat is true below 20.5 and cool above 21.5. Mode 1 reacts only to
                    // heat, mode 2 only to cool, mode 3 to either; otherwise the state is 0.
                    const bool heat = *current < *wanted - h->tolerance;
                    const bool cool = *current > *wanted + h->tolerance;
                    std::int64_t state = 0;
                    if (*mode == 1 && heat) state = 1;
                    if (*mode == 2 && cool) state = 2;
                    if (*mode == 3) state = heat ? 1 : (cool ? 2 : 0);
                    next = fit(target, static_cast<double>(state), std::nullopt);
                }
            }
            if (next) {
                const DeviceValue* old = value(target.key);
                if (!old || *old != *next) {
                    store(target, *next, false);
                    changed = true;
                }
            }
        }
        if (!changed) return;
    }
}

// A second call is ignored until stop() has run, even with another loop, so no behaviour gets two
// timers.
void Device::start(runloop::RunLoop& loop) {
    if (loop_) return;
    loop_ = &loop;
    std::weak_ptr<Device> weak = weak_from_this();
    for (std::size_t i = 0; i < kind_->behaviours.size(); ++i) {
        const auto interval = kind_->behaviours[i].interval();
        if (interval.count() <= 0) continue;
        // A shared pointer in the timer would keep the device alive and its destructor from
        // running. Locking the weak one holds the device for the whole tick, even if a handler
        // drops the last other reference.
        timers_.push_back(loop.every(interval, [weak, i] {
            if (auto device = weak.lock()) device->tick(i);
        }));
    }
}

// Clearing loop_ makes a repeated call harmless and lets start() be used again.
void Device::stop() {
    if (!loop_) return;
    for (runloop::TimerId id : timers_) loop_->cancel(id);
    timers_.clear();
    loop_ = nullptr;
}

std::string Device::stateText() const {
    nlohmann::json values = nlohmann::json::object();
    std::size_t index = 0;
    for (const ServiceDefinition& s : kind_->services) {
        for (const CharacteristicDefinition& c : s.characteristics) {
            // The index must advance for empty slots too, or later values would be saved under the
            // wrong keys.
            if (const auto& v = values_[index++]) values[c.key] = toJson(*v);
        }
    }
    nlohmann::json state{{"reachable", reachable_}, {"values", std::move(values)}};
    return state.dump();
}

// Returns an error only if the text as a whole can't be read, before anything has changed. A
// single entry that doesn't fit is passed over and its characteristic keeps its present value;
// passedOver may be null if the reasons aren't wanted.
std::optional<std::string> Device::restoreState(std::string_view text, std::vector<std::string>* passedOver) {
    auto read = readDeviceState(text);
    if (!read) return read.error();
    DeviceState& state = *read;

    auto passOver = [passedOver](std::string why) {
        if (passedOver) passedOver->push_back(std::move(why));
    };
    for (DeviceState::Entry& entry : state.values) {
        const CharacteristicDefinition* s = definition(entry.key);
        if (!s) {
            passOver("No characteristic \"" + entry.key + "\".");
            continue;
        }
        if (!entry.value) {
            passOver("\"" + entry.key + "\" holds no value (null, an object or a list).");
            continue;
        }
        // What stateText() writes and is not restored: values nobody can read back, and the
        // device's identity, which its kind fixes.
        if (!s->readable) continue;
        if (entry.key == info::manufacturer || entry.key == info::model || entry.key == info::firmwareRevision) continue;
        auto v = checked(*s, *entry.value);
        if (auto* ok = std::get_if<DeviceValue>(&v)) {
            // Stored without the handler and without settle(), so derived values come back as
            // saved until the next change settles the rules.
            values_[indexOf(*s)] = std::move(*ok);
        } else {
            passOver(std::get<DeviceError>(v).message);
        }
    }
    // Set directly rather than through setReachable(), so the handler isn't told. A text without
    // this entry leaves reachability as it is.
    if (state.reachable) reachable_ = *state.reachable;
    // The serial number is the device's identity, fixed when it is made.
    if (auto serial = indexOf(info::serialNumber)) values_[*serial] = DeviceValue{serialNumber_};
    return std::nullopt;
}

}  // namespace sim
