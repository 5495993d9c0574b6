/*
 * Builds home records with fixed, repeatable identifiers. Small builders make the characteristics,
 * services, accessories, events and triggers, and home() joins them into one record whose parts
 * refer to each other by identifier. home() does not ask a builder for the characteristic
 * identifiers it needs: it works them out again with the formulas used inside lamp() and sensor(),
 * so those formulas must change in both places together. Nothing is shared between calls, and
 * another home number gives other identifiers.
 */
#pragma once

#include "platform/hk/CharacteristicConstants.h"
#include "platform/hk/CharacteristicTypes.h"
#include "platform/hk/AccessoryCategory.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/hk/SignificantTimeEvent.h"
#include "platform/hk/Snapshot.h"

#include <cstdint>
#include <limits>
#include <string>

// Records for the database tests: every kind of field set at least once, with the
// awkward values (unsigned 64-bit, booleans, absent optionals, empty lists) among them.
namespace sample {

// A readable fixed identifier: the tag in the first byte, the number in the last two.
inline hk::Uuid id(std::uint8_t kind, std::uint16_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = kind;
    // High byte first: 1015 is 0x03F7, so byte 14 becomes 0x03 and byte 15 becomes 0xF7.
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    return hk::Uuid(bytes);
}

namespace tag {
// The tags must differ from each other, because numbers are reused between kinds: room 101 and
// accessory 101 of the first home are told apart by the first byte alone.
inline constexpr std::uint8_t home = 1, room = 2, accessory = 3, service = 4, characteristic = 5, actionSet = 6,
                              action = 7, trigger = 8, event = 9;
}  // namespace tag

// Gives the readable and notifying properties by default; callers that need others change the list
// afterwards, by position.
inline hk::CharacteristicRecord characteristicRecord(std::uint16_t n, const char* type, hk::Value value,
                                                     std::optional<hk::Metadata> metadata = std::nullopt) {
    hk::CharacteristicRecord c;
    c.uniqueIdentifier = id(tag::characteristic, n);
    c.characteristicType = type;
    c.properties = {hk::Property::readable, hk::Property::supportsEventNotification};
    c.metadata = std::move(metadata);
    c.value = std::move(value);
    return c;
}

// The characteristics are numbered n * 10 + 1 to 3, so service 203 gets 2031, 2032 and 2033.
inline hk::ServiceRecord informationService(std::uint16_t n, const std::string& name) {
    hk::ServiceRecord s;
    s.uniqueIdentifier = id(tag::service, n);
    s.serviceType = hk::ServiceType::accessoryInformation;
    s.name = name;
    s.isUserInteractive = false;
    hk::Metadata text;
    text.format = hk::Format::string;
    text.maxLength = 64;
    s.characteristics = {
        characteristicRecord(n * 10 + 1, hk::CharacteristicType::name, hk::Value(name), text),
        characteristicRecord(n * 10 + 2, hk::CharacteristicType::manufacturer, hk::Value(std::string("Domivo Labs"))),
        characteristicRecord(n * 10 + 3, hk::CharacteristicType::identify, hk::Value()),
    };
    // Position 2 is the identify characteristic, which has an empty value and takes writes only,
    // so the default properties are replaced, not extended.
    s.characteristics[2].properties = {hk::Property::writable};
    return s;
}

// The light service is numbered n * 2, the information service n * 2 + 1, and the light's
// characteristics n * 10 + 5 and + 6. Lamp 101 has services 202 and 203 and light characteristics
// 1015 and 1016. Those of the information service end in 1 to 3, so the two groups do not meet.
inline hk::AccessoryRecord lamp(std::uint16_t n, const std::string& name, std::optional<hk::Uuid> roomId) {
    hk::AccessoryRecord a;
    a.uniqueIdentifier = id(tag::accessory, n);
    a.name = name;
    a.roomIdentifier = roomId;
    a.categoryType = hk::CategoryType::lightbulb;
    a.manufacturer = "Domivo Labs";
    a.model = "L-1";
    a.deviceKind = "lightbulb";
    a.deviceState = R"({"on":true,"brightness":40})";
    hk::ServiceRecord light;
    light.uniqueIdentifier = id(tag::service, n * 2);
    light.serviceType = hk::ServiceType::lightbulb;
    light.name = name;
    light.isPrimaryService = true;
    hk::Metadata percent;
    percent.format = hk::Format::integer;
    percent.units = hk::Units::percentage;
    percent.minimumValue = hk::Number::fromInt(0);
    percent.maximumValue = hk::Number::fromInt(100);
    percent.stepValue = hk::Number::fromInt(1);
    hk::Metadata flag;
    flag.format = hk::Format::boolean;
    light.characteristics = {
        characteristicRecord(n * 10 + 5, hk::CharacteristicType::on, hk::Value(hk::Number::fromBool(true)), flag),
        characteristicRecord(n * 10 + 6, hk::CharacteristicType::brightness, hk::Value(hk::Number::fromInt(40)), percent),
    };
    light.characteristics[0].properties.push_back(hk::Property::writable);
    // The order matters: sensor() rewrites the entry at position 1 and expects the light there.
    a.services = {informationService(n * 2 + 1, name), light};
    return a;
}

// A thermostat-like sensor with floating, unsigned and "other" values and a custom description.
inline hk::AccessoryRecord sensor(std::uint16_t n, const std::string& name, std::optional<hk::Uuid> roomId) {
    // Starts as a lamp and is then overwritten, so what is not set below stays: manufacturer,
    // model, the information service, and the second service's identifier, name and primary flag.
    hk::AccessoryRecord a = lamp(n, name, roomId);
    a.categoryType = hk::CategoryType::sensor;
    a.firmwareVersion = "2.0.1";
    a.supportsIdentify = false;
    a.deviceKind = "co2-sensor";
    // The length is passed because a zero byte follows "raw"; built from the pointer alone, the
    // string would stop at 3 characters. The last byte, 0xFF, cannot occur in UTF-8, so this state
    // survives only if kept as bytes.
    a.deviceState = std::string("raw\0bytes\xff", 10);
    hk::ServiceRecord& s = a.services[1];
    s.serviceType = hk::ServiceType::thermostat;
    s.associatedServiceType = hk::ServiceType::fan;
    s.localizedDescription = "Climat";
    hk::Metadata celsius;
    celsius.format = hk::Format::floating;
    celsius.units = hk::Units::celsius;
    celsius.minimumValue = hk::Number::fromDouble(10);
    celsius.maximumValue = hk::Number::fromDouble(38);
    celsius.stepValue = hk::Number::fromDouble(0.5);
    celsius.manufacturerDescription = "Température";
    hk::Metadata counter;
    counter.format = hk::Format::uint64;
    counter.maximumValue = hk::Number::fromUnsigned(std::numeric_limits<std::uint64_t>::max());
    // Replaces the lamp's two characteristics with four. The CO2 level must stay at + 6, where
    // home() aims its triggers. Its value, 18446744073709551614, fits neither a signed 64-bit
    // integer nor, exactly, a double, so a detour through either would show.
    s.characteristics = {
        characteristicRecord(n * 10 + 5, hk::CharacteristicType::targetTemperature,
                             hk::Value(hk::Number::fromDouble(21.5)), celsius),
        characteristicRecord(n * 10 + 6, hk::CharacteristicType::carbonDioxideLevel,
                             hk::Value(hk::Number::fromUnsigned(std::numeric_limits<std::uint64_t>::max() - 1)),
                             counter),
        characteristicRecord(n * 10 + 7, "F00D0001-0000-1000-8000-0026BB765291", hk::Value(hk::Value::Other{"<blob>"})),
        characteristicRecord(n * 10 + 8, hk::CharacteristicType::currentTemperature,
                             hk::Value(hk::Number::fromInt(-5))),
    };
    s.characteristics[2].localizedDescription = "Custom";
    s.characteristics[2].properties = {};
    return a;
}

// Names the bridged accessories by identifier only; their records have to be listed in the home
// separately.
inline hk::AccessoryRecord bridge(std::uint16_t n, const std::string& name, std::vector<hk::Uuid> bridged) {
    hk::AccessoryRecord a;
    a.uniqueIdentifier = id(tag::accessory, n);
    a.name = name;
    a.categoryType = hk::CategoryType::bridge;
    a.deviceKind = "bridge";
    a.bridgedAccessoryIdentifiers = std::move(bridged);
    a.services = {informationService(n * 2 + 1, name)};
    return a;
}

inline hk::EventRecord thresholdEvent(std::uint16_t n, const hk::Uuid& characteristicId, hk::NumberRange range) {
    hk::EventRecord e;
    e.kind = hk::EventRecord::Kind::characteristicThresholdRange;
    e.uniqueIdentifier = id(tag::event, n);
    e.characteristicIdentifier = characteristicId;
    e.thresholdRange = range;
    return e;
}

// A characteristic event: fires on a change to `triggerValue`, or on any change when absent.
inline hk::EventRecord valueEvent(std::uint16_t n, const hk::Uuid& characteristicId, hk::Value triggerValue) {
    hk::EventRecord e;
    e.kind = hk::EventRecord::Kind::characteristic;
    e.uniqueIdentifier = id(tag::event, n);
    e.characteristicIdentifier = characteristicId;
    e.triggerValue = std::move(triggerValue);
    return e;
}

// Event numbers run from n * 10 + 1 to 6 over both lists: trigger 101 starts on 1011, 1012, 1013
// and 1015 and ends on 1014 and 1016.
inline hk::TriggerRecord eventTrigger(std::uint16_t n, const std::string& name, const hk::Uuid& co2) {
    hk::TriggerRecord t;
    t.kind = hk::TriggerRecord::Kind::event;
    t.uniqueIdentifier = id(tag::trigger, n);
    t.name = name;
    t.events.push_back(thresholdEvent(n * 10 + 1, co2, hk::NumberRange::withMinValue(850.25f)));
    hk::EventRecord calendar;
    calendar.kind = hk::EventRecord::Kind::calendar;
    calendar.uniqueIdentifier = id(tag::event, n * 10 + 2);
    calendar.fireDateComponents = hk::DateComponents::hourMinute(8, 30);
    calendar.fireDateComponents.timeZone = "Europe/Paris";
    t.events.push_back(calendar);
    hk::EventRecord sunset;
    sunset.kind = hk::EventRecord::Kind::significantTime;
    sunset.uniqueIdentifier = id(tag::event, n * 10 + 3);
    sunset.significantEvent = hk::SignificantEvent::sunset;
    // Both parts of the offset are negative, so each has to keep its own sign.
    sunset.offset.hour = -1;
    sunset.offset.minute = -5;
    t.events.push_back(sunset);
    t.events.push_back(valueEvent(n * 10 + 5, co2, hk::Value(hk::Number::fromDouble(1200.5))));
    t.endEvents.push_back(thresholdEvent(n * 10 + 4, co2, hk::NumberRange::withMaxValue(780)));
    t.endEvents.push_back(valueEvent(n * 10 + 6, co2, hk::Value()));
    hk::DateComponents weekly;
    weekly.weekday = 2;
    weekly.weekdayOrdinal = -1;
    t.recurrences = {weekly, hk::DateComponents()};
    hk::PredicateRecord window;
    window.kind = hk::Predicate::Kind::timeWindow;
    window.start = hk::DateComponents::hourMinute(8, 30);
    window.end = hk::DateComponents::hourMinute(19, 45);
    t.predicate = window;
    return t;
}

// The trigger's kind and the predicate's kind stay at the records' defaults, and there are no
// events; the condition is all in the comparison.
inline hk::TriggerRecord comparisonTrigger(std::uint16_t n, const std::string& name, const hk::Uuid& co2) {
    hk::TriggerRecord t;
    t.uniqueIdentifier = id(tag::trigger, n);
    t.name = name;
    t.isEnabled = true;
    hk::PredicateRecord compare;
    compare.characteristicIdentifier = co2;
    compare.operatorType = hk::PredicateOperator::greaterThanOrEqualTo;
    compare.value = hk::Value(hk::Number::fromDouble(850.0));
    t.predicate = compare;
    return t;
}

inline hk::TriggerRecord timerTrigger(std::uint16_t n, const std::string& name) {
    hk::TriggerRecord t;
    t.kind = hk::TriggerRecord::Kind::timer;
    t.uniqueIdentifier = id(tag::trigger, n);
    t.name = name;
    t.fireDate = hk::Date(std::chrono::seconds(1767225600));  // 2026-01-01 00:00 UTC
    hk::DateComponents daily;
    daily.day = 1;
    daily.calendar = "gregorian";
    t.recurrence = daily;
    return t;
}

// Rooms 1..3 (3 stays empty), a lamp, a CO2 sensor, a bridge with two bridged lamps, two
// action sets, an event trigger, a comparison trigger and a timer trigger.
inline hk::HomeRecord home(std::uint16_t n = 1, const std::string& name = "Maison") {
    // Leaves 100 numbers for each home. The largest number derived from it is (base + 5) * 20 +
    // 13, so homes up to 32 fit in 16 bits (64113), while home 33 would reach 66113 and wrap to
    // 577.
    std::uint16_t base = static_cast<std::uint16_t>(n * 100);
    hk::HomeRecord h;
    h.uniqueIdentifier = id(tag::home, n);
    h.name = name;
    h.roomForEntireHome = {id(tag::room, base), hk::roomForEntireHomeName};
    h.rooms = {{id(tag::room, base + 1), "Salon"}, {id(tag::room, base + 2), "Cuisine"}, {id(tag::room, base + 3), "Grenier"}};
    hk::AccessoryRecord bridged1 = lamp(base + 4, "Lampe pont 1", id(tag::room, base + 2));
    bridged1.isBridged = true;
    hk::AccessoryRecord bridged2 = lamp(base + 5, "Lampe pont 2", std::nullopt);
    bridged2.isBridged = true;
    h.accessories = {
        lamp(base + 1, "Lampe", id(tag::room, base + 1)),
        sensor(base + 2, "Capteur CO2", id(tag::room, base + 2)),
        bridge(base + 3, "Pont", {bridged1.uniqueIdentifier, bridged2.uniqueIdentifier}),
        bridged1,
        bridged2,
    };
    // These repeat the numbering of lamp() and sensor(). For the first home they are 1015, 1026
    // and 1045: two on characteristics and, in the middle, the sensor's CO2 level.
    hk::Uuid lampOn = id(tag::characteristic, (base + 1) * 10 + 5);
    hk::Uuid co2 = id(tag::characteristic, (base + 2) * 10 + 6);
    hk::Uuid bridgedOn = id(tag::characteristic, (base + 4) * 10 + 5);
    // The two actions set the same type of characteristic, once with a boolean and once with the
    // integer 1. The second set has no actions.
    h.actionSets = {
        {id(tag::actionSet, base + 1), "Ambiance Zen",
         {{id(tag::action, base + 1), lampOn, hk::Value(hk::Number::fromBool(false))},
          {id(tag::action, base + 2), bridgedOn, hk::Value(hk::Number::fromInt(1))}}},
        {id(tag::actionSet, base + 2), "Économies", {}},
    };
    h.triggers = {eventTrigger(base + 1, "Test de déclencheur", co2), comparisonTrigger(base + 2, "Seuil CO2", co2),
                  timerTrigger(base + 3, "Chaque mois")};
    // Triggers are reached by position: the event trigger gets both sets, the timer the empty one,
    // and the comparison trigger none.
    h.triggers[0].actionSetIdentifiers = {id(tag::actionSet, base + 1), id(tag::actionSet, base + 2)};
    h.triggers[2].actionSetIdentifiers = {id(tag::actionSet, base + 2)};
    return h;
}

}  // namespace sample
