/*
 * Translates simulated devices into the platform's records and values, and platform values back.
 * accessoryRecord() walks the services and characteristics of a device's kind and fills the record
 * with the help of the smaller functions here. followsDefinition() checks the same rules in
 * reverse without building anything, so a change to how records are made must be made there as
 * well. Identifiers and set-up codes are computed from the serial number by hashing, so they need
 * no storage, but changing the hashed texts or the generator in Random changes them for existing
 * devices.
 */
#include "platform/sim/Records.h"

#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/sim/Random.h"

#include <array>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

// The names are matched exactly, including case; platformCategoryType() turns a name not listed
// here into "other".
constexpr std::array<std::pair<std::string_view, const char*>, 15> categoryTypes{{
    {"other", hk::CategoryType::other},
    {"bridge", hk::CategoryType::bridge},
    {"fan", hk::CategoryType::fan},
    {"garageDoorOpener", hk::CategoryType::garageDoorOpener},
    {"lightbulb", hk::CategoryType::lightbulb},
    {"doorLock", hk::CategoryType::doorLock},
    {"outlet", hk::CategoryType::outlet},
    {"switch", hk::CategoryType::switchCategory},
    {"thermostat", hk::CategoryType::thermostat},
    {"sensor", hk::CategoryType::sensor},
    {"securitySystem", hk::CategoryType::securitySystem},
    {"door", hk::CategoryType::door},
    {"window", hk::CategoryType::window},
    {"windowCovering", hk::CategoryType::windowCovering},
    {"programmableSwitch", hk::CategoryType::programmableSwitch},
}};

// Decides whether a metadata bound is stored as an integer or a double. For uint8, 100.0 becomes
// the integer 100 and 0.5 stays a double; for float, 100.0 stays a double as well.
// platformMetadata() and sameBound() both go through here, so they agree on the kind.
hk::Number boundNumber(double v, Format format) {
    if (isIntegerFormat(format) && v == static_cast<double>(static_cast<std::int64_t>(v))) {
        return hk::Number::fromInt(static_cast<std::int64_t>(v));
    }
    return hk::Number::fromDouble(v);
}

const char* platformFormatName(Format format) {
    // There is no default case, so a compiler can warn when a new Format is not handled here.
    switch (format) {
    case Format::boolean:
        return hk::Format::boolean;
    case Format::uint8:
        return hk::Format::uint8;
    case Format::uint16:
        return hk::Format::uint16;
    case Format::uint32:
        return hk::Format::uint32;
    case Format::uint64:
        return hk::Format::uint64;
    case Format::int32:
        return hk::Format::integer;
    case Format::float32:
        return hk::Format::floating;
    case Format::string:
        return hk::Format::string;
    }
    return hk::Format::data;
}

// The same number of the same kind (Number's own equality is numeric: 1 == 1.0 == true).
bool sameBound(const std::optional<hk::Number>& bound, std::optional<double> definition, Format format) {
    // If one side is missing, the two match only when the other is missing too.
    if (!bound || !definition) return !bound && !definition;
    const hk::Number expected = boundNumber(*definition, format);
    // The kinds are compared first because an integer 1 and a double 1.0 would otherwise pass as
    // the same bound.
    return bound->kind() == expected.kind() && *bound == expected;
}

}  // namespace

hk::Value toPlatformValue(const DeviceValue& value, Format format) {
    if (const bool* b = std::get_if<bool>(&value)) return hk::Value(hk::Number::fromBool(*b));
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
        const bool isUnsigned = format == Format::uint8 || format == Format::uint16 || format == Format::uint32 ||
                                format == Format::uint64;
        // A negative integer in an unsigned format stays signed: the cast would turn -1 into
        // 18446744073709551615.
        if (isUnsigned && *i >= 0) return hk::Value(hk::Number::fromUnsigned(static_cast<std::uint64_t>(*i)));
        return hk::Value(hk::Number::fromInt(*i));
    }
    if (const double* d = std::get_if<double>(&value)) return hk::Value(hk::Number::fromDouble(*d));
    return hk::Value(std::get<std::string>(value));
}

// The result follows the kind of number the platform holds, not the format of a characteristic: a
// switch set with the integer 1 comes back as the integer 1, and coerceValue() can then make it
// true.
std::optional<DeviceValue> fromPlatformValue(const hk::Value& value) {
    if (const std::string* s = value.text()) return DeviceValue{*s};
    const hk::Number* n = value.number();
    if (!n) return std::nullopt;
    switch (n->kind()) {
    case hk::Number::Kind::boolean:
        return DeviceValue{n->boolValue()};
    case hk::Number::Kind::signedInteger:
        return DeviceValue{n->integerValue()};
    case hk::Number::Kind::unsignedInteger:
        // A DeviceValue has no unsigned integer, so a number that asWholeNumber() cannot give goes
        // on as a double.
        if (auto whole = n->asWholeNumber()) return DeviceValue{*whole};
        return DeviceValue{n->doubleValue()};
    case hk::Number::Kind::floating:
        return DeviceValue{n->doubleValue()};
    }
    return std::nullopt;
}

