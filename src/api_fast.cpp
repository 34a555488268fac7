// SPDX-License-Identifier: MIT
//
// The fast entry points: the batch geolocation and geodetic conversions
// through the fast kernels (fast_geolocation.hpp), four samples at a time,
// with the kernels for the processor chosen once, at the first call. A
// sample whose lane the kernel does not vouch for (a condition of a
// shortcut fails, or an output is not finite) is computed by the exact
// kernel, so NaN, infinities and the edges of the domain come out as in the
// exact routines. This file is compiled for the baseline instruction set.

#include "fast_geolocation.hpp"
#include "fast_platform.hpp"
#include "geodesy.hpp"
#include "geolocate.h"
#include "geolocation.hpp"
#include "image.hpp"
#include "orbit.hpp"
#include "platform_cache.hpp"
#include "range_doppler.hpp"
#include "vectors.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

using namespace geolocate::detail;

namespace {

// The highest level this build and processor support, capped by the
// environment variable GEOLOCATE_FAST_LEVEL where it is set to a level code.
int32_t choose_level() noexcept {
    int32_t level = GEOLOCATE_FAST_SCALAR_LIBM;
#ifdef GEOLOCATE_HAVE_SLEEF
    level = GEOLOCATE_FAST_SCALAR_SLEEF;
#endif
#ifdef GEOLOCATE_HAVE_AVX2_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("fma")) {
        level = GEOLOCATE_FAST_SCALAR_SLEEF_FMA;
        if (__builtin_cpu_supports("avx2"))
            level = GEOLOCATE_FAST_AVX2;
    }
#endif
    if (const char *cap = std::getenv("GEOLOCATE_FAST_LEVEL")) {
        char *end = nullptr;
        const long want = std::strtol(cap, &end, 10);
        if (end != cap && *end == '\0' && want >= 0 && want < level)
            level = static_cast<int32_t>(want);
    }
    return level;
}

int32_t level() noexcept {
    static const int32_t chosen = choose_level();
    return chosen;
}

const fast::kernels &kernels() noexcept {
    static const fast::kernels *chosen = [] {
#ifdef GEOLOCATE_HAVE_AVX2_KERNELS
        if (level() == GEOLOCATE_FAST_AVX2)
            return fast::avx2_kernels();
#endif
        return fast::scalar_kernels(level());
    }();
    return *chosen;
}

} // namespace

