#pragma once

#include "platform/base/Result.h"
#include "platform/sim/DeviceValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A device's saved state, as Device::stateText() writes it: {"reachable": bool, "values":
// {key: value, ...}}, read but not yet checked against the device's kind.
struct DeviceState {
    struct Entry {
        std::string key;
        std::optional<DeviceValue> value;  // none: null, an object or a list
    };
    std::optional<bool> reachable;  // none when not given
    std::vector<Entry> values;      // in the order given; for a key given twice the last one counts
};

// Reads a saved state, or says why it is none: not valid JSON, not an object, a "reachable"
// that is no boolean, "values" that are no object. Other members are passed over.
base::Result<DeviceState> readDeviceState(std::string_view text);

// Reads a state in exactly the form stateText() writes it (no spaces, "reachable" then
// "values", keys and texts of printable ASCII without escapes, numbers that fit), as
// readDeviceState() would read it, but several times faster; none for any other text, which
// readDeviceState() then reads in full. Every accessory's state is read at start-up.
std::optional<DeviceState> readWrittenDeviceState(std::string_view text);

}  // namespace sim
