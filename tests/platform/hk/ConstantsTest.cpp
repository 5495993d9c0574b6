/*
 * Checks the identifier constants and the texts looked up from them. Service and characteristic
 * types go through the same steps: each constant must have the protocol's UUID form, occur once in
 * its table and give the expected description. A few are also compared with their literal value,
 * and unknown input must give a fallback text. Formats, units, properties and categories are plain
 * strings here, so for them only distinctness and, for categories, the description are checked.
 */
#include "Fixture.h"

#include "platform/hk/AccessoryCategory.h"

#include <regex>
#include <set>

namespace {

// Only the four digits after the leading zeros vary, and letters must be upper case. Since
// regex_match needs the whole string to fit, text before or after the UUID fails too.
const std::regex protocolUuid("0000[0-9A-F]{4}-0000-1000-8000-0026BB765291");

}  // namespace

TEST(Constants, ServiceTypesAreDistinctProtocolIdentifiersWithDescriptions) {
    using namespace hk::ServiceType;
    // Descriptions may repeat where identifiers may not: fan and fanV2 are separate types that
    // both read "Fan". That is why only the type goes into the set of things seen.
    const std::pair<const char*, const char*> table[] = {
        {accessoryInformation, "Accessory Information"}, {fan, "Fan"}, {garageDoorOpener, "Garage Door Opener"},
        {lightbulb, "Lightbulb"}, {lockManagement, "Lock Management"}, {lockMechanism, "Lock Mechanism"},
        {outlet, "Outlet"}, {switchService, "Switch"}, {thermostat, "Thermostat"}, {securitySystem, "Security System"},
        {carbonMonoxideSensor, "Carbon Monoxide Sensor"}, {contactSensor, "Contact Sensor"}, {door, "Door"},
        {humiditySensor, "Humidity Sensor"}, {leakSensor, "Leak Sensor"}, {lightSensor, "Light Sensor"},
        {motionSensor, "Motion Sensor"}, {occupancySensor, "Occupancy Sensor"}, {smokeSensor, "Smoke Sensor"},
        {statelessProgrammableSwitch, "Stateless Programmable Switch"}, {temperatureSensor, "Temperature Sensor"},
        {window, "Window"}, {windowCovering, "Window Covering"}, {airQualitySensor, "Air Quality Sensor"},
        {battery, "Battery"}, {carbonDioxideSensor, "Carbon Dioxide Sensor"}, {fanV2, "Fan"},
        {airPurifier, "Air Purifier"}, {heaterCooler, "Heater Cooler"},
        {humidifierDehumidifier, "Humidifier Dehumidifier"}, {label, "Label"}, {valve, "Valve"},
    };
    // Holding std::string makes the set compare contents. With const char* it would compare
    // addresses, and two constants with the same text could pass as different.
    std::set<std::string> seen;
    for (const auto& [type, text] : table) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(std::regex_match(type, protocolUuid));
        // insert reports false in second when the value is already in the set, so the later of two
        // equal constants is the one that fails, named by the trace.
        EXPECT_TRUE(seen.insert(type).second) << "used twice";
        EXPECT_EQ(hk::localizedDescriptionForServiceType(type), text);
    }
    // The loop checks form, uniqueness and text but never a particular number. These literals pin
    // two of the constants to their exact values.
    EXPECT_EQ(std::string(lightbulb), "00000043-0000-1000-8000-0026BB765291");
    EXPECT_EQ(std::string(accessoryInformation), "0000003E-0000-1000-8000-0026BB765291");
    // This is the accessoryInformation identifier in lower case. It gets the fallback, so the
    // lookup is case-sensitive and callers must pass identifiers in the upper-case form.
    EXPECT_EQ(hk::localizedDescriptionForServiceType("0000003e-0000-1000-8000-0026bb765291"), "Custom");
}

