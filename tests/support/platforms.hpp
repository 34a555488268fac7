// SPDX-License-Identifier: MIT
//
// Realistic platform states for the geolocation tests and measurements.
#ifndef GEOLOCATE_TESTS_PLATFORMS_HPP
#define GEOLOCATE_TESTS_PLATFORMS_HPP

#include "support.hpp"

namespace geotest {

struct State {
    double position[3], velocity[3];
    double enu[9]; // basis at the platform's geodetic position
};

// A platform at geodetic (lat, lon, height) flying horizontally along a
// heading (clockwise from north) at a speed.
inline State platform(const ellipsoid_params &e, double lat, double lon, double height,
                      double heading, double speed = 7500.0) {
    State s;
    double llh[3] = {lat, lon, height};
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&e, s.position, llh, &to_xyz);
    enubasis_(&lat, &lon, s.enu);
    const double v_enu[3] = {speed * std::sin(heading), speed * std::cos(heading), 0.0};
    matvec_(s.enu, v_enu, s.velocity);
    return s;
}

struct Fix {
    double target[3], look, incidence, xyz[3];
};

inline Fix locate(const State &s, const ellipsoid_params &e, double range, double squint,
                  int32_t side, const double *velocity = nullptr) {
    Fix f;
    geolocate_(s.position, velocity ? velocity : s.velocity, &range, &squint, &side,
               &e.semi_major_axis, &e.eccentricity_squared, f.target, &f.look, &f.incidence);
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    double llh[3] = {f.target[0], f.target[1], f.target[2]};
    latlon_(&e, f.xyz, llh, &to_xyz);
    return f;
}

} // namespace geotest

#endif
