// SPDX-License-Identifier: MIT
//
// The entry points of the scene: its check, pixel <-> radar coordinates,
// the Doppler model, the footprint, the coverage test, and the scene over a
// DEM (layers, map-to-radar) and at given heights (the image). The laws are
// in scene.hpp; the heavy work is the terrain and image routines', called
// through their own entry points.

#include "geodesy.hpp"
#include "geolocate.h"
#include "orbit.hpp"
#include "range_doppler.hpp"
#include "scene.hpp"
#include "terrain.hpp"
#include "vectors.hpp"

#include <cmath>
#include <limits>
#include <vector>

using namespace geolocate::detail;

namespace {

constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

template <class T> void put(T *out, std::size_t k, T value) noexcept {
    if (out != nullptr)
        out[k] = value;
}

orbit orbit_of_scene(const geolocate_scene &s) noexcept {
    return {s.orbit.n, s.orbit.times, s.orbit.positions, s.orbit.velocities};
}

// The geodetic up direction at an ECEF point.
vec3 up_at(const inverse_consts &k, const vec3 &x) noexcept {
    const vec3 g = latlon_inverse(k, x.data());
    const double cl = std::cos(g[0]);
    return {cl * std::cos(g[1]), cl * std::sin(g[1]), std::sin(g[0])};
}

// The look side of T by on_look_side with the platform's exact state and
// the geodetic up at P, decided where it can be without them: +1 looked
// at, -1 not, 0 to be decided by on_look_side. With P, V within a step of
// the time's tolerance of the exact state (the solver's last evaluation),
// the geocentric up P / |P| gives the same sign as the exact test where
// |s| is large: for P outside the sphere of radius a the two ups differ
// by at most the largest difference of geodetic and geocentric latitude,
// d = atan(e2 / (2 sqrt(1 - e2))) on the ellipsoid's surface and less
// above it, so s = ((T - P) x V) . up moves by at most |T - P| |V| d; the
// test decides where |s| exceeds twice that bound (e2 / sqrt(1 - e2) >=
// 2 d) plus 1e-6 |T - P| |V|, far above the rounding of s and what the
// state's step (under a micrometre) moves it by.
// In squares, without a root: s |P| = ((T - P) x V) . P against the margin
// times |T - P| |V| |P|.
// The margin's factor, e2 / sqrt(1 - e2) + 1e-6, squared: once an ellipsoid.
double side_margin(const ellipsoid_params &e) noexcept {
    const double k = e.eccentricity_squared / std::sqrt(1.0 - e.eccentricity_squared) + 1e-6;
    return k * k;
}

int looked_side(const ellipsoid_params &e, double margin, const vec3 &t, const radar_solution &sol,
                int32_t look_side) noexcept {
    const vec3 &p = sol.position, &v = sol.velocity;
    const double pp = dot(p, p);
    if (!(pp > e.semi_major_axis * e.semi_major_axis))
        return 0;
    const vec3 r = sub(t, p);
    const double side = dot(cross(r, v), p); // s |P|
    if (!(side * side > margin * ((dot(r, r) * dot(v, v)) * pp)))
        return 0;
    return (look_side == GEOLOCATE_LOOK_RIGHT ? side > 0.0 : side < 0.0) ? 1 : -1;
}

// Map-to-radar for n targets of a checked scene with one Doppler: the
// terrain routine's times, then the look side and the pixel. Each solve
// stops at the time; the state there (the last evaluation carried to the
// time, radar_solver::finish_near: no further orbit evaluation) and the
// range are formed only where they are needed: for a target looked at
// whose time falls on a line of the image, or near the track's vertical
// plane for the look side's exact test. The results are those of that
// state at every target (a target whose state gives no finite range, which
// takes coordinates near overflow, is NO_SOLUTION only where that state is
// formed). Each output may be null; the number of points whose status is
// not OK.
std::size_t map_points(const geolocate_scene &s, const ellipsoid_params &e, std::size_t n,
                       std::size_t row_length, const double *targets, double *lines,
                       double *samples, double *times, double *ranges, int32_t *status) {
    const double fd = zero_doppler(s) ? 0.0 : s.doppler.coefficients[0];
    const inverse_consts k = inverse_setup(e.semi_major_axis, e.eccentricity_squared);
    std::size_t failed = 0;
    const std::size_t row = row_length == 0 ? n : row_length;
    const double margin = side_margin(e);
    ground_range_start from; // the row's last pixel, for a ground-range image
    terrain_radar_rows(s.orbit, e, n, row_length, targets, fd, s.wavelength, false,
                       [&](std::size_t i, const vec3 &x, radar_solution &sol, int32_t st,
                           const radar_solver &solver) {
                           if (i % row == 0)
                               from = {};
                           bool settled = false;
                           // The state at the time once (finish_near), or
                           // NO_SOLUTION where it gives no range.
                           const auto finish = [&] {
                               if (!settled) {
                                   solver.finish_near(x, sol);
                                   settled = true;
                               }
                               return sol.status == GEOLOCATE_RADAR_OK;
                           };
                           double line = no_value, sample = no_value, other;
                           if (st == GEOLOCATE_STATUS_OK) {
                               int side = looked_side(e, margin, x, sol, s.look_side);
                               if (side == 0) {
                                   if (!finish())
                                       st = GEOLOCATE_STATUS_NO_SOLUTION;
                                   else
                                       side = on_look_side(x, sol.position, sol.velocity,
                                                           up_at(k, sol.position), s.look_side)
                                                  ? 1
                                                  : -1;
                               }
                               if (st == GEOLOCATE_STATUS_OK && side < 0)
                                   st = GEOLOCATE_STATUS_UNLOOKED_SIDE;
                           }
                           if (st == GEOLOCATE_STATUS_OK)
                               st = scene_line_of(s, sol.time, line, other);
                           if (st == GEOLOCATE_STATUS_OK)
                               st = finish() ? scene_pixel_of(s, sol.time, sol.range, line, sample,
                                                              other, &from)
                                             : GEOLOCATE_STATUS_NO_SOLUTION;
                           const bool ok = st == GEOLOCATE_STATUS_OK;
                           if (!ok)
                               line = no_value;
                           failed += !ok;
                           put(times, i, ok ? sol.time : no_value);
                           put(ranges, i, ok ? sol.range : no_value);
                           put(lines, i, line);
                           put(samples, i, sample);
                           put(status, i, st);
                       });
    return failed;
}

void fail_layers(const geolocate_layers &o, std::size_t m, int32_t why) noexcept {
    for (std::size_t k = 0; k < m; ++k) {
        for (double *layer : {o.latitude, o.longitude, o.height, o.incidence_angle,
                              o.local_incidence_angle, o.look_angle})
            put(layer, k, no_value);
        if (o.line_of_sight != nullptr)
            for (std::size_t i = 0; i < 3; ++i)
                o.line_of_sight[3 * k + i] = no_value;
        put(o.mask, k, uint8_t{0});
        put(o.status, k, why);
        put(o.iterations, k, int32_t{0});
    }
}

} // namespace

