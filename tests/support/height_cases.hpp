// SPDX-License-Identifier: MIT
//
// Platform states for the terrain-height tests: a platform at a geodetic
// position flying horizontally along a heading, on WGS84, built with
// GeographicLib's exact conversion.
#ifndef GEOLOCATE_TESTS_HEIGHT_CASES_HPP
#define GEOLOCATE_TESTS_HEIGHT_CASES_HPP

#include <geolocate.h>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geocentric.hpp>

#include <array>
#include <cmath>
#include <cstddef>

namespace height_cases {

// WGS84 as geolocate.h defines it.
constexpr double wgs84_a = GEOLOCATE_WGS84_A;
constexpr double wgs84_f = 1.0 / GEOLOCATE_WGS84_INV_F;
constexpr double wgs84_e2 = GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F);
constexpr double deg = 3.14159265358979323846 / 180.0;

inline const GeographicLib::Geocentric &earth() {
    static const GeographicLib::Geocentric g(wgs84_a, wgs84_f);
    return g;
}

using vec3 = std::array<double, 3>;

// East, north and up unit vectors at a geodetic latitude and longitude.
struct enu {
    vec3 e, n, u;
};
inline enu enu_at(double lat, double lon) {
    const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
    return {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
}

struct platform_state {
    vec3 position, velocity;
    double lat, lon; // radians, exact geodetic coordinates of the position
};

// lat, lon, heading in degrees; height in metres; speed 7.5 km/s.
inline platform_state platform_at(double lat_deg, double lon_deg, double height,
                                  double heading_deg) {
    platform_state s{};
    earth().Forward(lat_deg, lon_deg, height, s.position[0], s.position[1], s.position[2]);
    s.lat = lat_deg * deg;
    s.lon = lon_deg * deg;
    const enu b = enu_at(s.lat, s.lon);
    const double sh = std::sin(heading_deg * deg), ch = std::cos(heading_deg * deg);
    for (std::size_t i = 0; i < 3; ++i)
        s.velocity[i] = 7500.0 * (sh * b.e[i] + ch * b.n[i]);
    return s;
}

inline double dot(const vec3 &a, const vec3 &b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}
inline double length(const vec3 &a) { return std::sqrt(dot(a, a)); }

// ECEF of a geodetic triple in radians, exactly.
inline vec3 to_ecef(const double *llh) {
    vec3 x;
    earth().Forward(llh[0] / deg, llh[1] / deg, llh[2], x[0], x[1], x[2]);
    return x;
}

// Height above the ellipsoid of an ECEF point, exactly.
inline double height_of(const vec3 &x) {
    double lat, lon, h;
    earth().Reverse(x[0], x[1], x[2], lat, lon, h);
    return h;
}

} // namespace height_cases

#endif
