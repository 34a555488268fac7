// SPDX-License-Identifier: MIT
//
// Shared pieces of the range-Doppler tests: the synthetic orbits, the
// radar bands, and the independent measures of a located point (through
// GeographicLib's exact geodetic conversion, not the library's).
#ifndef GEOLOCATE_TESTS_RANGE_DOPPLER_COMMON_HPP
#define GEOLOCATE_TESTS_RANGE_DOPPLER_COMMON_HPP

#include "synthetic_orbit.hpp"

#include <GeographicLib/Geocentric.hpp>
#include <geolocate.h>

#include <array>
#include <cmath>
#include <vector>

namespace rdtest {

using vec3 = std::array<double, 3>;
constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;
constexpr double wgs84_a = 6378137.0;
constexpr double wgs84_f = 1.0 / 298.257223563;
constexpr double wgs84_e2 = wgs84_f * (2.0 - wgs84_f);
inline const ellipsoid_params wgs84 = {wgs84_a, wgs84_e2};

// Radar wavelengths: C band (Sentinel-1, 5.405 GHz) and L band (1.257 GHz).
constexpr double c_band = GEOLOCATE_SPEED_OF_LIGHT / 5.405e9;
constexpr double l_band = GEOLOCATE_SPEED_OF_LIGHT / 1.257e9;

// 25 state vectors, 240 s of a 700 km orbit crossing 40 deg N descending.
inline const synthetic::orbit &satellite() {
    static const synthetic::orbit o = synthetic::make_orbit(700e3, 130.0, 40.0, 25);
    return o;
}

inline const GeographicLib::Geocentric &earth() {
    static const GeographicLib::Geocentric g(wgs84_a, wgs84_f);
    return g;
}

// Geodetic triple (rad, rad, m) to ECEF, exactly.
inline vec3 ecef(const double *llh) {
    vec3 x;
    earth().Forward(llh[0] / deg, llh[1] / deg, llh[2], x[0], x[1], x[2]);
    return x;
}

// Unit outward ellipsoid normal through the geodetic point of x.
inline vec3 normal_at(const vec3 &x) {
    double lat, lon, h;
    earth().Reverse(x[0], x[1], x[2], lat, lon, h);
    lat *= deg;
    lon *= deg;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

inline vec3 sub(const vec3 &a, const vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const vec3 &a, const vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double len(const vec3 &a) { return std::sqrt(dot(a, a)); }
inline vec3 cross(const vec3 &u, const vec3 &v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
inline double angle(const vec3 &u, const vec3 &v) {
    return std::atan2(len(cross(u, v)), dot(u, v));
}

// The interpolated platform state at t on a synthetic orbit.
struct state {
    vec3 p, v;
};
inline state state_at(const synthetic::orbit &o, double t) {
    state s;
    const int32_t st =
        geolocate_orbit_interpolate(o.vtime.size(), o.vtime.data(), o.vposition.data(),
                                    o.vvelocity.data(), t, s.p.data(), s.v.data());
    if (st != GEOLOCATE_ORBIT_OK)
        s.p[0] = std::nan("");
    return s;
}

} // namespace rdtest

#endif
