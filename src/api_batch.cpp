// SPDX-License-Identifier: MIT
//
// The batch entry points, for callers (the Python package and the command
// line among them) that must not pay a call per sample. Each loop calls the
// same kernel, with the same arguments in the same order, as the
// single-sample routine, so every output equals it bit for bit; the
// geolocations share the platform's steps between consecutive samples whose
// platform state is bitwise equal.

#include "geodesy.hpp"
#include "geolocate.h"
#include "geolocation.hpp"
#include "height.hpp"
#include "range_doppler.hpp"
#include "sch.hpp"
#include "vectors.hpp"

using namespace geolocate::detail;

extern "C" {

// Each sample's position, velocity, squint and look side form one platform state, which the cache
// turns into a platform; geolocate_sample then combines that platform with the sample's slant
// range and writes the target, look angle and incidence angle. Inputs and outputs have their own
// strides, and an input stride of 0 repeats one element for the whole batch.
void geolocate_batch(size_t n, const double *position, ptrdiff_t position_stride,
                     const double *velocity, ptrdiff_t velocity_stride, const double *slant_range,
                     ptrdiff_t slant_range_stride, const double *squint, ptrdiff_t squint_stride,
                     const int32_t *look_side, ptrdiff_t look_side_stride,
                     const ellipsoid_params *ellipsoid, double *target, ptrdiff_t target_stride,
                     double *look_angle, ptrdiff_t look_angle_stride, double *incidence_angle,
                     ptrdiff_t incidence_angle_stride) {
    // An empty batch returns before the ellipsoid is read, so its pointer is not dereferenced when
    // n is 0.
    if (n == 0)
        return;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    store_ellipsoid(a, e2);
    // The cache is local to the call and built for this ellipsoid's constants, so no platform
    // carries over to a batch with another ellipsoid.
    platform_cache cache(a, e2);
    for (size_t k = 0; k < n; ++k) {
        const double *pos = at(position, k, position_stride);
        // Samples should arrive grouped by platform: states in the order A, A, B, A share work
        // only between the first two. The reference is used within this iteration alone, before
        // the next get.
        const platform &pf =
            cache.get({pos, at(velocity, k, velocity_stride), *at(squint, k, squint_stride),
                       *at(look_side, k, look_side_stride)});
        geolocate_sample(pf, pos, *at(slant_range, k, slant_range_stride),
                         at(target, k, target_stride), at(look_angle, k, look_angle_stride),
                         at(incidence_angle, k, incidence_angle_stride));
    }
}

// The direction decides which of the two arrays is read and which is written, which is why neither
// is const. A direction that matches neither code leaves both untouched and reports nothing. The
// ellipsoid is read even when n is 0, unlike in geolocate_batch.
void latlon_batch(const ellipsoid_params *ellipsoid, size_t n, double *xyz, ptrdiff_t xyz_stride,
                  double *llh, ptrdiff_t llh_stride, int32_t direction) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    if (direction == GEOLOCATE_LLH_TO_XYZ) {
        // Each triple is converted completely before store writes it, so the input of sample k is
        // read before its output is written.
        for (size_t k = 0; k < n; ++k)
            store(latlon_forward(a, e2, at(llh, k, llh_stride)), at(xyz, k, xyz_stride));
    } else if (direction == GEOLOCATE_XYZ_TO_LLH) {
        // These constants depend on the ellipsoid alone, so they are derived once here instead of
        // once a sample.
        const inverse_consts c = inverse_setup(a, e2);
        for (size_t k = 0; k < n; ++k)
            store(latlon_inverse(c, at(xyz, k, xyz_stride)), at(llh, k, llh_stride));
    }
}

