// SPDX-License-Identifier: MIT
//
// Batch forms of the radii, the east-north-up basis and the SCH conversion,
// for callers (the Python package among them) that must not pay a call per
// sample. Each loop calls the same kernel, with the same arguments in the
// same order, as the single-sample routine, so every output equals it bit
// for bit.

#include "geolocate.h"
#include "geometry.hpp"

using namespace geolocate::detail;

extern "C" {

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

void rdir_batch(const ellipsoid_params *ellipsoid, size_t n, const double *heading,
                ptrdiff_t heading_stride, const double *latitude, ptrdiff_t latitude_stride,
                double *radius, ptrdiff_t radius_stride) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    for (size_t k = 0; k < n; ++k)
        *at(radius, k, radius_stride) =
            rdir(a, e2, *at(heading, k, heading_stride), *at(latitude, k, latitude_stride));
}

void enubasis_batch(size_t n, const double *latitude, ptrdiff_t latitude_stride,
                    const double *longitude, ptrdiff_t longitude_stride, double *m,
                    ptrdiff_t m_stride) {
    for (size_t k = 0; k < n; ++k) {
        const double lat = *at(latitude, k, latitude_stride);
        const double lon = *at(longitude, k, longitude_stride);
        enubasis(std::sin(lat), std::cos(lat), std::sin(lon), std::cos(lon), at(m, k, m_stride));
    }
}

void convert_sch_to_xyz_batch(const sch_frame *frame, size_t n, double *sch, ptrdiff_t sch_stride,
                              double *xyz, ptrdiff_t xyz_stride, int32_t direction) {
    if (direction == 0) {
        for (size_t k = 0; k < n; ++k)
            store(sch_to_xyz(*frame, at(sch, k, sch_stride)), at(xyz, k, xyz_stride));
    } else if (direction == 1) {
        for (size_t k = 0; k < n; ++k)
            store(xyz_to_sch(*frame, at(xyz, k, xyz_stride)), at(sch, k, sch_stride));
    }
}

} // extern "C"
