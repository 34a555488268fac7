// SPDX-License-Identifier: MIT
//
// The entry points that take a whole orbit (state vectors): interpolation,
// the ground-to-pixel inverse and the whole-image geolocation.

#include "geolocate.h"

#include <cmath>

extern "C" {

int32_t geolocate_orbit_interpolate(size_t n, const double *times, const double *positions,
                                    const double *velocities, double time, double *position,
                                    double *velocity) {
    (void)n, (void)times, (void)positions, (void)velocities, (void)time, (void)position,
        (void)velocity;
    return GEOLOCATE_ORBIT_BAD_TIMES; // not yet implemented
}

int32_t geolocate_radar_coordinates(size_t n, const double *times, const double *positions,
                                    const double *velocities, const ellipsoid_params *ellipsoid,
                                    const double *target, double doppler, double wavelength,
                                    double *azimuth_time, double *slant_range,
                                    int32_t *iterations) {
    (void)n, (void)times, (void)positions, (void)velocities, (void)ellipsoid, (void)target,
        (void)doppler, (void)wavelength;
    *azimuth_time = *slant_range = std::nan("");
    *iterations = 0;
    return GEOLOCATE_RADAR_BAD_ORBIT; // not yet implemented
}

size_t geolocate_radar_coordinates_batch(
    size_t n, const double *times, const double *positions, const double *velocities,
    const ellipsoid_params *ellipsoid, size_t count, const double *target, ptrdiff_t target_stride,
    const double *doppler, ptrdiff_t doppler_stride, double wavelength, double *azimuth_time,
    ptrdiff_t azimuth_time_stride, double *slant_range, ptrdiff_t slant_range_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride) {
    (void)n, (void)times, (void)positions, (void)velocities, (void)ellipsoid, (void)target,
        (void)target_stride, (void)doppler, (void)doppler_stride, (void)wavelength,
        (void)azimuth_time, (void)azimuth_time_stride, (void)slant_range, (void)slant_range_stride,
        (void)iterations, (void)iterations_stride, (void)status, (void)status_stride;
    return count; // not yet implemented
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
    (void)n, (void)times, (void)positions, (void)velocities, (void)first_line, (void)line_times,
        (void)first_line_time, (void)line_interval, (void)first_sample, (void)slant_ranges,
        (void)first_range, (void)range_spacing, (void)doppler, (void)doppler_line_stride,
        (void)doppler_sample_stride, (void)wavelength, (void)look_side, (void)terrain_height,
        (void)terrain_line_stride, (void)terrain_sample_stride, (void)ellipsoid, (void)latitude,
        (void)longitude, (void)height, (void)incidence_angle, (void)look_angle, (void)status,
        (void)output_line_stride;
    return lines * samples; // not yet implemented
}

} // extern "C"
