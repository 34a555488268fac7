/* SPDX-License-Identifier: MIT */
/*
 * libgeolocate: radar geometry for side-looking SAR and InSAR.
 *
 * One public header, valid C99 and C++. Every routine whose name ends in an
 * underscore takes every argument by address, scalars included, so that it
 * can be called from Fortran (by reference, no interface block needed) as
 * well as from C, C++ and Python ctypes. No pointer may be null and none is
 * checked. Outputs must not share storage with inputs unless a routine says
 * otherwise.
 *
 * Conventions used throughout
 *   - Reals are IEEE binary64 doubles, integers 32-bit signed.
 *   - Angles are radians. Latitude is geodetic, longitude east-positive.
 *   - A heading is measured from north, clockwise seen from above
 *     (0 north, pi/2 east).
 *   - All lengths (positions, heights, ranges, radii, the semi-major axis)
 *     share one unit, the caller's; metres for the Earth.
 *   - ECEF: x towards latitude 0 longitude 0, y towards latitude 0 longitude
 *     pi/2, z along the axis of revolution to the north.
 *   - A "triple" is three contiguous doubles; a 3 x 3 matrix is nine
 *     contiguous doubles stored column by column: element (i, j), counted
 *     from 1, is m[(i - 1) + 3 * (j - 1)].
 *   - No routine reports failure. Inputs outside a formula's domain give
 *     whatever IEEE arithmetic gives (NaN or infinity) and the call returns
 *     normally. A direction code that a routine does not know makes it return
 *     without writing anything.
 *
 * Thread safety
 *   Every routine is a pure function of its arguments except geolocate_ and
 *   geolocate_batch, which also store their ellipsoid into the exported record
 *   ellipsoid_. Any number of threads may call any routine at once, provided
 *   they do not share output arrays; see ellipsoid_ for what a concurrent
 *   reader of the record sees.
 */
#ifndef GEOLOCATE_H
#define GEOLOCATE_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header. The library's own is given by geolocate_version(). */
#define GEOLOCATE_VERSION_MAJOR 1
#define GEOLOCATE_VERSION_MINOR 0
#define GEOLOCATE_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH */
#define GEOLOCATE_VERSION 10000

#if defined(GEOLOCATE_BUILDING) && defined(__GNUC__)
#define GEOLOCATE_API __attribute__((visibility("default")))
#else
#define GEOLOCATE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* An ellipsoid of revolution. A sphere of radius r is { r, 0 }. */
typedef struct ellipsoid_params {
    double semi_major_axis;      /* a, a length                          */
    double eccentricity_squared; /* e2, dimensionless, 0 <= e2 < 1       */
} ellipsoid_params;

/*
 * The SCH frame: a sphere that touches the ellipsoid at an origin point and
 * whose radius is the ellipsoid's radius of curvature along a heading there.
 * Built by radar_to_xyz_, read by convert_sch_to_xyz_. The frame's local
 * Cartesian axes are ordered (up, S, C): up from the sphere's centre through
 * the origin, S along the heading, C 90 degrees to the left of it.
 */
typedef struct sch_frame {
    double sch_to_xyz[9];    /* local (up, S, C) to ECEF; columns are the
                                up, S and C unit vectors in ECEF          */
    double xyz_to_sch[9];    /* transpose of sch_to_xyz                   */
    double sphere_center[3]; /* ECEF position of the sphere's centre      */
    double sphere_radius;    /* radius of curvature along the heading     */
} sch_frame;

#if defined(__cplusplus)
static_assert(sizeof(ellipsoid_params) == 2 * sizeof(double), "ellipsoid_params is two doubles");
static_assert(sizeof(sch_frame) == 22 * sizeof(double), "sch_frame is 22 doubles");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(ellipsoid_params) == 2 * sizeof(double), "ellipsoid_params is two doubles");
_Static_assert(sizeof(sch_frame) == 22 * sizeof(double), "sch_frame is 22 doubles");
#endif