std::string platformCategoryType(std::string_view catalogCategory) {
    for (const auto& [name, type] : categoryTypes) {
        if (name == catalogCategory) return type;
    }
    return hk::CategoryType::other;
}

std::string platformFormat(Format format) { return platformFormatName(format); }

hk::Metadata platformMetadata(const CharacteristicDefinition& definition) {
    // The catalog's unit names are the platform's own texts.
    hk::Metadata m;
    m.format = platformFormat(definition.format);
    m.units = definition.units;
    // Only bounds the definition gives are written. A uint8 without a minimum gets no
    // minimumValue; the format's own 0 is not filled in.
    if (definition.minimum) m.minimumValue = boundNumber(*definition.minimum, definition.format);
    if (definition.maximum) m.maximumValue = boundNumber(*definition.maximum, definition.format);
    if (definition.step) m.stepValue = boundNumber(*definition.step, definition.format);
    // followsDefinition() repeats this 64, so both must change together, or records made here
    // would no longer match their definitions.
    if (definition.format == Format::string) m.maxLength = 64;
    m.manufacturerDescription = definition.manufacturerDescription;
    return m;
}

// The order of these four lines is part of the result: followsDefinition() expects the properties
// in the same sequence.
std::vector<std::string> platformProperties(const CharacteristicDefinition& definition) {
    std::vector<std::string> out;
    if (definition.readable) out.emplace_back(hk::Property::readable);
    if (definition.writable) out.emplace_back(hk::Property::writable);
    if (definition.notifies) out.emplace_back(hk::Property::supportsEventNotification);
    if (definition.hidden) out.emplace_back(hk::Property::hidden);
    return out;
}

bool followsDefinition(const hk::CharacteristicRecord& record, const CharacteristicDefinition& definition) {
    // characteristicRecord() sets no localized description and always sets metadata, so a record
    // that differs in either was not made from a definition.
    if (record.characteristicType != definition.type || record.localizedDescription || !record.metadata) return false;
    // The properties in platformProperties() order.
    std::size_t next = 0;
    // Walks the record's properties with one cursor. A property the definition lacks uses up
    // nothing; one it has must be the next in the list, and the length test keeps a short list
    // from being read past its end.
    auto property = [&](bool present, const char* name) {
        if (!present) return true;
        return next < record.properties.size() && record.properties[next++] == name;
    };
    // The calls must run in this order, with the cursor tested last. For a readable, notifying
    // characteristic the two properties move `next` to 2; a third one in the record leaves `next`
    // short of the size and the match fails.
    if (!property(definition.readable, hk::Property::readable) || !property(definition.writable, hk::Property::writable) ||
        !property(definition.notifies, hk::Property::supportsEventNotification) ||
        !property(definition.hidden, hk::Property::hidden) || next != record.properties.size()) {
        return false;
    }
    const hk::Metadata& m = *record.metadata;
    const std::optional<int> maxLength = definition.format == Format::string ? std::optional<int>(64) : std::nullopt;
    return m.format == platformFormatName(definition.format) && m.units == definition.units &&
           sameBound(m.minimumValue, definition.minimum, definition.format) &&
           sameBound(m.maximumValue, definition.maximum, definition.format) &&
           sameBound(m.stepValue, definition.step, definition.format) && m.maxLength == maxLength &&
           m.manufacturerDescription == definition.manufacturerDescription;
}

bool followsDefinition(const hk::ServiceRecord& record, const ServiceDefinition& definition) {
    // The name is left out of the comparison on purpose of the contract in the header. Equal sizes
    // are required here because the loop below indexes both lists with the same i.
    if (record.serviceType != definition.type || record.associatedServiceType || record.localizedDescription ||
        record.isPrimaryService != definition.primary || record.isUserInteractive != definition.userInteractive ||
        record.characteristics.size() != definition.characteristics.size()) {
        return false;
    }
    for (std::size_t i = 0; i < record.characteristics.size(); ++i) {
        // Characteristics are compared by position, so the same set in another order does not
        // follow the definition.
        if (!followsDefinition(record.characteristics[i], definition.characteristics[i])) return false;
    }
    return true;
}

// Type, properties and metadata come from the definition alone; the identifier and value are the
// caller's and are not checked against the format.
hk::CharacteristicRecord characteristicRecord(const CharacteristicDefinition& definition, hk::Uuid identifier,
                                              hk::Value value) {
    hk::CharacteristicRecord characteristic;
    characteristic.uniqueIdentifier = identifier;
    characteristic.characteristicType = definition.type;
    characteristic.properties = platformProperties(definition);
    characteristic.metadata = platformMetadata(definition);
    characteristic.value = std::move(value);
    return characteristic;
}

