#pragma once

#include "platform/hk/Snapshot.h"

#include <optional>
#include <string>
#include <vector>

// Quick characteristic records for tests. Each gets a fresh identifier; the properties default
// to what such a characteristic usually has (readable, writable, notifying; texts read-only).
namespace hk::testing {

std::vector<std::string> readWriteNotify();
std::vector<std::string> readNotify();
std::vector<std::string> readOnly();

// A "bool" characteristic, e.g. power state.
CharacteristicRecord boolCharacteristic(std::string type, bool value, std::vector<std::string> properties = readWriteNotify());
// A whole-number characteristic ("uint8", "int", ...) with bounds, step and units (optional).
CharacteristicRecord intCharacteristic(std::string type, std::string format, std::int64_t minimum, std::int64_t maximum,
                                       std::int64_t step, std::int64_t value, std::optional<std::string> units = std::nullopt,
                                       std::vector<std::string> properties = readWriteNotify());
// A "float" characteristic with bounds, step and units (optional).
CharacteristicRecord floatCharacteristic(std::string type, double minimum, double maximum, double step, double value,
                                         std::optional<std::string> units = std::nullopt,
                                         std::vector<std::string> properties = readNotify());
// A "string" characteristic, read-only by default (name, manufacturer ...).
CharacteristicRecord stringCharacteristic(std::string type, std::string value, std::vector<std::string> properties = readOnly());

}  // namespace hk::testing
