#pragma once

#include "platform/base/Result.h"

#include <chrono>

namespace calendar {

// Sunrise or sunset of one day at one place.
struct SolarEvent {
    enum class Kind {
        occurs,
        polarDay,    // the sun stays above the horizon all day: neither rises nor sets
        polarNight,  // the sun stays below the horizon all day
    };
    Kind kind = Kind::occurs;
    std::chrono::sys_seconds instant;  // when it occurs

    bool occurs() const { return kind == Kind::occurs; }
};

// Sunrise and sunset with the NOAA solar calculator's equations (upper limb on the horizon
// with standard refraction: zenith 90.833°), accurate to about a minute between the polar
// circles and somewhat less near them. `date` is the day at the place: the day whose solar
// noon is closest to noon at that longitude. Latitude in degrees north (-90..90), longitude
// in degrees east (-180..180); anything else is refused.
base::Result<SolarEvent> sunrise(std::chrono::year_month_day date, double latitude, double longitude);
base::Result<SolarEvent> sunset(std::chrono::year_month_day date, double latitude, double longitude);

}  // namespace calendar