extern "C" {

int32_t geolocate_fast_level(void) { return level(); }

void geolocate_batch_fast(size_t n, const double *position, ptrdiff_t position_stride,
                          const double *velocity, ptrdiff_t velocity_stride,
                          const double *slant_range, ptrdiff_t slant_range_stride,
                          const double *squint, ptrdiff_t squint_stride, const int32_t *look_side,
                          ptrdiff_t look_side_stride, const ellipsoid_params *ellipsoid,
                          double *target, ptrdiff_t target_stride, double *look_angle,
                          ptrdiff_t look_angle_stride, double *incidence_angle,
                          ptrdiff_t incidence_angle_stride) {
    if (n == 0)
        return;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    store_ellipsoid(a, e2);
    const fast::kernels &kr = kernels();
    platform_cache cache(a, e2);
    fast_platform fp{};
    double fp_position[3] = {}, fp_velocity[3] = {};
    platform_state fp_state{fp_position, fp_velocity, 0.0, 0};
    bool have = false;
    auto sample = [&](size_t k) {
        return platform_state{at(position, k, position_stride), at(velocity, k, velocity_stride),
                              *at(squint, k, squint_stride), *at(look_side, k, look_side_stride)};
    };
    // Strides of 0 for the whole platform state: one platform for the batch.
    const bool one_platform =
        position_stride == 0 && velocity_stride == 0 && squint_stride == 0 && look_side_stride == 0;
    const platform *pf = nullptr;
    for (size_t k = 0; k < n;) {
        const platform_state s = sample(k);
        if (!have || (!one_platform && !same_state(s, fp_state))) {
            pf = &cache.get(s);
            fp = fast_copy(*pf, s.position);
            std::memcpy(fp_position, s.position, sizeof fp_position);
            std::memcpy(fp_velocity, s.velocity, sizeof fp_velocity);
            fp_state.squint = s.squint;
            fp_state.look_side = s.look_side;
            have = true;
        }
        // The samples from k on that share this platform, up to a block.
        size_t m = 1;
        if (one_platform)
            m = n - k < fast::block ? n - k : fast::block;
        else
            while (m < fast::block && k + m < n && same_state(sample(k + m), fp_state))
                ++m;
        // Every read of the block (the kernel's, and the exact kernel's for
        // the samples it does not vouch for) comes before its writes.
        const double *rho = at(slant_range, k, slant_range_stride);
        double lat[fast::block], lon[fast::block], h[fast::block];
        double look[fast::block], inc[fast::block];
        const unsigned ok =
            fp.usable ? kr.geolocate(fp.pf, m, rho, slant_range_stride, lat, lon, h, look, inc)
                      : 0u;
        if (ok != (1u << m) - 1u)
            for (size_t i = 0; i < m; ++i)
                if (!(ok & (1u << i))) {
                    double t[3];
                    geolocate_sample(*pf, fp_position, *at(rho, i, slant_range_stride), t, &look[i],
                                     &inc[i]);
                    lat[i] = t[0];
                    lon[i] = t[1];
                    h[i] = t[2];
                }
        for (size_t i = 0; i < m; ++i) {
            double *t = at(target, k + i, target_stride);
            t[0] = lat[i];
            t[1] = lon[i];
            t[2] = h[i];
            *at(look_angle, k + i, look_angle_stride) = look[i];
            *at(incidence_angle, k + i, incidence_angle_stride) = inc[i];
        }
        k += m;
    }
}

void latlon_batch_fast(const ellipsoid_params *ellipsoid, size_t n, double *xyz,
                       ptrdiff_t xyz_stride, double *llh, ptrdiff_t llh_stride, int32_t direction) {
    if (direction != GEOLOCATE_LLH_TO_XYZ && direction != GEOLOCATE_XYZ_TO_LLH)
        return;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    if (direction == GEOLOCATE_LLH_TO_XYZ && level() == GEOLOCATE_FAST_SCALAR_LIBM) {
        // With the C library's functions the fast forward formula is the
        // exact one: the exact loop, without the copies into lanes.
        latlon_batch(ellipsoid, n, xyz, xyz_stride, llh, llh_stride, direction);
        return;
    }
    const fast::kernels &kr = kernels();
    const inverse_consts c = inverse_setup(a, e2);
    const fast::inverse_consts fc = fast_consts(c);
    if (direction == GEOLOCATE_XYZ_TO_LLH) {
        // A block at a time, the kernel reading the triples where they are.
        // Every read of a block (the kernel's, and the exact kernel's for the
        // samples it does not vouch for) comes before the block's writes.
        for (size_t k = 0; k < n; k += fast::block) {
            const size_t m = n - k < fast::block ? n - k : fast::block;
            const double *s = at(static_cast<const double *>(xyz), k, xyz_stride);
            double lat[fast::block], lon[fast::block], h[fast::block];
            const unsigned ok = kr.inverse(fc, m, s, xyz_stride, lat, lon, h);
            if (ok != (1u << m) - 1u)
                for (size_t i = 0; i < m; ++i)
                    if (!(ok & (1u << i))) {
                        const vec3 g = latlon_inverse(c, at(s, i, xyz_stride));
                        lat[i] = g[0];
                        lon[i] = g[1];
                        h[i] = g[2];
                    }
            for (size_t i = 0; i < m; ++i) {
                double *d = at(llh, k + i, llh_stride);
                d[0] = lat[i];
                d[1] = lon[i];
                d[2] = h[i];
            }
        }
        return;
    }
    double *src = direction == GEOLOCATE_LLH_TO_XYZ ? llh : xyz,
           *dst = direction == GEOLOCATE_LLH_TO_XYZ ? xyz : llh;
    const ptrdiff_t src_stride = direction == GEOLOCATE_LLH_TO_XYZ ? llh_stride : xyz_stride;
    const ptrdiff_t dst_stride = direction == GEOLOCATE_LLH_TO_XYZ ? xyz_stride : llh_stride;
    for (size_t k = 0; k < n; k += fast::lanes) {
        const size_t m = n - k < fast::lanes ? n - k : fast::lanes;
        double in[3][fast::lanes], out[3][fast::lanes];
        for (size_t i = 0; i < fast::lanes; ++i) {
            const double *s = at(src, k + (i < m ? i : 0), src_stride);
            in[0][i] = s[0];
            in[1][i] = s[1];
            in[2][i] = s[2];
        }
        const unsigned ok = kr.forward(a, e2, in[0], in[1], in[2], out[0], out[1], out[2]);
        for (size_t i = 0; i < m; ++i) {
            double *d = at(dst, k + i, dst_stride);
            if (ok & (1u << i)) {
                d[0] = out[0][i];
                d[1] = out[1][i];
                d[2] = out[2][i];
            } else {
                const double s[3] = {in[0][i], in[1][i], in[2][i]};
                store(latlon_forward(a, e2, s), d);
            }
        }
    }
}

size_t geolocate_doppler_image_fast(
    size_t n, const double *times, const double *positions, const double *velocities,
    size_t first_line, size_t lines, const double *line_times, double first_line_time,
    double line_interval, size_t first_sample, size_t samples, const double *slant_ranges,
    double first_range, double range_spacing, const double *doppler, ptrdiff_t doppler_line_stride,
    ptrdiff_t doppler_sample_stride, double wavelength, int32_t look_side,
    const double *terrain_height, ptrdiff_t terrain_line_stride, ptrdiff_t terrain_sample_stride,
    const ellipsoid_params *ellipsoid, double *latitude, double *longitude, double *height,
    double *incidence_angle, double *look_angle, int32_t *status, ptrdiff_t output_line_stride) {
    // One lane at a time the kernel has no shortcut to offset SLEEF's
    // scalar functions, which are slower than the C library's (measured 1.15
    // to 1.3 times the exact image): below the AVX2 level this is the exact
    // routine.
    if (level() != GEOLOCATE_FAST_AVX2)
        return geolocate_doppler_image(
            n, times, positions, velocities, first_line, lines, line_times, first_line_time,
            line_interval, first_sample, samples, slant_ranges, first_range, range_spacing, doppler,
            doppler_line_stride, doppler_sample_stride, wavelength, look_side, terrain_height,
            terrain_line_stride, terrain_sample_stride, ellipsoid, latitude, longitude, height,
            incidence_angle, look_angle, status, output_line_stride);
    const image_request r = image_request_of(
        n, times, positions, velocities, first_line, lines, line_times, first_line_time,
        line_interval, first_sample, samples, slant_ranges, first_range, range_spacing, doppler,
        doppler_line_stride, doppler_sample_stride, wavelength, look_side, terrain_height,
        terrain_line_stride, terrain_sample_stride, ellipsoid, latitude, longitude, height,
        incidence_angle, look_angle, status, output_line_stride);
    const fast::kernels &kr = kernels();
    // The image routine's line loop, with the pixels of a line four at a time.
    return image_lines(r, [&r, &kr](const image_line &ln) noexcept {
        const fast::doppler_platform fp = fast_copy(ln.pf, ln.s.position.data(), r.wavelength);
        std::size_t failed = 0;
        constexpr size_t nb = fast::doppler_block;
        for (size_t l0 = 0; l0 < r.samples; l0 += nb) {
            const size_t m = r.samples - l0 < nb ? r.samples - l0 : nb;
            double range[nb], fd[nb], h_t[nb];
            for (size_t i = 0; i < nb; ++i) {
                const size_t l = l0 + (i < m ? i : 0);
                range[i] = image_range(r, l);
                fd[i] = image_doppler(r, ln.k, l);
                h_t[i] = image_terrain(r, ln.k, l);
            }
            double lat[nb], lon[nb], h[nb], look[nb], inc[nb];
            const unsigned ok = ln.pf.status == GEOLOCATE_HEIGHT_OK
                                    ? kr.doppler(fp, range, fd, h_t, lat, lon, h, look, inc)
                                    : 0u;
            for (size_t i = 0; i < m; ++i) {
                if (!(ok & (1u << i))) {
                    failed += image_pixel(r, ln, l0 + i, range[i], fd[i], h_t[i]);
                    continue;
                }
                const ptrdiff_t e = ln.row + static_cast<ptrdiff_t>(l0 + i);
                r.latitude[e] = lat[i];
                r.longitude[e] = lon[i];
                r.height[e] = h[i];
                r.look_angle[e] = look[i];
                r.incidence_angle[e] = inc[i];
                r.status[e] = GEOLOCATE_HEIGHT_OK;
            }
        }
        return failed;
    });
}

} // extern "C"
