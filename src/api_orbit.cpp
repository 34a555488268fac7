// SPDX-License-Identifier: MIT
//
// The entry points that take a whole orbit (state vectors): interpolation,
// the ground-to-pixel inverse and the whole-image geolocation. Each checks
// the state vectors once per call and then calls the kernels of orbit.hpp
// and range_doppler.hpp.

#include "geodesy.hpp"
#include "geolocate.h"
#include "geolocation.hpp"
#include "image.hpp"
#include "orbit.hpp"
#include "range_doppler.hpp"
#include "vectors.hpp"

#include <limits>

using namespace geolocate::detail;

extern "C" {

// Turns the caller's flat arrays into the kernels' orbit and request types, and hands results back
// through output pointers. The single-orbit functions refuse by returning a status and leave their
// outputs untouched, while the radar functions write their outputs even on failure, with NaN
// standing in when the orbit is bad. The batch forms give each target or pixel its own result and
// return a count of failures instead of a status. No state is kept between calls, so the orbit is
// checked again on each one.
int32_t geolocate_orbit_interpolate(size_t n, const double *times, const double *positions,
                                    const double *velocities, double time, double *position,
                                    double *velocity) {
    const orbit o = {n, times, positions, velocities};
    const int32_t st = orbit_check(o);
    if (st != GEOLOCATE_ORBIT_OK)
        return st;
    if (!orbit_covers(o, time))
        return GEOLOCATE_ORBIT_OUTSIDE_SPAN;
    const orbit_state s = orbit_at(o, time);
    store(s.position, position);
    store(s.velocity, velocity);
    return GEOLOCATE_ORBIT_OK;
}

// Unlike geolocate_orbit_interpolate, this folds every failure of orbit_check into one status, so
// the caller does not learn which rule the state vectors broke.
int32_t geolocate_orbit_extrapolate(const geolocate_orbit *record, double time,
                                    double extrapolation, double *position, double *velocity) {
    const orbit o = {record->n, record->times, record->positions, record->velocities};
    if (orbit_check(o) != GEOLOCATE_ORBIT_OK)
        return GEOLOCATE_STATUS_BAD_ORBIT;
    // Only OUTSIDE_ORBIT stops here. Any other status goes on to the evaluation and is returned
    // along with a filled position and velocity, so a status other than OK does not by itself mean
    // that the outputs are unset.
    const int32_t st = orbit_reach(o, time, extrapolation);
    if (st == GEOLOCATE_STATUS_OUTSIDE_ORBIT)
        return st;
    const orbit_state s = orbit_at(o, time);
    store(s.position, position);
    store(s.velocity, velocity);
    return st;
}

int32_t geolocate_orbit_select(size_t n, const int64_t *times, int64_t first, int64_t last,
                               size_t *start, size_t *count) {
    // Locals receive the selection so that the caller's start and count change only on success.
    size_t s = 0, c = 0;
    if (!orbit_selection(n, times, first, last, s, c))
        return GEOLOCATE_STATUS_OUTSIDE_ORBIT;
    *start = s;
    *count = c;
    return GEOLOCATE_STATUS_OK;
}

int32_t geolocate_radar_coordinates(size_t n, const double *times, const double *positions,
                                    const double *velocities, const ellipsoid_params *ellipsoid,
                                    const double *target, double doppler, double wavelength,
                                    double *azimuth_time, double *slant_range,
                                    int32_t *iterations) {
    const orbit o = {n, times, positions, velocities};
    // Preset to the answer for a bad orbit, so the writes below serve both outcomes without a
    // second branch.
    radar_solution sol = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::quiet_NaN(), 0, GEOLOCATE_RADAR_BAD_ORBIT};
    if (orbit_check(o) == GEOLOCATE_ORBIT_OK) {
        const vec3 t =
            latlon_forward(ellipsoid->semi_major_axis, ellipsoid->eccentricity_squared, target);
        // The last argument is a starting time for the solver; NaN means that there is none, as
        // for the first target of a batch.
        sol = radar_solve(o, t, doppler, wavelength, std::numeric_limits<double>::quiet_NaN());
    }
    *azimuth_time = sol.time;
    *slant_range = sol.range;
    *iterations = sol.iterations;
    return sol.status;
}

