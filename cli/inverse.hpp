// SPDX-License-Identifier: MIT
// geolocate table --inverse: ground points of a CSV taken to a product's
// azimuth time, slant range, line and sample through the library's scene
// routines (geolocate_scene_map_to_radar, geolocate_scene_pixel).
#pragma once

#include "common.hpp"

#include <string>

namespace cli {

struct inverse_options {
    std::string input = "-";
    std::string output = "-";
    std::string product; // the product's metadata file, read into cli::product
    enum class format { csv, json, geojson } format = format::csv;
    bool keep_going = false;
    bool strict = false;       // rows without a pixel make the exit status 1
    double height = 0.0;       // m, for inputs without a height column
    bool height_given = false; // --terrain-height was given
    ellipsoid_params ellipsoid{0.0, 0.0};
    angle_unit unit;
};

// Returns the exit status: 0, or 1 when --keep-going replaced bad lines (or,
// with strict, some rows have no pixel). Throws failure for everything that
// stops the run; in a tool built without a product reader (no TinyXML-2 or
// zlib), the not-built answer.
int run_inverse(const inverse_options &options);

} // namespace cli
