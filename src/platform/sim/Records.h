#pragma once

#include "platform/hk/AccessoryLinkProvider.h"
#include "platform/hk/Snapshot.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"
#include "platform/sim/Device.h"
#include "platform/sim/DeviceKind.h"

#include <optional>
#include <string>
#include <string_view>

// The meeting point of simulated devices and the home platform's records: values,
// metadata, categories and whole accessory records.
namespace sim {

// A device value as the platform holds it: booleans, signed integers ("int"), unsigned
// integers (the uint formats), doubles ("float"), texts.
hk::Value toPlatformValue(const DeviceValue& value, Format format);
// A platform value as a device takes it; none for an absent value or an object of another kind.
std::optional<DeviceValue> fromPlatformValue(const hk::Value& value);

// hk::CategoryType of a catalog category ("lightbulb" -> the lightbulb category).
std::string platformCategoryType(std::string_view catalogCategory);
std::string platformFormat(Format format);
hk::Metadata platformMetadata(const CharacteristicDefinition& definition);
std::vector<std::string> platformProperties(const CharacteristicDefinition& definition);

// Whether a record's characteristic (its value aside) or service (its name, identifiers and
// values aside) is exactly what accessoryRecord() makes of the definition, so that it can be
// made again from the definition instead of being kept. Compared field by field, without
// building the record.
bool followsDefinition(const hk::CharacteristicRecord& record, const CharacteristicDefinition& definition);
bool followsDefinition(const hk::ServiceRecord& record, const ServiceDefinition& definition);
// The record's characteristic as accessoryRecord() makes it, with an identifier and a value.
hk::CharacteristicRecord characteristicRecord(const CharacteristicDefinition& definition, hk::Uuid identifier,
                                              hk::Value value);

// An identifier that follows from a text, the same in every run (a hash, marked as a
// custom version-8 UUID), so a device keeps its identifiers wherever it is described.
hk::Uuid stableIdentifier(std::string_view text);

// The identifiers of a device's accessory and of one of its characteristics.
hk::Uuid accessoryIdentifier(std::string_view serialNumber);
hk::Uuid characteristicIdentifier(std::string_view serialNumber, std::string_view key);

// The record of an accessory for a device: identifiers follow from the serial number,
// names from the device, values and the device state from its current state.
hk::AccessoryRecord accessoryRecord(const Device& device);
// The same for a new device of a kind, with the kind's initial values.
hk::AccessoryRecord accessoryRecord(std::shared_ptr<const DeviceKind> kind, std::string name, std::string serialNumber);

// The serial number a record's accessory information service gives, if any.
std::optional<std::string> serialNumberOf(const hk::AccessoryRecord& record);

// A set-up code for a device that has none printed (one that came back from a home).
std::string setupCodeFor(std::string_view serialNumber);

}  // namespace sim