// Works like latlon_batch, but with latitude, longitude and height in separate arrays. The angles
// are multiplied by angle_scale in both directions, so a round trip needs the reciprocal on the
// way back: a scale of 0.5 into the forward conversion needs 2 out of the inverse. Heights are not
// scaled.
void latlon_batch_arrays(const ellipsoid_params *ellipsoid, size_t n, double *xyz,
                         ptrdiff_t xyz_stride, double *latitude, ptrdiff_t latitude_stride,
                         double *longitude, ptrdiff_t longitude_stride, double *height,
                         ptrdiff_t height_stride, double angle_scale, int32_t direction) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    if (direction == GEOLOCATE_LLH_TO_XYZ) {
        for (size_t k = 0; k < n; ++k) {
            // The kernel takes three consecutive doubles, so the separate values are gathered into
            // a local triple, with the angles scaled first.
            const double llh[3] = {*at(latitude, k, latitude_stride) * angle_scale,
                                   *at(longitude, k, longitude_stride) * angle_scale,
                                   *at(height, k, height_stride)};
            store(latlon_forward(a, e2, llh), at(xyz, k, xyz_stride));
        }
    } else if (direction == GEOLOCATE_XYZ_TO_LLH) {
        const inverse_consts c = inverse_setup(a, e2);
        // The inverse result is held in a local triple, so the scale is applied after the kernel
        // and all three values exist before the first is written.
        for (size_t k = 0; k < n; ++k) {
            const vec3 llh = latlon_inverse(c, at(xyz, k, xyz_stride));
            *at(latitude, k, latitude_stride) = llh[0] * angle_scale;
            *at(longitude, k, longitude_stride) = llh[1] * angle_scale;
            *at(height, k, height_stride) = llh[2];
        }
    }
}

// Follows geolocate_batch, with a terrain height for each sample and a status and iteration count
// as further outputs. A sample that fails does not stop the loop; the return value is the number
// of samples whose status is not GEOLOCATE_HEIGHT_OK.
size_t geolocate_height_batch(
    size_t n, const double *position, ptrdiff_t position_stride, const double *velocity,
    ptrdiff_t velocity_stride, const double *slant_range, ptrdiff_t slant_range_stride,
    const double *squint, ptrdiff_t squint_stride, const int32_t *look_side,
    ptrdiff_t look_side_stride, const double *terrain_height, ptrdiff_t terrain_height_stride,
    const ellipsoid_params *ellipsoid, double *target, ptrdiff_t target_stride, double *look_angle,
    ptrdiff_t look_angle_stride, double *incidence_angle, ptrdiff_t incidence_angle_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride) {
    if (n == 0)
        return 0;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    store_ellipsoid(a, e2);
    platform_cache cache(a, e2);
    size_t failed = 0;
    for (size_t k = 0; k < n; ++k) {
        const double *pos = at(position, k, position_stride);
        const platform &pf =
            cache.get({pos, at(velocity, k, velocity_stride), *at(squint, k, squint_stride),
                       *at(look_side, k, look_side_stride)});
        // The squint and look side reach the kernel through pf, while the position is passed again
        // beside it.
        const int32_t st = height_sample(
            pf, pos, *at(slant_range, k, slant_range_stride),
            *at(terrain_height, k, terrain_height_stride), at(target, k, target_stride),
            at(look_angle, k, look_angle_stride), at(incidence_angle, k, incidence_angle_stride),
            at(iterations, k, iterations_stride));
        *at(status, k, status_stride) = st;
        // The count says how many failed, not which: statuses OK, failed, OK return 1, and the
        // caller finds sample 1 by scanning the status array.
        if (st != GEOLOCATE_HEIGHT_OK)
            ++failed;
    }
    return failed;
}

// Each radius depends on its own latitude alone, which is read before the radius is stored.
void reast_batch(const ellipsoid_params *ellipsoid, size_t n, const double *latitude,
                 ptrdiff_t latitude_stride, double *radius, ptrdiff_t radius_stride) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    for (size_t k = 0; k < n; ++k)
        *at(radius, k, radius_stride) = reast(a, e2, *at(latitude, k, latitude_stride));
}

void rnorth_batch(const ellipsoid_params *ellipsoid, size_t n, const double *latitude,
                  ptrdiff_t latitude_stride, double *radius, ptrdiff_t radius_stride) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    for (size_t k = 0; k < n; ++k)
        *at(radius, k, radius_stride) = rnorth(a, e2, *at(latitude, k, latitude_stride));
}

