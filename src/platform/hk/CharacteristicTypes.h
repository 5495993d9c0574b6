/*
 * Names the characteristic types the platform works with and declares the lookup that gives them a
 * readable description. The constants are plain C strings: compare them as std::string or
 * std::string_view, since == between two pointers compares addresses. They serve as keys of the
 * description table, so a new type needs a constant here and, to be described as anything but
 * "Custom", an entry there.
 */
#pragma once

#include <string>
#include <string_view>

// Characteristic types: the public HomeKit Accessory Protocol identifiers, in full upper-case form.
namespace hk::CharacteristicType {

// Only the first eight digits differ from one type to the next; the rest is the protocol's common
// base. The protocol also knows a short form, "8" for this one, but the lookup compares the full
// text and would not find it.
inline constexpr const char* brightness = "00000008-0000-1000-8000-0026BB765291";
// The numbers are hexadecimal and have gaps: 0D follows 08 here, and a number that is not listed
// has no constant.
inline constexpr const char* coolingThresholdTemperature = "0000000D-0000-1000-8000-0026BB765291";
inline constexpr const char* currentDoorState = "0000000E-0000-1000-8000-0026BB765291";
inline constexpr const char* currentHeatingCoolingState = "0000000F-0000-1000-8000-0026BB765291";
// Hexadecimal 10, which is sixteen: it comes straight after 0F.
inline constexpr const char* currentRelativeHumidity = "00000010-0000-1000-8000-0026BB765291";
inline constexpr const char* currentTemperature = "00000011-0000-1000-8000-0026BB765291";
inline constexpr const char* heatingThresholdTemperature = "00000012-0000-1000-8000-0026BB765291";
inline constexpr const char* hue = "00000013-0000-1000-8000-0026BB765291";
inline constexpr const char* identify = "00000014-0000-1000-8000-0026BB765291";
// What the lock reports now; lockTargetState is what it has been asked to become. The two can
// differ while the bolt moves, so they are separate types.
inline constexpr const char* lockCurrentState = "0000001D-0000-1000-8000-0026BB765291";
inline constexpr const char* lockTargetState = "0000001E-0000-1000-8000-0026BB765291";
inline constexpr const char* manufacturer = "00000020-0000-1000-8000-0026BB765291";
inline constexpr const char* model = "00000021-0000-1000-8000-0026BB765291";
inline constexpr const char* motionDetected = "00000022-0000-1000-8000-0026BB765291";
inline constexpr const char* name = "00000023-0000-1000-8000-0026BB765291";
inline constexpr const char* obstructionDetected = "00000024-0000-1000-8000-0026BB765291";
// Described to users as "Power State". The description function pulls in this whole namespace, so
// a local variable there called on, name, model or active would hide the constant.
inline constexpr const char* on = "00000025-0000-1000-8000-0026BB765291";
inline constexpr const char* outletInUse = "00000026-0000-1000-8000-0026BB765291";
inline constexpr const char* rotationDirection = "00000028-0000-1000-8000-0026BB765291";
inline constexpr const char* rotationSpeed = "00000029-0000-1000-8000-0026BB765291";
inline constexpr const char* saturation = "0000002F-0000-1000-8000-0026BB765291";
inline constexpr const char* serialNumber = "00000030-0000-1000-8000-0026BB765291";
// Its counterpart currentDoorState is 0E, while the two lock states are neighbours, 1D and 1E. A
// target type cannot be worked out from the current one by adding a fixed step.
inline constexpr const char* targetDoorState = "00000032-0000-1000-8000-0026BB765291";
inline constexpr const char* targetHeatingCoolingState = "00000033-0000-1000-8000-0026BB765291";
inline constexpr const char* targetRelativeHumidity = "00000034-0000-1000-8000-0026BB765291";
inline constexpr const char* targetTemperature = "00000035-0000-1000-8000-0026BB765291";
inline constexpr const char* temperatureDisplayUnits = "00000036-0000-1000-8000-0026BB765291";
inline constexpr const char* firmwareRevision = "00000052-0000-1000-8000-0026BB765291";
inline constexpr const char* hardwareRevision = "00000053-0000-1000-8000-0026BB765291";
inline constexpr const char* airParticulateDensity = "00000064-0000-1000-8000-0026BB765291";
inline constexpr const char* batteryLevel = "00000068-0000-1000-8000-0026BB765291";
inline constexpr const char* carbonMonoxideDetected = "00000069-0000-1000-8000-0026BB765291";
inline constexpr const char* contactSensorState = "0000006A-0000-1000-8000-0026BB765291";
inline constexpr const char* currentLightLevel = "0000006B-0000-1000-8000-0026BB765291";  // current ambient light level
inline constexpr const char* currentPosition = "0000006D-0000-1000-8000-0026BB765291";
inline constexpr const char* holdPosition = "0000006F-0000-1000-8000-0026BB765291";
inline constexpr const char* leakDetected = "00000070-0000-1000-8000-0026BB765291";
inline constexpr const char* occupancyDetected = "00000071-0000-1000-8000-0026BB765291";
inline constexpr const char* positionState = "00000072-0000-1000-8000-0026BB765291";
// Described as "Programmable Switch Event", so searching the code for the words a user sees does
// not lead to this name.
inline constexpr const char* inputEvent = "00000073-0000-1000-8000-0026BB765291";
inline constexpr const char* statusActive = "00000075-0000-1000-8000-0026BB765291";
inline constexpr const char* smokeDetected = "00000076-0000-1000-8000-0026BB765291";
inline constexpr const char* statusFault = "00000077-0000-1000-8000-0026BB765291";
inline constexpr const char* statusJammed = "00000078-0000-1000-8000-0026BB765291";
inline constexpr const char* statusLowBattery = "00000079-0000-1000-8000-0026BB765291";
inline constexpr const char* statusTampered = "0000007A-0000-1000-8000-0026BB765291";
inline constexpr const char* targetPosition = "0000007C-0000-1000-8000-0026BB765291";
// Stands after 7C although its number is 66. The order of the constants has no effect, since the
// table finds them by hash.
inline constexpr const char* securitySystemCurrentState = "00000066-0000-1000-8000-0026BB765291";
inline constexpr const char* securitySystemTargetState = "0000008E-0000-1000-8000-0026BB765291";
inline constexpr const char* chargingState = "0000008F-0000-1000-8000-0026BB765291";
// The measured amount, apart from carbonMonoxideDetected, which is the yes-or-no alarm. An event
// or action on one says nothing about the other.
inline constexpr const char* carbonMonoxideLevel = "00000090-0000-1000-8000-0026BB765291";
inline constexpr const char* carbonDioxideDetected = "00000092-0000-1000-8000-0026BB765291";
inline constexpr const char* carbonDioxideLevel = "00000093-0000-1000-8000-0026BB765291";
inline constexpr const char* carbonDioxidePeakLevel = "00000094-0000-1000-8000-0026BB765291";
inline constexpr const char* airQuality = "00000095-0000-1000-8000-0026BB765291";
inline constexpr const char* currentFanState = "000000AF-0000-1000-8000-0026BB765291";
inline constexpr const char* active = "000000B0-0000-1000-8000-0026BB765291";
inline constexpr const char* targetFanState = "000000BF-0000-1000-8000-0026BB765291";
inline constexpr const char* ozoneDensity = "000000C3-0000-1000-8000-0026BB765291";
inline constexpr const char* nitrogenDioxideDensity = "000000C4-0000-1000-8000-0026BB765291";
inline constexpr const char* sulphurDioxideDensity = "000000C5-0000-1000-8000-0026BB765291";
// The underscore takes the place of the decimal point, which an identifier cannot hold; the
// description reads "PM2.5 Density".
inline constexpr const char* pm2_5Density = "000000C6-0000-1000-8000-0026BB765291";
inline constexpr const char* pm10Density = "000000C7-0000-1000-8000-0026BB765291";
inline constexpr const char* volatileOrganicCompoundDensity = "000000C8-0000-1000-8000-0026BB765291";
// From here to colorTemperature the types have no entry in the description table and come back as
// "Custom". A record that names its own description is shown with that instead.
inline constexpr const char* currentHorizontalTiltAngle = "0000006C-0000-1000-8000-0026BB765291";
inline constexpr const char* targetHorizontalTiltAngle = "0000007B-0000-1000-8000-0026BB765291";
inline constexpr const char* lockPhysicalControls = "000000A7-0000-1000-8000-0026BB765291";
inline constexpr const char* targetAirPurifierState = "000000A8-0000-1000-8000-0026BB765291";
// Here the target type has the lower number, A8 against A9, the reverse of the lock states.
inline constexpr const char* currentAirPurifierState = "000000A9-0000-1000-8000-0026BB765291";
inline constexpr const char* filterLifeLevel = "000000AB-0000-1000-8000-0026BB765291";
inline constexpr const char* filterChangeIndication = "000000AC-0000-1000-8000-0026BB765291";
inline constexpr const char* resetFilterIndication = "000000AD-0000-1000-8000-0026BB765291";
inline constexpr const char* swingMode = "000000B6-0000-1000-8000-0026BB765291";
inline constexpr const char* colorTemperature = "000000CE-0000-1000-8000-0026BB765291";

}  // namespace hk::CharacteristicType

namespace hk {

// The description a user reads for a characteristic type ("Brightness", "Current Temperature");
// for a type the platform does not know: "Custom".
std::string localizedDescriptionForCharacteristicType(std::string_view characteristicType);

}  // namespace hk
