// SPDX-License-Identifier: MIT
// A DEM from any GDAL raster, as the library wants it: a latitude-longitude
// grid of heights above the WGS 84 ellipsoid. A projected raster is warped
// (bilinear) onto a geographic grid of about its own spacing; heights above
// the EGM96 geoid are converted with PROJ's geoid (EPSG:4326+5773 ->
// EPSG:4979, the grid egm96_15.gtx of Debian's proj-data), evaluated on a
// lattice (geoid_lattice_spacing) and interpolated between its nodes.
#pragma once

#include <geolocate.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cli {

enum class dem_heights { geoid, ellipsoid };

// The spacing (degrees) of the lattice on which PROJ gives the geoid's
// height N for a DEM: a quarter of the 15' of EGM96's grid (egm96_15.gtx,
// nodes at whole multiples of 0.25 degrees), so that the lattice's nodes
// include the grid's and bilinear interpolation between them reproduces
// PROJ's own bilinear interpolation of the grid, to rounding. Measured
// against PROJ at every node (cli/tests/test_dem_geoid.cpp): within
// 9.1e-13 m (an ulp of the heights, to 4,800 m), 8.5e-14 m on the Rome DEM,
// 2.8e-13 m on the 4000 x 4000 DEM of bench/geocode. PROJ at every node
// cost about 0.4 us a node; the lattice costs a few ns.
constexpr double geoid_lattice_spacing = 1.0 / 16.0;

// Doubles that a resize leaves unset: the heights are filled by the reads,
// on the threads that read them (each page first touched there, in
// parallel), not zeroed first on one thread.
template <class T> struct unset_allocator : std::allocator<T> {
    template <class U> struct rebind { using other = unset_allocator<U>; };
    template <class U> void construct(U *) noexcept {}
    template <class U, class... A> void construct(U *p, A &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(args)...);
    }
};

struct dem_grid {
    std::string source;
    size_t rows = 0, cols = 0;
    double first_latitude = 0.0, first_longitude = 0.0;     // degrees, node (0, 0)
    double latitude_spacing = 0.0, longitude_spacing = 0.0; // degrees
    std::vector<double, unset_allocator<double>> heights;   // NaN where no data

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
// are converted to heights above WGS 84 (the geoid's N from the lattice
// added) on `threads` threads (0: every core); the split does not change
// them.
// data_window: keep only the rows and columns that hold data, with a node
// of margin (no-data around it) and the first column a multiple of 4 from
// the raster's (the DEM's statistics then sum the same nodes in the same
// order), read in strips: memory follows the data, not a raster padded
// with no-data. A raster without data is kept whole.
dem_grid read_dem(const std::string &path, dem_heights heights, unsigned threads = 0,
                  bool data_window = false);

// The heights' memory handed back to the system on `threads` threads (0:
// every core), the grid left without heights (and its record() with
// them). A process's exit frees its pages on one thread, some 0.1 ms a MB
// on the benchmarks' KVM guest: 13 ms of a 15-thread geocode's 0.45 s
// for bench/geocode's 128 MB DEM, a second for a DEM of 10 GB. A run that
// holds a large DEM calls this as it ends.
void release_heights(dem_grid &g, unsigned threads);

} // namespace cli
