// SPDX-License-Identifier: MIT
// geolocate table: stream a CSV of samples through geolocate_batch.
#pragma once

#include "common.hpp"

#include <string>
#include <vector>

namespace cli {

struct table_options {
    std::string input = "-";
    std::string output = "-";
    unsigned threads = 1;
    bool keep_going = false;
    bool quiet = false;
    double squint = 0.0;                      // radians, for inputs without a squint column
    int32_t look_side = GEOLOCATE_LOOK_RIGHT; // for inputs without a look side column
    ellipsoid_params ellipsoid{0.0, 0.0};
    angle_unit unit;
    std::vector<std::string> columns; // output columns; empty: all input columns, then results
    // The geometry: false, geolocate_'s squint look plane (on the ellipsoid,
    // or at the terrain height where a height is given); true, the
    // range-Doppler solution.
    bool range_doppler = false;
    double terrain_height = 0.0;       // for inputs without a terrain_height column
    double doppler = 0.0;              // Hz, for inputs without a doppler column
    double wavelength = 0.0;           // m, for inputs without a wavelength column
    bool terrain_height_given = false; // --terrain-height was given
};

// Returns the exit status: 0, or 1 when --keep-going replaced bad lines.
// Throws failure for everything that stops the run.
int run_table(const table_options &options);

} // namespace cli