extern "C" {

int32_t geolocate_scene_check(const geolocate_scene *scene, char *message, size_t message_size) {
    return scene_check(*scene, message, message_size);
}

size_t geolocate_scene_radar(const geolocate_scene *scene, size_t n, const double *lines,
                             const double *samples, double *azimuth_times, double *slant_ranges,
                             int32_t *status) {
    const geolocate_scene &s = *scene;
    const int32_t good = scene_check(s, nullptr, 0);
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        int32_t st = good;
        double t = no_value, r = no_value;
        if (st == GEOLOCATE_STATUS_OK && !(std::isfinite(lines[i]) && std::isfinite(samples[i])))
            st = GEOLOCATE_STATUS_BAD_INPUT;
        if (st == GEOLOCATE_STATUS_OK) {
            t = line_time(s, lines[i]);
            r = sample_range(s, samples[i], t);
        }
        azimuth_times[i] = t;
        slant_ranges[i] = r;
        put(status, i, st);
        failed += st != GEOLOCATE_STATUS_OK;
    }
    return failed;
}

size_t geolocate_scene_pixel(const geolocate_scene *scene, size_t n, const double *azimuth_times,
                             const double *slant_ranges, double *lines, double *samples,
                             double *other_lines, int32_t *status) {
    const geolocate_scene &s = *scene;
    const int32_t good = scene_check(s, nullptr, 0);
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        double l = no_value, j = no_value, o = no_value;
        const int32_t st = good == GEOLOCATE_STATUS_OK
                               ? scene_pixel_of(s, azimuth_times[i], slant_ranges[i], l, j, o)
                               : good;
        lines[i] = l;
        samples[i] = j;
        put(other_lines, i, o);
        put(status, i, st);
        failed += st != GEOLOCATE_STATUS_OK;
    }
    return failed;
}

