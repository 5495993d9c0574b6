#pragma once

namespace hk {

// A place on the globe, in degrees (north and east positive).
struct GeoLocation {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoLocation&) const = default;
};

}  // namespace hk