size_t geolocate_radar_coordinates_batch(
    size_t n, const double *times, const double *positions, const double *velocities,
    const ellipsoid_params *ellipsoid, size_t count, const double *target, ptrdiff_t target_stride,
    const double *doppler, ptrdiff_t doppler_stride, double wavelength, double *azimuth_time,
    ptrdiff_t azimuth_time_stride, double *slant_range, ptrdiff_t slant_range_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride) {
    const orbit o = {n, times, positions, velocities};
    // A bad orbit does not return early: each target must still get its NaN values and status, and
    // the result is then count.
    const bool good = orbit_check(o) == GEOLOCATE_ORBIT_OK;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double start = nan; // the previous target's time, where it converged
    size_t failed = 0;
    radar_solver solver(o);
    for (size_t k = 0; k < count; ++k) {
        radar_solution sol = {nan, nan, 0, GEOLOCATE_RADAR_BAD_ORBIT};
        if (good) {
            const vec3 t = latlon_forward(a, e2, at(target, k, target_stride));
            sol = solver.solve(t, *at(doppler, k, doppler_stride), wavelength, start);
        }
        // Only a converged time may seed the next target. If target 0 converges, 1 fails and 2
        // follows, then 1 starts from target 0's time and 2 starts from NaN. The order of the
        // targets therefore affects where each solve begins.
        start = sol.status == GEOLOCATE_RADAR_OK ? sol.time : nan;
        *at(azimuth_time, k, azimuth_time_stride) = sol.time;
        *at(slant_range, k, slant_range_stride) = sol.range;
        *at(iterations, k, iterations_stride) = sol.iterations;
        *at(status, k, status_stride) = sol.status;
        if (sol.status != GEOLOCATE_RADAR_OK)
            ++failed;
    }
    return failed;
}

size_t geolocate_doppler_image(
    size_t n, const double *times, const double *positions, const double *velocities,
    size_t first_line, size_t lines, const double *line_times, double first_line_time,
    double line_interval, size_t first_sample, size_t samples, const double *slant_ranges,
    double first_range, double range_spacing, const double *doppler, ptrdiff_t doppler_line_stride,
    ptrdiff_t doppler_sample_stride, double wavelength, int32_t look_side,
    const double *terrain_height, ptrdiff_t terrain_line_stride, ptrdiff_t terrain_sample_stride,
    const ellipsoid_params *ellipsoid, double *latitude, double *longitude, double *height,
    double *incidence_angle, double *look_angle, int32_t *status, ptrdiff_t output_line_stride) {
    // The arguments are matched by position, and many neighbours share a type (the strides, the
    // output pointers), so two swapped ones would still compile.
    const image_request r = image_request_of(
        n, times, positions, velocities, first_line, lines, line_times, first_line_time,
        line_interval, first_sample, samples, slant_ranges, first_range, range_spacing, doppler,
        doppler_line_stride, doppler_sample_stride, wavelength, look_side, terrain_height,
        terrain_line_stride, terrain_sample_stride, ellipsoid, latitude, longitude, height,
        incidence_angle, look_angle, status, output_line_stride);
    // Called for a line at a time, returning that line's failures. The counter is local and the
    // request is captured by reference, so r must outlive the call. Being noexcept, an exception
    // thrown inside would end the program.
    return image_lines(r, [&r](const image_line &ln) noexcept {
        std::size_t failed = 0;
        // Doppler and terrain are looked up by line and sample, but the range by sample alone. A
        // caller whose ranges change from line to line must therefore pass one line per call, as
        // geolocate_scene_image does.
        for (std::size_t l = 0; l < r.samples; ++l)
            failed += image_pixel(r, ln, l, image_range(r, l), image_doppler(r, ln.k, l),
                                  image_terrain(r, ln.k, l));
        return failed;
    });
}

} // extern "C"