double geolocate_scene_doppler(const geolocate_scene *scene, double azimuth_time,
                               double slant_range) {
    if (scene_check(*scene, nullptr, 0) != GEOLOCATE_STATUS_OK)
        return no_value;
    return doppler_at(*scene, azimuth_time, slant_range);
}

size_t geolocate_scene_footprint(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                                 double height, double *corners, int32_t *status) {
    const geolocate_scene &s = *scene;
    const int32_t good = scene_check(s, nullptr, 0);
    const double last_line = static_cast<double>(s.lines) - 1.0;
    const double last_sample = static_cast<double>(s.samples) - 1.0;
    const double pixel[4][2] = {
        {0.0, 0.0}, {0.0, last_sample}, {last_line, last_sample}, {last_line, 0.0}};
    const orbit ob = orbit_of_scene(s);
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    size_t failed = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        double *g = corners + 3 * k;
        g[0] = g[1] = g[2] = no_value;
        int32_t st = good;
        if (st == GEOLOCATE_STATUS_OK) {
            const double t = line_time(s, pixel[k][0]);
            const double r = sample_range(s, pixel[k][1], t);
            if (!orbit_covers(ob, t)) {
                st = GEOLOCATE_STATUS_OUTSIDE_ORBIT;
            } else {
                const orbit_state os = orbit_at(ob, t);
                doppler_platform pf;
                doppler_platform_setup(os.position.data(), os.velocity.data(), s.look_side, a, e2,
                                       pf);
                double look_angle, incidence;
                int32_t steps;
                st = geolocate_status_of(GEOLOCATE_FAMILY_HEIGHT,
                                         doppler_sample(pf, os.position.data(), r,
                                                        doppler_at(s, t, r), s.wavelength, height,
                                                        g, &look_angle, &incidence, &steps));
            }
        }
        put(status, k, st);
        failed += st != GEOLOCATE_STATUS_OK;
    }
    return failed;
}