/*
 * ellipsoid_: the ellipsoid of the most recent geolocation.
 *   All zero when the library is loaded; geolocate_ stores its (a, e2) here
 *   before anything else, even when the rest of the call yields NaN, and
 *   geolocate_batch stores its ellipsoid once when n > 0.
 *   Fortran reads it as  common /ellipsoid/ a, e2  (two real(8)).
 *   Each field is written with a single, untorn 8-byte store, so concurrent
 *   calls do not race: a reader always sees in each field a value that some
 *   call stored, but while calls with different ellipsoids run at once the
 *   two fields may come from different calls.
 */
extern GEOLOCATE_API ellipsoid_params ellipsoid_;

/* Run-time version of the library, MAJOR * 10000 + MINOR * 100 + PATCH.
 * A binding compares it with GEOLOCATE_VERSION (or its own expectation) and
 * refuses a library of another major version. */
GEOLOCATE_API int32_t geolocate_version(void);

/* ------------------------------------------------------------------------ */
/* Vectors and matrices                                                     */
/* ------------------------------------------------------------------------ */

/*
 * matvec_: w = m . v
 *   m  in   3 x 3 matrix, column by column
 *   v  in   triple
 *   w  out  triple; must not be v (w(1) is stored before w(2) is formed)
 *   Each w(i) = (m(i,1) v(1) + m(i,2) v(2)) + m(i,3) v(3).
 */
GEOLOCATE_API void matvec_(const double *m, const double *v, double *w);

/*
 * lincomb_: w = k1 u + k2 v, element by element.
 *   k1 in scalar; u in triple; k2 in scalar; v in triple; w out triple.
 *   w may be the same array as u or as v: each element of w depends only on
 *   the elements of the same index.
 */
GEOLOCATE_API void lincomb_(const double *k1, const double *u, const double *k2, const double *v,
                            double *w);

/*
 * tranmat_: b = transpose of a.
 *   a in 3 x 3 matrix; b out 3 x 3 matrix; must not be a.
 */
GEOLOCATE_API void tranmat_(const double *a, double *b);

/*
 * norm_: n = Euclidean length of v, sqrt((v1^2 + v2^2) + v3^2).
 *   v in triple; n out scalar. Overflows to infinity for components
 *   beyond about 1e154 (no scaling is done).
 */
GEOLOCATE_API void norm_(const double *v, double *n);

/* ------------------------------------------------------------------------ */
/* Geodetic and ECEF coordinates                                            */
/* ------------------------------------------------------------------------ */

/*
 * latlon_: geodetic <-> ECEF on an ellipsoid of revolution (or a sphere).
 *   ellipsoid  in       (a, e2)
 *   xyz        out/in   ECEF triple (x, y, z), unit of a
 *   llh        in/out   geodetic triple (latitude rad, longitude rad,
 *                       height along the normal, unit of a)
 *   direction  in       1: llh -> xyz; 2: xyz -> llh; any other value:
 *                       nothing is written.
 *   xyz and llh must be distinct arrays.
 *
 * Direction 1 is exact to rounding:
 *   N = a / sqrt(1 - e2 sin^2 lat),
 *   x = (h + N) cos lat cos lon, y = (h + N) cos lat sin lon,
 *   z = (h + (1 - e2) N) sin lat.
 *
 * Direction 2 is Bowring's closed form, a single pass with no iteration:
 *   lon = atan2(y, x) in [-pi, pi] (x < 0 gives pi for y = +0, -pi for -0);
 *   theta = atan(z / (p sqrt(1 - e2))) with p = sqrt(x^2 + y^2);
 *   lat = atan((z + e'^2 b sin^3 theta) / (p - e2 a cos^3 theta)), strictly
 *         inside (-pi/2, pi/2) off the axis;
 *   h = p / cos lat - N.
 *   On a sphere (e2 = 0) it is exact to rounding. On an ellipsoid its error
 *   grows with height; measured on WGS84 against GeographicLib's exact
 *   conversion over all latitudes (largest error, latitude in radians times
 *   a, and height):
 *       height band              latitude      height
 *       -10 km .. 10 km          (see README)  (see README)
 *       10 km .. 100 km
 *       100 km .. 1,000 km
 *       1,000 km .. 40,000 km
 *
 *   Near and on the axis of revolution:
 *   - On the axis (x = y = 0) the point is the pole on z's side: latitude
 *     +pi/2 for z >= +0, -pi/2 for z <= -0, longitude atan2(y, x) (0 or pi
 *     by the signs of the zeros), height |z| - (1 - e2) N = |z| - b. The
 *     centre of the ellipsoid gives a pole at height -b.
 *   - Where the computed cos(lat) is below 1e-5 (within about 64 m of the
 *     axis on the Earth) the height is computed as z / sin lat - (1 - e2) N,
 *     which stays accurate there, in place of p / cos lat - N, which loses
 *     precision as cos(lat) goes to 0.
 *   - In the equatorial plane at p = e2 a exactly (the equator's centre of
 *     curvature, deep inside the ellipsoid) the closed form is 0 / 0; the
 *     latitude there is 0 (with the sign of z) and the height e2 a - a.
 *
 *   Outside the domain (e2 >= 1 or negative, a <= 0, non-finite input)
 *   the outputs are whatever the IEEE arithmetic gives; NaN in gives NaN out.
 */
