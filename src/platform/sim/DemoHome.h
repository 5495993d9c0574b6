#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Predicate.h"
#include "platform/sim/Catalog.h"
#include "platform/sim/DeviceValue.h"
#include "platform/base/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// One accessory of the demo: a device of a catalog kind with a name, a room and the values
// it starts with. Objects of the demo refer to each other by name.
struct DemoAccessory {
    std::string name;
    std::string kind;
    std::optional<std::string> room;  // none: the room for the entire home
    std::string serialNumber;
    bool reachable = true;
    // Reachability that comes and goes: reachable for onSeconds, then out for offSeconds, again and again.
    struct ReachabilityCycle {
        double offSeconds = 0, onSeconds = 0;
    };
    std::optional<ReachabilityCycle> reachabilityCycle;
    std::vector<std::pair<std::string, DeviceValue>> values;  // in the kind's formats, checked
    std::vector<DemoAccessory> bridged;                       // a bridge's accessories
};

struct DemoAction {
    std::string accessory;
    std::string characteristic;  // a key of the accessory's kind
    DeviceValue value;
};

struct DemoActionSet {
    std::string name;
    std::vector<DemoAction> actions;
};

struct DemoEvent {
    enum class Kind { threshold, calendar, significantTime };
    Kind kind = Kind::calendar;
    std::string accessory;       // threshold
    std::string characteristic;  // threshold
    std::optional<float> minimum, maximum;  // threshold
    hk::DateComponents fireDate;            // calendar
    std::string significantEvent;           // significant time: "sunrise" or "sunset"
    hk::DateComponents offset;              // significant time
};

struct DemoPredicate {
    enum class Kind { comparison, timeWindow };
    Kind kind = Kind::comparison;
    std::string accessory;       // comparison
    std::string characteristic;  // comparison
    hk::PredicateOperator operatorType = hk::PredicateOperator::equalTo;
    DeviceValue value;           // comparison
    hk::DateComponents start, end;  // time window
};

struct DemoTrigger {
    enum class Kind { timer, event };
    Kind kind = Kind::event;
    std::string name;
    bool enabled = false;
    std::vector<std::string> actionSets;
    std::vector<DemoEvent> events;      // event
    std::vector<DemoEvent> endEvents;   // event
    std::vector<hk::DateComponents> recurrences;  // event
    std::optional<DemoPredicate> predicate;       // event
    std::optional<hk::Date> fireDate;             // timer
    std::optional<hk::DateComponents> recurrence; // timer
};

// An accessory nearby, in no home, with the set-up code printed on its label.
struct DemoNearby {
    DemoAccessory accessory;
    std::string setupCode;  // ddd-dd-ddd
};

// The demo home of demo-home.json, checked against the catalog: kinds and rooms exist,
// names are unique, values fit their characteristics, action sets write writable
// characteristics, triggers name existing accessories and action sets.
struct DemoHome {
    std::string name;
    std::vector<std::string> rooms;
    std::vector<DemoAccessory> accessories;
    std::vector<DemoActionSet> actionSets;
    std::vector<DemoTrigger> triggers;
    std::vector<DemoNearby> nearby;

    static base::Result<DemoHome> parse(std::string_view jsonText, const Catalog& catalog);
    static base::Result<DemoHome> loadFile(const std::filesystem::path& file, const Catalog& catalog);
    // resources::path("demo-home.json")
    static base::Result<DemoHome> loadDefault(const Catalog& catalog);

    // The home's accessory with that name, bridged ones included; none for a nearby one.
    const DemoAccessory* accessory(std::string_view name) const;
    // Every accessory of the home, each bridge followed by its bridged accessories.
    std::vector<const DemoAccessory*> allAccessories() const;
};

// True for a set-up code of the form 123-45-678.
bool isSetupCodeText(std::string_view code);

}  // namespace sim
