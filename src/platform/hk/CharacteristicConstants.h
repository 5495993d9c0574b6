#pragma once

// Formats, units and properties of characteristics. Each constant compares equal only to
// itself; formats and units are the accessory protocol's own names.

// Metadata formats (Metadata::format).
namespace hk::Format {
inline constexpr const char* boolean = "bool";
inline constexpr const char* uint8 = "uint8";
inline constexpr const char* uint16 = "uint16";
inline constexpr const char* uint32 = "uint32";
inline constexpr const char* uint64 = "uint64";
inline constexpr const char* integer = "int";
inline constexpr const char* floating = "float";
inline constexpr const char* string = "string";
inline constexpr const char* data = "data";
inline constexpr const char* tlv8 = "tlv8";
inline constexpr const char* array = "array";
inline constexpr const char* dictionary = "dict";
}  // namespace hk::Format

// Metadata units (Metadata::units).
namespace hk::Units {
inline constexpr const char* celsius = "celsius";
inline constexpr const char* fahrenheit = "fahrenheit";
inline constexpr const char* percentage = "percentage";
inline constexpr const char* arcDegree = "arcdegrees";
inline constexpr const char* lux = "lux";
inline constexpr const char* seconds = "seconds";
inline constexpr const char* partsPerMillion = "ppm";
inline constexpr const char* microgramsPerCubicMeter = "micrograms/m^3";
}  // namespace hk::Units

// Characteristic properties (Characteristic::properties).
namespace hk::Property {
inline constexpr const char* readable = "org.domivo.property.readable";
inline constexpr const char* writable = "org.domivo.property.writable";
inline constexpr const char* supportsEventNotification = "org.domivo.property.supportsEventNotification";
inline constexpr const char* hidden = "org.domivo.property.hidden";
}  // namespace hk::Property
