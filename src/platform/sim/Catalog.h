#pragma once

#include "platform/sim/DeviceKind.h"
#include "platform/base/Result.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace sim {

// The device catalog: every kind of device the simulator can make, read from catalog.json.
//
// The file has four parts. "services" and "characteristics" are tables of the accessory
// protocol's standard types (UUID text, format, units, bounds, properties, default value),
// named so that kinds can refer to them. "informationService" lists the characteristics of
// the accessory information service that every kind gets first. "kinds" describes each
// kind of device: category, default name, manufacturer, model, firmware, its services
// (characteristics by table name, with overrides, or written out in full) and behaviours.
//
// Loading checks everything a device relies on later (formats, bounds, values that fit,
// rules that name existing characteristics), so that a device never meets a bad definition.
class Catalog {
public:
    static base::Result<Catalog> parse(std::string_view jsonText);
    static base::Result<Catalog> loadFile(const std::filesystem::path& file);
    // resources::path("catalog.json")
    static base::Result<Catalog> loadDefault();

    const std::vector<std::shared_ptr<const DeviceKind>>& kinds() const { return kinds_; }
    // None for an unknown id.
    std::shared_ptr<const DeviceKind> kind(std::string_view id) const;

private:
    Catalog() = default;
    std::vector<std::shared_ptr<const DeviceKind>> kinds_;
};

// Catalog names of the categories, units and properties.
bool isKnownCategory(std::string_view name);
bool isKnownUnit(std::string_view name);

}  // namespace sim
