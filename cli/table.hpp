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
    bool fast = false;                        // geolocate_batch_fast in place of geolocate_batch
    double squint = 0.0;                      // radians, for inputs without a squint column
    int32_t look_side = GEOLOCATE_LOOK_RIGHT; // for inputs without a look side column
    ellipsoid_params ellipsoid{0.0, 0.0};
    angle_unit unit;
    std::vector<std::string> columns; // output columns; empty: all input columns, then results
};

// Returns the exit status: 0, or 1 when --keep-going replaced bad lines.
// Throws failure for everything that stops the run.
int run_table(const table_options &options);

} // namespace cli
