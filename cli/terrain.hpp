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
    std::string swath, polarisation, orbit; // the annotation in a SAFE; an orbit file
    std::string dem_heights = "geoid"; // or "ellipsoid"
    unsigned threads = 0;              // 0: every core
    bool quiet = false;
    // The raster output (raster_options): replace an existing file, the
    // band type (Float64 or Float32), the format (GTiff or COG), creation
    // options NAME=VALUE.
    bool overwrite = false;
    std::string output_type = "Float64";
    std::string format = "GTiff";
    std::vector<std::string> creation_options;
    // layers
    size_t every = 1;
    bool crop = false; // write only the window of the image that the DEM covers
    // layers: a beta_to_gamma band (the RTC factor); geocode: gamma0 from a
    // beta0 image (cli/rtc.hpp)
    bool rtc = false;
    // geocode
    std::string image;
    double spacing = 0.0; // m (the CRS's units with crs); 0: the DEM's own grid
    std::string crs;      // empty: geographic WGS 84
    std::string extent;   // "xmin,ymin,xmax,ymax" in the CRS; empty: the DEM's
    std::string resampling = "bilinear";
};

// Each returns the exit status (0); throws failure for what stops the run.
int run_layers(const terrain_options &options);
int run_geocode(const terrain_options &options);

} // namespace cli
