// SPDX-License-Identifier: MIT
//
// The whole-image geolocation's line loop, one for the exact and the fast
// image routines: each line's azimuth time, its orbit state and Doppler-cone
// platform, and its pixels' slant range, Doppler and terrain height, read
// by the same laws; only how a line's pixels are solved differs.
#ifndef GEOLOCATE_IMAGE_HPP
#define GEOLOCATE_IMAGE_HPP

#include "geolocate.h"
#include "geolocation.hpp"
#include "orbit.hpp"
#include "range_doppler.hpp"

#include <cstddef>
#include <cstdint>

namespace geolocate::detail {

// The arguments of geolocate_doppler_image (see the header).
struct image_request {
    orbit o;
    std::size_t first_line, lines;
    const double *line_times;
    double first_line_time, line_interval;
    std::size_t first_sample, samples;
    const double *slant_ranges;
    double first_range, range_spacing;
    const double *doppler;
    std::ptrdiff_t doppler_line_stride, doppler_sample_stride;
    double wavelength;
    int32_t look_side;
    const double *terrain_height;
    std::ptrdiff_t terrain_line_stride, terrain_sample_stride;
    double a, e2;
    double *latitude, *longitude, *height, *incidence_angle, *look_angle;
    int32_t *status;
    std::ptrdiff_t output_line_stride;
};

// The record of geolocate_doppler_image's (and its fast form's) arguments.
inline image_request image_request_of(
    std::size_t n, const double *times, const double *positions, const double *velocities,
    std::size_t first_line, std::size_t lines, const double *line_times, double first_line_time,
    double line_interval, std::size_t first_sample, std::size_t samples, const double *slant_ranges,
    double first_range, double range_spacing, const double *doppler,
    std::ptrdiff_t doppler_line_stride, std::ptrdiff_t doppler_sample_stride, double wavelength,
    int32_t look_side, const double *terrain_height, std::ptrdiff_t terrain_line_stride,
    std::ptrdiff_t terrain_sample_stride, const ellipsoid_params *ellipsoid, double *latitude,
    double *longitude, double *height, double *incidence_angle, double *look_angle, int32_t *status,
    std::ptrdiff_t output_line_stride) noexcept {
    return {{n, times, positions, velocities},
            first_line,
            lines,
            line_times,
            first_line_time,
            line_interval,
            first_sample,
            samples,
            slant_ranges,
            first_range,
            range_spacing,
            doppler,
            doppler_line_stride,
            doppler_sample_stride,
            wavelength,
            look_side,
            terrain_height,
            terrain_line_stride,
            terrain_sample_stride,
            ellipsoid->semi_major_axis,
            ellipsoid->eccentricity_squared,
            latitude,
            longitude,
            height,
            incidence_angle,
            look_angle,
            status,
            output_line_stride};
}

// Line k of the image, with an orbit state: where its outputs start, and
// the platform at its time.
struct image_line {
    std::size_t k;
    std::ptrdiff_t row;
    orbit_state s;
    doppler_platform pf;
};

// Sample l's slant range, Doppler and terrain height on line k.
inline double image_range(const image_request &r, std::size_t l) noexcept {
    return image_axis(r.slant_ranges, r.first_range, r.range_spacing, r.first_sample, l);
}

inline double image_doppler(const image_request &r, std::size_t k, std::size_t l) noexcept {
    const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k), ll = static_cast<std::ptrdiff_t>(l);
    return r.doppler[kk * r.doppler_line_stride + ll * r.doppler_sample_stride];
}

inline double image_terrain(const image_request &r, std::size_t k, std::size_t l) noexcept {
    const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k), ll = static_cast<std::ptrdiff_t>(l);
    return r.terrain_height[kk * r.terrain_line_stride + ll * r.terrain_sample_stride];
}

// Pixel l of a line by the exact kernel, written to the outputs; 1 where it
// has no solution, else 0.
inline std::size_t image_pixel(const image_request &r, const image_line &ln, std::size_t l,
                               double range, double fd, double h) noexcept {
    const std::ptrdiff_t e = ln.row + static_cast<std::ptrdiff_t>(l);
    double tgt[3];
    int32_t steps;
    const int32_t st = doppler_sample(ln.pf, ln.s.position.data(), range, fd, r.wavelength, h, tgt,
                                      &r.look_angle[e], &r.incidence_angle[e], &steps);
    r.latitude[e] = tgt[0];
    r.longitude[e] = tgt[1];
    r.height[e] = tgt[2];
    r.status[e] = st;
    return st != GEOLOCATE_HEIGHT_OK ? 1 : 0;
}

// The image line by line: a line outside the orbit (or on a bad one) fails
// whole; every other has solve(line) write its pixels and return how many
// have no solution. The number of pixels without a solution.
template <class Solve> std::size_t image_lines(const image_request &r, Solve &&solve) noexcept {
    if (r.lines == 0 || r.samples == 0)
        return 0;
    store_ellipsoid(r.a, r.e2);
    const bool good = orbit_check(r.o) == GEOLOCATE_ORBIT_OK;
    std::size_t failed = 0;
    for (std::size_t k = 0; k < r.lines; ++k) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(k) * r.output_line_stride;
        const double t =
            image_axis(r.line_times, r.first_line_time, r.line_interval, r.first_line, k);
        const int32_t line_status = image_line_status(r.o, good, t);
        if (line_status != GEOLOCATE_HEIGHT_OK) {
            image_fail_line(r.samples, line_status, r.latitude + row, r.longitude + row,
                            r.height + row, r.incidence_angle + row, r.look_angle + row,
                            r.status + row);
            failed += r.samples;
            continue;
        }
        image_line ln{k, row, orbit_at(r.o, t), {}};
        doppler_platform_setup(ln.s.position.data(), ln.s.velocity.data(), r.look_side, r.a, r.e2,
                               ln.pf);
        failed += solve(static_cast<const image_line &>(ln));
    }
    return failed;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_IMAGE_HPP
