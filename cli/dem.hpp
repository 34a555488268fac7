// SPDX-License-Identifier: MIT
// A DEM from any GDAL raster, as the library wants it: a latitude-longitude
// grid of heights above the WGS 84 ellipsoid. A projected raster is warped
// (bilinear) onto a geographic grid of about its own spacing; heights above
// the EGM96 geoid are converted with PROJ (EPSG:4326+5773 -> EPSG:4979, the
// grid egm96_15.gtx of Debian's proj-data).
#pragma once

#include <geolocate.h>

#include <string>
#include <vector>

namespace cli {

enum class dem_heights { geoid, ellipsoid };

struct dem_grid {
    std::string source;
    size_t rows = 0, cols = 0;
    double first_latitude = 0.0, first_longitude = 0.0;     // degrees, node (0, 0)
    double latitude_spacing = 0.0, longitude_spacing = 0.0; // degrees
    std::vector<double> heights;                            // NaN where no data

    double latitude(size_t r) const {
        return first_latitude + static_cast<double>(r) * latitude_spacing;
    }
    double longitude(size_t c) const {
        return first_longitude + static_cast<double>(c) * longitude_spacing;
    }
    // The library's record over this grid (radians).
    geolocate_dem record() const;
};

// Throws failure naming the file for a raster GDAL cannot read, without a
// CRS, rotated, or when PROJ cannot apply the geoid. Heights above EGM96
// are converted to heights above WGS 84 on `threads` threads (0: every
// core), each with its own PROJ context; the split does not change them.
// data_window: keep only the rows and columns that hold data, with a node
// of margin (no-data around it) and the first column a multiple of 4 from
// the raster's (the DEM's statistics then sum the same nodes in the same
// order), read in strips: memory follows the data, not a raster padded
// with no-data. A raster without data is kept whole.
dem_grid read_dem(const std::string &path, dem_heights heights, unsigned threads = 0,
                  bool data_window = false);

} // namespace cli