TEST(Constants, CharacteristicTypesAreDistinctProtocolIdentifiersWithDescriptions) {
    using namespace hk::CharacteristicType;
    // The texts can't be derived from the constants' names: on reads "Power State" and
    // currentLightLevel reads "Current Ambient Light Level". A new type needs its text written
    // out.
    const std::pair<const char*, const char*> table[] = {
        {brightness, "Brightness"}, {currentHeatingCoolingState, "Current Heating Cooling State"},
        {currentRelativeHumidity, "Current Relative Humidity"}, {currentTemperature, "Current Temperature"},
        {hue, "Hue"}, {identify, "Identify"}, {lockCurrentState, "Lock Current State"},
        {lockTargetState, "Lock Target State"}, {manufacturer, "Manufacturer"}, {model, "Model"},
        {motionDetected, "Motion Detected"}, {name, "Name"}, {on, "Power State"}, {outletInUse, "Outlet In Use"},
        {rotationSpeed, "Rotation Speed"}, {saturation, "Saturation"}, {serialNumber, "Serial Number"},
        {targetHeatingCoolingState, "Target Heating Cooling State"}, {targetTemperature, "Target Temperature"},
        {temperatureDisplayUnits, "Temperature Display Units"}, {firmwareRevision, "Firmware Revision"},
        {contactSensorState, "Contact Sensor State"}, {currentLightLevel, "Current Ambient Light Level"},
        {currentPosition, "Current Position"}, {positionState, "Position State"}, {targetPosition, "Target Position"},
        {carbonDioxideDetected, "Carbon Dioxide Detected"}, {carbonDioxideLevel, "Carbon Dioxide Level"},
        {airQuality, "Air Quality"}, {active, "Active"}, {pm2_5Density, "PM2.5 Density"},
        {batteryLevel, "Battery Level"}, {statusLowBattery, "Status Low Battery"},
    };
    std::set<std::string> seen;
    for (const auto& [type, text] : table) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(std::regex_match(type, protocolUuid));
        // The set is new for this test, so uniqueness is checked among characteristic types and
        // not against the service types.
        EXPECT_TRUE(seen.insert(type).second) << "used twice";
        EXPECT_EQ(hk::localizedDescriptionForCharacteristicType(type), text);
    }
    EXPECT_EQ(std::string(carbonDioxideLevel), "00000093-0000-1000-8000-0026BB765291");
    EXPECT_EQ(std::string(currentLightLevel), "0000006B-0000-1000-8000-0026BB765291");
    // The lookup takes any string: one that isn't even a UUID gives the fallback text instead of
    // an error.
    EXPECT_EQ(hk::localizedDescriptionForCharacteristicType("not a type"), "Custom");
}

TEST(Constants, FormatsUnitsPropertiesAndCategoriesEqualOnlyThemselves) {
    // Formats, units and properties share one list, so a value must differ from those of the other
    // groups as well as from its own.
    const std::vector<std::string> all = {
        hk::Format::boolean, hk::Format::uint8, hk::Format::uint16, hk::Format::uint32, hk::Format::uint64,
        hk::Format::integer, hk::Format::floating, hk::Format::string, hk::Format::data, hk::Format::tlv8,
        hk::Format::array, hk::Format::dictionary, hk::Units::celsius, hk::Units::fahrenheit, hk::Units::percentage,
        hk::Units::arcDegree, hk::Units::lux, hk::Units::seconds, hk::Units::partsPerMillion,
        hk::Units::microgramsPerCubicMeter, hk::Property::readable, hk::Property::writable,
        hk::Property::supportsEventNotification, hk::Property::hidden,
    };
    // A set drops repeats: the list has 24 entries, and a single clash would leave 23 in the set.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());

    const std::pair<const char*, const char*> categories[] = {
        {hk::CategoryType::other, "Other"},         {hk::CategoryType::bridge, "Bridge"},
        {hk::CategoryType::lightbulb, "Lightbulb"}, {hk::CategoryType::outlet, "Outlet"},
        {hk::CategoryType::sensor, "Sensor"},       {hk::CategoryType::switchCategory, "Switch"},
        {hk::CategoryType::thermostat, "Thermostat"}, {hk::CategoryType::fan, "Fan"},
        {hk::CategoryType::doorLock, "Door Lock"},  {hk::CategoryType::windowCovering, "Window Covering"},
    };
    std::set<std::string> seen;
    // Category values are checked for uniqueness and text only, not against the UUID pattern used
    // for the types above.
    for (const auto& [type, text] : categories) {
        EXPECT_TRUE(seen.insert(type).second);
        EXPECT_EQ(hk::AccessoryCategory(type).localizedDescription(), text);
    }
    // A category built without an argument is the "other" category, and an unrecognised value is
    // described the same way, so a description is there in both cases.
    EXPECT_EQ(hk::AccessoryCategory().categoryType(), hk::CategoryType::other);
    EXPECT_EQ(hk::AccessoryCategory("unknown").localizedDescription(), "Other");
}