GEOLOCATE_API void latlon_(const ellipsoid_params *ellipsoid, double *xyz, double *llh,
                           const int32_t *direction);

/* ------------------------------------------------------------------------ */
/* Radii of curvature and east-north-up basis                               */
/* ------------------------------------------------------------------------ */

/*
 * reast_: prime-vertical (east-west) radius of curvature,
 *   N = a / sqrt(1 - e2 sin^2 latitude).
 *   a in length; e2 in; latitude in rad. Returns N in the unit of a.
 *   On a sphere it returns a exactly.
 */
GEOLOCATE_API double reast_(const double *a, const double *e2, const double *latitude);

/*
 * rnorth_: meridional (north-south) radius of curvature,
 *   M = (1 - e2) a / (1 - e2 sin^2 latitude)^1.5.
 *   a in length; e2 in; latitude in rad. Returns M in the unit of a.
 *   At the equator M = (1 - e2) a; on a sphere M = a exactly.
 */
GEOLOCATE_API double rnorth_(const double *a, const double *e2, const double *latitude);

/*
 * rdir_: radius of curvature along a heading (Euler's formula),
 *   R = N M / (M sin^2 heading + N cos^2 heading).
 *   a in length; e2 in; heading in rad (clockwise from north);
 *   latitude in rad. Note: heading comes before latitude.
 *   Heading 0 or pi gives M, +-pi/2 gives N, up to rounding.
 */
GEOLOCATE_API double rdir_(const double *a, const double *e2, const double *heading,
                           const double *latitude);

/*
 * enubasis_: the local east-north-up basis at a latitude and longitude.
 *   latitude in rad; longitude in rad;
 *   m out 3 x 3 matrix whose columns are, in order, the unit vectors
 *     east  (-sin lon, cos lon, 0),
 *     north (-sin lat cos lon, -sin lat sin lon, cos lat),
 *     up    (cos lat cos lon, cos lat sin lon, sin lat)
 *   in ECEF. m maps east-north-up components to ECEF components; its
 *   transpose (tranmat_) maps ECEF to east-north-up.
 */
GEOLOCATE_API void enubasis_(const double *latitude, const double *longitude, double *m);

/* ------------------------------------------------------------------------ */
/* SCH frame                                                                */
/* ------------------------------------------------------------------------ */

/*
 * radar_to_xyz_: build the SCH frame at an origin along a heading.
 *   ellipsoid in  (a, e2)
 *   origin    in  triple (latitude rad, longitude rad, heading rad clockwise
 *                 from north); the origin is on the ellipsoid (height 0)
 *   frame     out every field: the rotation and its transpose, the sphere's
 *                 radius rdir_(a, e2, heading, latitude), and its centre,
 *                 placed so that the sphere touches the ellipsoid at the
 *                 origin.
 */
