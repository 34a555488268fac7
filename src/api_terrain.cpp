// SPDX-License-Identifier: MIT
//
// The entry points of a scene over a DEM: DEM heights, the geometry layers
// of a radar grid and the map-to-radar lookup. Each line (each row of
// points) depends on itself alone, so callers may split the work at line
// (row) boundaries over threads and get the same bits.

#include "dem.hpp"
#include "geolocate.h"
#include "terrain.hpp"

using namespace geolocate::detail;

namespace {

dem_range range_of(const geolocate_dem_stats &st) noexcept {
    return {st.lowest,    st.highest,  st.mean,      st.valid,
            st.first_row, st.last_row, st.first_col, st.last_col};
}

} // namespace

extern "C" {

int32_t geolocate_dem_height(const geolocate_dem *dem, double latitude, double longitude,
                             double *height) {
    const dem_point d = dem_sample(*dem, latitude, longitude);
    *height = d.h;
    return d.status;
}

int32_t geolocate_dem_statistics(const geolocate_dem *dem, geolocate_dem_stats *stats) {
    const dem_range hr = dem_statistics(*dem);
    *stats = {hr.lo, hr.hi, hr.mean, hr.valid, hr.row0, hr.row1, hr.col0, hr.col1};
    return hr.valid > 0 ? GEOLOCATE_DEM_OK : GEOLOCATE_DEM_NO_DATA;
}

size_t geolocate_terrain_layers(const geolocate_orbit *vectors, const ellipsoid_params *ellipsoid,
                                const geolocate_dem *dem, const geolocate_radar_grid *grid,
                                size_t first_line, size_t line_count, const geolocate_layers *out) {
    return terrain_layers(*vectors, *ellipsoid, *dem, dem_statistics(*dem), *grid, first_line,
                          line_count, *out);
}

size_t geolocate_terrain_layers_stats(const geolocate_orbit *vectors,
                                      const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
                                      const geolocate_dem_stats *stats,
                                      const geolocate_radar_grid *grid, size_t first_line,
                                      size_t line_count, const geolocate_layers *out) {
    return terrain_layers(*vectors, *ellipsoid, *dem, range_of(*stats), *grid, first_line,
                          line_count, *out);
}

size_t geolocate_terrain_radar_coordinates(const geolocate_orbit *vectors,
                                           const ellipsoid_params *ellipsoid, size_t n,
                                           size_t row_length, const double *targets, double doppler,
                                           double wavelength, double *azimuth_time,
                                           double *slant_range, int32_t *status) {
    return terrain_radar_coordinates(*vectors, *ellipsoid, n, row_length, targets, doppler,
                                     wavelength, azimuth_time, slant_range, status);
}

} // extern "C"
