// SPDX-License-Identifier: MIT
// geolocate sentinel1: a product's geolocation grid recomputed from its orbit
// and timing, and compared with the grid the product carries.
#pragma once

#include <string>

namespace cli {

struct grid_check_options {
    std::string input;
    std::string swath, polarisation, orbit; // the annotation in a SAFE; an orbit file
    std::string output = "-";
    bool csv = false;
    bool geojson = false;
};

// Returns the exit status (0); throws failure for what stops the run.
int run_grid_check(const grid_check_options &options);

} // namespace cli
