/*
 * Builds characteristic records for tests, one builder per kind of value, with ready-made property
 * lists to pass in. Each builder draws a new random identifier, so two calls with equal arguments
 * give different records, and a test that needs the identifier must read it from the record
 * returned. Metadata is filled in first and then copied into the record.
 */
#include "platform/hk/testing/CharacteristicRecords.h"

#include "platform/hk/CharacteristicConstants.h"

namespace hk::testing {

std::vector<std::string> readWriteNotify() {
    return {Property::readable, Property::writable, Property::supportsEventNotification};
}
std::vector<std::string> readNotify() { return {Property::readable, Property::supportsEventNotification}; }
std::vector<std::string> readOnly() { return {Property::readable}; }

// The value is stored as a Number made by fromBool, and the metadata carries a format but no
// range, step or units.
CharacteristicRecord boolCharacteristic(std::string type, bool value, std::vector<std::string> properties) {
    CharacteristicRecord r;
    r.uniqueIdentifier = Uuid::random();
    r.characteristicType = std::move(type);
    r.properties = std::move(properties);
    Metadata m;
    m.format = Format::boolean;
    r.metadata = m;
    r.value = Number::fromBool(value);
    return r;
}

// The caller names the format here, unlike in the other builders. Bounds, step and value are
// stored as given, so the caller must keep them consistent, such as 0, 100, 1 and a value of 50.
CharacteristicRecord intCharacteristic(std::string type, std::string format, std::int64_t minimum, std::int64_t maximum,
                                       std::int64_t step, std::int64_t value, std::optional<std::string> units,
                                       std::vector<std::string> properties) {
    CharacteristicRecord r;
    r.uniqueIdentifier = Uuid::random();
    r.characteristicType = std::move(type);
    r.properties = std::move(properties);
    Metadata m;
    m.format = std::move(format);
    m.units = std::move(units);
    m.minimumValue = Number::fromInt(minimum);
    m.maximumValue = Number::fromInt(maximum);
    m.stepValue = Number::fromInt(step);
    // This copies the metadata, so fields set on m after this line would not reach the record.
    r.metadata = m;
    r.value = Number::fromInt(value);
    return r;
}

// All four numbers go through fromDouble, so a whole number such as 20 is still built from a
// double, to go with the floating format.
CharacteristicRecord floatCharacteristic(std::string type, double minimum, double maximum, double step, double value,
                                         std::optional<std::string> units, std::vector<std::string> properties) {
    CharacteristicRecord r;
    r.uniqueIdentifier = Uuid::random();
    r.characteristicType = std::move(type);
    r.properties = std::move(properties);
    Metadata m;
    m.format = Format::floating;
    m.units = std::move(units);
    m.minimumValue = Number::fromDouble(minimum);
    m.maximumValue = Number::fromDouble(maximum);
    m.stepValue = Number::fromDouble(step);
    r.metadata = m;
    r.value = Number::fromDouble(value);
    return r;
}

// Text has no range, step or units, so only the format is set in the metadata; an empty text is
// still stored as text, not as an absent value.
CharacteristicRecord stringCharacteristic(std::string type, std::string value, std::vector<std::string> properties) {
    CharacteristicRecord r;
    r.uniqueIdentifier = Uuid::random();
    r.characteristicType = std::move(type);
    r.properties = std::move(properties);
    Metadata m;
    m.format = Format::string;
    r.metadata = m;
    r.value = Value(std::move(value));
    return r;
}

}  // namespace hk::testing
