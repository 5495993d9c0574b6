/*
 * Turns a characteristic type into the words a user reads, through one fixed table keyed by the
 * constants of CharacteristicTypes.h. CharacteristicTraitsPool asks it when a record brings no
 * description of its own, and stores the answer in the shared traits.
 */
#include "platform/hk/CharacteristicTypes.h"

#include <string_view>
#include <unordered_map>

namespace hk {

// The text must match a constant character for character: a lower-case identifier, or one cut down
// to its first eight digits, finds nothing and comes back as "Custom".
std::string localizedDescriptionForCharacteristicType(std::string_view characteristicType) {
    using namespace CharacteristicType;
    // Built on the first call and kept for the rest of the run; the language makes that first
    // build happen once even if threads race for it. The keys are views of string literals, which
    // live as long as the program, so nothing dangles. Each identifier may appear once only: of
    // two entries with equal keys the map keeps just one, without an error.
    static const std::unordered_map<std::string_view, const char*> names = {
        {brightness, "Brightness"},
        {coolingThresholdTemperature, "Cooling Threshold Temperature"},
        {currentDoorState, "Current Door State"},
        {currentHeatingCoolingState, "Current Heating Cooling State"},
        {currentRelativeHumidity, "Current Relative Humidity"},
        {currentTemperature, "Current Temperature"},
        {heatingThresholdTemperature, "Heating Threshold Temperature"},
        {hue, "Hue"},
        {identify, "Identify"},
        {lockCurrentState, "Lock Current State"},
        {lockTargetState, "Lock Target State"},
        {manufacturer, "Manufacturer"},
        {model, "Model"},
        {motionDetected, "Motion Detected"},
        {name, "Name"},
        {obstructionDetected, "Obstruction Detected"},
        {on, "Power State"},
        {outletInUse, "Outlet In Use"},
        {rotationDirection, "Rotation Direction"},
        {rotationSpeed, "Rotation Speed"},
        {saturation, "Saturation"},
        {serialNumber, "Serial Number"},
        {targetDoorState, "Target Door State"},
        {targetHeatingCoolingState, "Target Heating Cooling State"},
        {targetRelativeHumidity, "Target Relative Humidity"},
        {targetTemperature, "Target Temperature"},
        {temperatureDisplayUnits, "Temperature Display Units"},
        {firmwareRevision, "Firmware Revision"},
        {hardwareRevision, "Hardware Revision"},
        {airParticulateDensity, "Air Particulate Density"},
        {batteryLevel, "Battery Level"},
        {carbonMonoxideDetected, "Carbon Monoxide Detected"},
        {contactSensorState, "Contact Sensor State"},
        {currentLightLevel, "Current Ambient Light Level"},
        {currentPosition, "Current Position"},
        {holdPosition, "Hold Position"},
        {leakDetected, "Leak Detected"},
        {occupancyDetected, "Occupancy Detected"},
        {positionState, "Position State"},
        {inputEvent, "Programmable Switch Event"},
        {statusActive, "Status Active"},
        {smokeDetected, "Smoke Detected"},
        {statusFault, "Status Fault"},
        {statusJammed, "Status Jammed"},
        {statusLowBattery, "Status Low Battery"},
        {statusTampered, "Status Tampered"},
        {targetPosition, "Target Position"},
        {securitySystemCurrentState, "Security System Current State"},
        {securitySystemTargetState, "Security System Target State"},
        {chargingState, "Charging State"},
        {carbonMonoxideLevel, "Carbon Monoxide Level"},
        {carbonDioxideDetected, "Carbon Dioxide Detected"},
        {carbonDioxideLevel, "Carbon Dioxide Level"},
        {carbonDioxidePeakLevel, "Carbon Dioxide Peak Level"},
        {airQuality, "Air Quality"},
        {currentFanState, "Current Fan State"},
        {active, "Active"},
        {targetFanState, "Target Fan State"},
        {ozoneDensity, "Ozone Density"},
        {nitrogenDioxideDensity, "Nitrogen Dioxide Density"},
        {sulphurDioxideDensity, "Sulphur Dioxide Density"},
        {pm2_5Density, "PM2.5 Density"},
        {pm10Density, "PM10 Density"},
        {volatileOrganicCompoundDensity, "VOC Density"},
    };
    // The lookup hashes and compares the characters, not the pointers, so an identifier read from
    // a record matches as well as the constant itself.
    auto it = names.find(characteristicType);
    // A type without an entry is an ordinary case, not an error, and callers always get text they
    // can show.
    return it == names.end() ? std::string("Custom") : std::string(it->second);
}

}  // namespace hk