hk::Uuid stableIdentifier(std::string_view text) {
    // Two independent 64-bit hashes of the text, each mixed once more, make the 128 bits.
    Random high(seedFromText(text));
    Random low(seedFromText(text) ^ 0x5DEECE66Dull ^ (static_cast<std::uint64_t>(text.size()) << 32));
    // Each generator is drawn from once. The seeds differ, so the two halves are not copies of
    // each other.
    const std::uint64_t a = high.next(), b = low.next();
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 8; ++i) {
        // The highest byte goes first: i = 0 shifts by 56 and i = 7 by 0. Fixing this order keeps
        // the identifier independent of the machine's byte order.
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (56 - 8 * i));
        bytes[static_cast<std::size_t>(i + 8)] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
    }
    // These two lines must follow the loop, which would overwrite the marks. A byte 0x3A becomes
    // 0x8A here, and 0xFF becomes 0xBF in the line below; the marks take 6 bits and leave 122 from
    // the hashes.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);  // version 8: custom
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
    return hk::Uuid(bytes);
}

hk::Uuid accessoryIdentifier(std::string_view serialNumber) {
    // The prefix separates the uses of one serial number, so an accessory, its services and its
    // characteristics hash different texts.
    return stableIdentifier("accessory:" + std::string(serialNumber));
}

hk::Uuid characteristicIdentifier(std::string_view serialNumber, std::string_view key) {
    // The service is not part of the text, so a key must be unique within the whole device; two
    // characteristics sharing a key would share an identifier.
    return stableIdentifier("characteristic:" + std::string(serialNumber) + ":" + std::string(key));
}

hk::AccessoryRecord accessoryRecord(const Device& device) {
    const DeviceKind& kind = device.kind();
    const std::string& serial = device.serialNumber();
    hk::AccessoryRecord record;
    record.uniqueIdentifier = accessoryIdentifier(serial);
    record.name = device.name();
    record.categoryType = platformCategoryType(kind.category);
    record.manufacturer = kind.manufacturer;
    record.model = kind.model;
    record.firmwareVersion = kind.firmwareRevision;
    record.supportsIdentify = kind.characteristic(info::identify) != nullptr;
    record.deviceKind = kind.id;
    record.deviceState = device.stateText();
    // Services and characteristics are added in the order of the kind's definition, which is the
    // order followsDefinition() compares by.
    for (const ServiceDefinition& s : kind.services) {
        hk::ServiceRecord service;
        service.uniqueIdentifier = stableIdentifier("service:" + serial + ":" + s.key);
        service.serviceType = s.type;
        // The information service carries the accessory's own name, as accessories name it.
        service.name = s.key == info::service ? device.name() : s.name;
        service.isPrimaryService = s.primary;
        service.isUserInteractive = s.userInteractive;
        for (const CharacteristicDefinition& c : s.characteristics) {
            hk::Value value;
            // The value stays as default-made when the device has none for the key or the
            // characteristic is not readable, so the record does not show the value of a
            // write-only characteristic.
            if (const DeviceValue* v = device.value(c.key); v && c.readable) value = toPlatformValue(*v, c.format);
            service.characteristics.push_back(characteristicRecord(c, characteristicIdentifier(serial, c.key), std::move(value)));
        }
        record.services.push_back(std::move(service));
    }
    return record;
}

hk::AccessoryRecord accessoryRecord(std::shared_ptr<const DeviceKind> kind, std::string name, std::string serialNumber) {
    // The device is needed only for this one expression. It lives until the inner call has
    // returned its record by value, so the reference passed in stays valid.
    return accessoryRecord(*Device::make(std::move(kind), std::move(name), std::move(serialNumber), 0));
}

std::optional<std::string> serialNumberOf(const hk::AccessoryRecord& record) {
    for (const hk::ServiceRecord& s : record.services) {
        for (const hk::CharacteristicRecord& c : s.characteristics) {
            // The first serial number that holds a text wins, in whichever service it stands; one
            // without a text is passed over and the search goes on.
            if (c.characteristicType == hk::CharacteristicType::serialNumber && c.value.text()) return *c.value.text();
        }
    }
    return std::nullopt;
}

std::string setupCodeFor(std::string_view serialNumber) {
    // The remainder keeps the number below 100000000, which is at most eight digits.
    const std::uint64_t h = seedFromText(std::string("setup:") + std::string(serialNumber)) % 100000000ull;
    char code[16];
    // Splits the digits 3-2-3 with leading zeros: 1234567 gives 12, 34 and 567, so the code is
    // 012-34-567. Ten characters and the end mark fit in the buffer.
    std::snprintf(code, sizeof code, "%03llu-%02llu-%03llu", static_cast<unsigned long long>(h / 100000),
                  static_cast<unsigned long long>(h / 1000 % 100), static_cast<unsigned long long>(h % 1000));
    return code;
}

}  // namespace sim
