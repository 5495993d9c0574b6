/*
 * Gives a category its type string and an English description, taken from a fixed table unless the
 * caller supplies the text.
 */
#include "platform/hk/AccessoryCategory.h"

#include <utility>

namespace hk {

AccessoryCategory::AccessoryCategory() : AccessoryCategory(CategoryType::other) {}

// The description is looked up from categoryType_, because the parameter has been moved from by
// then. This relies on categoryType_ being declared before localizedDescription_, as members are
// initialised in declaration order.
AccessoryCategory::AccessoryCategory(std::string categoryType)
    : categoryType_(std::move(categoryType)), localizedDescription_(localizedDescriptionForCategoryType(categoryType_)) {}

// The given text is kept as it is, even if the table has a different one for this type.
AccessoryCategory::AccessoryCategory(std::string categoryType, std::string localizedDescription)
    : categoryType_(std::move(categoryType)), localizedDescription_(std::move(localizedDescription)) {}

std::string localizedDescriptionForCategoryType(std::string_view categoryType) {
    struct Entry {
        const char* type;
        const char* text;
    };
    static constexpr Entry entries[] = {
        {CategoryType::other, "Other"},
        {CategoryType::bridge, "Bridge"},
        {CategoryType::fan, "Fan"},
        {CategoryType::garageDoorOpener, "Garage Door Opener"},
        {CategoryType::lightbulb, "Lightbulb"},
        {CategoryType::doorLock, "Door Lock"},
        {CategoryType::outlet, "Outlet"},
        {CategoryType::switchCategory, "Switch"},
        {CategoryType::thermostat, "Thermostat"},
        {CategoryType::sensor, "Sensor"},
        {CategoryType::securitySystem, "Security System"},
        {CategoryType::door, "Door"},
        {CategoryType::window, "Window"},
        {CategoryType::windowCovering, "Window Covering"},
        {CategoryType::programmableSwitch, "Programmable Switch"},
        {CategoryType::airPurifier, "Air Purifier"},
        {CategoryType::airHeater, "Heater"},
        {CategoryType::airConditioner, "Air Conditioner"},
        {CategoryType::airHumidifier, "Humidifier"},
        {CategoryType::airDehumidifier, "Dehumidifier"},
        {CategoryType::sprinkler, "Sprinkler"},
    };
    // Comparing a string_view with a C string compares characters, not addresses, so a type built
    // at run time matches too. Case counts.
    for (const auto& e : entries) {
        if (categoryType == e.type) return e.text;
    }
    // An unlisted type gets the same text as CategoryType::other, while the category itself keeps
    // the type string it was given.
    return "Other";
}

}  // namespace hk