GEOLOCATE_API void radar_to_xyz_(const ellipsoid_params *ellipsoid, const double *origin,
                                 sch_frame *frame);

/*
 * convert_sch_to_xyz_: SCH <-> ECEF with a frame from radar_to_xyz_.
 *   frame      in      the frame
 *   sch        in/out  triple (s, c, h): s the arc length on the sphere along
 *                      the heading, c the arc length across it, positive to
 *                      the left of the heading, h the height above the
 *                      sphere; all lengths
 *   xyz        out/in  ECEF triple
 *   direction  in      0: sch -> xyz; 1: xyz -> sch; any other value:
 *                      nothing is written.
 *   sch and xyz must be distinct arrays.
 *   The conversion is latlon_ on the sphere (sphere_radius, 0), with c
 *   carried by the sphere's latitude and s by its longitude, so it is exact
 *   to rounding both ways. Points on the sphere's own axis through the C
 *   direction (c = +-sphere_radius pi/2) are the poles of that latitude;
 *   s then comes out 0 or +-pi sphere_radius.
 */
GEOLOCATE_API void convert_sch_to_xyz_(const sch_frame *frame, double *sch, double *xyz,
                                       const int32_t *direction);

/* ------------------------------------------------------------------------ */
/* Geolocation of one range sample                                          */
/* ------------------------------------------------------------------------ */

/* Look side codes: the look side is used as a signed multiplier. */
#define GEOLOCATE_LOOK_RIGHT (-1)
#define GEOLOCATE_LOOK_LEFT 1

/*
 * geolocate_: the ground point that returned an echo to a side-looking radar.
 *   position         in   platform ECEF triple, unit of a
 *   velocity         in   platform ECEF velocity triple, any unit: only its
 *                         horizontal direction at the platform's nadir is used
 *   slant_range      in   distance from the platform to the target, unit of a
 *   squint           in   rad; turns the look direction from broadside
 *                         towards the flight direction (positive looks
 *                         forward on either side)
 *   look_side        in   -1 (GEOLOCATE_LOOK_RIGHT) looks right of the flight
 *                         direction, +1 (GEOLOCATE_LOOK_LEFT) left. Used as a
 *                         signed multiplier and not validated: 0 looks along
 *                         the flight direction, a larger magnitude scales the
 *                         turn.
 *   semi_major_axis  in   a
 *   eccentricity_squared in e2
 *   target           out  geodetic triple (latitude rad, longitude rad,
 *                         height above the ellipsoid)
 *   look_angle       out  rad, at the platform, between the direction to the
 *                         local sphere's centre and the line of sight
 *   incidence_angle  out  rad, at the target, between the ellipsoid's
 *                         outward normal and the direction back to the
 *                         platform
 *   Outputs must not share storage with inputs.
 *
 * Method: the SCH frame is built at the platform's nadir with the look
 * heading (flight heading plus (pi/2 - squint) turned to the look side), and
 * the triangle sphere centre, platform, target is solved on that sphere by
 * the law of cosines. The target therefore lies at the slant range from the
 * platform and at height 0 on the sphere, not on the ellipsoid: its height
 * above the ellipsoid is small but not 0 (see the README for measured
 * figures).
 *
 * Outside the domain:
 *   - a slant range shorter than the platform's height above the sphere, or
 *     longer than the far side of the sphere, gives NaN look angle, target
 *     and incidence angle;
 *   - a look straight down from a platform exactly above the frame's origin
 *     gives the nadir point (s = c = 0), not NaN;
 *   - no visibility test is made: a range beyond the horizon gives the point
 *     where the line of sight leaves the sphere.
 * ellipsoid_ receives (a, e2) before anything else.
 */
GEOLOCATE_API void geolocate_(const double *position, const double *velocity,
                              const double *slant_range, const double *squint,
                              const int32_t *look_side, const double *semi_major_axis,
                              const double *eccentricity_squared, double *target,
                              double *look_angle, double *incidence_angle);

