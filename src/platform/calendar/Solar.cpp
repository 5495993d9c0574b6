/*
 * Computes when the sun crosses the horizon on a given day at a given place. Both public functions
 * go through one shared routine that checks the input, then solves the crossing twice: first with
 * the sun's position at 0h UTC, then with its position at the first estimate. Each pass takes the
 * sun's declination and the equation of time and turns them into an hour angle, or into a polar
 * day or night when no such angle exists. Nothing is kept between calls.
 */
#include "platform/calendar/Solar.h"

#include "platform/calendar/Civil.h"

#include <cmath>
#include <numbers>
#include <string>

namespace calendar {

namespace {

// Julian days start at noon, so a UTC midnight ends in .5: 0h UTC of day n since 1970 is n plus
// this.
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kZenith = 90.833;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

struct SunPosition {
    double declination;    // radians
    double equationOfTime;  // minutes
};

// The angles are worked out in degrees and converted just before each sine or cosine, so every new
// term has to keep to that.
SunPosition sunAt(double julianDay) {
    const double t = (julianDay - 2451545.0) / 36525.0;  // Julian centuries since J2000.0
    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double m = radians(meanAnomaly);
    const double center = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
    const double trueLongitude = meanLongitude + center;
    const double omega = radians(125.04 - 1934.136 * t);
    const double apparentLongitude = trueLongitude - 0.00569 - 0.00478 * std::sin(omega);
    const double meanObliquity = 23.0 + (26.0 + (21.448 - t * (46.8150 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
    const double obliquity = radians(meanObliquity + 0.00256 * std::cos(omega));
    const double declination = std::asin(std::sin(obliquity) * std::sin(radians(apparentLongitude)));

    const double y = std::pow(std::tan(obliquity / 2.0), 2);
    const double l0 = radians(meanLongitude);
    const double equation = y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                            4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) -
                            0.5 * y * y * std::sin(4 * l0) - 1.25 * eccentricity * eccentricity * std::sin(2 * m);
    // The earth turns one degree in four minutes (1440 / 360), which makes the angle a time.
    return {declination, 4.0 * degrees(equation)};
}

// Minutes after 0h UTC of the day when the sun crosses the horizon, or why it does not.
struct Crossing {
    SolarEvent::Kind kind;
    double minutes;
};

Crossing crossingAt(bool rising, double julianDay, double latitude, double longitude) {
    const SunPosition sun = sunAt(julianDay);
    const double lat = radians(latitude);
    // Cosine of the angle the earth turns between solar noon and the crossing. Outside -1..1 no
    // such angle exists, and acos below would give NaN, so both sides are answered first.
    const double cosHourAngle = std::cos(radians(kZenith)) / (std::cos(lat) * std::cos(sun.declination)) -
                                std::tan(lat) * std::tan(sun.declination);
    if (cosHourAngle > 1.0) return {SolarEvent::Kind::polarNight, 0};
    if (cosHourAngle < -1.0) return {SolarEvent::Kind::polarDay, 0};
    double hourAngle = degrees(std::acos(cosHourAngle));
    if (!rising) hourAngle = -hourAngle;
    // Solar noon is at 720 minutes on the prime meridian, four minutes earlier per degree east.
    // With an hour angle of 90 and an equation of time of 0, longitude 0 gives sunrise at 360
    // (06:00 UTC); longitude 150 gives -240, which is 20:00 UTC on the day before.
    return {SolarEvent::Kind::occurs, 720.0 - 4.0 * (longitude + hourAngle) - sun.equationOfTime};
}

base::Result<SolarEvent> crossing(bool rising, std::chrono::year_month_day date, double latitude, double longitude) {
    if (!date.ok()) return base::failure(std::string("not a valid date"));
    // NaN passes both range comparisons, so it needs the isfinite test.
    if (!std::isfinite(latitude) || latitude < -90.0 || latitude > 90.0)
        return base::failure(std::string("latitude outside -90..90 degrees"));
    if (!std::isfinite(longitude) || longitude < -180.0 || longitude > 180.0)
        return base::failure(std::string("longitude outside -180..180 degrees"));
    const std::int64_t day = std::chrono::sys_days(date).time_since_epoch().count();
    const double midnight = static_cast<double>(day) + kUnixEpochJulianDay;
    // A first estimate with the sun's position at 0h UTC, then again with its position at
    // that estimate.
    Crossing estimate = crossingAt(rising, midnight, latitude, longitude);
    if (estimate.kind != SolarEvent::Kind::occurs) return SolarEvent{estimate.kind, {}};
    Crossing refined = crossingAt(rising, midnight + estimate.minutes / 1440.0, latitude, longitude);
    // Near the polar limits the second position can rule out a crossing that the first one
    // allowed.
    if (refined.kind != SolarEvent::Kind::occurs) return SolarEvent{refined.kind, {}};
    // The offset may be negative or longer than a day, so the instant can fall on a neighbouring
    // UTC date.
    const auto offset = std::chrono::seconds(std::llround(refined.minutes * 60.0));
    return SolarEvent{SolarEvent::Kind::occurs,
                      std::chrono::sys_seconds(std::chrono::seconds(day * civil::kSecondsPerDay)) + offset};
}

}  // namespace

base::Result<SolarEvent> sunrise(std::chrono::year_month_day date, double latitude, double longitude) {
    return crossing(true, date, latitude, longitude);
}

base::Result<SolarEvent> sunset(std::chrono::year_month_day date, double latitude, double longitude) {
    return crossing(false, date, latitude, longitude);
}

}  // namespace calendar
