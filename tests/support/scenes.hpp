// SPDX-License-Identifier: MIT
//
// Radar acquisitions for the batch and thread tests: platform states along a
// track, built through the library's own geodetic and east-north-up routines
// (they only make inputs; every expected value comes from geolocate_ itself),
// and bitwise comparison of doubles with a full-precision report.
#ifndef GEOLOCATE_TEST_SCENES_HPP
#define GEOLOCATE_TEST_SCENES_HPP

#include <geolocate.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace scenes {

constexpr double deg = 3.14159265358979323846 / 180.0;

// The named ellipsoids, as the library exports them.
inline ellipsoid_params wgs84() { return geolocate_wgs84; }
inline ellipsoid_params grs80() { return geolocate_grs80; }
// The Moon as a sphere (IAU mean radius 1737.4 km).
inline ellipsoid_params moon() { return {1737400.0, 0.0}; }

// One acquisition: the platform flies along a heading from a start point,
// one range line every line_spacing metres of ground track, with ranges from
// near to far in equal steps.
struct acquisition {
    const char *name;
    ellipsoid_params ellipsoid;
    double lat0, lon0, height, heading, speed; // rad, rad, m, rad, m/s
    double line_spacing;                       // m along the track
    double near_range, far_range;              // m
    double squint;                             // rad
    int32_t look_side;
};

inline std::vector<acquisition> acquisitions() {
    return {
        // C-band satellite at 700 km, ascending, right-looking (Sentinel-1 class).
        {"satellite_right", wgs84(), 40 * deg, 10 * deg, 700e3, -12 * deg, 7500, 5e3, 800e3, 1000e3,
         0.0, GEOLOCATE_LOOK_RIGHT},
        // L-band satellite at 630 km, descending over the southern hemisphere, left-looking and
        // squinted forward.
        {"satellite_left_squint", wgs84(), -55 * deg, 150 * deg, 630e3, 190 * deg, 7550, 7e3, 700e3,
         950e3, 2 * deg, GEOLOCATE_LOOK_LEFT},
        // Polar pass crossing the pole region, right-looking, squinted backwards.
        {"satellite_polar", grs80(), 85 * deg, -120 * deg, 800e3, 3 * deg, 7450, 20e3, 850e3,
         1100e3, -1 * deg, GEOLOCATE_LOOK_RIGHT},
        // Airborne SAR at 8 km, left-looking, squinted 10 degrees backwards.
        {"airborne_left", wgs84(), 47 * deg, -122 * deg, 8e3, 75 * deg, 220, 50, 9e3, 30e3,
         -10 * deg, GEOLOCATE_LOOK_LEFT},
        // Airborne SAR at 12 km near the equator and the antimeridian, right-looking.
        {"airborne_right", wgs84(), 0.1 * deg, 179.99 * deg, 12e3, 90 * deg, 240, 60, 13e3, 60e3,
         5 * deg, GEOLOCATE_LOOK_RIGHT},
        // Lunar orbiter at 50 km on a sphere.
        {"lunar_orbiter", moon(), 20 * deg, 30 * deg, 50e3, 0 * deg, 1600, 1e3, 55e3, 120e3, 0.0,
         GEOLOCATE_LOOK_LEFT},
    };
}

// Position and velocity of the platform at line k.
inline void platform_state(const acquisition &q, int k, double *position, double *velocity) {
    const double dist = q.line_spacing * k;
    const double r = q.ellipsoid.semi_major_axis;
    // Step along a great circle of the mean sphere; accuracy is irrelevant,
    // only realism of the geometry matters.
    const double lat = std::asin(std::sin(q.lat0) * std::cos(dist / r) +
                                 std::cos(q.lat0) * std::sin(dist / r) * std::cos(q.heading));
    const double lon =
        q.lon0 + std::atan2(std::sin(q.heading) * std::sin(dist / r) * std::cos(q.lat0),
                            std::cos(dist / r) - std::sin(q.lat0) * std::sin(lat));
    double llh[3] = {lat, lon, q.height};
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&q.ellipsoid, position, llh, &to_xyz);
    double enu[9];
    enubasis_(&llh[0], &llh[1], enu);
    // A small vertical rate as a real orbit has; geolocate_ ignores it.
    const double v_enu[3] = {q.speed * std::sin(q.heading), q.speed * std::cos(q.heading),
                             0.002 * q.speed};
    matvec_(enu, v_enu, velocity);
}

inline double range_of(const acquisition &q, int j, int n_ranges) {
    return q.near_range + (q.far_range - q.near_range) * j / (n_ranges - 1);
}

// One geolocation result, compared bit for bit.
struct result {
    double target[3], look, incidence;
};

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Bit for bit, except that any NaN matches any NaN: IEEE 754 leaves the sign
// and payload of a NaN produced by an operation unspecified, and the compiler
// may order the operands of a commutative operation differently in the
// batch loop and in the single call, which changes which NaN comes out.
inline bool same_value(double a, double b) {
    return same_bits(a, b) || (std::isnan(a) && std::isnan(b));
}

// Empty when equal; otherwise says which field differs, with both values.
inline std::string compare(const result &want, const result &got) {
    const char *names[5] = {"latitude", "longitude", "height", "look", "incidence"};
    const double w[5] = {want.target[0], want.target[1], want.target[2], want.look, want.incidence};
    const double g[5] = {got.target[0], got.target[1], got.target[2], got.look, got.incidence};
    std::string s;
    for (int i = 0; i < 5; ++i)
        if (!same_value(w[i], g[i])) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s: want %.17g got %.17g (bit for bit); ", names[i],
                          w[i], g[i]);
            s += buf;
        }
    return s;
}

} // namespace scenes

#endif // GEOLOCATE_TEST_SCENES_HPP