/*
 * geolocate_wrapper: geolocate_ with the scalar inputs passed by value, for
 * callers (Python ctypes among them) that pass numbers by value. Arguments
 * as for geolocate_, in the same order. Returns 1, always.
 */
GEOLOCATE_API int32_t geolocate_wrapper(const double *position, const double *velocity,
                                        double slant_range, double squint, int32_t look_side,
                                        double semi_major_axis, double eccentricity_squared,
                                        double *target, double *look_angle,
                                        double *incidence_angle);

/* ------------------------------------------------------------------------ */
/* Batches: whole range lines and images                                    */
/* ------------------------------------------------------------------------ */

/*
 * Stride convention for the batch routines: sample k (0 <= k < n) of an
 * argument x with stride sx is read from or written to x + k * sx, counted
 * in elements (doubles, or int32_t for look sides); a triple occupies the
 * three contiguous elements from there. A stride of 0 repeats one value for
 * every sample; a negative stride walks an array backwards from the given
 * address. Output samples must not overlap one another or any input.
 *
 * The batch routines allocate nothing, start no threads and keep nothing
 * between calls. To split an image over threads, give each thread its own
 * contiguous slice of samples (offset the pointers by the slice's first
 * index times each stride and pass the slice's length as n): slices that
 * share no output element may run at once, and the results equal, bit for
 * bit, those of one call over the whole image.
 */

/*
 * geolocate_batch: geolocate_ over n samples.
 *   n                       in  number of samples; 0 does nothing at all
 *   position, velocity      in  ECEF triples, strides in doubles
 *   slant_range, squint     in  doubles, strides in doubles
 *   look_side               in  int32_t codes as for geolocate_, stride in
 *                               int32_t
 *   ellipsoid               in  (a, e2), one for the whole batch
 *   target                  out geodetic triples, stride in doubles
 *   look_angle, incidence_angle out doubles, strides in doubles
 * Every output equals, bit for bit, what geolocate_ gives for the same
 * sample; where that is a NaN the batch gives a NaN too, whose sign and
 * payload IEEE arithmetic leaves unspecified. Consecutive samples whose position, velocity, squint and look
 * side are bitwise equal share the platform's part of the work (its
 * geodetic position, heading, SCH frame and position in it), so a range
 * line given with strides of 0 for the platform costs one platform
 * computation and n range computations. ellipsoid_ is left as after the
 * equivalent sequence of geolocate_ calls: written once if n > 0.
 */
GEOLOCATE_API void geolocate_batch(size_t n, const double *position, ptrdiff_t position_stride,
                                   const double *velocity, ptrdiff_t velocity_stride,
                                   const double *slant_range, ptrdiff_t slant_range_stride,
                                   const double *squint, ptrdiff_t squint_stride,
                                   const int32_t *look_side, ptrdiff_t look_side_stride,
                                   const ellipsoid_params *ellipsoid, double *target,
                                   ptrdiff_t target_stride, double *look_angle,
                                   ptrdiff_t look_angle_stride, double *incidence_angle,
                                   ptrdiff_t incidence_angle_stride);

/*
 * latlon_batch: latlon_ over n points.
 *   ellipsoid   in      (a, e2)
 *   n           in      number of points
 *   xyz         out/in  ECEF triples, stride in doubles
 *   llh         in/out  geodetic triples, stride in doubles
 *   direction   in      1: llh -> xyz; 2: xyz -> llh; any other value:
 *                       nothing is written.
 * Each output triple equals, bit for bit, latlon_'s for the same point (a
 * NaN as a NaN, its sign and payload unspecified).
 */
GEOLOCATE_API void latlon_batch(const ellipsoid_params *ellipsoid, size_t n, double *xyz,
                                ptrdiff_t xyz_stride, double *llh, ptrdiff_t llh_stride,
                                int32_t direction);

#ifdef __cplusplus
}
#endif

#endif /* GEOLOCATE_H */
