/*
 * Names the kinds of accessory as constant texts and pairs such a text with the wording a user
 * reads. An AccessoryCategory owns both strings, so it does not depend on the lifetime of the
 * texts it was built from. It has no setters: a category changes only when a whole other one is
 * assigned to it.
 */
#pragma once

#include <string>
#include <string_view>

// Accessory category types: our own distinct texts.
namespace hk::CategoryType {
// These are plain pointers, so == between two of them compares addresses. Compare the text through
// std::string or std::string_view instead.
inline constexpr const char* other = "org.domivo.category.other";
inline constexpr const char* bridge = "org.domivo.category.bridge";
inline constexpr const char* fan = "org.domivo.category.fan";
inline constexpr const char* garageDoorOpener = "org.domivo.category.garage-door-opener";
inline constexpr const char* lightbulb = "org.domivo.category.lightbulb";
inline constexpr const char* doorLock = "org.domivo.category.door-lock";
inline constexpr const char* outlet = "org.domivo.category.outlet";
inline constexpr const char* switchCategory = "org.domivo.category.switch";
inline constexpr const char* thermostat = "org.domivo.category.thermostat";
inline constexpr const char* sensor = "org.domivo.category.sensor";
inline constexpr const char* securitySystem = "org.domivo.category.security-system";
inline constexpr const char* door = "org.domivo.category.door";
inline constexpr const char* window = "org.domivo.category.window";
inline constexpr const char* windowCovering = "org.domivo.category.window-covering";
inline constexpr const char* programmableSwitch = "org.domivo.category.programmable-switch";
inline constexpr const char* airPurifier = "org.domivo.category.air-purifier";
inline constexpr const char* airHeater = "org.domivo.category.air-heater";
inline constexpr const char* airConditioner = "org.domivo.category.air-conditioner";
inline constexpr const char* airHumidifier = "org.domivo.category.air-humidifier";
inline constexpr const char* airDehumidifier = "org.domivo.category.air-dehumidifier";
inline constexpr const char* sprinkler = "org.domivo.category.sprinkler";
}  // namespace hk::CategoryType

namespace hk {

// An accessory's category: its type and the description a user reads.
class AccessoryCategory {
public:
    AccessoryCategory();  // the "Other" category
    // Explicit, so that a bare type text is not silently converted where a category is expected.
    explicit AccessoryCategory(std::string categoryType);  // description looked up from the type
    AccessoryCategory(std::string categoryType, std::string localizedDescription);

    // The reference stays valid only as long as this category lives; copy the string to keep it
    // longer.
    const std::string& categoryType() const { return categoryType_; }
    const std::string& localizedDescription() const { return localizedDescription_; }
    std::string description() const { return localizedDescription_; }

    // Compares both fields: two categories of the same type but with different descriptions are
    // unequal. Compare categoryType() when only the kind matters.
    bool operator==(const AccessoryCategory&) const = default;

private:
    std::string categoryType_;
    std::string localizedDescription_;
};

// "Lightbulb", "Outlet", "Sensor", "Bridge", ...; "Other" for a type the platform does not know.
std::string localizedDescriptionForCategoryType(std::string_view categoryType);

}  // namespace hk
