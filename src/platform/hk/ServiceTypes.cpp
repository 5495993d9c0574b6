/*
 * Maps a service type identifier to an English display name through one constant table, with
 * "Custom" for whatever the table lacks.
 */
#include "platform/hk/ServiceTypes.h"

#include <string_view>
#include <unordered_map>

namespace hk {

std::string localizedDescriptionForServiceType(std::string_view serviceType) {
    using namespace ServiceType;
    // Built on the first call and shared by later ones. The string_view keys hash and compare
    // characters, where const char* keys would compare addresses; they own nothing, which works
    // because the constants are literals that live as long as the program. The two fan types share
    // the name "Fan", so a name cannot be turned back into a type.
    static const std::unordered_map<std::string_view, const char*> names = {
        {accessoryInformation, "Accessory Information"},
        {fan, "Fan"},
        {garageDoorOpener, "Garage Door Opener"},
        {lightbulb, "Lightbulb"},
        {lockManagement, "Lock Management"},
        {lockMechanism, "Lock Mechanism"},
        {outlet, "Outlet"},
        {switchService, "Switch"},
        {thermostat, "Thermostat"},
        {securitySystem, "Security System"},
        {carbonMonoxideSensor, "Carbon Monoxide Sensor"},
        {contactSensor, "Contact Sensor"},
        {door, "Door"},
        {humiditySensor, "Humidity Sensor"},
        {leakSensor, "Leak Sensor"},
        {lightSensor, "Light Sensor"},
        {motionSensor, "Motion Sensor"},
        {occupancySensor, "Occupancy Sensor"},
        {smokeSensor, "Smoke Sensor"},
        {statelessProgrammableSwitch, "Stateless Programmable Switch"},
        {temperatureSensor, "Temperature Sensor"},
        {window, "Window"},
        {windowCovering, "Window Covering"},
        {airQualitySensor, "Air Quality Sensor"},
        {battery, "Battery"},
        {carbonDioxideSensor, "Carbon Dioxide Sensor"},
        {fanV2, "Fan"},
        {airPurifier, "Air Purifier"},
        {heaterCooler, "Heater Cooler"},
        {humidifierDehumidifier, "Humidifier Dehumidifier"},
        {label, "Label"},
        {valve, "Valve"},
        {filterMaintenance, "Filter Maintenance"},
    };
    // The match is exact: a lower-case identifier or a shortened one such as "43" is not found and
    // reads as "Custom".
    auto it = names.find(serviceType);
    return it == names.end() ? std::string("Custom") : std::string(it->second);
}

}  // namespace hk
