// SPDX-License-Identifier: MIT
//
// The entry points of a scene over a DEM: DEM heights, the geometry layers
// of a radar grid and the map-to-radar lookup. Each line (each row of
// points) depends on itself alone, so callers may split the work at line
// (row) boundaries over threads and get the same bits.

#include "dem.hpp"
#include "geodesy.hpp"
#include "geolocate.h"
#include "terrain.hpp"
#include "vectors.hpp"

#include <cmath>
#include <vector>

using namespace geolocate::detail;

namespace {

template <class T> void put(T *layer, std::size_t k, T value) noexcept {
    if (layer)
        layer[k] = value;
}

void put_failed(const geolocate_layers &o, std::size_t k, int32_t status, int32_t steps) noexcept {
    const double nan = std::nan("");
    put(o.latitude, k, nan);
    put(o.longitude, k, nan);
    put(o.height, k, nan);
    put(o.incidence_angle, k, nan);
    put(o.local_incidence_angle, k, nan);
    put(o.look_angle, k, nan);
    if (o.line_of_sight)
        for (std::size_t i = 0; i < 3; ++i)
            o.line_of_sight[3 * k + i] = nan;
    put(o.status, k, status);
    put(o.iterations, k, steps);
}

// The layers of a block of lines, from the DEM's statistics hr.
size_t layers(const geolocate_orbit *vectors, const ellipsoid_params *ellipsoid,
              const geolocate_dem *dem, const dem_range &hr, const geolocate_radar_grid *grid,
              size_t first_line, size_t line_count, const geolocate_layers *out) noexcept {
    const ellipsoid_k e = ellipsoid_of(*ellipsoid);
    const orbit ob = orbit_of(*vectors);
    const bool orbit_ok = orbit_check(ob) == GEOLOCATE_ORBIT_OK;
    const dem_reach reach = dem_reach_of(e, *dem, hr);
    const geolocate_layers &o = *out;
    const std::size_t ns = grid->samples;
    // The mask's profile step: a quarter of the DEM's spacing (the bilinear
    // surface holds nothing finer).
    const double cell = dem_spacing_length(*dem, e.a);
    std::vector<int32_t> seen, visible;
    size_t failed = 0;
    for (std::size_t l = 0; l < line_count; ++l) {
        const std::size_t line = first_line + l;
        const double *ranges =
            grid->slant_ranges + static_cast<std::ptrdiff_t>(line) * grid->slant_range_line_stride;
        const std::size_t row = l * ns;
        state s{};
        const int32_t st = orbit_ok ? platform_at(ob, grid->azimuth_times[line], s)
                                    : int32_t{GEOLOCATE_TERRAIN_BAD_ORBIT};
        const look lk = st == GEOLOCATE_TERRAIN_OK
                            ? look_of(e, s, grid->look_side, grid->doppler, grid->wavelength)
                            : look{};
        const int32_t why = st != GEOLOCATE_TERRAIN_OK ? st
                            : lk.status != GEOLOCATE_TERRAIN_OK
                                ? lk.status
                                : (hr.valid == 0 ? int32_t{GEOLOCATE_TERRAIN_NO_DATA}
                                                 : int32_t{GEOLOCATE_TERRAIN_OK});
        if (why != GEOLOCATE_TERRAIN_OK) {
            for (std::size_t j = 0; j < ns; ++j) {
                put_failed(o, row + j, why, 0);
                put(o.mask, row + j, uint8_t{0});
            }
            failed += ns;
            continue;
        }
        // Each line starts afresh, from the DEM's mean height; each next
        // pixel from the angle of the quadratic through the last three
        // pixels' (range, angle): the terrain profile is smooth within a DEM
        // cell, so the start is usually within 1 um of the DEM, and only a
        // pixel past a cell's edge needs a Newton step.
        double h_prev = hr.mean;
        // The last three solved pixels' ranges and angles, newest first.
        double rp[3] = {0.0, 0.0, 0.0}, tp[3] = {0.0, 0.0, 0.0};
        int have_prev = 0;      // how many of them there are, up to 3
        angle_anchor anchor;    // the line's latitude and longitude, carried on
        geometry_tracks tracks; // and its angles
        for (std::size_t j = 0; j < ns; ++j) {
            const double rho = ranges[j];
            if (!(rho > 0.0) || !std::isfinite(rho)) {
                // No ground at this range; the next pixel carries on from
                // the last solved ones.
                put_failed(o, row + j, GEOLOCATE_TERRAIN_NO_SOLUTION, 0);
                ++failed;
                continue;
            }
            double th = tp[0];
            if (have_prev >= 2 && rp[0] != rp[1]) {
                // Newton's divided differences through two or three of them.
                const double d01 = (tp[0] - tp[1]) / (rp[0] - rp[1]);
                th = tp[0] + d01 * (rho - rp[0]);
                if (have_prev == 3 && rp[1] != rp[2] && rp[0] != rp[2]) {
                    const double d12 = (tp[1] - tp[2]) / (rp[1] - rp[2]);
                    th = th + ((d01 - d12) / (rp[0] - rp[2])) * ((rho - rp[0]) * (rho - rp[1]));
                }
            } else if (have_prev == 0 && !circle_start(lk, rho, h_prev, th)) {
                put_failed(o, row + j, GEOLOCATE_TERRAIN_NO_SOLUTION, 0);
                ++failed;
                continue;
            }
            double h0 = h_prev;
            bool by_angle = true; // false where the height secant solved it
            ground g = terrain_newton(e, *dem, lk, rho, th, anchor);
            if (g.status == GEOLOCATE_TERRAIN_NOT_CONVERGED) {
                const int32_t tried = g.steps;
                g = terrain_point(e, *dem, lk, rho, h0);
                g.steps += tried;
                by_angle = false;
            }
            if (g.status != GEOLOCATE_TERRAIN_OK && have_prev) {
                // A failure from the previous pixel's start (a jump across a
                // no-data hole, say): once more from the pixel's own start.
                h0 = hr.mean;
                const ground g2 = terrain_point(e, *dem, lk, rho, h0);
                g2.status == GEOLOCATE_TERRAIN_OK ? (void)(g = g2) : (void)(g.steps += g2.steps);
                by_angle = false;
            }
            if (g.status != GEOLOCATE_TERRAIN_OK) {
                put_failed(o, row + j, g.status, g.steps);
                have_prev = 0;
                ++failed;
                continue;
            }
            h_prev = g.llh[2];
            if (!by_angle) {
                have_prev = 0; // no angle to carry on: the next pixel starts afresh
            } else {
                rp[2] = rp[1], tp[2] = tp[1];
                rp[1] = rp[0], tp[1] = tp[0];
                rp[0] = rho, tp[0] = th;
                have_prev = have_prev < 3 ? have_prev + 1 : 3;
            }
            const pixel_geometry pg = geometry_of(e, lk.s, lk.pf.down, g, tracks);
            put(o.latitude, row + j, g.llh[0]);
            put(o.longitude, row + j, g.llh[1]);
            put(o.height, row + j, g.llh[2]);
            put(o.incidence_angle, row + j, pg.incidence);
            put(o.local_incidence_angle, row + j, pg.local_incidence);
            put(o.look_angle, row + j, pg.look_angle);
            if (o.line_of_sight)
                for (std::size_t i = 0; i < 3; ++i)
                    o.line_of_sight[3 * (row + j) + i] = pg.los_enu[i];
            put(o.status, row + j, int32_t{GEOLOCATE_TERRAIN_OK});
            put(o.iterations, row + j, g.steps);
        }
        if (o.mask) {
            line_mask(e, *dem, lk, hr, reach, ranges, ns, 0.25 * cell, o.mask + row, seen,
                      visible);
        }
    }
    return failed;
}

dem_range range_of(const geolocate_dem_stats &st) noexcept {
    return {st.lowest,   st.highest,  st.mean,     st.valid,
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
    return layers(vectors, ellipsoid, dem, dem_statistics(*dem), grid, first_line, line_count,
                  out);
}

size_t geolocate_terrain_layers_stats(const geolocate_orbit *vectors,
                                      const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
                                      const geolocate_dem_stats *stats,
                                      const geolocate_radar_grid *grid, size_t first_line,
                                      size_t line_count, const geolocate_layers *out) {
    return layers(vectors, ellipsoid, dem, range_of(*stats), grid, first_line, line_count, out);
}

size_t geolocate_terrain_radar_coordinates(const geolocate_orbit *vectors,
                                           const ellipsoid_params *ellipsoid, size_t n,
                                           size_t row_length, const double *targets, double doppler,
                                           double wavelength, double *azimuth_time,
                                           double *slant_range, int32_t *status) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    const orbit ob = orbit_of(*vectors);
    const bool orbit_ok = orbit_check(ob) == GEOLOCATE_ORBIT_OK;
    const std::size_t row = row_length == 0 ? n : row_length;
    const double nan = std::nan("");
    size_t failed = 0;
    double start = nan; // the previous point's time within a row
    radar_solver solver(ob);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % row == 0)
            start = nan;
        int32_t st = GEOLOCATE_TERRAIN_BAD_ORBIT;
        radar_solution sol{nan, nan, 0, 0};
        if (orbit_ok) {
            const vec3 x = latlon_forward(a, e2, targets + 3 * i);
            sol = solver.solve(x, doppler, wavelength, start);
            st = from_radar(sol.status);
        }
        status[i] = st;
        if (st == GEOLOCATE_TERRAIN_OK) {
            azimuth_time[i] = sol.time;
            slant_range[i] = sol.range;
            start = sol.time;
        } else {
            azimuth_time[i] = nan;
            slant_range[i] = nan;
            start = nan;
            ++failed;
        }
    }
    return failed;
}

} // extern "C"