// The 32 x 32 sample: rows (rows - 1) i / 31 for i = 0 .. 31 (integer
// division: first and last included, evenly spaced), the same for columns;
// a node repeated by a small DEM is taken once.
int32_t geolocate_scene_covers(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                               const geolocate_dem *dem) {
    const geolocate_scene &s = *scene;
    const int32_t good = scene_check(s, nullptr, 0);
    if (good != GEOLOCATE_STATUS_OK)
        return good;
    if (!constant_doppler(s))
        return GEOLOCATE_STATUS_BAD_INPUT;
    const geolocate_dem &d = *dem;
    std::vector<double> nodes;
    constexpr std::size_t side = 32;
    for (std::size_t i = 0; i < side; ++i) {
        const std::size_t r = d.rows == 0 ? 0 : (d.rows - 1) * i / (side - 1);
        if (d.rows == 0 || (i > 0 && r == (d.rows - 1) * (i - 1) / (side - 1)))
            continue;
        for (std::size_t j = 0; j < side; ++j) {
            const std::size_t c = d.cols == 0 ? 0 : (d.cols - 1) * j / (side - 1);
            if (d.cols == 0 || (j > 0 && c == (d.cols - 1) * (j - 1) / (side - 1)))
                continue;
            const double h = d.heights[static_cast<std::ptrdiff_t>(r) * d.row_stride +
                                       static_cast<std::ptrdiff_t>(c)];
            if (std::isnan(h) || h == d.no_data)
                continue;
            nodes.insert(nodes.end(),
                         {d.first_latitude + static_cast<double>(r) * d.latitude_spacing,
                          d.first_longitude + static_cast<double>(c) * d.longitude_spacing, h});
        }
    }
    const std::size_t n = nodes.size() / 3;
    if (n == 0)
        return GEOLOCATE_STATUS_NO_DATA;
    const std::size_t failed =
        map_points(s, *ellipsoid, n, n, nodes.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (failed < n)
        return GEOLOCATE_STATUS_OK;
    // An image smaller than the sample's spacing can lie between the
    // sampled nodes: then its middle pixel, at the sampled nodes' mean
    // height, lands on the DEM.
    double mean = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        mean += nodes[3 * k + 2];
    mean /= static_cast<double>(n);
    const double ml = 0.5 * (static_cast<double>(s.lines) - 1.0);
    const double ms = 0.5 * (static_cast<double>(s.samples) - 1.0);
    const orbit ob = orbit_of_scene(s);
    const double tm = line_time(s, ml), rm = sample_range(s, ms, tm);
    if (!orbit_covers(ob, tm))
        return GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    const orbit_state os = orbit_at(ob, tm);
    doppler_platform pf;
    doppler_platform_setup(os.position.data(), os.velocity.data(), s.look_side,
                           ellipsoid->semi_major_axis, ellipsoid->eccentricity_squared, pf);
    double g[3], look_angle, incidence;
    int32_t steps;
    if (doppler_sample(pf, os.position.data(), rm, doppler_at(s, tm, rm), s.wavelength, mean, g,
                       &look_angle, &incidence, &steps) != GEOLOCATE_HEIGHT_OK)
        return GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    double h;
    return geolocate_dem_height(dem, g[0], g[1], &h) == GEOLOCATE_DEM_OUTSIDE
               ? GEOLOCATE_STATUS_OUTSIDE_IMAGE
               : GEOLOCATE_STATUS_OK;
}

namespace {

// geolocate_scene_layers with the DEM's statistics given, or (stats null)
// read from the DEM by the terrain kernel on this call.
size_t scene_layers(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                    const geolocate_dem *dem, const geolocate_dem_stats *stats, size_t line_step,
                    size_t sample_step, size_t first_row, size_t row_count,
                    const geolocate_layers *out) {
    const geolocate_scene &s = *scene;
    const size_t step_l = line_step == 0 ? 1 : line_step,
                 step_s = sample_step == 0 ? 1 : sample_step;
    const size_t ns = s.samples == 0 ? 0 : (s.samples + step_s - 1) / step_s;
    int32_t good = scene_check(s, nullptr, 0);
    if (good == GEOLOCATE_STATUS_OK && (line_step == 0 || sample_step == 0 || !constant_doppler(s)))
        good = GEOLOCATE_STATUS_BAD_INPUT;
    if (good != GEOLOCATE_STATUS_OK) {
        fail_layers(*out, row_count * ns, good);
        return row_count * ns;
    }
    if (row_count == 0)
        return 0;
    // The block's radar grid: its rows' times, and one row of ranges for a
    // slant-range image (they do not depend on the time), a row per line
    // for a ground-range one.
    const bool per_line = s.ground_range_spacing > 0.0;
    std::vector<double> times(row_count), ranges(per_line ? row_count * ns : ns);
    for (size_t i = 0; i < row_count; ++i)
        times[i] = line_time(s, static_cast<double>((first_row + i) * step_l));
    for (size_t i = 0; i < (per_line ? row_count : 1); ++i)
        for (size_t j = 0; j < ns; ++j)
            ranges[i * ns + j] = sample_range(s, static_cast<double>(j * step_s), times[i]);
    const geolocate_radar_grid grid{row_count,
                                    ns,
                                    times.data(),
                                    ranges.data(),
                                    per_line ? static_cast<ptrdiff_t>(ns) : 0,
                                    zero_doppler(s) ? 0.0 : s.doppler.coefficients[0],
                                    s.wavelength,
                                    s.look_side};
    return stats ? geolocate_terrain_layers_stats(&s.orbit, ellipsoid, dem, stats, &grid, 0,
                                                  row_count, out)
                 : geolocate_terrain_layers(&s.orbit, ellipsoid, dem, &grid, 0, row_count, out);
}

} // namespace

size_t geolocate_scene_layers(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                              const geolocate_dem *dem, size_t line_step, size_t sample_step,
                              size_t first_row, size_t row_count, const geolocate_layers *out) {
    return scene_layers(scene, ellipsoid, dem, nullptr, line_step, sample_step, first_row,
                        row_count, out);
}

size_t geolocate_scene_layers_stats(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                                    const geolocate_dem *dem, const geolocate_dem_stats *stats,
                                    size_t line_step, size_t sample_step, size_t first_row,
                                    size_t row_count, const geolocate_layers *out) {
    return scene_layers(scene, ellipsoid, dem, stats, line_step, sample_step, first_row, row_count,
                        out);
}

size_t geolocate_scene_map_to_radar(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                                    size_t n, size_t row_length, const double *targets,
                                    double *lines, double *samples, double *azimuth_times,
                                    double *slant_ranges, int32_t *status) {
    const geolocate_scene &s = *scene;
    int32_t good = scene_check(s, nullptr, 0);
    if (good == GEOLOCATE_STATUS_OK && !constant_doppler(s))
        good = GEOLOCATE_STATUS_BAD_INPUT;
    if (good != GEOLOCATE_STATUS_OK) {
        for (size_t i = 0; i < n; ++i) {
            lines[i] = samples[i] = no_value;
            put(azimuth_times, i, no_value);
            put(slant_ranges, i, no_value);
            put(status, i, good);
        }
        return n;
    }
    return map_points(s, *ellipsoid, n, row_length, targets, lines, samples, azimuth_times,
                      slant_ranges, status);
}

int32_t geolocate_orbit_state(const geolocate_orbit *orbit, double time, double *position,
                              double *velocity) {
    return geolocate_orbit_interpolate(orbit->n, orbit->times, orbit->positions, orbit->velocities,
                                       time, position, velocity);
}

int32_t geolocate_orbit_radar_coordinates(const geolocate_orbit *orbit,
                                          const ellipsoid_params *ellipsoid, const double *target,
                                          double doppler, double wavelength, double *azimuth_time,
                                          double *slant_range, int32_t *iterations) {
    return geolocate_radar_coordinates(orbit->n, orbit->times, orbit->positions, orbit->velocities,
                                       ellipsoid, target, doppler, wavelength, azimuth_time,
                                       slant_range, iterations);
}

// One line at a time: each line's times, ranges and Doppler centroids from
// the scene's laws, then geolocate_doppler_image on that one line.
size_t geolocate_scene_image(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                             size_t first_line, size_t line_count, const double *terrain_height,
                             ptrdiff_t terrain_line_stride, ptrdiff_t terrain_sample_stride,
                             double *latitude, double *longitude, double *height,
                             double *incidence_angle, double *look_angle, int32_t *status) {
    const geolocate_scene &s = *scene;
    const size_t ns = s.samples;
    const int32_t good = scene_check(s, nullptr, 0);
    if (good != GEOLOCATE_STATUS_OK) {
        for (size_t k = 0; k < line_count * ns; ++k) {
            for (double *layer : {latitude, longitude, height, incidence_angle, look_angle})
                put(layer, k, no_value);
            put(status, k, good);
        }
        return line_count * ns;
    }
    // Scratch rows for the outputs the caller skips, and the line's axes.
    std::vector<double> scratch(5 * ns), ranges(ns), doppler(ns);
    std::vector<int32_t> codes(ns);
    size_t failed = 0;
    for (size_t i = 0; i < line_count; ++i) {
        const size_t row = i * ns;
        const double t = line_time(s, static_cast<double>(first_line + i));
        for (size_t j = 0; j < ns; ++j) {
            ranges[j] = sample_range(s, static_cast<double>(j), t);
            doppler[j] = doppler_at(s, t, ranges[j]);
        }
        double *lat = latitude ? latitude + row : scratch.data();
        double *lon = longitude ? longitude + row : scratch.data() + ns;
        double *h = height ? height + row : scratch.data() + 2 * ns;
        double *inc = incidence_angle ? incidence_angle + row : scratch.data() + 3 * ns;
        double *look = look_angle ? look_angle + row : scratch.data() + 4 * ns;
        const double *th = terrain_height + static_cast<ptrdiff_t>(i) * terrain_line_stride;
        geolocate_doppler_image(s.orbit.n, s.orbit.times, s.orbit.positions, s.orbit.velocities, 0,
                                1, &t, 0.0, 0.0, 0, ns, ranges.data(), 0.0, 0.0, doppler.data(), 0,
                                1, s.wavelength, s.look_side, th, 0, terrain_sample_stride,
                                ellipsoid, lat, lon, h, inc, look, codes.data(),
                                static_cast<ptrdiff_t>(ns));
        for (size_t j = 0; j < ns; ++j) {
            const int32_t st = geolocate_status_of(GEOLOCATE_FAMILY_IMAGE, codes[j]);
            put(status, row + j, st);
            failed += st != GEOLOCATE_STATUS_OK;
        }
    }
    return failed;
}

} // extern "C"
