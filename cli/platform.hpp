// SPDX-License-Identifier: MIT
// One platform state from the options of point and swath, and the ground
// points of slant ranges seen from it.
#pragma once

#include "common.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace cli {

// Where the platform is and where it flies, as given.
struct platform_options {
    std::vector<std::string> position, platform, velocity;
    std::string heading;
    std::string squint = "0";
    std::string look_side = "right";
};

void add_platform(CLI::App *sub, platform_options &p);

struct platform_state {
    double position[3];
    double velocity[3];
    double llh[3]; // geodetic position of the platform, radians and metres
    double squint; // radians
    int32_t look_side;
};

// Throws failure for a missing or bad part, a velocity without a flight
// heading and a platform inside the Earth (below the ellipsoid); warns on
// standard error of a velocity more vertical than horizontal.
platform_state resolve_platform(const platform_options &p, const ellipsoid_params &e,
                                const angle_unit &unit);

// Flight heading of the platform, radians clockwise from north.
double flight_heading(const platform_state &s);

struct sample {
    double range;
    double target[3];
    double look;
    double incidence;
};

// A sample without a ground point: every result NaN.
void no_ground_point(sample &x);

// The ground points of ranges, by geolocate_batch (or its fast form); NaN
// where there is none (cli::faces_the_radar).
std::vector<sample> geolocate_ranges(const platform_state &s, const ellipsoid_params &e,
                                     const std::vector<double> &ranges, bool fast = false);

// A slant range option: a number, positive and finite.
double range_or_fail(const std::string &text, const char *what);

} // namespace cli
