// SPDX-License-Identifier: MIT
//
// The exported routines: thin C definitions over the kernels of
// geometry.hpp. Including the public header checks every prototype.

#include "geolocate.h"
#include "geometry.hpp"

// --- the C interface ------------------------------------------------------------

using namespace geolocate::detail;

extern "C" {

// Holds the ellipsoid of the latest geolocate_ or non-empty geolocate_batch call, and zeros before
// the first. The other routines here take their ellipsoid as an argument and leave this record
// alone.
ellipsoid_params ellipsoid_ = {0.0, 0.0};

int32_t geolocate_version(void) { return GEOLOCATE_VERSION; }

void matvec_(const double *m, const double *v, double *w) { matvec(m, v, w); }

void lincomb_(const double *k1, const double *u, const double *k2, const double *v, double *w) {
    lincomb(k1, u, k2, v, w);
}

void tranmat_(const double *a, double *b) { tranmat(a, b); }

void norm_(const double *v, double *n) { *n = norm(v); }

// Direction 1 reads llh and writes xyz, 2 reads xyz and writes llh; with any other value both
// arrays stay as they were.
void latlon_(const ellipsoid_params *ellipsoid, double *xyz, double *llh,
             const int32_t *direction) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    if (*direction == 1) {
        store(latlon_forward(a, e2, llh), xyz);
    } else if (*direction == 2) {
        const vec3 r = latlon_inverse(a, e2, xyz);
        llh[1] = r[1]; // longitude, latitude, height: the written order
        llh[0] = r[0];
        llh[2] = r[2];
    }
}

double reast_(const double *a, const double *e2, const double *latitude) {
    return reast(*a, *e2, *latitude);
}

// On the equator this gives (1 - e2) a where reast_ gives a; at a pole the two radii agree, at a /
// sqrt(1 - e2).
double rnorth_(const double *a, const double *e2, const double *latitude) {
    return rnorth(*a, *e2, *latitude);
}

// Heading 0 (north) reduces to n m / n, the meridional radius; heading pi/2 (east) gives the
// prime-vertical one.
double rdir_(const double *a, const double *e2, const double *heading, const double *latitude) {
    return rdir(*a, *e2, *heading, *latitude);
}

// Fills nine doubles: east in m[0..2], north in m[3..5], up in m[6..8].
void enubasis_(const double *latitude, const double *longitude, double *m) {
    enubasis(std::sin(*latitude), std::cos(*latitude), std::sin(*longitude), std::cos(*longitude),
             m);
}

// The origin is latitude, longitude and heading, in that order, angles in radians.
void radar_to_xyz_(const ellipsoid_params *ellipsoid, const double *origin, sch_frame *frame) {
    radar_to_xyz(ellipsoid->semi_major_axis, ellipsoid->eccentricity_squared, origin, frame);
}

// The codes differ from latlon_'s: here 0 produces xyz and 1 produces sch, so a 1 that yields xyz
// there overwrites sch here. Other values do nothing.
void convert_sch_to_xyz_(const sch_frame *frame, double *sch, double *xyz,
                         const int32_t *direction) {
    if (*direction == 0) {
        store(sch_to_xyz(*frame, sch), xyz);
    } else if (*direction == 1) {
        store(xyz_to_sch(*frame, xyz), sch);
    }
}

void geolocate_(const double *position, const double *velocity, const double *slant_range,
                const double *squint, const int32_t *look_side, const double *semi_major_axis,
                const double *eccentricity_squared, double *target, double *look_angle,
                double *incidence_angle) {
    const double a = *semi_major_axis, e2 = *eccentricity_squared;
    // Stored before any geometry, so the record changes even when the outputs come out as NaN.
    store_ellipsoid(a, e2);
    platform pf;
    // The look direction is the flight heading plus (pi/2 - squint) times -look_side: flying north
    // with squint 0 and look_side 1 gives -pi/2, due west.
    platform_setup(position, velocity, *squint, *look_side, a, e2, pf);
    geolocate_sample(pf, position, *slant_range, target, look_angle, incidence_angle);
}

void geolocate_batch(size_t n, const double *position, ptrdiff_t position_stride,
                     const double *velocity, ptrdiff_t velocity_stride, const double *slant_range,
                     ptrdiff_t slant_range_stride, const double *squint, ptrdiff_t squint_stride,
                     const int32_t *look_side, ptrdiff_t look_side_stride,
                     const ellipsoid_params *ellipsoid, double *target, ptrdiff_t target_stride,
                     double *look_angle, ptrdiff_t look_angle_stride, double *incidence_angle,
                     ptrdiff_t incidence_angle_stride) {
    // An empty batch returns before the ellipsoid is read, and ellipsoid_ keeps its earlier
    // values.
    if (n == 0)
        return;
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    store_ellipsoid(a, e2);
    // Local to the call, so concurrent batches share no platform state. It is bound to one a and
    // e2, which therefore must hold for the whole batch.
    platform_cache cache(a, e2);
    for (size_t k = 0; k < n; ++k) {
        const double *pos = at(position, k, position_stride);
        const platform &pf =
            cache.get(pos, at(velocity, k, velocity_stride), *at(squint, k, squint_stride),
                      *at(look_side, k, look_side_stride));
        // The ECEF position goes in beside pf, which keeps the platform only in frame coordinates;
        // the incidence angle needs the line of sight in ECEF.
        geolocate_sample(pf, pos, *at(slant_range, k, slant_range_stride),
                         at(target, k, target_stride), at(look_angle, k, look_angle_stride),
                         at(incidence_angle, k, incidence_angle_stride));
    }
}

// The ellipsoid is read first, so it must be valid even when n is 0.
void latlon_batch(const ellipsoid_params *ellipsoid, size_t n, double *xyz, ptrdiff_t xyz_stride,
                  double *llh, ptrdiff_t llh_stride, int32_t direction) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    if (direction == 1) {
        for (size_t k = 0; k < n; ++k)
            store(latlon_forward(a, e2, at(llh, k, llh_stride)), at(xyz, k, xyz_stride));
    } else if (direction == 2) {
        // latlon_ derives these same constants on each call, so sharing them saves work without
        // changing a result.
        const inverse_consts c = inverse_setup(a, e2);
        for (size_t k = 0; k < n; ++k)
            store(latlon_inverse(c, at(xyz, k, xyz_stride)), at(llh, k, llh_stride));
    }
}

} // extern "C"
