#pragma once

#include "platform/sim/DeviceValue.h"
#include "platform/sim/Format.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim {

// One characteristic of a kind of device, as the catalog describes it.
struct CharacteristicDefinition {
    std::string key;   // unique within the kind: "brightness", "targetTemperature", "serialNumber"
    std::string type;  // upper-case UUID text
    Format format = Format::boolean;
    std::optional<std::string> units;  // catalog unit name: "percentage", "celsius", "ppm" ...
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> step;
    std::optional<std::string> manufacturerDescription;
    bool readable = false;
    bool writable = false;
    bool notifies = false;  // supports value-change notifications
    bool hidden = false;
    std::optional<DeviceValue> initialValue;  // none for write-only characteristics
};

struct ServiceDefinition {
    std::string key;   // unique within the kind: "information", "light", "thermostat"
    std::string type;  // upper-case UUID text
    std::string name;  // the service's name when the accessory is set up
    bool primary = false;
    bool userInteractive = true;
    std::vector<CharacteristicDefinition> characteristics;
};

// A rule applies only while another characteristic has (or has not) a given value.
struct Condition {
    std::string key;
    DeviceValue value;
    bool equals = true;  // false: applies while the value differs
};

// The behaviours that give a device life. Timed rules (drift, approach, pulse) run on a
// run-loop timer every `every`; the others are re-evaluated after each change of value.
struct DriftRule {  // bounded random walk
    std::string key;
    std::chrono::milliseconds every{0};
    double step = 0;          // largest change per tick
    double low = 0, high = 0; // the walk stays inside [low, high] (and the metadata bounds)
    std::optional<double> resolution;  // values are rounded to multiples of it
};

struct ApproachRule {  // moves a value toward another characteristic's value
    std::string key;
    std::string toward;
    std::chrono::milliseconds every{0};
    double rate = 0;  // largest change per tick
};

struct PulseRule {  // now and then switches to `active`, back to `rest` after `hold`
    std::string key;
    std::chrono::milliseconds every{0};
    double chance = 0;  // per tick, while at rest
    std::chrono::milliseconds hold{0};
    DeviceValue rest;
    DeviceValue active;
};

struct DeriveRule {  // value = values[number of limits that `from` has reached]
    std::string key;
    std::string from;
    std::vector<double> limits;  // ascending
    std::vector<DeviceValue> values;  // limits.size() + 1 entries
};

struct CompareRule {  // three-way comparison of two characteristics
    std::string key;
    std::string left;
    std::string right;
    double tolerance = 0;  // |left - right| <= tolerance counts as equal
    DeviceValue less;
    DeviceValue equal;
    DeviceValue greater;
};

struct HvacRule {  // heating/cooling state from the mode and the two temperatures
    std::string key;
    std::string current;
    std::string target;
    std::string mode;  // 0 off, 1 heat, 2 cool, 3 auto
    double tolerance = 0;
};

struct BehaviourDefinition {
    std::variant<DriftRule, ApproachRule, PulseRule, DeriveRule, CompareRule, HvacRule> rule;
    std::optional<Condition> when;

    // The characteristic the rule sets.
    const std::string& key() const;
    // Zero for rules without a timer.
    std::chrono::milliseconds interval() const;
};

// One kind of device: its information, its services and its behaviours.
struct DeviceKind {
    std::string id;        // "lightbulb"
    std::string category;  // catalog category name: "lightbulb", "sensor", "bridge" ...
    std::string defaultName;
    std::string manufacturer;
    std::string model;
    std::string firmwareRevision;
    std::string serialPrefix;    // serial numbers of this kind begin with it
    std::string identifyAction;  // what the device does when asked to identify, for the log
    bool bridge = false;         // exposes bridged accessories
    std::vector<ServiceDefinition> services;  // the accessory information service first
    std::vector<BehaviourDefinition> behaviours;

    const CharacteristicDefinition* characteristic(std::string_view key) const;
    const ServiceDefinition* service(std::string_view key) const;
};

// Keys of the accessory information service's characteristics, the same in every kind.
namespace info {
inline constexpr std::string_view service = "information";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view manufacturer = "manufacturer";
inline constexpr std::string_view model = "model";
inline constexpr std::string_view serialNumber = "serialNumber";
inline constexpr std::string_view firmwareRevision = "firmwareRevision";
inline constexpr std::string_view identify = "identify";
}  // namespace info

}  // namespace sim
