// SPDX-License-Identifier: MIT
// geolocate layers and geolocate geocode: a Sentinel-1 product's whole
// scene over a DEM, as geometry layers in radar geometry and as a
// terrain-corrected map, both written as GeoTIFF.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct terrain_options {
    std::string product, dem, output;
    std::string dem_heights = "geoid"; // or "ellipsoid"
    unsigned threads = 0;              // 0: every core
    bool quiet = false;
    // layers
    size_t every = 1;
    // geocode
    std::string image;
    double spacing = 0.0; // m (the CRS's units with crs); 0: the DEM's own grid
    std::string crs;      // empty: geographic WGS 84
    std::string extent;   // "xmin,ymin,xmax,ymax" in the CRS; empty: the DEM's
    std::string resampling = "bilinear";
    // How the GeoTIFF is written (layers and geocode; GDAL's -ot, -co, -of,
    // -overwrite). Parsed and checked by terrain_options.cpp.
    std::string output_type;                   // Float32 or Float64 (CFloat32, CFloat64 for
                                               // a complex map); empty: Float64 / CFloat64
    std::vector<std::string> creation_options; // NAME=VALUE, GDAL's creation options
    std::string format = "GTiff";              // GTiff or COG (cloud-optimised GeoTIFF)
    bool overwrite = false;                    // an existing output may be replaced
};

// Each returns the exit status (0); throws failure for what stops the run.
int run_layers(const terrain_options &options);
int run_geocode(const terrain_options &options);

} // namespace cli