// Heading comes before latitude both here and in rdir. Both are plain doubles, so swapped
// arguments would compile and give wrong radii.
void rdir_batch(const ellipsoid_params *ellipsoid, size_t n, const double *heading,
                ptrdiff_t heading_stride, const double *latitude, ptrdiff_t latitude_stride,
                double *radius, ptrdiff_t radius_stride) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    for (size_t k = 0; k < n; ++k)
        *at(radius, k, radius_stride) =
            rdir(a, e2, *at(heading, k, heading_stride), *at(latitude, k, latitude_stride));
}

// Needs no ellipsoid, since the basis depends only on the two angles. They go straight to std::sin
// and std::cos and so must be in radians; there is no scale argument here.
void enubasis_batch(size_t n, const double *latitude, ptrdiff_t latitude_stride,
                    const double *longitude, ptrdiff_t longitude_stride, double *m,
                    ptrdiff_t m_stride) {
    for (size_t k = 0; k < n; ++k) {
        const double lat = *at(latitude, k, latitude_stride);
        const double lon = *at(longitude, k, longitude_stride);
        // The order is sine then cosine, latitude before longitude. All four are doubles, so the
        // compiler cannot catch a change of order.
        enubasis(std::sin(lat), std::cos(lat), std::sin(lon), std::cos(lon), at(m, k, m_stride));
    }
}

// One frame serves every sample, and it is dereferenced only inside the loops: with n of 0 or an
// unknown direction it is not read. As in latlon_batch, the direction selects the input array.
void convert_sch_to_xyz_batch(const sch_frame *frame, size_t n, double *sch, ptrdiff_t sch_stride,
                              double *xyz, ptrdiff_t xyz_stride, int32_t direction) {
    if (direction == GEOLOCATE_SCH_TO_XYZ) {
        for (size_t k = 0; k < n; ++k)
            store(sch_to_xyz(*frame, at(sch, k, sch_stride)), at(xyz, k, xyz_stride));
    } else if (direction == GEOLOCATE_XYZ_TO_SCH) {
        for (size_t k = 0; k < n; ++k)
            store(xyz_to_sch(*frame, at(xyz, k, xyz_stride)), at(sch, k, sch_stride));
    }
}

// The counterpart of geolocate_height_batch for samples described by a Doppler and a wavelength
// instead of a squint. Status, iteration count and return value follow the same convention.
size_t geolocate_doppler_batch(
    size_t n, const double *position, ptrdiff_t position_stride, const double *velocity,
    ptrdiff_t velocity_stride, const double *slant_range, ptrdiff_t slant_range_stride,
    const double *doppler, ptrdiff_t doppler_stride, const double *wavelength,
    ptrdiff_t wavelength_stride, const int32_t *look_side, ptrdiff_t look_side_stride,
    const double *terrain_height, ptrdiff_t terrain_height_stride,
    const ellipsoid_params *ellipsoid, double *target, ptrdiff_t target_stride, double *look_angle,
    ptrdiff_t look_angle_stride, double *incidence_angle, ptrdiff_t incidence_angle_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride) {
    if (n == 0)
        return 0;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    store_ellipsoid(a, e2);
    doppler_platform_cache cache(a, e2);
    size_t failed = 0;
    for (size_t k = 0; k < n; ++k) {
        const double *pos = at(position, k, position_stride);
        // The squint slot of the state is a constant 0.0, so it can never separate two samples.
        // Doppler and wavelength are not part of the state but go to doppler_sample, so
        // neighbouring samples that differ only in those still share a platform.
        const doppler_platform &pf = cache.get(
            {pos, at(velocity, k, velocity_stride), 0.0, *at(look_side, k, look_side_stride)});
        const int32_t st = doppler_sample(
            pf, pos, *at(slant_range, k, slant_range_stride), *at(doppler, k, doppler_stride),
            *at(wavelength, k, wavelength_stride), *at(terrain_height, k, terrain_height_stride),
            at(target, k, target_stride), at(look_angle, k, look_angle_stride),
            at(incidence_angle, k, incidence_angle_stride), at(iterations, k, iterations_stride));
        *at(status, k, status_stride) = st;
        if (st != GEOLOCATE_HEIGHT_OK)
            ++failed;
    }
    return failed;
}

} // extern "C"
