// SPDX-License-Identifier: MIT
// The output grid of a terrain correction: the DEM's own latitude-longitude
// grid (or its extent at a spacing in metres), or a grid in any CRS PROJ
// knows (EPSG:NNNN, a PROJ string, WKT) at a spacing and over an extent in
// that CRS's units, whose cell centres PROJ converts to WGS 84.
#pragma once

#include "dem.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cli {

struct extent {
    double xmin, ymin, xmax, ymax;
};

// "xmin,ymin,xmax,ymax"; failure naming --extent otherwise.
extent parse_extent(const std::string &text);

class map_grid {
  public:
    // crs empty: geographic WGS 84 (the DEM's nodes with spacing 0, else the
    // DEM's extent at spacing metres; an extent is then refused). crs given:
    // spacing (> 0, the CRS's units) is required; the extent defaults to the
    // DEM's, converted into the CRS.
    map_grid(const dem_grid &dem, const std::string &crs, double spacing, const extent *box);
    ~map_grid();
    map_grid(const map_grid &) = delete;
    map_grid &operator=(const map_grid &) = delete;

    size_t rows() const { return rows_; }
    size_t cols() const { return cols_; }
    // GDAL geotransform of the cells (edges), in the CRS's units.
    const std::vector<double> &geotransform() const { return gt_; }
    // The CRS as GDAL takes it ("EPSG:4326" for the geographic grid).
    const std::string &crs() const { return crs_; }
    // Latitudes and longitudes (degrees) of the cell centres of rows
    // first .. first + count - 1, row-major; NaN where PROJ cannot convert.
    // Thread-safe: each call converts with a PROJ object of its own (kept
    // for the next call once this one ends).
    void cell_centres(size_t first, size_t count, std::vector<double> &lat,
                      std::vector<double> &lon) const;

  private:
    std::string crs_;
    size_t rows_ = 0, cols_ = 0;
    std::vector<double> gt_;
    // The geographic grid's first node and spacing (degrees): its centres
    // are first + k * spacing, as the DEM's own nodes.
    double lat0_ = 0.0, lon0_ = 0.0, dlat_ = 0.0, dlon_ = 0.0;
    struct proj;
    std::string from_; // the CRS PROJ converts from; empty for the geographic grid
    mutable std::mutex idle_lock_;
    mutable std::vector<std::unique_ptr<proj>> idle_; // PROJ objects not in use
};

} // namespace cli
