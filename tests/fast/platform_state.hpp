// SPDX-License-Identifier: MIT
//
// The platform states the fast-path tests fly: ECEF position at geodetic
// (lat, lon, height), velocity 7500 m/s along a heading (clockwise from
// north) climbing at 3 m/s, so that the velocity is not horizontal.
#ifndef GEOLOCATE_TESTS_FAST_PLATFORM_STATE_HPP
#define GEOLOCATE_TESTS_FAST_PLATFORM_STATE_HPP

#include <geolocate.h>

#include <cmath>

struct platform_state {
    double position[3], velocity[3];
};

inline platform_state make_platform(const ellipsoid_params &e, double lat, double lon,
                                    double height, double heading) {
    platform_state s{};
    double llh[3] = {lat, lon, height};
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&e, s.position, llh, &to_xyz);
    double enu[9];
    enubasis_(&lat, &lon, enu);
    const double v[3] = {7500 * std::sin(heading), 7500 * std::cos(heading), 3.0};
    matvec_(enu, v, s.velocity);
    return s;
}

#endif
