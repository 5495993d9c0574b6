/*
 * Gives names to the service type identifiers and declares the lookup that turns one into a
 * display name. The identifiers differ only in their first eight hex digits; the rest is the
 * protocol's common base. Code that receives a type as text compares it with these constants or
 * passes it to the lookup, whose table is kept separately and has to be extended along with this
 * list.
 */
#pragma once

#include <string>
#include <string_view>

// Service types: the public HomeKit Accessory Protocol identifiers, in full upper-case form.
namespace hk::ServiceType {

// The constants are pointers, so == between two of them compares addresses; compare through
// std::string or std::string_view to test the characters. The protocol's short form pads to the
// first group: 3E becomes 0000003E.
inline constexpr const char* accessoryInformation = "0000003E-0000-1000-8000-0026BB765291";
inline constexpr const char* fan = "00000040-0000-1000-8000-0026BB765291";
inline constexpr const char* garageDoorOpener = "00000041-0000-1000-8000-0026BB765291";
inline constexpr const char* lightbulb = "00000043-0000-1000-8000-0026BB765291";
inline constexpr const char* lockManagement = "00000044-0000-1000-8000-0026BB765291";
inline constexpr const char* lockMechanism = "00000045-0000-1000-8000-0026BB765291";
inline constexpr const char* outlet = "00000047-0000-1000-8000-0026BB765291";
// The suffix is needed because switch is a C++ keyword.
inline constexpr const char* switchService = "00000049-0000-1000-8000-0026BB765291";
inline constexpr const char* thermostat = "0000004A-0000-1000-8000-0026BB765291";
inline constexpr const char* securitySystem = "0000007E-0000-1000-8000-0026BB765291";
inline constexpr const char* carbonMonoxideSensor = "0000007F-0000-1000-8000-0026BB765291";
inline constexpr const char* contactSensor = "00000080-0000-1000-8000-0026BB765291";
inline constexpr const char* door = "00000081-0000-1000-8000-0026BB765291";
inline constexpr const char* humiditySensor = "00000082-0000-1000-8000-0026BB765291";
inline constexpr const char* leakSensor = "00000083-0000-1000-8000-0026BB765291";
inline constexpr const char* lightSensor = "00000084-0000-1000-8000-0026BB765291";
inline constexpr const char* motionSensor = "00000085-0000-1000-8000-0026BB765291";
inline constexpr const char* occupancySensor = "00000086-0000-1000-8000-0026BB765291";
inline constexpr const char* smokeSensor = "00000087-0000-1000-8000-0026BB765291";
// A separate type from switchService: 89 here, 49 there.
inline constexpr const char* statelessProgrammableSwitch = "00000089-0000-1000-8000-0026BB765291";
inline constexpr const char* temperatureSensor = "0000008A-0000-1000-8000-0026BB765291";
inline constexpr const char* window = "0000008B-0000-1000-8000-0026BB765291";
inline constexpr const char* windowCovering = "0000008C-0000-1000-8000-0026BB765291";
inline constexpr const char* airQualitySensor = "0000008D-0000-1000-8000-0026BB765291";
inline constexpr const char* battery = "00000096-0000-1000-8000-0026BB765291";
inline constexpr const char* carbonDioxideSensor = "00000097-0000-1000-8000-0026BB765291";
// Not an alias of fan: the identifiers are B7 and 40, so a search for one does not find the other.
inline constexpr const char* fanV2 = "000000B7-0000-1000-8000-0026BB765291";
inline constexpr const char* airPurifier = "000000BB-0000-1000-8000-0026BB765291";
inline constexpr const char* heaterCooler = "000000BC-0000-1000-8000-0026BB765291";
inline constexpr const char* humidifierDehumidifier = "000000BD-0000-1000-8000-0026BB765291";
inline constexpr const char* label = "000000CC-0000-1000-8000-0026BB765291";
inline constexpr const char* valve = "000000D0-0000-1000-8000-0026BB765291";
// Stands out of numeric order, BA after D0; nothing depends on the order of the constants.
inline constexpr const char* filterMaintenance = "000000BA-0000-1000-8000-0026BB765291";

}  // namespace hk::ServiceType

namespace hk {

// The description a user reads for a service type ("Lightbulb", "Accessory Information");
// for a type the platform does not know: "Custom".
std::string localizedDescriptionForServiceType(std::string_view serviceType);

}  // namespace hk
