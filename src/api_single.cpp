// SPDX-License-Identifier: MIT
//
// The single-sample entry points: thin C definitions over the kernels.
// Including the public header checks every prototype.

#include "geodesy.hpp"
#include "geolocate.h"
#include "geolocation.hpp"
#include "height.hpp"
#include "range_doppler.hpp"
#include "sch.hpp"
#include "vectors.hpp"

using namespace geolocate::detail;

// The exported records are read by Fortran programs as common blocks of
// exactly their size (tests/callers/caller_fortran.f90, examples/point.f90),
// which the linker copies into the executable. AddressSanitizer pads each
// global it instruments with a redzone and gives the symbol the padded size
// (16 -> 32 bytes): such a program linked with "size of symbol
// 'geolocate_wgs84' changed" and its copy held the first 16 bytes of 32. The
// records are plain data that the library reads only whole, so leaving them
// uninstrumented (clang; GCC's sanitizer builds are not used) loses no check
// and gives the symbols their true size.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GEOLOCATE_UNPADDED __attribute__((no_sanitize("address")))
#endif
#endif
#ifndef GEOLOCATE_UNPADDED
#define GEOLOCATE_UNPADDED
#endif

extern "C" {

// Each routine reads its scalars through pointers or by value, hands them to a kernel and lets the
// results go out through the caller's pointers. The names ending in an underscore take every
// argument by address, as Fortran passes them; the wrapper forms take scalars by value and forward
// to them. The three geolocation routines share one order: store the ellipsoid, set up a platform
// from position and velocity, then solve one sample. The stored ellipsoid is state that outlives a
// call, and geolocate_last_ellipsoid reads it back.
GEOLOCATE_UNPADDED ellipsoid_params ellipsoid_ = {0.0, 0.0};

// A const object at namespace scope has internal linkage in C++ unless an earlier declaration
// makes it extern, even inside an extern "C" block. These two records are therefore exported only
// while the included header declares them so.
GEOLOCATE_UNPADDED const ellipsoid_params geolocate_wgs84 = {
    GEOLOCATE_WGS84_A, GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F)};
GEOLOCATE_UNPADDED const ellipsoid_params geolocate_grs80 = {
    GEOLOCATE_GRS80_A, GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_GRS80_INV_F)};

int32_t geolocate_version(void) { return GEOLOCATE_VERSION; }

// Copies the record out, so a later geolocation call does not change what the caller holds. The
// geolocation routines store their ellipsoid before they solve, so the record reflects the last
// call even if that call found no solution.
void geolocate_last_ellipsoid(ellipsoid_params *out) { *out = load_ellipsoid(); }

void matvec_(const double *m, const double *v, double *w) { matvec(m, v, w); }

void lincomb_(const double *k1, const double *u, const double *k2, const double *v, double *w) {
    lincomb(k1, u, k2, v, w);
}

void tranmat_(const double *a, double *b) { tranmat(a, b); }

void norm_(const double *v, double *n) { *n = norm(v); }

// Neither array is const because the direction decides which one is input and which is output. A
// direction that matches neither constant writes nothing, and the caller gets no sign of it.
void latlon_(const ellipsoid_params *ellipsoid, double *xyz, double *llh,
             const int32_t *direction) {
    const double a = ellipsoid->semi_major_axis, e2 = ellipsoid->eccentricity_squared;
    if (*direction == GEOLOCATE_LLH_TO_XYZ) {
        store(latlon_forward(a, e2, llh), xyz);
    } else if (*direction == GEOLOCATE_XYZ_TO_LLH) {
        // The whole result is held in r before the first write to llh, so no store below can
        // disturb the input of the conversion. Index 0 is latitude, 1 longitude and 2 height.
        const vec3 r = latlon_inverse(a, e2, xyz);
        llh[1] = r[1]; // longitude, latitude, height: the written order
        llh[0] = r[0];
        llh[2] = r[2];
    }
}

double reast_(const double *a, const double *e2, const double *latitude) {
    return reast(*a, *e2, *latitude);
}

double rnorth_(const double *a, const double *e2, const double *latitude) {
    return rnorth(*a, *e2, *latitude);
}

double rdir_(const double *a, const double *e2, const double *heading, const double *latitude) {
    return rdir(*a, *e2, *heading, *latitude);
}

void enubasis_(const double *latitude, const double *longitude, double *m) {
    // The kernel takes sines and cosines, not angles: latitude's pair first, then longitude's.
    // Latitude 0 and longitude 0 (radians) pass 0, 1, 0, 1. All four are doubles, so a swapped
    // pair would still compile.
    enubasis(std::sin(*latitude), std::cos(*latitude), std::sin(*longitude), std::cos(*longitude),
             m);
}

// Fills the frame that convert_sch_to_xyz_ reads, so it has to run first for a given origin; the
// frame can then serve many conversions.
void radar_to_xyz_(const ellipsoid_params *ellipsoid, const double *origin, sch_frame *frame) {
    radar_to_xyz(ellipsoid->semi_major_axis, ellipsoid->eccentricity_squared, origin, frame);
}

void convert_sch_to_xyz_(const sch_frame *frame, double *sch, double *xyz,
                         const int32_t *direction) {
    // The frame is only read; the direction picks which of sch and xyz is overwritten, and an
    // unknown value leaves both as they were.
    if (*direction == GEOLOCATE_SCH_TO_XYZ) {
        store(sch_to_xyz(*frame, sch), xyz);
    } else if (*direction == GEOLOCATE_XYZ_TO_SCH) {
        store(xyz_to_sch(*frame, xyz), sch);
    }
}

void geolocate_(const double *position, const double *velocity, const double *slant_range,
                const double *squint, const int32_t *look_side, const double *semi_major_axis,
                const double *eccentricity_squared, double *target, double *look_angle,
                double *incidence_angle) {
    // Read once into locals, so the stored record and the platform are built from the same two
    // values.
    const double a = *semi_major_axis, e2 = *eccentricity_squared;
    store_ellipsoid(a, e2);
    platform pf;
    // Fills pf, which is declared without an initializer, so this must come before the sample
    // call. The slant range is not an input here; it enters only with the sample.
    platform_setup(position, velocity, *squint, *look_side, a, e2, pf);
    geolocate_sample(pf, position, *slant_range, target, look_angle, incidence_angle);
}

int32_t geolocate_wrapper(const double *position, const double *velocity, double slant_range,
                          double squint, int32_t look_side, double semi_major_axis,
                          double eccentricity_squared, double *target, double *look_angle,
                          double *incidence_angle) {
    // The addresses are those of this function's own parameters, which live until the call
    // returns.
    geolocate_(position, velocity, &slant_range, &squint, &look_side, &semi_major_axis,
               &eccentricity_squared, target, look_angle, incidence_angle);
    // A constant, not a status: geolocate_ returns nothing, so callers cannot tell from this value
    // whether the sample had a solution.
    return 1;
}

int32_t geolocate_height_(const double *position, const double *velocity, const double *slant_range,
                          const double *squint, const int32_t *look_side,
                          const double *semi_major_axis, const double *eccentricity_squared,
                          const double *terrain_height, double *target, double *look_angle,
                          double *incidence_angle, int32_t *iterations) {
    const double a = *semi_major_axis, e2 = *eccentricity_squared;
    store_ellipsoid(a, e2);
    platform pf;
    platform_setup(position, velocity, *squint, *look_side, a, e2, pf);
    // Terrain height enters here and not in the setup, which is the same as in geolocate_. The
    // kernel's status goes back unchanged.
    return height_sample(pf, position, *slant_range, *terrain_height, target, look_angle,
                         incidence_angle, iterations);
}

int32_t geolocate_height_wrapper(const double *position, const double *velocity, double slant_range,
                                 double squint, int32_t look_side, double semi_major_axis,
                                 double eccentricity_squared, double terrain_height, double *target,
                                 double *look_angle, double *incidence_angle, int32_t *iterations) {
    // Unlike geolocate_wrapper, this passes on the status of the routine it calls.
    return geolocate_height_(position, velocity, &slant_range, &squint, &look_side,
                             &semi_major_axis, &eccentricity_squared, &terrain_height, target,
                             look_angle, incidence_angle, iterations);
}

int32_t geolocate_doppler_(const double *position, const double *velocity,
                           const double *slant_range, const double *doppler,
                           const double *wavelength, const int32_t *look_side,
                           const double *semi_major_axis, const double *eccentricity_squared,
                           const double *terrain_height, double *target, double *look_angle,
                           double *incidence_angle, int32_t *iterations) {
    const double a = *semi_major_axis, e2 = *eccentricity_squared;
    store_ellipsoid(a, e2);
    doppler_platform pf;
    // No squint is passed: this path uses its own platform type, and the Doppler and wavelength
    // come in with the sample instead.
    doppler_platform_setup(position, velocity, *look_side, a, e2, pf);
    // Slant range, Doppler, wavelength and terrain height are four doubles in a row, so the
    // compiler would not notice two of them exchanged.
    return doppler_sample(pf, position, *slant_range, *doppler, *wavelength, *terrain_height,
                          target, look_angle, incidence_angle, iterations);
}

int32_t geolocate_doppler_wrapper(const double *position, const double *velocity,
                                  double slant_range, double doppler, double wavelength,
                                  int32_t look_side, double semi_major_axis,
                                  double eccentricity_squared, double terrain_height,
                                  double *target, double *look_angle, double *incidence_angle,
                                  int32_t *iterations) {
    return geolocate_doppler_(position, velocity, &slant_range, &doppler, &wavelength, &look_side,
                              &semi_major_axis, &eccentricity_squared, &terrain_height, target,
                              look_angle, incidence_angle, iterations);
}

} // extern "C"
