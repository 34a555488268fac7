/* SPDX-License-Identifier: MIT */
/*
 * libgeolocate: radar geometry for side-looking SAR and InSAR.
 *
 * One public header, valid C99 and C++. Every routine whose name ends in an
 * underscore takes every argument by address, scalars included, so that it
 * can be called from Fortran (by reference, no interface block needed) as
 * well as from C, C++ and Python ctypes. No pointer may be null and none is
 * checked, except where a routine says an argument may be null (an output
 * it then skips, such as a layer of a geolocate_layers record). Outputs must
 * not share storage with inputs unless a routine says otherwise.
 *
 * Contents, in order: records (the ellipsoid, the SCH frame) and the
 * version; one status space; the limits the front ends share; how the batch
 * and fast forms are called; vectors and matrices; geodetic and ECEF
 * coordinates; radii and the east-north-up basis; the SCH frame; the
 * geolocation of one range sample; at a terrain height; range-Doppler
 * geometry from orbit state vectors (orbits, pixel to ground, ground to
 * pixel, images); orbits past their ends; time systems; a scene over a DEM
 * (layers, map to radar); the scene a product reader fills; radiometric
 * terrain correction and the geometry of an InSAR pair. Each routine's batch
 * and fast forms stand beside it, and each record before the routines that
 * take it.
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
 *   - Which routines report failure. The closed-form geometry (vectors,
 *     geodetic conversions, radii, the east-north-up basis, the SCH frame,
 *     geolocate_ and their batch and fast forms) does not: inputs outside a
 *     formula's domain give whatever IEEE arithmetic gives (NaN or infinity)
 *     and the call returns normally, and a direction code that a routine
 *     does not know makes it return without writing anything. Everything
 *     that iterates, interpolates an orbit or reads a record or a DEM
 *     returns a status: the geolocate_height and geolocate_doppler routines
 *     and the images (GEOLOCATE_HEIGHT_ codes, with GEOLOCATE_IMAGE_), orbit
 *     interpolation (GEOLOCATE_ORBIT_), the radar coordinates
 *     (GEOLOCATE_RADAR_), DEM look-ups (GEOLOCATE_DEM_); the terrain, scene,
 *     RTC, InSAR, extrapolation and time routines, and every routine added
 *     since, return codes of the one status space (GEOLOCATE_STATUS_), into
 *     which geolocate_status_of translates the older ones. A routine over
 *     many samples returns how many failed and gives each sample its status.
 *
 * Thread safety
 *   Every routine is a pure function of its arguments except the
 *   geolocations (geolocate_, geolocate_batch and their fast form, the
 *   geolocate_height and geolocate_doppler routines, the image routines),
 *   which also store their ellipsoid into the exported record ellipsoid_.
 *   Any number of threads may call any routine at once, provided they do
 *   not share output arrays; see ellipsoid_ for what a concurrent reader of
 *   the record sees.
 */
#ifndef GEOLOCATE_H
#define GEOLOCATE_H

#include <stddef.h>
#include <stdint.h>

/* Version of this header. The library's own is given by geolocate_version(). */
#define GEOLOCATE_VERSION_MAJOR 1
#define GEOLOCATE_VERSION_MINOR 0
#define GEOLOCATE_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH. The three numbers above are the
 * project's one version: CMake reads them from here. */
#define GEOLOCATE_VERSION                                                                          \
    (GEOLOCATE_VERSION_MAJOR * 10000 + GEOLOCATE_VERSION_MINOR * 100 + GEOLOCATE_VERSION_PATCH)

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
 * Named ellipsoids, each defined once, here, in its defining form: the
 * semi-major axis a (metres) and the inverse flattening 1/f.
 *   WGS84: NIMA TR8350.2, "Department of Defense World Geodetic System
 *          1984", 3rd ed. (2000), table 3.1.
 *   GRS80: H. Moritz, "Geodetic Reference System 1980", Bulletin Geodesique
 *          54 (1980) 395-405; f is derived there from J2, and 1/f is taken,
 *          as PROJ takes it, rounded to the published 298.257222101.
 */
#define GEOLOCATE_WGS84_A 6378137.0
#define GEOLOCATE_WGS84_INV_F 298.257223563
#define GEOLOCATE_GRS80_A 6378137.0
#define GEOLOCATE_GRS80_INV_F 298.257222101

/*
 * GEOLOCATE_E2_FROM_INV_F(inv_f): the eccentricity squared e2 = f (2 - f)
 *   with f = 1 / inv_f, in this order: f = 1 / inv_f, then 2 - f, then the
 *   product; one rounding each. Every part of the project (the library's
 *   records below, the geolocate tool, the Python package, the tests) forms
 *   e2 this way, so that all of them hold the same bits.
 */
#define GEOLOCATE_E2_FROM_INV_F(inv_f) ((1.0 / (inv_f)) * (2.0 - 1.0 / (inv_f)))

/*
 * geolocate_wgs84, geolocate_grs80: the named ellipsoids as (a, e2), ready
 *   to pass to any routine that takes an ellipsoid_params, and readable by
 *   bindings (Python ctypes: ellipsoid_params.in_dll(lib, "geolocate_wgs84")).
 *   e2 is GEOLOCATE_E2_FROM_INV_F of the inverse flattening above.
 */
extern GEOLOCATE_API const ellipsoid_params geolocate_wgs84;
extern GEOLOCATE_API const ellipsoid_params geolocate_grs80;

/*
 * ellipsoid_: the ellipsoid of the most recent geolocation.
 *   All zero when the library is loaded; geolocate_ stores its (a, e2) here
 *   before anything else, even when the rest of the call yields NaN, and
 *   geolocate_batch stores its ellipsoid once when n > 0.
 *   Fortran reads it as  common /ellipsoid/ a, e2  (two real(8)).
 *   The library writes each field with a relaxed atomic 8-byte store, so
 *   calls running at once do not race with one another. A plain load of the
 *   record (C, Fortran, ctypes) is safe when no geolocation runs at the same
 *   time, after the threads that call them are joined, say. A plain load
 *   concurrent with a call is a data race in the C11 memory model, undefined
 *   behaviour that ThreadSanitizer reports, even though on the supported
 *   64-bit platforms an aligned 8-byte load is not torn in practice; such a
 *   reader uses geolocate_last_ellipsoid instead.
 */
extern GEOLOCATE_API ellipsoid_params ellipsoid_;

/*
 * geolocate_last_ellipsoid: read ellipsoid_ without a data race.
 *   out  out  the record's two fields, each loaded with a relaxed atomic
 *             load (the counterpart of the library's stores)
 *   Safe at any time, from any thread, concurrently with any call. Each
 *   field holds a value that some call stored (or 0 before the first);
 *   while calls with different ellipsoids run at once the two fields may
 *   come from different calls.
 */
GEOLOCATE_API void geolocate_last_ellipsoid(ellipsoid_params *out);

/* Run-time version of the library, MAJOR * 10000 + MINOR * 100 + PATCH.
 * A binding compares it with GEOLOCATE_VERSION (or its own expectation) and
 * refuses a library of another major version. */
GEOLOCATE_API int32_t geolocate_version(void);

/* ------------------------------------------------------------------------ */
/* One status space                                                         */
/* ------------------------------------------------------------------------ */

/*
 * GEOLOCATE_STATUS_: one code for each way a computation can end, the same
 * value meaning the same thing in every routine that returns these codes:
 * the scene routines below, the terrain routines (whose GEOLOCATE_TERRAIN_
 * codes are these values, under their older names) and every routine added
 * after them. geolocate_status_text gives each a short sentence.
 *
 * The older families keep the values they have always returned, because
 * callers compare them as numbers (Fortran and ctypes callers spell them
 * out): GEOLOCATE_HEIGHT_ (the geolocate_height and geolocate_doppler
 * routines), GEOLOCATE_ORBIT_ (geolocate_orbit_interpolate),
 * GEOLOCATE_RADAR_ (geolocate_radar_coordinates), the image routines'
 * GEOLOCATE_HEIGHT_ codes with GEOLOCATE_IMAGE_ (4, 5), and GEOLOCATE_DEM_
 * (geolocate_dem_height). geolocate_status_of translates each of them into
 * this space.
 */
#define GEOLOCATE_STATUS_OK 0
/* A time outside the orbit's span (or beyond the extrapolation bound). */
#define GEOLOCATE_STATUS_OUTSIDE_ORBIT 1
/* The point leaves the DEM. */
#define GEOLOCATE_STATUS_OUTSIDE_DEM 2
/* The point lands on a DEM cell with a node that holds no height. */
#define GEOLOCATE_STATUS_NO_DATA 3
/* The range does not reach the ground (or no line of sight has the
 * Doppler). */
#define GEOLOCATE_STATUS_NO_SOLUTION 4
/* The iteration reached its cap without meeting its tolerance. */
#define GEOLOCATE_STATUS_NOT_CONVERGED 5
/* The orbit cannot be interpolated: too few state vectors, or their times
 * not finite and strictly increasing. */
#define GEOLOCATE_STATUS_BAD_ORBIT 6
/* A degenerate geometry: a velocity without an across-track direction, a
 * line of sight tangent to the surface. */
#define GEOLOCATE_STATUS_DEGENERATE 7
/* A non-finite or out-of-domain input (a target, a pixel, a Doppler, a
 * wavelength), or a non-finite value met on the way. */
#define GEOLOCATE_STATUS_BAD_INPUT 8
/* The point lies on the side of the track the radar does not look at. */
#define GEOLOCATE_STATUS_UNLOOKED_SIDE 9
/* The point is seen by the orbit, but outside the scene's image (no
 * line and sample of it). */
#define GEOLOCATE_STATUS_OUTSIDE_IMAGE 10
/* The scene record is unusable (geolocate_scene_check says why). */
#define GEOLOCATE_STATUS_BAD_SCENE 11
/* No illuminated area: the pixel is in radar shadow. */
#define GEOLOCATE_STATUS_SHADOW 12
/* Computed, from an orbit extrapolated past its first or last state vector
 * within the extrapolation bound; the results are written. */
#define GEOLOCATE_STATUS_EXTRAPOLATED 13
/* One more than the largest code. */
#define GEOLOCATE_STATUS_COUNT 14

/*
 * geolocate_status_text: a short sentence saying what a GEOLOCATE_STATUS_
 *   code means ("the range does not reach the ground"), without a final
 *   full stop. Any other value gives "unknown status". The text is static:
 *   never freed, the same pointer on every call.
 */
GEOLOCATE_API const char *geolocate_status_text(int32_t code);

/* The older status families, for geolocate_status_of. */
#define GEOLOCATE_FAMILY_HEIGHT 1  /* GEOLOCATE_HEIGHT_, geolocate_doppler_ */
#define GEOLOCATE_FAMILY_ORBIT 2   /* GEOLOCATE_ORBIT_                       */
#define GEOLOCATE_FAMILY_RADAR 3   /* GEOLOCATE_RADAR_                       */
#define GEOLOCATE_FAMILY_IMAGE 4   /* the image routines' codes              */
#define GEOLOCATE_FAMILY_DEM 5     /* GEOLOCATE_DEM_                         */
#define GEOLOCATE_FAMILY_TERRAIN 6 /* GEOLOCATE_TERRAIN_ (the same values)   */

/*
 * geolocate_status_of: the GEOLOCATE_STATUS_ code of an older family's code.
 *   family  in  a GEOLOCATE_FAMILY_ value
 *   code    in  a code of that family
 *   Returns the code in this space; GEOLOCATE_STATUS_BAD_INPUT for an
 *   unknown family or code.
 */
GEOLOCATE_API int32_t geolocate_status_of(int32_t family, int32_t code);

/* ------------------------------------------------------------------------ */
/* Limits the front ends share                                              */
/* ------------------------------------------------------------------------ */

/*
 * The library itself allocates what a call needs and no more; these caps are
 * the rules the tool and the Python package apply before they allocate for a
 * file's declared sizes, so that a corrupt or hostile file gets a clear
 * refusal instead of an exhausted memory. Both front ends read them from
 * here (the package's copies are checked against this header by a test).
 *
 * GEOLOCATE_METADATA_MAX_BYTES: the most bytes a product's metadata file (an
 *   annotation, an orbit file, a mission's XML) may hold once decompressed.
 *   The largest real ones are tens of MB (a Sentinel-1 EW annotation about
 *   20 MB, a precise orbit file about 5 MB); 256 MiB leaves ten times that
 *   and stops a gzip bomb (4 GB of zeros in 4 MB) at a size every machine
 *   holds.
 * GEOLOCATE_GRID_MAX_CELLS: the most cells (rows times columns) of any grid a
 *   front end makes: a map grid, a DEM it reads, a product image it computes
 *   layers for. 2^32 cells of one Float64 band are 32 GiB: beyond any scene
 *   a SAR product covers at its own resolution (a Sentinel-1 IW SLC is about
 *   1.3e8 pixels), and a size such as a spacing typed in degrees for metres
 *   (1e12 cells) is refused before anything is created.
 */
#define GEOLOCATE_METADATA_MAX_BYTES 268435456 /* 256 MiB */
#define GEOLOCATE_GRID_MAX_CELLS 4294967296.0

/* ------------------------------------------------------------------------ */
/* Batch and fast forms: how they are called                                */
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
 * The fast forms take the same arguments as the exact batch routines and
 * compute the same quantities by the same method, with three changes (see
 * docs/fast.md and src/fast_geolocation.hpp):
 *   - the elementary functions come from SLEEF (Debian libsleef3): atan,
 *     atan2, sin and cos from its 1-ulp builds, acos from its 3.5-ulp build;
 *     four samples at a time with AVX2 on processors with AVX2 and FMA;
 *   - round trips that are identities in exact arithmetic are taken out:
 *     sine and cosine of an arctangent or arccosine formed from its
 *     argument, and the trip through (s, c, h) on the local sphere and back
 *     replaced by the target's position in the frame;
 *   - a sample where a condition of those identities fails (on the axis;
 *     the target below the sphere's centre; deep inside the ellipsoid where
 *     the closed form is ill conditioned; lengths beyond 1e-150 .. 1e150),
 *     where any fast output is not finite, or (geolocate_batch_fast) whose
 *     look angle is within GEOLOCATE_FAST_NADIR_LOOK of the nadir, is
 *     computed by the exact routine. So NaN, infinities, signed zeros,
 *     subnormal inputs, the axis, the nadir, invalid ranges and degenerate
 *     ellipsoids give what the exact routines give, with one exception
 *     where the exact routine is wrong:
 *       - off the axis by less than about 1e-44 a, with |z| > 1e20 p, the
 *         exact latlon_ puts the point on the opposite pole (its cos(theta)
 *         of a rounded pi/2 outweighs p); the fast form gives the pole on
 *         z's side, the limit on the axis.
 *   Near the nadir both paths take acos of an incidence cosine near 1, which
 *   turns each rounding of the cosine into about 1.1e-16 / sin(incidence)
 *   rad; the two cosines are formed differently, and their incidence angles
 *   differ by up to 6e-16 / look rad (measured over looks from 1e-5 to
 *   1e-2 rad: 5.3e-11 at 1e-5, 6.1e-12 at 1e-4, 5.9e-13 at 1e-3), which
 *   passes 1e-12 rad below a look of 6e-4 rad. Within
 *   GEOLOCATE_FAST_NADIR_LOOK the fast form is therefore the exact one, bit
 *   for bit; no imaging radar looks there.
 * The exact routines are untouched: these are separate entry points.
 *
 * Bounds: the largest difference from the exact routine, measured on WGS84
 * over 1.2e6 random satellite, airborne and lunar geolocations anywhere on
 * the globe, 6e5 through the nadir, over the poles, on the axis and at
 * invalid inputs, 1e6 random points and 5,000 awkward ones for the
 * conversions, at every level below; tests/fast asserts the bounds.
 *                                               measured      bound
 *   geolocate_batch_fast:
 *     latitude                                  4.4e-16 rad   1e-15 rad
 *     longitude times cos(latitude)             4.4e-16 rad   1e-15 rad
 *     horizontal position                       3.2 nm        6 nm
 *     height / (1 + |tan latitude|)             4.7 nm        10 nm
 *     height within 1e-3 rad of a pole          5.8 um        80 um
 *     look angle                                2.2e-16 rad   4e-16 rad
 *     incidence angle                           5.9e-13 rad   1e-12 rad
 *     incidence, look within 1e-3 rad of nadir  0 (exact)     0
 *   latlon_batch_fast, direction 1: x, y, z     1.9 nm        4 nm
 *   latlon_batch_fast, direction 2:
 *     latitude                                  2.2e-16 rad   1e-15 rad
 *     longitude times cos(latitude)             2.2e-16 rad   9e-16 rad
 *     horizontal position                       1.5 nm        6 nm
 *     height / (1 + |tan latitude|)             3.6 nm        6 nm
 *     height within 1e-3 rad of a pole          47 um         80 um
 *   The height differences grow towards the poles with tan(latitude)
 *   because the exact p / cos(lat) takes the cosine of a rounded latitude
 *   (see latlon_); the fast form takes cos(lat) from the closed form's
 *   denominator and keeps its precision there. Near the nadir both paths
 *   take acos of a cosine near 1, which amplifies any rounding.
 *
 * Determinism: a sample's result depends only on its own inputs (not on its
 * neighbours, its place in the batch or the slicing over threads), on the
 * build and on the level geolocate_fast_level() reports, chosen once per
 * process at the first call from the processor:
 *   GEOLOCATE_FAST_AVX2             four lanes, SLEEF's AVX2 builds
 *   GEOLOCATE_FAST_SCALAR_SLEEF_FMA one lane, SLEEF's scalar FMA builds
 *                                   (FMA without AVX2): the same bits as
 *                                   the AVX2 level (tests/fast checks it)
 *   GEOLOCATE_FAST_SCALAR_SLEEF     one lane, SLEEF's plain scalar builds
 *                                   (no FMA): may differ from the levels
 *                                   above by the functions' own rounding,
 *                                   within the bounds
 *   GEOLOCATE_FAST_SCALAR_LIBM      one lane, the C library's functions:
 *                                   builds without SLEEF
 *                                   (GEOLOCATE_USE_SLEEF=OFF)
 * The environment variable GEOLOCATE_FAST_LEVEL, set to one of these codes
 * before the first call, caps the level (to reproduce another machine's
 * results); a code above the available level is ignored.
 *
 * Cost (one core, AMD EPYC with AVX2, four runs; BENCHMARKS.md):
 * geolocate_batch_fast 0.11 to 0.13 times geolocate_batch over a range line,
 * latlon_batch_fast 0.14 to 0.19 (direction 2) and 0.36 to 0.49 (direction
 * 1) times latlon_batch; the scalar levels 0.41 to 0.89 times the exact
 * routines.
 */
/* Look angle (rad) within which geolocate_batch_fast computes a sample
 * with the exact routine (see the bounds above). */
#define GEOLOCATE_FAST_NADIR_LOOK 1e-3

#define GEOLOCATE_FAST_SCALAR_LIBM 0
#define GEOLOCATE_FAST_SCALAR_SLEEF 1
#define GEOLOCATE_FAST_SCALAR_SLEEF_FMA 2
#define GEOLOCATE_FAST_AVX2 3

/* geolocate_fast_level: the level the fast forms run at in this process. */
GEOLOCATE_API int32_t geolocate_fast_level(void);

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

/* Direction codes of latlon_ and latlon_batch. */
#define GEOLOCATE_LLH_TO_XYZ 1 /* geodetic (lat, lon, h) to ECEF (x, y, z) */
#define GEOLOCATE_XYZ_TO_LLH 2 /* ECEF to geodetic                          */

/*
 * latlon_: geodetic <-> ECEF on an ellipsoid of revolution (or a sphere).
 *   ellipsoid  in       (a, e2)
 *   xyz        out/in   ECEF triple (x, y, z), unit of a
 *   llh        in/out   geodetic triple (latitude rad, longitude rad,
 *                       height along the normal, unit of a)
 *   direction  in       GEOLOCATE_LLH_TO_XYZ (1): llh -> xyz;
 *                       GEOLOCATE_XYZ_TO_LLH (2): xyz -> llh; any other
 *                       value: nothing is written.
 *   xyz and llh must be distinct arrays.
 *
 * GEOLOCATE_LLH_TO_XYZ is exact to rounding:
 *   N = a / sqrt(1 - e2 sin^2 lat),
 *   x = (h + N) cos lat cos lon, y = (h + N) cos lat sin lon,
 *   z = (h + (1 - e2) N) sin lat.
 *
 * GEOLOCATE_XYZ_TO_LLH is Bowring's closed form, a single pass with no
 * iteration (B. R. Bowring, "Transformation from spatial to geographical
 * coordinates", Survey Review 23(181) (1976) 323-327):
 *   lon = atan2(y, x) in [-pi, pi] (x < 0 gives pi for y = +0, -pi for -0);
 *   theta = atan(z / (p sqrt(1 - e2))) with p = sqrt(x^2 + y^2);
 *   lat = atan((z + e'^2 b sin^3 theta) / (p - e2 a cos^3 theta)), strictly
 *         inside (-pi/2, pi/2) off the axis;
 *   h = p / cos lat - N.
 *   On a sphere (e2 = 0) it is exact to rounding. On an ellipsoid its error
 *   grows with height; measured on WGS84 against GeographicLib's exact
 *   conversion over all latitudes (largest error in 200,000 random points
 *   per band; latitude in radians times a, and height):
 *       height band              latitude      height
 *       -10 km .. 10 km          0.9 um        1.1 um
 *       10 km .. 100 km          85 um         0.10 mm
 *       100 km .. 1,000 km       5.8 mm        7.9 mm
 *       1,000 km .. 40,000 km    5.4 cm        32 cm
 *   The latitude error peaks near 45 degrees, the height error near 55.
 *   Near the axis (200,000 points per band with cos lat from 1e-7 to 0.1)
 *   the height is within 0.7 um from -10 km to 10 km, 6.6 um to 100 km,
 *   0.51 mm to 1,000 km and 2.1 cm to 40,000 km, on both sides of the
 *   near-axis switch below. (With that switch at cos lat = 1e-5, as it
 *   once was, the rounding of p / cos lat just outside it cost up to 71 um
 *   near the surface.)
 *
 *   Near and on the axis of revolution:
 *   - On the axis (x = y = 0) the point is the pole on z's side: latitude
 *     +pi/2 for z >= +0, -pi/2 for z <= -0, longitude atan2(y, x) (0 or pi
 *     by the signs of the zeros), height |z| - (1 - e2) N = |z| - b. The
 *     centre of the ellipsoid gives a pole at height -b.
 *   - Where the computed cos(lat) is below 1e-3 (within about 6.4 km of
 *     the axis on the Earth) the height is computed as z / sin lat
 *     - (1 - e2) N, which stays accurate there, in place of p / cos lat - N,
 *     which loses precision as cos(lat) goes to 0.
 *   - In the equatorial plane at p = e2 a exactly (the equator's centre of
 *     curvature, deep inside the ellipsoid) the closed form is 0 / 0; the
 *     latitude there is 0 (with the sign of z) and the height e2 a - a.
 *
 *   Outside the domain (e2 >= 1 or negative, a <= 0, non-finite input)
 *   the outputs are whatever the IEEE arithmetic gives; NaN in gives NaN out.
 */
GEOLOCATE_API void latlon_(const ellipsoid_params *ellipsoid, double *xyz, double *llh,
                           const int32_t *direction);

/*
 * latlon_batch: latlon_ over n points.
 *   ellipsoid   in      (a, e2)
 *   n           in      number of points
 *   xyz         out/in  ECEF triples, stride in doubles
 *   llh         in/out  geodetic triples, stride in doubles
 *   direction   in      GEOLOCATE_LLH_TO_XYZ (1): llh -> xyz;
 *                       GEOLOCATE_XYZ_TO_LLH (2): xyz -> llh; any other
 *                       value: nothing is written.
 * Each output triple equals, bit for bit, latlon_'s for the same point (a
 * NaN as a NaN, its sign and payload unspecified).
 */
GEOLOCATE_API void latlon_batch(const ellipsoid_params *ellipsoid, size_t n, double *xyz,
                                ptrdiff_t xyz_stride, double *llh, ptrdiff_t llh_stride,
                                int32_t direction);

/*
 * latlon_batch_arrays: latlon_batch with the geodetic coordinates in three
 * arrays of their own and an angle unit, so that a caller holding separate
 * latitude, longitude and height arrays (in degrees, say) need not pack them
 * into triples first.
 *   ellipsoid    in      (a, e2)
 *   n            in      number of points
 *   xyz          out/in  ECEF triples, unit of a, stride in doubles
 *   latitude     in/out  geodetic latitude, in angle units, stride in doubles
 *   longitude    in/out  east-positive longitude, in angle units, stride in
 *                        doubles
 *   height       in/out  height along the normal, unit of a, stride in doubles
 *   angle_scale  in      radians per angle unit in direction 1 (1 for radians,
 *                        pi / 180 for degrees); angle units per radian in
 *                        direction 2 (1, or 180 / pi)
 *   direction    in      GEOLOCATE_LLH_TO_XYZ (1): latitude, longitude,
 *                        height -> xyz; GEOLOCATE_XYZ_TO_LLH (2): xyz ->
 *                        latitude, longitude, height; any other value:
 *                        nothing is written.
 * Input strides may be 0 (one value for every point: a broadcast); the
 * outputs must not overlap one another or the inputs.
 * Method: as latlon_batch, with the angles scaled by one multiplication,
 * latitude * angle_scale (and longitude * angle_scale) before the forward
 * conversion, the inverse's latitude and longitude each times angle_scale
 * after it. Accuracy: each xyz triple (direction 1) equals, bit for bit,
 * latlon_batch's for the triple (latitude * angle_scale, longitude *
 * angle_scale, height); each output of direction 2 is latlon_batch's times
 * angle_scale, rounded once (a NaN as a NaN, its sign and payload
 * unspecified). With angle_scale the double nearest pi / 180 (NumPy's
 * radians and degrees multiply by that double and by the one nearest
 * 180 / pi), the angles are converted exactly as those functions convert
 * them. Domain and outside it: as latlon_.
 */
GEOLOCATE_API void latlon_batch_arrays(const ellipsoid_params *ellipsoid, size_t n, double *xyz,
                                       ptrdiff_t xyz_stride, double *latitude,
                                       ptrdiff_t latitude_stride, double *longitude,
                                       ptrdiff_t longitude_stride, double *height,
                                       ptrdiff_t height_stride, double angle_scale,
                                       int32_t direction);

/*
 * latlon_batch_fast: latlon_batch's arguments and outputs (direction 1 or 2;
 *   any other value writes nothing), within the bounds above.
 */
GEOLOCATE_API void latlon_batch_fast(const ellipsoid_params *ellipsoid, size_t n, double *xyz,
                                     ptrdiff_t xyz_stride, double *llh, ptrdiff_t llh_stride,
                                     int32_t direction);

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
 * Batch forms of the radii, the basis and the SCH conversion, with the
 * stride convention above. Each output equals, bit for bit, that of the
 * single-sample routine for the same arguments.
 *
 * reast_batch, rnorth_batch: reast_ and rnorth_ over n latitudes.
 *   ellipsoid  in   (a, e2), one for the whole batch
 *   n          in   number of samples
 *   latitude   in   rad, stride in doubles
 *   radius     out  unit of a, stride in doubles
 */
GEOLOCATE_API void reast_batch(const ellipsoid_params *ellipsoid, size_t n, const double *latitude,
                               ptrdiff_t latitude_stride, double *radius, ptrdiff_t radius_stride);
GEOLOCATE_API void rnorth_batch(const ellipsoid_params *ellipsoid, size_t n, const double *latitude,
                                ptrdiff_t latitude_stride, double *radius, ptrdiff_t radius_stride);

/*
 * rdir_: radius of curvature along a heading (Euler's theorem on normal
 *   curvatures, 1/R = cos^2 heading / M + sin^2 heading / N; L. Euler,
 *   Memoires de l'Academie des Sciences de Berlin 16 (1767) 119-143),
 *   R = N M / (M sin^2 heading + N cos^2 heading).
 *   a in length; e2 in; heading in rad (clockwise from north);
 *   latitude in rad. Note: heading comes before latitude.
 *   Heading 0 or pi gives M, +-pi/2 gives N, up to rounding.
 */
GEOLOCATE_API double rdir_(const double *a, const double *e2, const double *heading,
                           const double *latitude);

/*
 * rdir_batch: rdir_ over n (heading, latitude) pairs; heading before
 * latitude as in rdir_.
 *   ellipsoid  in   (a, e2)
 *   heading    in   rad clockwise from north, stride in doubles
 *   latitude   in   rad, stride in doubles
 *   radius     out  unit of a, stride in doubles
 */
GEOLOCATE_API void rdir_batch(const ellipsoid_params *ellipsoid, size_t n, const double *heading,
                              ptrdiff_t heading_stride, const double *latitude,
                              ptrdiff_t latitude_stride, double *radius, ptrdiff_t radius_stride);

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

/*
 * enubasis_batch: enubasis_ over n (latitude, longitude) pairs.
 *   latitude, longitude  in   rad, strides in doubles
 *   m                    out  3 x 3 matrices, column by column, nine
 *                             contiguous doubles from each sample's
 *                             address; stride in doubles (9 for a packed
 *                             array of matrices)
 */
GEOLOCATE_API void enubasis_batch(size_t n, const double *latitude, ptrdiff_t latitude_stride,
                                  const double *longitude, ptrdiff_t longitude_stride, double *m,
                                  ptrdiff_t m_stride);

/* ------------------------------------------------------------------------ */
/* SCH frame                                                                */
/* ------------------------------------------------------------------------ */

/* Direction codes of convert_sch_to_xyz_ and convert_sch_to_xyz_batch. */
#define GEOLOCATE_SCH_TO_XYZ 0 /* (s, c, h) to ECEF (x, y, z) */
#define GEOLOCATE_XYZ_TO_SCH 1 /* ECEF to (s, c, h)           */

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
 *   direction  in      GEOLOCATE_SCH_TO_XYZ (0): sch -> xyz;
 *                      GEOLOCATE_XYZ_TO_SCH (1): xyz -> sch; any other
 *                      value: nothing is written.
 *   sch and xyz must be distinct arrays.
 *   The conversion is latlon_ on the sphere (sphere_radius, 0), with c
 *   carried by the sphere's latitude and s by its longitude, so it is exact
 *   to rounding both ways. Points on the sphere's own axis through the C
 *   direction (c = +-sphere_radius pi/2) are the poles of that latitude;
 *   s then comes out 0 or +-pi sphere_radius.
 */
GEOLOCATE_API void convert_sch_to_xyz_(const sch_frame *frame, double *sch, double *xyz,
                                       const int32_t *direction);

/*
 * convert_sch_to_xyz_batch: convert_sch_to_xyz_ over n points, one frame.
 *   frame      in      the frame from radar_to_xyz_
 *   sch        in/out  (s, c, h) triples, stride in doubles
 *   xyz        out/in  ECEF triples, stride in doubles
 *   direction  in      GEOLOCATE_SCH_TO_XYZ (0): sch -> xyz;
 *                      GEOLOCATE_XYZ_TO_SCH (1): xyz -> sch; any other
 *                      value: nothing is written.
 */
GEOLOCATE_API void convert_sch_to_xyz_batch(const sch_frame *frame, size_t n, double *sch,
                                            ptrdiff_t sch_stride, double *xyz, ptrdiff_t xyz_stride,
                                            int32_t direction);

/* ------------------------------------------------------------------------ */
/* Geolocation of one range sample                                          */
/* ------------------------------------------------------------------------ */

/* Look side codes: the look side is used as a signed multiplier. */
#define GEOLOCATE_LOOK_RIGHT (-1)
#define GEOLOCATE_LOOK_LEFT 1

/*
 * A velocity defines a flight heading when the larger of its east and north
 * components at the platform's nadir exceeds this fraction of its largest
 * ECEF component; otherwise the geolocation routines give NaN (and the
 * geolocate_height routines GEOLOCATE_HEIGHT_DEGENERATE). Why 1e-6: the
 * east and north components are found by turning the velocity into the
 * nadir's east-north-up frame, whose up axis rests on the one-pass platform
 * latitude (error up to 1e-9 rad at 1,000 km, 1e-8 rad at 40,000 km; see
 * latlon_) and on rounding (about 1e-16). A vertical velocity therefore
 * leaks up to 1e-8 of itself into the horizontal, so below 1e-6 the heading
 * would be wrong by a hundredth of a radian or more and, for a velocity that
 * is exactly vertical (zero, or along the normal), it would be the direction
 * of that noise. A side-looking radar moves horizontally: 1e-6 is a climb
 * steeper than 89.9999 degrees, far from any real platform.
 */
#define GEOLOCATE_HORIZONTAL_VELOCITY_MIN 1e-6

/*
 * geolocate_: the ground point that returned an echo to a side-looking radar.
 *   position         in   platform ECEF triple, unit of a
 *   velocity         in   platform ECEF velocity triple, any unit: only its
 *                         horizontal direction at the platform's nadir is used
 *                         (see GEOLOCATE_HORIZONTAL_VELOCITY_MIN)
 *   slant_range      in   distance from the platform to the target, unit of a,
 *                         > 0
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
 * the law of cosines, cos(look) = (R^2 + rho^2 - rc^2) / (2 R rho) with R
 * the platform's distance from the sphere's centre, rho the slant range and
 * rc the sphere's radius (equation (L1) in src/geolocation.hpp). The target
 * therefore lies at the slant range from the platform and at height 0 on the
 * sphere, not on the ellipsoid: its height above the ellipsoid is small but
 * not 0 (docs/accuracy.md gives measured figures).
 *
 * Outside the domain:
 *   - a slant range that is not > 0 (zero, negative or NaN; a negative one
 *     would otherwise give the mirror point across the track), or one
 *     shorter than the platform's height above the sphere or longer than the
 *     far side of the sphere, gives NaN look angle, target and incidence
 *     angle;
 *   - a velocity without a horizontal part at the nadir (zero, along the
 *     normal, or within GEOLOCATE_HORIZONTAL_VELOCITY_MIN of that) has no
 *     flight heading and gives NaN target, look angle and incidence angle;
 *   - a look straight down from a platform exactly above the frame's origin
 *     gives the nadir point (s = c = 0), not NaN;
 *   - where the cosine of the incidence angle rounds past 1 (a line of
 *     sight along the normal, a look straight down) the angle is 0, not
 *     NaN; no other result changes;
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
 * payload IEEE arithmetic leaves unspecified. Consecutive samples whose
 * position, velocity, squint and look side are bitwise equal share the
 * platform's part of the work (its geodetic position, heading, SCH frame and
 * position in it), so a range line given with strides of 0 for the platform
 * costs one platform computation and n range computations. ellipsoid_ is
 * left as after the
 * equivalent sequence of geolocate_ calls: written once if n > 0.
 */
GEOLOCATE_API void
geolocate_batch(size_t n, const double *position, ptrdiff_t position_stride, const double *velocity,
                ptrdiff_t velocity_stride, const double *slant_range, ptrdiff_t slant_range_stride,
                const double *squint, ptrdiff_t squint_stride, const int32_t *look_side,
                ptrdiff_t look_side_stride, const ellipsoid_params *ellipsoid, double *target,
                ptrdiff_t target_stride, double *look_angle, ptrdiff_t look_angle_stride,
                double *incidence_angle, ptrdiff_t incidence_angle_stride);

/*
 * geolocate_batch_fast: geolocate_batch's arguments and outputs, within the
 *   bounds above. Thread safety, strides, n = 0 and ellipsoid_ as for
 *   geolocate_batch; the results of slices equal those of one call.
 */
GEOLOCATE_API void geolocate_batch_fast(size_t n, const double *position, ptrdiff_t position_stride,
                                        const double *velocity, ptrdiff_t velocity_stride,
                                        const double *slant_range, ptrdiff_t slant_range_stride,
                                        const double *squint, ptrdiff_t squint_stride,
                                        const int32_t *look_side, ptrdiff_t look_side_stride,
                                        const ellipsoid_params *ellipsoid, double *target,
                                        ptrdiff_t target_stride, double *look_angle,
                                        ptrdiff_t look_angle_stride, double *incidence_angle,
                                        ptrdiff_t incidence_angle_stride);

/* ------------------------------------------------------------------------ */
/* Geolocation at a terrain height on the true ellipsoid                    */
/* ------------------------------------------------------------------------ */

/* Status codes returned by the geolocate_height routines. Unlike the rest
 * of the library these routines report failure: the solution is iterative. */
/* Converged: every output written. */
#define GEOLOCATE_HEIGHT_OK 0
/* The slant range cannot reach the surface at the terrain height: it is
 * not > 0, shorter than the platform's height above it, or longer than its
 * far side. */
#define GEOLOCATE_HEIGHT_NO_SOLUTION 1
/* A non-finite input or iterate, a velocity without a flight heading (see
 * GEOLOCATE_HORIZONTAL_VELOCITY_MIN), or a line of sight along which the
 * height does not change (tangent to the surface, or straight down off the
 * solution): no Newton step can be taken. */
#define GEOLOCATE_HEIGHT_DEGENERATE 2
/* GEOLOCATE_HEIGHT_MAX_ITERATIONS steps without reaching the tolerance. */
#define GEOLOCATE_HEIGHT_NOT_CONVERGED 3
/* Cap on the Newton steps of one sample. */
#define GEOLOCATE_HEIGHT_MAX_ITERATIONS 8

/*
 * geolocate_height_: the point that returned an echo, at a given height
 *   above the true ellipsoid.
 *   position ... eccentricity_squared  in  as for geolocate_
 *   terrain_height   in   h_t, height above the ellipsoid along its normal,
 *                         unit of a
 *   target           out  geodetic triple (latitude rad, longitude rad,
 *                         height above the ellipsoid, within 1e-12 a of h_t)
 *   look_angle       out  rad, as for geolocate_: at the platform, between
 *                         the direction to the local sphere's centre and the
 *                         line of sight
 *   incidence_angle  out  rad, at the target, between the ellipsoid's
 *                         outward normal through it and the direction back
 *                         to the platform
 *   iterations       out  Newton steps taken (0 when the start already
 *                         meets the tolerance)
 *   Returns a GEOLOCATE_HEIGHT_ status. Unless it is GEOLOCATE_HEIGHT_OK,
 *   target, look_angle and incidence_angle are NaN and iterations holds the
 *   steps taken before the failure. Outputs must not share storage with
 *   inputs. ellipsoid_ receives (a, e2) before anything else, as for
 *   geolocate_.
 *
 * Method: geolocate_'s look geometry is kept: its SCH frame at the
 *   platform's nadir along the look heading, and the look plane through the
 *   platform spanned by the frame's up and S axes (c = 0). A point of that
 *   plane at the slant range rho is X(t) = P + rho (sin t S - cos t up),
 *   t the angle from the frame's downward axis. The start t0 is geolocate_'s
 *   law-of-cosines solution on its sphere raised by h_t. Newton's method
 *   (equations (H1)-(H5) in src/height.hpp)
 *   then solves h(X(t)) = h_t, with the analytic derivative
 *   dh/dt = n . rho (cos t S + sin t up), n the ellipsoid's unit normal
 *   through X, until |h - h_t| <= 1e-12 a (about 6 um on the Earth) or the
 *   cap is reached. The height is computed from Bowring's one-pass latitude
 *   with the projection formula p cos lat + z sin lat - a sqrt(1 - e2
 *   sin^2 lat), which is stationary in the latitude (measured error below
 *   5 nm for heights -500 m to 9.5 km on WGS84). The point is at the slant
 *   range from the given position and in the look plane exactly, up to
 *   rounding; only the height is iterated.
 *
 * Accuracy (measured against GeographicLib on WGS84; see docs/accuracy.md):
 *   satellite (500 to 800 km, slant ranges 1.0 to 1.5 times the height) and
 *   airborne (8 to 12 km) geometries, all latitudes and headings, both look
 *   sides, squints of a few degrees, h_t from -500 m to 9 km: height within
 *   6.4 um of h_t (the tolerance), distance from the platform and offset
 *   from the look plane of the call's frame within 1 um (the rounding of
 *   the reported latitude). The frame itself rests on the one-pass platform
 *   latitude, so its plane is tilted from the one through the exact nadir by
 *   up to 0.54 mm at the target (800 km, slant range 1.5 times the height).
 *   Newton steps: 1 to 2 for satellites (mean 1.15 at 500 km, 1.42 at
 *   800 km), 0 to 1 for aircraft; one height evaluation more than steps.
 *   Where e2 = 0 and h_t = 0 the start is the solution: no step is taken and
 *   the result agrees with geolocate_ to rounding.
 *
 * Cost: about 1.1 times geolocate_ per call, 1.2 to 1.35 times
 *   geolocate_batch over a range line (GCC 12, x86-64; bench/height).
 */
GEOLOCATE_API int32_t geolocate_height_(const double *position, const double *velocity,
                                        const double *slant_range, const double *squint,
                                        const int32_t *look_side, const double *semi_major_axis,
                                        const double *eccentricity_squared,
                                        const double *terrain_height, double *target,
                                        double *look_angle, double *incidence_angle,
                                        int32_t *iterations);

/*
 * geolocate_height_wrapper: geolocate_height_ with the scalar inputs passed
 * by value. Arguments as for geolocate_height_, in the same order. Returns
 * geolocate_height_'s status.
 */
GEOLOCATE_API int32_t geolocate_height_wrapper(const double *position, const double *velocity,
                                               double slant_range, double squint, int32_t look_side,
                                               double semi_major_axis, double eccentricity_squared,
                                               double terrain_height, double *target,
                                               double *look_angle, double *incidence_angle,
                                               int32_t *iterations);

/*
 * geolocate_height_batch: geolocate_height_ over n samples, with the stride
 * convention of the batch routines above.
 *   n ... look_side          in  as for geolocate_batch
 *   terrain_height           in  doubles, stride in doubles
 *   ellipsoid                in  (a, e2), one for the whole batch
 *   target, look_angle, incidence_angle  out  as for geolocate_batch
 *   iterations, status       out int32_t, strides in int32_t
 * Returns the number of samples whose status is not GEOLOCATE_HEIGHT_OK.
 * Every output equals, bit for bit, what geolocate_height_ gives for the
 * same sample; consecutive samples with bitwise equal platform state share
 * the platform's part of the work, as in geolocate_batch. ellipsoid_ is
 * written once if n > 0; n = 0 does nothing and returns 0.
 */
GEOLOCATE_API size_t geolocate_height_batch(
    size_t n, const double *position, ptrdiff_t position_stride, const double *velocity,
    ptrdiff_t velocity_stride, const double *slant_range, ptrdiff_t slant_range_stride,
    const double *squint, ptrdiff_t squint_stride, const int32_t *look_side,
    ptrdiff_t look_side_stride, const double *terrain_height, ptrdiff_t terrain_height_stride,
    const ellipsoid_params *ellipsoid, double *target, ptrdiff_t target_stride, double *look_angle,
    ptrdiff_t look_angle_stride, double *incidence_angle, ptrdiff_t incidence_angle_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride);

/* ------------------------------------------------------------------------ */
/* Range-Doppler geometry from orbit state vectors                          */
/* ------------------------------------------------------------------------ */

/*
 * The geometry of a focused SAR image. Every pixel of a modern product is
 * given by an azimuth time t and a slant range R, and its ground point T is
 * where the platform, at its position P(t) and Earth-fixed velocity V(t),
 * sees it at that range and at the product's Doppler centroid f_D:
 *     |T - P| = R,
 *     f_D = 2 V . (T - P) / (lambda R),
 *     height of T above the ellipsoid = h_t.
 * Sign convention: f_D is positive when the target is ahead of the platform
 * (V . (T - P) > 0), the Doppler shift of an approaching target; lambda is
 * the radar wavelength (c over the radar frequency). "Zero Doppler" is
 * f_D = 0: the target lies in the plane through P perpendicular to the full
 * Earth-fixed velocity V, the time of closest approach. Sentinel-1, NISAR,
 * TerraSAR-X, ALOS-2 and the RADARSAT Constellation focus their products in
 * zero-Doppler geometry.
 *
 * geolocate_ with squint 0 is not zero Doppler: its look plane is vertical
 * and perpendicular to the horizontal velocity at the nadir, while a real
 * orbit's Earth-fixed velocity has 5 to 25 m/s along the ellipsoid normal.
 * Measured with geolocate_height_ (squint 0) against geolocate_doppler_
 * (f_D = 0) at the same range and height: 2.06 to 2.13 km along track on
 * the example pass of the command line (cli/examples/leo_pass.csv, 693 km,
 * 40 deg N), 0.43 to 1.60 km on the geolocation grids of eight Sentinel-1
 * products.
 *
 * A product gives the range as a two-way slant-range time tau (seconds):
 *     R = GEOLOCATE_SPEED_OF_LIGHT tau / 2.
 * Times are seconds from an epoch the caller picks, one for the orbit and
 * the image. A double holds a time to 2.2e-16 of its size: pick an epoch
 * near the data (the first state vector, say), since seconds since 2000
 * (about 7e8 s) resolve only 0.12 us, 0.9 mm along track.
 */

/* The speed of light in vacuum, m/s (exact, by the definition of the metre). */
#define GEOLOCATE_SPEED_OF_LIGHT 299792458.0

/* Status codes of geolocate_orbit_interpolate. */
/* Interpolated: position and velocity written. */
#define GEOLOCATE_ORBIT_OK 0
/* The time is outside [times[0], times[n - 1]] (or NaN): no extrapolation. */
#define GEOLOCATE_ORBIT_OUTSIDE_SPAN 1
/* Fewer than GEOLOCATE_ORBIT_MIN_POINTS state vectors. */
#define GEOLOCATE_ORBIT_TOO_FEW_VECTORS 2
/* The state-vector times are not strictly increasing, or not all finite. */
#define GEOLOCATE_ORBIT_BAD_TIMES 3
/* State vectors through which each interpolating polynomial is drawn (an
 * orbit of fewer uses all it has). */
#define GEOLOCATE_ORBIT_POINTS 8
/* The fewest state vectors an orbit may have: a cubic through 4. */
#define GEOLOCATE_ORBIT_MIN_POINTS 4
/* How far past either end of an orbit any routine extrapolates, whatever
 * its caller allows: this fraction of the interval between the two state
 * vectors at that end (see geolocate_orbit_extrapolate). */
#define GEOLOCATE_ORBIT_EXTRAPOLATION_LIMIT 0.5

/*
 * geolocate_orbit: a platform's Earth-fixed state vectors.
 *   n strictly increasing times (seconds from an epoch of the caller's),
 *   packed ECEF position and velocity triples (unit of a, and per second).
 *   Interpolated as geolocate_orbit_interpolate does (at least
 *   GEOLOCATE_ORBIT_MIN_POINTS vectors, Lagrange polynomials through 8 of
 *   them, or all of 4 to 7); times outside [times[0], times[n-1]] are not
 *   extrapolated, except by geolocate_orbit_extrapolate and the scene
 *   routines (geolocate_scene's orbit_extrapolation).
 */
typedef struct geolocate_orbit {
    size_t n;
    const double *times, *positions, *velocities;
} geolocate_orbit;

/*
 * geolocate_orbit_interpolate: platform position and velocity at a time,
 *   from state vectors.
 *   n           in   number of state vectors, at least
 *                    GEOLOCATE_ORBIT_MIN_POINTS (4)
 *   times       in   n times, seconds from the caller's epoch, finite and
 *                    strictly increasing
 *   positions   in   n ECEF position triples, packed (3 n doubles), any
 *                    length unit
 *   velocities  in   n ECEF velocity triples, packed, that unit per second
 *   time        in   seconds from the same epoch, within [times[0],
 *                    times[n - 1]] (both ends included)
 *   position    out  ECEF triple at time
 *   velocity    out  ECEF velocity triple at time
 *   Returns a GEOLOCATE_ORBIT_ status; unless it is GEOLOCATE_ORBIT_OK
 *   nothing is written. The times are checked in full on every call (n
 *   comparisons). position and velocity must not share storage with the
 *   inputs; they may not be the same triple.
 *
 * Method: Lagrange polynomials of degree 7 through the 8 state vectors
 *   around the time: the interval [times[i], times[i + 1]] that holds it
 *   and 3 vectors before and 4 after, shifted inwards at the ends of the
 *   orbit so that the 8 stay inside it. An orbit of 4 to 7 vectors (a
 *   RADARSAT Constellation spotlight product carries 7) uses all of them,
 *   degree n - 1, the highest it allows. The position is the polynomial of
 *   the positions and the velocity the polynomial of the velocities, each
 *   on its own (the velocity is not the derivative of the position
 *   polynomial). At each state vector's own time the result is that vector,
 *   bit for bit, however the times are spaced (given finite vectors; a -0
 *   component comes back +0). Sentinel-1's annotated velocities differ from
 *   the derivative of its positions by up to 30 mm/s, and its geolocation
 *   grids follow the annotated velocities: this scheme reproduces them, a
 *   Hermite scheme mixing the two does not (up to 3 m at zero Doppler). No
 *   Hermite mode is offered.
 *
 * Accuracy: measured against numerically integrated Earth-fixed orbits
 *   (700 and 400 km, J2, state vectors 10 s apart; tests/range_doppler) at
 *   every 1/20 s of the span, ends included: position within 11 nm,
 *   velocity within 1.4e-11 m/s (the test's bounds: 1 um and 0.1 um/s). The
 *   eight Sentinel-1 products' grids fit orbits interpolated so (below).
 *   With fewer vectors, the worst position error over the whole span
 *   (same orbits, every 1/200 of an interval; velocity errors are about
 *   1.1e-3 s^-1 times these), by the vectors' spacing:
 *       vectors     1 s      2 s      4 s      10 s     60 s
 *       4         0.5 um    8 um   0.13 mm    5 mm    6.4 m
 *       5         4 nm     15 nm   0.44 um   43 um    0.33 m
 *       6         5 nm      5 nm     6 nm   0.41 um  19 mm
 *       7         6 nm      6 nm     6 nm     9 nm    1.2 mm
 *       8         (as above)                 11 nm    0.1 mm
 *   (a few nanometres is the rounding of the vectors themselves). Real
 *   spacings: ICEYE 0.1 s; KOMPSAT-5, SAOCOM and Gaofen-3 1 s; TerraSAR-X
 *   2 s; RCM 4 s; Sentinel-1 annotations and orbit files 10 s.
 */
GEOLOCATE_API int32_t geolocate_orbit_interpolate(size_t n, const double *times,
                                                  const double *positions, const double *velocities,
                                                  double time, double *position, double *velocity);

/*
 * geolocate_orbit_state: geolocate_orbit_interpolate on an orbit record.
 *   Returns its GEOLOCATE_ORBIT_ status and writes what it writes.
 */
GEOLOCATE_API int32_t geolocate_orbit_state(const geolocate_orbit *orbit, double time,
                                            double *position, double *velocity);

/*
 * geolocate_doppler_: the ground point of a range-Doppler pixel, at a given
 *   height above the true ellipsoid.
 *   position         in   platform ECEF triple at the pixel's azimuth time,
 *                         unit of a
 *   velocity         in   platform Earth-fixed ECEF velocity triple, that
 *                         unit per second
 *   slant_range      in   R > 0, unit of a
 *   doppler          in   f_D, Hz, positive when the target is ahead (see
 *                         above); 0 for zero-Doppler products
 *   wavelength       in   lambda, unit of a; not used when f_D = 0 (it may
 *                         then be 0), otherwise finite and > 0
 *   look_side        in   GEOLOCATE_LOOK_RIGHT (-1) or GEOLOCATE_LOOK_LEFT
 *                         (+1) of the velocity; any other value is refused
 *   semi_major_axis  in   a
 *   eccentricity_squared in e2
 *   terrain_height   in   h_t, height of the target above the ellipsoid,
 *                         unit of a
 *   target           out  geodetic triple (latitude rad, longitude rad,
 *                         height above the ellipsoid, within 1e-12 a of h_t)
 *   look_angle       out  rad, at the platform, between the downward
 *                         ellipsoid normal through it (the direction to its
 *                         nadir) and the line of sight
 *   incidence_angle  out  rad, at the target, between the ellipsoid's
 *                         outward normal through it and the direction back
 *                         to the platform
 *   iterations       out  Newton steps taken (0 when the start already
 *                         meets the tolerance)
 *   Returns a GEOLOCATE_HEIGHT_ status:
 *     GEOLOCATE_HEIGHT_NO_SOLUTION: R <= 0, or R does not reach the surface
 *       at h_t within the Doppler cone (shorter than the platform's height
 *       above it, longer than its far side), or |lambda f_D / 2| >= |V|
 *       (no line of sight has that Doppler);
 *     GEOLOCATE_HEIGHT_DEGENERATE: a non-finite input or iterate, a velocity
 *       of zero or within 1e-8 rad of the vertical (no across-track
 *       direction), a look side other than +-1, f_D != 0 with a wavelength
 *       that is not finite and positive, or a line of sight tangent to the
 *       surface;
 *     GEOLOCATE_HEIGHT_NOT_CONVERGED: GEOLOCATE_HEIGHT_MAX_ITERATIONS steps
 *       without reaching the tolerance.
 *   Unless it is GEOLOCATE_HEIGHT_OK, target, look_angle and
 *   incidence_angle are NaN and iterations holds the steps taken before the
 *   failure. Outputs must not share storage with inputs. ellipsoid_
 *   receives (a, e2) before anything else, as for geolocate_.
 *
 * Method: the first two equations put the line of sight on a cone about V:
 *   u = sin(psi) v + cos(psi) (cos(th) d + sin(th) c), with
 *   sin(psi) = lambda f_D / (2 |V|), v = V / |V|, d the platform's downward
 *   ellipsoid normal made perpendicular to v, c = v x d turned to the look
 *   side, th the angle from d. T(th) = P + R u lies at the slant range and
 *   the Doppler exactly, up to rounding; only th is unknown. The start is
 *   the law of cosines on the sphere of the ellipsoid's radius of curvature
 *   along the look direction at the nadir, raised by h_t (geolocate_'s
 *   sphere); Newton's method then solves height(T(th)) = h_t with the
 *   analytic derivative (the unit normal through T dotted with dT/dth), to
 *   |height - h_t| <= 1e-12 a, the tolerance of geolocate_height_.
 *
 * Accuracy, measured against GeographicLib on WGS84 (tests/range_doppler:
 *   324 pixels from a 700 km orbit and 51 from an aircraft at 10 km, both
 *   look sides, f_D = 0 and +-2 kHz at C and L band (aircraft up to 2 kHz
 *   at C band, 300 Hz at L band), h_t from -100 m to 3.5 km): distance from
 *   the platform within 33 nm of R, distance from the Doppler cone within
 *   0.11 um, height within 6.3 um of h_t (the tolerance), incidence angle
 *   within 5e-14 rad, look angle within 1.8e-10 rad (the platform's normal
 *   rests on the one-pass latitude); 1 to 2 Newton steps for the satellite,
 *   0 to 1 for the aircraft. geolocate_height_, given the squint that makes
 *   the same f_D, finds the same point within 10 um.
 *   On eight Sentinel-1 products (IW, EW and stripmap; SLC and GRD; 2021
 *   and 2022; 11 deg S to 80 deg N), with the product's orbit interpolated
 *   by geolocate_orbit_interpolate to each geolocation-grid point's azimuth
 *   time, f_D = 0 and h_t the grid point's height, every grid point comes
 *   back within 14 mm horizontally (the grid's azimuth times are rounded to
 *   1 us, 7 mm along track) and 4 um in height, in 1 Newton step.
 *
 * Cost: about 0.7 times geolocate_height_ per call (BENCHMARKS.md).
 */
GEOLOCATE_API int32_t geolocate_doppler_(
    const double *position, const double *velocity, const double *slant_range,
    const double *doppler, const double *wavelength, const int32_t *look_side,
    const double *semi_major_axis, const double *eccentricity_squared, const double *terrain_height,
    double *target, double *look_angle, double *incidence_angle, int32_t *iterations);

/*
 * geolocate_doppler_wrapper: geolocate_doppler_ with the scalar inputs
 * passed by value. Arguments as for geolocate_doppler_, in the same order.
 * Returns geolocate_doppler_'s status.
 */
GEOLOCATE_API int32_t geolocate_doppler_wrapper(const double *position, const double *velocity,
                                                double slant_range, double doppler,
                                                double wavelength, int32_t look_side,
                                                double semi_major_axis, double eccentricity_squared,
                                                double terrain_height, double *target,
                                                double *look_angle, double *incidence_angle,
                                                int32_t *iterations);

/*
 * geolocate_doppler_batch: geolocate_doppler_ over n samples, with the
 * stride convention of the batch routines above.
 *   n                       in  number of samples; 0 does nothing, returns 0
 *   position, velocity      in  ECEF triples, strides in doubles
 *   slant_range, doppler, wavelength  in  doubles, strides in doubles
 *   look_side               in  int32_t codes, stride in int32_t
 *   terrain_height          in  doubles, stride in doubles
 *   ellipsoid               in  (a, e2), one for the whole batch
 *   target, look_angle, incidence_angle  out  as for geolocate_height_batch
 *   iterations, status      out int32_t, strides in int32_t
 * Returns the number of samples whose status is not GEOLOCATE_HEIGHT_OK.
 * Every output equals, bit for bit, what geolocate_doppler_ gives for the
 * same sample; consecutive samples with bitwise equal position, velocity and
 * look side share the platform's part of the work. ellipsoid_ is written
 * once if n > 0.
 */
GEOLOCATE_API size_t geolocate_doppler_batch(
    size_t n, const double *position, ptrdiff_t position_stride, const double *velocity,
    ptrdiff_t velocity_stride, const double *slant_range, ptrdiff_t slant_range_stride,
    const double *doppler, ptrdiff_t doppler_stride, const double *wavelength,
    ptrdiff_t wavelength_stride, const int32_t *look_side, ptrdiff_t look_side_stride,
    const double *terrain_height, ptrdiff_t terrain_height_stride,
    const ellipsoid_params *ellipsoid, double *target, ptrdiff_t target_stride, double *look_angle,
    ptrdiff_t look_angle_stride, double *incidence_angle, ptrdiff_t incidence_angle_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride);

/* Status codes of the radar-coordinates routines (ground point to pixel). */
/* Converged: azimuth time and slant range written. */
#define GEOLOCATE_RADAR_OK 0
/* The target does not pass the given Doppler inside the orbit's span. */
#define GEOLOCATE_RADAR_OUTSIDE_SPAN 1
/* GEOLOCATE_RADAR_MAX_ITERATIONS steps without reaching the tolerance. */
#define GEOLOCATE_RADAR_NOT_CONVERGED 2
/* The state vectors are unusable: a GEOLOCATE_ORBIT_TOO_FEW_VECTORS or
 * GEOLOCATE_ORBIT_BAD_TIMES case. */
#define GEOLOCATE_RADAR_BAD_ORBIT 3
/* A non-finite target or Doppler, or f_D != 0 with a wavelength that is not
 * finite and positive; or state vectors with a non-finite component (which
 * are not checked up front) where the solution needs them: a Doppler that is
 * not finite at a vector where no bracket is found, or during the
 * iteration; or a slant range at the solution that is not finite
 * (coordinates so large that T - P overflows). */
#define GEOLOCATE_RADAR_BAD_INPUT 4
/* Cap on the steps of one target (Newton steps and their safeguards). */
#define GEOLOCATE_RADAR_MAX_ITERATIONS 16

/*
 * geolocate_radar_coordinates: the azimuth time and slant range at which a
 *   ground point is seen at a given Doppler (ground to pixel).
 *   n, times, positions, velocities  in  the orbit, as for
 *                   geolocate_orbit_interpolate (unit of a for lengths)
 *   ellipsoid       in   (a, e2) of the target's coordinates
 *   target          in   geodetic triple (latitude rad, longitude rad,
 *                        height above the ellipsoid, unit of a)
 *   doppler         in   f_D, Hz, positive ahead; 0 for zero Doppler
 *   wavelength      in   unit of a; not used when f_D = 0
 *   azimuth_time    out  seconds from the orbit's epoch
 *   slant_range     out  |T - P(azimuth_time)|, unit of a
 *   iterations      out  steps taken
 *   Returns a GEOLOCATE_RADAR_ status. Unless it is GEOLOCATE_RADAR_OK,
 *   azimuth_time and slant_range are NaN and iterations holds the steps
 *   taken. ellipsoid_ is not written. Outputs must not share storage with
 *   inputs.
 *
 * Method: with P(t), V(t) the interpolated orbit (as
 *   geolocate_orbit_interpolate gives it) and T the target in ECEF, the
 *   azimuth time is the root of
 *       F(t) = V . (T - P) - (lambda f_D / 2) |T - P|,
 *   where the target crosses from ahead of the platform to behind it. F is
 *   first evaluated at the state vectors themselves; of the intervals
 *   between consecutive vectors over which F changes sign from positive to
 *   non-positive, the one with the shortest range to the target is kept (a
 *   long orbit may see a point on more than one pass); none is
 *   GEOLOCATE_RADAR_OUTSIDE_SPAN. The start is the linear interpolation of F
 *   across that interval; Newton's method on t, with F' from the derivative
 *   of the velocity polynomial, then runs inside the interval (the window's
 *   Lagrange weights and their derivatives by prefix and suffix products of
 *   t - t_m over denominators formed once per window, so that a step has no
 *   division but Newton's own: the polynomials of
 *   geolocate_orbit_interpolate, rounded differently), a step that
 *   would leave it replaced by the secant through the interval's current
 *   ends (false position; a secant that rounds onto an end goes to that
 *   end, the root being within rounding of it; bisection only where the
 *   secant is undefined), so that a root next to an end (a pixel at a state
 *   vector's own time) costs a step or two, not a halving per step, from
 *   any start, the batch's included. It stops when a step is below
 *   1e-10 s (plus 4 ulp of t). The slant range is computed at the final
 *   time, with geolocate_orbit_interpolate's own position there.
 *
 *   A root beyond the first or last vector's time by no more than about
 *   1e-10 s (F within 1e-10 s |V|^2 of zero there) is taken as that
 *   vector's time, so that a pixel at either end of the orbit is inside.
 *
 * Accuracy: the round trip pixel -> ground (geolocate_doppler_) -> pixel,
 *   measured on the synthetic 700 km orbit (432 pixels over its 240 s
 *   span, both ends included, f_D = 0 and +-2 kHz at C and L band, both
 *   sides): azimuth time within 16 ps, slant range within 33 nm, at most 3
 *   steps; on an aircraft's straight track 13 ps and 5 nm. The weights by
 *   products moved the solutions of the benchmark's 16,384 pixels (f_D = 0
 *   and +-2 kHz) by at most 5.6e-13 s and 13 nm from those of the weights
 *   by ratios; a plain secant loop on the same polynomials agrees within
 *   5.7e-13 s and 13 nm. On the eight
 *   Sentinel-1 products every geolocation-grid point comes back within
 *   2.03 us of its azimuth time (the points themselves lie up to 2.0 us off
 *   zero Doppler, their times being rounded to 1 us) and 22 um of its slant
 *   range c tau / 2.
 *
 * Cost: 1.4 to 1.5 times geolocate_doppler_ per target; in the batch over
 *   neighbouring pixels 0.53 to 0.65 times a plain scalar secant loop
 *   started from the previous pixel on the same 8-point orbit
 *   (bench/range_doppler, one core, three runs; BENCHMARKS.md).
 */
GEOLOCATE_API int32_t geolocate_radar_coordinates(size_t n, const double *times,
                                                  const double *positions, const double *velocities,
                                                  const ellipsoid_params *ellipsoid,
                                                  const double *target, double doppler,
                                                  double wavelength, double *azimuth_time,
                                                  double *slant_range, int32_t *iterations);

/*
 * geolocate_radar_coordinates_batch: geolocate_radar_coordinates over count
 * targets, with the stride convention of the batch routines.
 *   n, times, positions, velocities, ellipsoid  in  as for
 *                                   geolocate_radar_coordinates
 *   count            in   number of targets; 0 does nothing, returns 0
 *   target           in   geodetic triples, stride in doubles
 *   doppler          in   Hz, stride in doubles
 *   wavelength       in   one for the whole batch
 *   azimuth_time, slant_range  out  doubles, strides in doubles
 *   iterations, status         out  int32_t, strides in int32_t
 * Returns the number of targets whose status is not GEOLOCATE_RADAR_OK. The
 * orbit's times are checked once per call; a bad orbit gives every target
 * GEOLOCATE_RADAR_BAD_ORBIT. Where the previous target converged, the
 * interval of state vectors that held its root is tried first: if F falls
 * through zero over it for this target too, it is this target's bracket
 * without the scan over all vectors (neighbouring pixels lie on the same
 * pass; of an orbit that sees a point on several passes, the pass of the
 * previous target is kept, where the scan would take the nearest), and
 * where the previous time lies in it Newton starts from there (fewer
 * steps). The results then agree with geolocate_radar_coordinates to
 * within the tolerance above, not bit for bit, and so may differ in the
 * last bits between splits of the same targets. (For state vectors with a
 * non-finite component, or whose interpolation overflows, the start decides
 * whether the solution's window of vectors is finite, so a target may then
 * be GEOLOCATE_RADAR_BAD_INPUT in one and GEOLOCATE_RADAR_OK in the
 * other.)
 */
GEOLOCATE_API size_t geolocate_radar_coordinates_batch(
    size_t n, const double *times, const double *positions, const double *velocities,
    const ellipsoid_params *ellipsoid, size_t count, const double *target, ptrdiff_t target_stride,
    const double *doppler, ptrdiff_t doppler_stride, double wavelength, double *azimuth_time,
    ptrdiff_t azimuth_time_stride, double *slant_range, ptrdiff_t slant_range_stride,
    int32_t *iterations, ptrdiff_t iterations_stride, int32_t *status, ptrdiff_t status_stride);

/*
 * geolocate_orbit_radar_coordinates: geolocate_radar_coordinates on an
 *   orbit record; the same arguments after the orbit's, the same status.
 */
GEOLOCATE_API int32_t geolocate_orbit_radar_coordinates(const geolocate_orbit *orbit,
                                                        const ellipsoid_params *ellipsoid,
                                                        const double *target, double doppler,
                                                        double wavelength, double *azimuth_time,
                                                        double *slant_range, int32_t *iterations);

/* Status codes of geolocate_doppler_image beyond the GEOLOCATE_HEIGHT_ ones. */
/* The line's azimuth time is outside the orbit's span. */
#define GEOLOCATE_IMAGE_OUTSIDE_ORBIT 4
/* The state vectors are unusable (too few, or bad times): every sample. */
#define GEOLOCATE_IMAGE_BAD_ORBIT 5

/*
 * geolocate_doppler_image: every pixel of a block of a radar image to the
 *   ground, from the orbit.
 *   The image: line i (counted from 0 at the image's first line) at azimuth
 *   time t_i, sample j at slant range R_j. This call computes the block of
 *   lines first_line ... first_line + lines - 1 and samples first_sample ...
 *   first_sample + samples - 1; every array argument below holds the
 *   block's values only, its element for (line first_line + k, sample
 *   first_sample + l) at the offsets given (k, l from 0).
 *   n, times, positions, velocities  in  the orbit, as for
 *                        geolocate_orbit_interpolate
 *   first_line, lines    in   the block's first line in the image and its
 *                             number of lines
 *   line_times           in   lines azimuth times (seconds from the orbit's
 *                             epoch), element k for line first_line + k; or
 *                             NULL for the regular law
 *                             t_i = first_line_time + i * line_interval
 *                             (i the line's index in the image)
 *   first_line_time, line_interval  in  the regular law; unused if
 *                             line_times is given
 *   first_sample, samples in  the block's first sample and its number
 *   slant_ranges         in   samples ranges, element l for sample
 *                             first_sample + l; or NULL for the regular law
 *                             R_j = first_range + j * range_spacing
 *   first_range, range_spacing  in  the regular law (unit of a, e.g.
 *                             GEOLOCATE_SPEED_OF_LIGHT tau0 / 2 and
 *                             GEOLOCATE_SPEED_OF_LIGHT dtau / 2); unused if
 *                             slant_ranges is given
 *   doppler              in   Hz, element (k, l) at
 *                             doppler[k * doppler_line_stride +
 *                                     l * doppler_sample_stride];
 *                             strides 0 and 0 give one Doppler for the
 *                             block (0 for zero Doppler)
 *   wavelength           in   unit of a; not used where f_D = 0
 *   look_side            in   GEOLOCATE_LOOK_RIGHT or GEOLOCATE_LOOK_LEFT
 *   terrain_height       in   unit of a, element (k, l) at
 *                             terrain_height[k * terrain_line_stride +
 *                                            l * terrain_sample_stride];
 *                             strides 0 and 0 give one height
 *   ellipsoid            in   (a, e2)
 *   latitude, longitude  out  rad; element (k, l) at
 *                             [k * output_line_stride + l]
 *   height               out  height above the ellipsoid, unit of a, same
 *                             layout
 *   incidence_angle, look_angle  out  rad, as for geolocate_doppler_, same
 *                             layout
 *   status               out  int32_t, same layout: a GEOLOCATE_HEIGHT_
 *                             status, GEOLOCATE_IMAGE_OUTSIDE_ORBIT or
 *                             GEOLOCATE_IMAGE_BAD_ORBIT
 *   output_line_stride   in   elements between the starts of consecutive
 *                             lines in each output (samples for a packed
 *                             block)
 *   Returns the number of samples whose status is not GEOLOCATE_HEIGHT_OK.
 *   Where it is not, the five real outputs are NaN. NULL is accepted only
 *   for line_times and slant_ranges; lines = 0 or samples = 0 does nothing
 *   and returns 0; otherwise ellipsoid_ is written once.
 *
 * Method: the orbit's times are checked once per call; each line's
 *   position and velocity are interpolated once (as
 *   geolocate_orbit_interpolate gives them) and every sample of the line is
 *   geolocate_doppler_ of that state, so each output equals, bit for bit,
 *   what geolocate_orbit_interpolate followed by geolocate_doppler_ gives
 *   for the pixel. The result of a pixel depends on nothing but its own
 *   inputs and its indices: any split of the image into blocks (over
 *   threads, say, each block writing its own part of the outputs) gives the
 *   same bits as one call over the whole image.
 */
GEOLOCATE_API size_t geolocate_doppler_image(
    size_t n, const double *times, const double *positions, const double *velocities,
    size_t first_line, size_t lines, const double *line_times, double first_line_time,
    double line_interval, size_t first_sample, size_t samples, const double *slant_ranges,
    double first_range, double range_spacing, const double *doppler, ptrdiff_t doppler_line_stride,
    ptrdiff_t doppler_sample_stride, double wavelength, int32_t look_side,
    const double *terrain_height, ptrdiff_t terrain_line_stride, ptrdiff_t terrain_sample_stride,
    const ellipsoid_params *ellipsoid, double *latitude, double *longitude, double *height,
    double *incidence_angle, double *look_angle, int32_t *status, ptrdiff_t output_line_stride);

/*
 * geolocate_doppler_image_fast: geolocate_doppler_image's arguments,
 *   outputs, statuses and return value, with the pixels of a line four at a
 *   time through the fast kernels (see "Fast forms" above: SLEEF's
 *   functions, AVX2 where the processor has it, the same levels and the
 *   same determinism). The method is the exact routine's Newton iteration
 *   on the Doppler cone with the cone's angle th carried by its sine and
 *   cosine, as the range line carries its look angle: the start's
 *   cos th = c0 and sin th = sqrt((1 - c0)(1 + c0)) in place of
 *   th = acos(c0), each step th - dl as a rotation by dl's sine and cosine
 *   from their series (|dl| <= 1e-2, the terms left out below 2e-18), so
 *   that the iteration calls no function but square roots; the latitude,
 *   longitude and both angles by SLEEF's 3.5-ulp atan2; eight pixels a
 *   call, two groups of four interleaved. A pixel whose iteration would not
 *   succeed (or would take a longer step) is computed by the exact routine,
 *   so every status equals the exact routine's. Each converged pixel meets
 *   the same tolerance, |h - h_t| <= 1e-12 a, possibly after a different
 *   number of steps, so the results differ from the exact ones by up to
 *   about that tolerance in principle; in practice the iteration converges
 *   quadratically and the differences are the roundings of the functions
 *   and identities. Measured on WGS84 (tests/fast: a 700 km orbit, Doppler
 *   -200 .. 300 Hz, terrain -400 m .. 8 km, both look sides, 1.4e5 pixels;
 *   largest difference, and the bound the test asserts):
 *     height 4.7 nm (20 nm); horizontal position 6.5 nm (20 nm);
 *     look and incidence angles 7.4e-15 rad (1e-13 rad).
 *   Below the GEOLOCATE_FAST_AVX2 level this is geolocate_doppler_image
 *   itself: one lane at a time the kernel would be slower than the exact
 *   routine (SLEEF's scalar functions are slower than the C library's), and
 *   with the C library's functions it is within 5.4 nm and 1e-14 rad of the
 *   exact routine (tests/fast checks the kernel so), being its formulas
 *   operation for operation but for the identities above.
 *   Cost: about 0.2 times geolocate_doppler_image on one core
 *   (BENCHMARKS.md).
 */
GEOLOCATE_API size_t geolocate_doppler_image_fast(
    size_t n, const double *times, const double *positions, const double *velocities,
    size_t first_line, size_t lines, const double *line_times, double first_line_time,
    double line_interval, size_t first_sample, size_t samples, const double *slant_ranges,
    double first_range, double range_spacing, const double *doppler, ptrdiff_t doppler_line_stride,
    ptrdiff_t doppler_sample_stride, double wavelength, int32_t look_side,
    const double *terrain_height, ptrdiff_t terrain_line_stride, ptrdiff_t terrain_sample_stride,
    const ellipsoid_params *ellipsoid, double *latitude, double *longitude, double *height,
    double *incidence_angle, double *look_angle, int32_t *status, ptrdiff_t output_line_stride);

/* ------------------------------------------------------------------------ */
/* Orbits past their ends                                                   */
/* ------------------------------------------------------------------------ */

/*
 * geolocate_orbit_extrapolate: platform position and velocity at a time
 *   inside the orbit's span or up to `extrapolation` seconds past either end.
 *   orbit          in   the state vectors (at least GEOLOCATE_ORBIT_MIN_POINTS,
 *                       times finite and strictly increasing)
 *   time           in   s on the orbit's clock
 *   extrapolation  in   s past the first or last vector allowed; 0 (or
 *                       negative, or NaN) none; capped at
 *                       GEOLOCATE_ORBIT_EXTRAPOLATION_LIMIT (half) of the
 *                       interval between the two vectors at that end
 *   position, velocity  out  ECEF triples at time
 *   Returns GEOLOCATE_STATUS_OK (inside [times[0], times[n - 1]], the same
 *   bits as geolocate_orbit_interpolate), GEOLOCATE_STATUS_EXTRAPOLATED
 *   (past an end, within the allowance: written), GEOLOCATE_STATUS_OUTSIDE_ORBIT
 *   (beyond it, or a NaN time) or GEOLOCATE_STATUS_BAD_ORBIT (the vectors;
 *   see GEOLOCATE_ORBIT_TOO_FEW_VECTORS and _BAD_TIMES); nothing is written
 *   unless the status is OK or EXTRAPOLATED.
 *   geolocate_orbit_interpolate and the older routines keep refusing any
 *   time outside the span (GEOLOCATE_ORBIT_OUTSIDE_SPAN).
 *
 * Method: the polynomials of geolocate_orbit_interpolate through the 8
 *   vectors at that end (all of them for an orbit of 4 to 7), evaluated
 *   past it.
 *
 * Accuracy: two parts. The polynomial's own error past the end, measured
 *   on the J2 orbits of geolocate_orbit_interpolate (tests/range_doppler,
 *   every 1/200 of an interval up to the limit, past the last vector and
 *   before the first), worst position error at a quarter and at half an
 *   interval past the end:
 *       vectors   1 s        4 s        10 s        60 s
 *       4       1.2/2.6 um 0.3/0.7 mm 12/26 mm    15/34 m
 *       7       10/24 nm   10/26 nm   17/48 nm    3.4/8.5 mm
 *       8       24/66 nm   27/48 nm   24/89 nm    0.27/0.70 mm
 *   (velocity errors about 1e-3 s^-1 times these). And the vectors' own
 *   noise, which any extrapolation amplifies: an error e in the vectors
 *   moves the result by up to e times the Lebesgue function sum_j |l_j(t)|
 *   of the weights, for 8 equally spaced vectors at most 6.93 inside the
 *   span, 19.8 a quarter of an interval past the end and 59.5 half an
 *   interval past (7 vectors: 4.55, 11.7, 32.7; 4 vectors: 1.63, 3.1,
 *   6.0); the test moves each vector by 1 mm, alternately, and finds these
 *   figures. Half an interval is therefore the limit: past it the noise
 *   factor grows to 255 a whole interval out. An RCM product running
 *   0.46 s past its last vector (vectors 4 s apart, 0.12 of an interval)
 *   has a noise factor of about 7, as inside the span.
 */
GEOLOCATE_API int32_t geolocate_orbit_extrapolate(const geolocate_orbit *orbit, double time,
                                                  double extrapolation, double *position,
                                                  double *velocity);

/* State vectors an orbit file's selection keeps on either side of a
 * product's span (geolocate_orbit_select). */
#define GEOLOCATE_ORBIT_FILE_MARGIN 8

/*
 * geolocate_orbit_select: the state vectors of a long orbit (a day of
 *   Sentinel-1 precise orbit, say) that a product spanning [first, last]
 *   needs.
 *   n            in   number of vectors
 *   times        in   n times, strictly increasing, integers of any unit
 *                     (the readers give UTC nanoseconds since 1970)
 *   first, last  in   the product's first and last times, same unit
 *   start, count out  vectors start .. start + count - 1
 *   Returns GEOLOCATE_STATUS_OK, or GEOLOCATE_STATUS_OUTSIDE_ORBIT (nothing
 *   written) when the vectors do not span [first, last] (or n is 0, or
 *   first > last): the readers then refuse the file, giving both spans.
 *   The selection runs from GEOLOCATE_ORBIT_FILE_MARGIN vectors before the
 *   last vector not after `first` to as many after the first vector not
 *   before `last`, cut at the file's ends: every time in [first, last]
 *   then gets the 8-point window, and so the same bits, as from the whole
 *   file (which needs 4 on each side).
 */
GEOLOCATE_API int32_t geolocate_orbit_select(size_t n, const int64_t *times, int64_t first,
                                             int64_t last, size_t *start, size_t *count);

/* ------------------------------------------------------------------------ */
/* Time systems: UTC, TAI, GPS                                              */
/* ------------------------------------------------------------------------ */

/*
 * A time is int64 nanoseconds since 1970-01-01T00:00:00 on the calendar of
 * its own system, every day 86400 s (the count a POSIX clock keeps for UTC,
 * and the one a product's date string gives: "2022-09-18T07:49:21.5" read
 * in GPS time is that many nanoseconds on the GPS calendar). int64
 * nanoseconds span the years 1678 to 2262.
 *   UTC  civil time, with leap seconds: TAI - UTC is a whole number of
 *        seconds from 1972-01-01 on, from the table below;
 *   TAI  International Atomic Time, no leap seconds;
 *   GPS  GPS time: TAI - 19 s at every instant (GPS - UTC = 18 s since
 *        2017-01-01); TerraSAR-X and Gaofen-3 give state vectors in it.
 * The leap-second table (IERS Bulletin C) runs from 1972-01-01 (TAI - UTC =
 * 10 s) to its last entry, 2017-01-01 (TAI - UTC = 37 s), which holds for
 * every later time. When the IERS announces a leap second, its date and
 * new TAI - UTC are appended to leap_table in src/time_systems.hpp, and
 * this paragraph and tests/time moved to the new last entry; the test
 * checks the table against the system's copy of the IERS file
 * (tzdata's leap-seconds.list) where one is installed.
 * An inserted second (23:59:60 UTC) has no count of its own on the UTC
 * calendar: converted from TAI or GPS it reads as 00:00:00 of the next
 * day, the same UTC as the second after it.
 */
#define GEOLOCATE_TIME_UTC 0
#define GEOLOCATE_TIME_TAI 1
#define GEOLOCATE_TIME_GPS 2

/*
 * geolocate_time_offset: what to add to a time of one system to read the
 *   same instant in another.
 *   time      in   ns since 1970 in system `from`
 *   from, to  in   GEOLOCATE_TIME_ systems
 *   offset    out  ns: the instant in system `to` is time + offset (a
 *                  whole number of seconds: 37 s from UTC to TAI in 2022)
 *   Returns GEOLOCATE_STATUS_OK, or GEOLOCATE_STATUS_BAD_INPUT (nothing
 *   written) for an unknown system, a time before 1972-01-01 UTC where UTC
 *   is one of the two, or a result outside int64.
 * geolocate_time_convert: the same, writing time + offset to result.
 */
GEOLOCATE_API int32_t geolocate_time_offset(int64_t time, int32_t from, int32_t to,
                                            int64_t *offset);
GEOLOCATE_API int32_t geolocate_time_convert(int64_t time, int32_t from, int32_t to,
                                             int64_t *result);

/* ------------------------------------------------------------------------ */
/* A scene over a DEM: geometry layers and map-to-radar lookup              */
/* ------------------------------------------------------------------------ */

/*
 * geolocate_dem: a digital elevation model on a regular grid of geodetic
 *   latitude and longitude, holding heights above the ellipsoid of the call
 *   (a DEM above a geoid must be converted first; the command line and the
 *   Python package do it with PROJ).
 *   Node (r, c), 0 <= r < rows, 0 <= c < cols, is the point
 *     latitude  = first_latitude  + r latitude_spacing
 *     longitude = first_longitude + c longitude_spacing   (rad)
 *   with height heights[r row_stride + c]. The spacings are signed and
 *   non-zero (a north-up raster has latitude_spacing < 0); a longitude is
 *   taken modulo 2 pi into the grid's span, so a grid may cross the
 *   antimeridian. A node equal to no_data, or NaN, holds no height.
 *   Heights between nodes are bilinear in (latitude, longitude); they are
 *   defined from the first to the last node inclusive, and only where all
 *   four nodes of the cell hold heights. Never silently 0: a point outside
 *   is GEOLOCATE_DEM_OUTSIDE, a cell with a missing node
 *   GEOLOCATE_DEM_NO_DATA. rows and cols must be at least 2: a grid with
 *   fewer has no cell, and every point is GEOLOCATE_DEM_OUTSIDE of it.
 */
typedef struct geolocate_dem {
    size_t rows, cols;
    double first_latitude, first_longitude;     /* rad, node (0, 0)      */
    double latitude_spacing, longitude_spacing; /* rad per row / column  */
    const double *heights;                      /* unit of a             */
    ptrdiff_t row_stride;                       /* doubles between rows  */
    double no_data;
} geolocate_dem;

/* Status of a DEM look-up. */
#define GEOLOCATE_DEM_OK 0
#define GEOLOCATE_DEM_OUTSIDE 1
#define GEOLOCATE_DEM_NO_DATA 2

/*
 * geolocate_dem_height: the DEM's bilinear height at a point.
 *   dem        in   the grid
 *   latitude, longitude  in  rad
 *   height     out  unit of a; NaN unless the status is GEOLOCATE_DEM_OK
 *   Returns a GEOLOCATE_DEM_ status.
 */
GEOLOCATE_API int32_t geolocate_dem_height(const geolocate_dem *dem, double latitude,
                                           double longitude, double *height);

/*
 * geolocate_radar_grid: the pixels of a radar image, by their timing.
 *   Line i was seen at azimuth time azimuth_times[i] (the orbit's clock);
 *   sample j of line i at slant range slant_ranges[i slant_range_line_stride
 *   + j] (unit of a). A stride of 0 gives every line the same ranges (a
 *   slant-range image); a ground-range image gives each line its own row.
 *   Ranges must increase along a line. The targets have the Doppler
 *   frequency doppler (Hz; 0 for zero-Doppler products, for which
 *   wavelength is not used) at the radar wavelength (unit of a), positive
 *   ahead of the platform; look_side is GEOLOCATE_LOOK_RIGHT (-1) or
 *   GEOLOCATE_LOOK_LEFT (1) as for geolocate_.
 */
typedef struct geolocate_radar_grid {
    size_t lines, samples;
    const double *azimuth_times;
    const double *slant_ranges;
    ptrdiff_t slant_range_line_stride;
    double doppler, wavelength;
    int32_t look_side;
} geolocate_radar_grid;

/*
 * geolocate_layers: where geolocate_terrain_layers writes. Each layer is a
 *   dense row-major block of line_count x samples values (the line of sight
 *   three per pixel); a null pointer skips that layer.
 *   latitude, longitude     rad, geodetic
 *   height                  ellipsoidal height of the solution, the DEM's
 *   incidence_angle         rad, at the target, between the ellipsoid's
 *                           normal and the direction to the platform
 *   local_incidence_angle   rad, between the DEM surface's normal (from the
 *                           bilinear surface's gradient) and the direction to
 *                           the platform; above pi/2 the slope faces away
 *   look_angle              rad, at the platform, between the ellipsoid's
 *                           downward normal through it and the line of sight
 *   line_of_sight           unit vector from the target to the platform in
 *                           the target's east-north-up frame
 *   mask                    bit 1 (GEOLOCATE_MASK_LAYOVER): two or more
 *                           visible ground points share the pixel's range;
 *                           bit 2 (GEOLOCATE_MASK_SHADOW): the pixel's range
 *                           reaches only ground hidden from the platform
 *   status, iterations      GEOLOCATE_TERRAIN_ status; height steps taken
 *   Where the status is not GEOLOCATE_TERRAIN_OK the real layers are NaN.
 */
typedef struct geolocate_layers {
    double *latitude, *longitude, *height;
    double *incidence_angle, *local_incidence_angle, *look_angle;
    double *line_of_sight;
    uint8_t *mask;
    int32_t *status, *iterations;
} geolocate_layers;

#define GEOLOCATE_MASK_LAYOVER 1
#define GEOLOCATE_MASK_SHADOW 2

/* Status of a pixel or a map cell of the terrain routines: the
 * GEOLOCATE_STATUS_ codes of the same values (see "One status space"), under
 * their older names. */
#define GEOLOCATE_TERRAIN_OK GEOLOCATE_STATUS_OK
/* The azimuth time (or the zero-Doppler time of a cell) is outside the
 * orbit's span. */
#define GEOLOCATE_TERRAIN_OUTSIDE_ORBIT GEOLOCATE_STATUS_OUTSIDE_ORBIT
/* The solution leaves the DEM, or lands on a cell without data. */
#define GEOLOCATE_TERRAIN_OUTSIDE_DEM GEOLOCATE_STATUS_OUTSIDE_DEM
#define GEOLOCATE_TERRAIN_NO_DATA GEOLOCATE_STATUS_NO_DATA
/* The range does not reach the ground, or the geometry is degenerate (a
 * non-finite input, a zero velocity). */
#define GEOLOCATE_TERRAIN_NO_SOLUTION GEOLOCATE_STATUS_NO_SOLUTION
/* GEOLOCATE_TERRAIN_MAX_ITERATIONS height steps without the height moving
 * less than 1 mm; typical of slopes steeper than the incidence (layover),
 * where the range meets the ground more than once. */
#define GEOLOCATE_TERRAIN_NOT_CONVERGED GEOLOCATE_STATUS_NOT_CONVERGED
#define GEOLOCATE_TERRAIN_MAX_ITERATIONS 40
/* The orbit cannot be interpolated (see geolocate_orbit_interpolate's
 * GEOLOCATE_ORBIT_ codes: fewer than 4 vectors, times not increasing). */
#define GEOLOCATE_TERRAIN_BAD_ORBIT GEOLOCATE_STATUS_BAD_ORBIT

/*
 * geolocate_terrain_layers: every pixel of lines first_line ..
 *   first_line + line_count - 1 of a radar grid, geolocated over a DEM, and
 *   its geometry layers.
 *   orbit, ellipsoid, dem, grid  in  as described above
 *   out                          out line (first_line + k) goes to row k
 *   Returns the number of pixels whose status is not GEOLOCATE_TERRAIN_OK.
 *
 * Method: the platform's state at the line's time from the orbit
 *   (geolocate_orbit_interpolate's polynomials) and geolocate_doppler_'s
 *   frame of the Doppler cone for it. A pixel's ground point T lies on the
 *   circle where the sphere |T - P| = R meets the cone
 *   2 V.(T - P) / (lambda R) = f_D, T(th) = P + R sin(psi) v +
 *   R cos(psi) (cos(th) d + sin(th) c), so range and Doppler hold by
 *   construction and height(T) = dem(T) is solved by Newton's method in the
 *   one angle th, whose derivative is the DEM surface's normal (the
 *   ellipsoid normal less the DEM's gradient) against the circle's tangent,
 *   until the height is within 1 um of the DEM's. Each line's first pixel
 *   starts from the law of cosines at the DEM's mean height, each next from
 *   the quadratic through the last three pixels' (range, angle): within a
 *   DEM cell that start already meets the tolerance, and only a pixel past a
 *   cell's edge takes a step (0.47 steps a pixel on the benchmark). A step
 *   that moves the point by at most 0.5 m is taken along the circle to
 *   second order (the point, its height, latitude and longitude carried
 *   from the sample before the step, the DEM read afresh there; within
 *   5e-9 m and 4e-16 rad of the exact conversion on the benchmark), so that
 *   such a pixel costs one conversion to geodetic coordinates, not two. A
 *   line's latitudes, longitudes and angles follow from the previous
 *   sample's by the arcsine series of their difference, with atan2 afresh
 *   every 64 samples (within about 1e-14 rad of atan2's), and the circle's
 *   sine and cosine from the previous angle's by the rotation through
 *   their difference, with sin and cos afresh every 64 (within 2.3e-15 of
 *   theirs). Where
 *   Newton does not settle (slopes steeper than the incidence) a
 *   safeguarded secant on the height, g(h) = dem(T(h)) - h with T(h) the
 *   pixel at height h (geolocate_doppler_'s solution; Illinois false
 *   position once g changes sign), takes over with a 1 mm tolerance;
 *   iterations counts the steps of both. A line's results depend on that
 *   line alone, so any split of the lines over threads gives the same bits.
 *   The mask follows each line's terrain profile in its Doppler cone at a
 *   quarter of the DEM's spacing in range (each profile point on its range
 *   circle near the DEM's lowest height, lifted to the DEM along its
 *   normal; its geodetic coordinates carried from the point before by the
 *   step's east, north and up parts to second order, converted exactly
 *   every 32nd point: within 2.2e-12 rad, 14 um, on the benchmark): a
 *   profile point is hidden when a point nearer the nadir is seen at a
 *   larger look angle, and a pixel's range is counted against every visible
 *   piece of the profile that spans it. The profile walks only
 *   the ranges at which the DEM's data can lie (a ball around the box of
 *   rows and columns that hold data, with 1 km of height to spare: the
 *   DEM's own extent bounds the walk, not only the pixels' ranges), so a
 *   DEM far finer than the ranges' span costs its own size; a pixel whose
 *   range meets no profile point on the DEM has mask 0. A line whose
 *   profile's ground track (every DEM cell within 5 m of it, from the
 *   nearest range the walk would take to the farthest) has data everywhere
 *   and slopes, by its cells' node differences, under 3/4 of the tangent
 *   of the smallest incidence towards the radar and of the cotangent of the
 *   largest away from it can neither lie over nor hide: its mask is 0
 *   without the walk (the same mask the walk gives). A DEM whose relief
 *   (highest less lowest node) overflows the doubles lays no profile: the
 *   mask is 0. Each call reads the whole DEM once for its statistics
 *   (lowest, highest, mean height); geolocate_terrain_layers_stats takes
 *   them computed once.
 *
 * Accuracy (synthetic orbit and GeoTIFF DEMs, python/tests/test_terrain.py):
 *   range and Doppler within 1 um of the equations, height within 1 mm of
 *   the DEM at the point (1 um where Newton settles); local incidence on a
 *   tilted plane within 1e-9 rad of its closed form; a map cell through
 *   geolocate_terrain_radar_coordinates and back within 1.7 um (Gaussian
 *   hill; 1 cm is tested); the ridge's layover and shadow ranges within 2
 *   pixels of their closed forms.
 *
 * Cost (bench/terrain, GCC 12, x86-64, shared machine): 1.26 to 1.27
 *   times geolocate_doppler_image at one height per pixel without the mask,
 *   1.27 to 1.33 with it, at 3 m pixels over a 31 m DEM; 1.31 to 1.36 and
 *   1.38 to 1.43 at 6 m pixels (a step wherever a pixel has crossed a DEM
 *   cell's edge: 0.47 and 0.92 steps a pixel), on hills whose lines all
 *   pass the mask's slope bound; a line that fails it walks its profile, a
 *   point every quarter of the DEM's spacing in range, at some 1.7 to 1.8
 *   times the flat batch. Each call
 *   adds a pass over the whole DEM for its statistics: over a 4.3 million
 *   node DEM in calls of 4 lines of 1000 pixels, 15 to 19 times the flat
 *   batch; geolocate_terrain_layers_stats costs the same at any lines a
 *   call and on a DEM padded far beyond the swath (BENCHMARKS.md).
 */
GEOLOCATE_API size_t geolocate_terrain_layers(const geolocate_orbit *orbit,
                                              const ellipsoid_params *ellipsoid,
                                              const geolocate_dem *dem,
                                              const geolocate_radar_grid *grid, size_t first_line,
                                              size_t line_count, const geolocate_layers *out);

/*
 * geolocate_dem_stats: what geolocate_terrain_layers takes from the whole
 *   DEM, once per DEM.
 *   lowest, highest, mean   over the nodes that hold a height (not NaN, not
 *                           no_data), unit of a; the mean is the sum in four
 *                           running parts (node c of a row to part c mod 4)
 *                           over the count; 0 where no node holds one
 *   valid                   how many nodes hold a height
 *   first_row, last_row     the first and last rows and columns holding one:
 *   first_col, last_col     no cell outside this box has data (where no
 *                           node holds one: first_row = rows, first_col =
 *                           cols, last_row = last_col = 0)
 */
typedef struct geolocate_dem_stats {
    double lowest, highest, mean;
    size_t valid;
    size_t first_row, last_row, first_col, last_col;
} geolocate_dem_stats;

/*
 * geolocate_dem_statistics: a DEM's geolocate_dem_stats, in one pass over
 *   its nodes.
 *   dem        in   as described above
 *   stats      out  the statistics
 *   Returns GEOLOCATE_DEM_OK, or GEOLOCATE_DEM_NO_DATA where no node holds a
 *   height.
 */
GEOLOCATE_API int32_t geolocate_dem_statistics(const geolocate_dem *dem,
                                               geolocate_dem_stats *stats);

/*
 * geolocate_terrain_layers_stats: geolocate_terrain_layers with the DEM's
 *   statistics given (geolocate_dem_statistics of the same DEM, computed
 *   once), so that a call costs what its pixels cost and not a pass over
 *   the DEM: a caller that splits an image into many small blocks of lines
 *   (threads, a tool's 64-row blocks), or whose DEM reaches far beyond the
 *   swath, computes them once.
 *   stats      in   the DEM's statistics
 *   the rest        as for geolocate_terrain_layers
 *   With the statistics geolocate_dem_statistics gives, every output is
 *   bit for bit geolocate_terrain_layers'. Other values are used as given:
 *   mean is every line's start height, lowest and highest bound the mask's
 *   profile, the box limits it, and valid = 0 gives every pixel
 *   GEOLOCATE_TERRAIN_NO_DATA.
 */
GEOLOCATE_API size_t geolocate_terrain_layers_stats(
    const geolocate_orbit *orbit, const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
    const geolocate_dem_stats *stats, const geolocate_radar_grid *grid, size_t first_line,
    size_t line_count, const geolocate_layers *out);

/*
 * geolocate_terrain_radar_coordinates: for n ground points, the azimuth
 *   time at which each has the Doppler frequency doppler, and its slant
 *   range then (map to radar: the lookup of a terrain correction).
 *   Side-blind: a point on the side of the track the radar never looked
 *   at is solved like its mirror image on the looked side (the zero-Doppler
 *   time and range do not tell them apart); geolocate_scene_map_to_radar
 *   tells them apart (GEOLOCATE_STATUS_UNLOOKED_SIDE).
 *   orbit, ellipsoid   in   as above
 *   n                  in   number of points
 *   row_length         in   the points form rows of this many (a map
 *                           grid's rows; n for one list); 0 means n
 *   targets            in   geodetic triples (latitude rad, longitude rad,
 *                           ellipsoidal height), packed
 *   doppler, wavelength in  as for the radar grid
 *   azimuth_time       out  seconds on the orbit's clock
 *   slant_range        out  unit of a
 *   status             out  GEOLOCATE_TERRAIN_ status (OK, OUTSIDE_ORBIT,
 *                           NOT_CONVERGED, BAD_ORBIT or NO_SOLUTION for a
 *                           non-finite target or Doppler)
 *   Returns the number of points whose status is not OK; their time and
 *   range are NaN.
 *
 * Method: geolocate_radar_coordinates' bracketed Newton iteration in time
 *   for each point; the first point of every row starts from the bracket's
 *   linear estimate, each next point of the row from the previous point's
 *   time and bracket, as in geolocate_radar_coordinates_batch. Rows are
 *   independent, so splitting the points at row boundaries (over threads,
 *   over Dask chunks) gives the same bits.
 *   Cost: 0.6 to 0.69 times a plain scalar secant loop from the previous
 *   point on the same orbit (bench/range_doppler, one core; BENCHMARKS.md).
 */
GEOLOCATE_API size_t geolocate_terrain_radar_coordinates(const geolocate_orbit *orbit,
                                                         const ellipsoid_params *ellipsoid,
                                                         size_t n, size_t row_length,
                                                         const double *targets, double doppler,
                                                         double wavelength, double *azimuth_time,
                                                         double *slant_range, int32_t *status);

/* ------------------------------------------------------------------------ */
/* The scene: what a product reader fills                                   */
/* ------------------------------------------------------------------------ */

/*
 * A scene is a focused radar image as its product describes it: the orbit,
 * the acquisition (look side, wavelength, Doppler model), the azimuth time
 * of every line and the slant range of every sample. A reader (the tool's,
 * the Python package's, a caller's own) fills the records below from the
 * product's metadata; every law that turns a pixel into radar coordinates
 * and back (bursts, ground-range polynomials and the rule that picks one,
 * the pixel order) lives in the routines that take them, written once.
 *
 * Times are seconds on the orbit's clock (an epoch the reader picks, the
 * first state vector's time, say). Lines count from 0 in azimuth, samples
 * from 0 in range; a pixel's (line, sample) is its centre, and the image
 * spans lines -0.5 .. lines - 0.5 and samples -0.5 .. samples - 0.5.
 */

/*
 * geolocate_burst: one burst of a TOPS (IW, EW) image. Image lines
 *   first_line .. first_line + lines - 1 are its lines 0 .. lines - 1, and
 *   its line i was seen at first_line_time + i line_interval.
 */
typedef struct geolocate_burst {
    double first_line_time; /* s, on the orbit's clock */
    size_t first_line;      /* image line of the burst's line 0 */
    size_t lines;           /* lines in the burst, >= 1 */
} geolocate_burst;

/* Most coefficients of a geolocate_range_polynomial (Sentinel-1's GRD
 * annotations carry 9). */
#define GEOLOCATE_RANGE_TERMS 16

/*
 * geolocate_range_polynomial: a ground-range image's slant range, valid at
 *   one azimuth time: the sample at ground range g (m from the image's
 *   first sample) has the slant range
 *     R = sum_{k < terms} coefficients[k] (g - ground_range_origin)^k   (m),
 *   evaluated by Horner's rule from the highest term. Of a scene's records
 *   the one nearest in azimuth time to the line is used (the earlier of two
 *   at the same distance), as a product's own geolocation grid uses them.
 */
typedef struct geolocate_range_polynomial {
    double azimuth_time;        /* s, on the orbit's clock */
    double ground_range_origin; /* m (Sentinel-1's gr0) */
    size_t terms;               /* 1 .. GEOLOCATE_RANGE_TERMS */
    double coefficients[GEOLOCATE_RANGE_TERMS]; /* m per m^k */
} geolocate_range_polynomial;

/* Most coefficients of a geolocate_doppler_model. */
#define GEOLOCATE_DOPPLER_TERMS 16

/*
 * geolocate_doppler_model: the Doppler centroid of a product that is not
 *   focused at zero Doppler, a polynomial in azimuth time t and two-way
 *   slant-range time tau = 2 R / c:
 *     f_D = sum_{i < azimuth_terms} sum_{j < range_terms}
 *           coefficients[i range_terms + j] (t - reference_time)^i
 *           (tau - reference_range_time)^j                          (Hz),
 *   positive ahead of the platform (the library's sign; see the range-Doppler
 *   section). azimuth_terms = range_terms = 0 is zero Doppler.
 *   azimuth_terms * range_terms <= GEOLOCATE_DOPPLER_TERMS.
 */
typedef struct geolocate_doppler_model {
    size_t azimuth_terms, range_terms;
    double reference_time;       /* s, on the orbit's clock */
    double reference_range_time; /* s, two-way */
    double coefficients[GEOLOCATE_DOPPLER_TERMS];
} geolocate_doppler_model;

/* Sample orders of a geolocate_scene. */
#define GEOLOCATE_SAMPLES_INCREASING 1  /* sample 0 is the nearest range */
#define GEOLOCATE_SAMPLES_DECREASING -1 /* sample 0 is the farthest      */

/*
 * geolocate_scene: a product's geometry.
 *   orbit                 the state vectors (geolocate_orbit, above)
 *   look_side             GEOLOCATE_LOOK_RIGHT (-1) or GEOLOCATE_LOOK_LEFT (1)
 *   wavelength            m, c over the radar frequency, finite and > 0
 *   doppler               the Doppler centroid model (all zero: zero Doppler)
 *   lines, samples        the image's size, both >= 1
 *   first_line_time       s, azimuth time of line 0 (not used with bursts)
 *   line_interval         s between lines, finite and > 0
 *   burst_count, bursts   0 and null for a stripmap or ground-range image;
 *                         else the bursts in increasing time, their lines
 *                         in increasing order and not overlapping
 *   first_range_time      s, two-way slant-range time of sample 0 of a
 *                         slant-range image (nearest sample for
 *                         GEOLOCATE_SAMPLES_INCREASING)
 *   range_sampling_rate   Hz: sample j (in range order) is at two-way time
 *                         first_range_time + j / range_sampling_rate, so
 *                         R = (first_range_time + j / range_sampling_rate) c / 2
 *   ground_range_spacing  m between samples of a ground-range image; 0 for
 *                         a slant-range image
 *   range_polynomial_count, range_polynomials
 *                         the ground-range image's slant-range records (at
 *                         least one when ground_range_spacing > 0), in
 *                         increasing azimuth time; sample j (in range order)
 *                         is at ground range j ground_range_spacing
 *   sample_order          GEOLOCATE_SAMPLES_INCREASING or _DECREASING: with
 *                         _DECREASING image sample s is sample
 *                         samples - 1 - s in range order
 *   orbit_extrapolation   s past the first or last state vector at which
 *                         the orbit may still be used (0: not at all), as
 *                         geolocate_orbit_extrapolate takes it (its cap and
 *                         measured error there); a pixel so computed is to
 *                         have GEOLOCATE_STATUS_EXTRAPOLATED, and beyond it
 *                         GEOLOCATE_STATUS_OUTSIDE_ORBIT. Not yet read: the
 *                         scene routines treat every value as 0 until the
 *                         ground-to-pixel solver and the terrain kernel take
 *                         the allowance. A zero-filled record does not
 *                         extrapolate.
 * The record holds pointers to the caller's arrays (orbit, bursts,
 * polynomials), which must outlive every call that takes it; no routine
 * keeps it after returning.
 */
typedef struct geolocate_scene {
    geolocate_orbit orbit;
    int32_t look_side;
    double wavelength;
    geolocate_doppler_model doppler;
    size_t lines, samples;
    double first_line_time, line_interval;
    size_t burst_count;
    const geolocate_burst *bursts;
    double first_range_time, range_sampling_rate;
    double ground_range_spacing;
    size_t range_polynomial_count;
    const geolocate_range_polynomial *range_polynomials;
    int32_t sample_order;
    double orbit_extrapolation; /* s past either end of the orbit allowed (0: none) */
} geolocate_scene;

/*
 * geolocate_scene_check: whether a scene record can be used.
 *   scene         in   the record
 *   message       out  when not null, a sentence naming the first field at
 *                      fault and its value ("line_interval is -0.002: it
 *                      must be finite and > 0"), cut to message_size - 1
 *                      bytes and ended by a zero byte; "" when usable
 *   message_size  in   bytes at message
 *   Returns GEOLOCATE_STATUS_OK, GEOLOCATE_STATUS_BAD_ORBIT (the orbit's
 *   vectors: fewer than GEOLOCATE_ORBIT_MIN_POINTS, times not finite and
 *   strictly increasing, a position or velocity component not finite) or
 *   GEOLOCATE_STATUS_BAD_SCENE (anything else: a look side, sample order
 *   or term count out of its set; a wavelength, line interval, range time,
 *   sampling rate not finite and > 0; a ground-range spacing negative or
 *   not finite; no image line or sample; bursts or range polynomials not
 *   in increasing time, bursts' lines overlapping or past the image's; a
 *   non-finite time or coefficient). The fields are checked in the
 *   record's order and the first at fault is named. Every other scene
 *   routine makes the same check and fails every output with its status.
 *   Cost: a pass over the state vectors, bursts and polynomials; each
 *   routine below makes it once per call.
 */
GEOLOCATE_API int32_t geolocate_scene_check(const geolocate_scene *scene, char *message,
                                            size_t message_size);

/*
 * geolocate_scene_radar: pixels to radar coordinates.
 *   scene          in   the record
 *   n              in   number of pixels
 *   lines, samples in   n fractional image lines and samples (pixel centres
 *                       at integers)
 *   azimuth_times  out  n azimuth times, s on the orbit's clock
 *   slant_ranges   out  n slant ranges, m
 *   status         out  n GEOLOCATE_STATUS_ codes, or null
 *   Returns the number of pixels whose status is not OK (their outputs NaN).
 *   A line of a burst image belongs to the last burst whose first_line is
 *   not above it (lines before the first burst to the first burst); its
 *   time is that burst's first_line_time + (line - first_line)
 *   line_interval. Without bursts: first_line_time + line line_interval.
 *   A sample of a ground-range image takes the range polynomial nearest in
 *   time to its line's azimuth time. A pixel outside the image is computed
 *   by the same laws (status OK); a non-finite one is BAD_INPUT.
 */
GEOLOCATE_API size_t geolocate_scene_radar(const geolocate_scene *scene, size_t n,
                                           const double *lines, const double *samples,
                                           double *azimuth_times, double *slant_ranges,
                                           int32_t *status);

/*
 * geolocate_scene_pixel: radar coordinates to pixels, the inverse of
 *   geolocate_scene_radar.
 *   scene                       in   the record
 *   n                           in   number of points
 *   azimuth_times, slant_ranges in   n azimuth times (s) and slant ranges (m)
 *   lines, samples              out  n fractional lines and samples
 *   other_lines                 out  n lines, or null: where the time falls
 *                                    in two bursts (their overlap), the line
 *                                    in the burst not chosen; else NaN
 *   status                      out  n GEOLOCATE_STATUS_ codes, or null
 *   Returns the number of points whose status is not OK: OUTSIDE_IMAGE for
 *   a point outside the image's span of lines and samples (-0.5 .. lines
 *   - 0.5 and -0.5 .. samples - 0.5), BAD_INPUT for a non-finite one; their
 *   lines and samples are NaN.
 *   Burst rule: of the bursts whose lines span the time (-0.5 .. lines -
 *   0.5 of the burst), the one whose centre time (first_line_time + (lines
 *   - 1) line_interval / 2) is nearest, the earlier of two at the same
 *   distance.
 *   A ground-range sample is found by Newton's method on the polynomial
 *   nearest in time, from the middle of the image, until a step is below
 *   1e-9 m of ground range (at most 30 steps; a step leaving the finite
 *   numbers gives OUTSIDE_IMAGE). A slant-range sample is
 *   (R 2 / c - first_range_time) range_sampling_rate, in range order.
 */
GEOLOCATE_API size_t geolocate_scene_pixel(const geolocate_scene *scene, size_t n,
                                           const double *azimuth_times, const double *slant_ranges,
                                           double *lines, double *samples, double *other_lines,
                                           int32_t *status);

/*
 * geolocate_scene_doppler: the scene's Doppler centroid (Hz) at an azimuth
 *   time (s) and slant range (m), from its Doppler model; 0 for a
 *   zero-Doppler scene; NaN for a scene that fails geolocate_scene_check.
 */
GEOLOCATE_API double geolocate_scene_doppler(const geolocate_scene *scene, double azimuth_time,
                                             double slant_range);

/*
 * geolocate_scene_footprint: the ground points of the image's four corner
 *   pixels at one height.
 *   scene      in   the record
 *   ellipsoid  in   (a, e2)
 *   height     in   height above the ellipsoid, m
 *   corners    out  12 doubles: geodetic triples (latitude rad, longitude
 *                   rad, height) of pixels (0, 0), (0, samples - 1),
 *                   (lines - 1, samples - 1), (lines - 1, 0), in that order
 *   status     out  4 GEOLOCATE_STATUS_ codes, or null
 *   Returns the number of corners not OK (NaN).
 */
GEOLOCATE_API size_t geolocate_scene_footprint(const geolocate_scene *scene,
                                               const ellipsoid_params *ellipsoid, double height,
                                               double *corners, int32_t *status);

/*
 * geolocate_scene_covers: whether a DEM (or a map grid given as one)
 *   reaches the scene's image.
 *   Returns GEOLOCATE_STATUS_OK when at least one node of a 32 x 32 sample
 *   of the DEM's nodes (rows (rows - 1) i / 31 and columns (cols - 1) j / 31
 *   for i, j = 0 .. 31, integer division; nodes without a height skipped)
 *   maps inside the image through geolocate_scene_map_to_radar, or (an
 *   image smaller than the sample's spacing, between its nodes) when the
 *   image's middle pixel, at the sampled nodes' mean height, lands on the
 *   DEM's grid;
 *   GEOLOCATE_STATUS_OUTSIDE_IMAGE when none does; NO_DATA when no sampled
 *   node holds a height; the scene's status when it fails
 *   geolocate_scene_check; BAD_INPUT for a Doppler model of more than one
 *   term (as geolocate_scene_map_to_radar).
 */
GEOLOCATE_API int32_t geolocate_scene_covers(const geolocate_scene *scene,
                                             const ellipsoid_params *ellipsoid,
                                             const geolocate_dem *dem);

/*
 * geolocate_scene_layers: geolocate_terrain_layers over the scene's own
 *   pixels, every line_step-th line and sample_step-th sample.
 *   scene, ellipsoid, dem  in   the records
 *   line_step, sample_step in   >= 1: output row k, column m is image pixel
 *                               (k line_step, m sample_step); the output is
 *                               ceil(lines / line_step) rows of
 *                               ceil(samples / sample_step) columns
 *   first_row, row_count   in   the output rows to compute
 *   out                    out  row first_row + i goes to row i of each layer
 *   Returns the number of pixels whose status is not OK. The results are
 *   those of geolocate_terrain_layers on the radar grid that
 *   geolocate_scene_radar gives for these pixels, bit for bit; a row
 *   depends on that row alone, so any split of the rows gives the same
 *   bits. The terrain kernel takes one Doppler for the whole grid: a
 *   scene whose Doppler model has one term (azimuth_terms = range_terms =
 *   1) is computed at that Doppler, exactly; a model of more terms is
 *   refused (every pixel BAD_INPUT), as is a step of 0. A scene failing
 *   geolocate_scene_check gives its status to every pixel. Allocates the
 *   block's line times and ranges (row_count doubles, and row_count x
 *   columns for a ground-range image).
 */
GEOLOCATE_API size_t geolocate_scene_layers(const geolocate_scene *scene,
                                            const ellipsoid_params *ellipsoid,
                                            const geolocate_dem *dem, size_t line_step,
                                            size_t sample_step, size_t first_row, size_t row_count,
                                            const geolocate_layers *out);

/*
 * geolocate_scene_layers_stats: geolocate_scene_layers with the DEM's
 *   statistics given (geolocate_dem_statistics of the same DEM, computed
 *   once), as geolocate_terrain_layers_stats is to geolocate_terrain_layers:
 *   a call costs its pixels and not a pass over the DEM, so a caller that
 *   splits a scene into many blocks of rows (threads, a tool's blocks), or
 *   whose DEM reaches far beyond the swath, computes them once.
 *   stats      in   the DEM's statistics
 *   the rest        as for geolocate_scene_layers
 *   With the statistics geolocate_dem_statistics gives, every output is
 *   bit for bit geolocate_scene_layers'; other values are used as
 *   geolocate_terrain_layers_stats uses them.
 */
GEOLOCATE_API size_t geolocate_scene_layers_stats(
    const geolocate_scene *scene, const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
    const geolocate_dem_stats *stats, size_t line_step, size_t sample_step, size_t first_row,
    size_t row_count, const geolocate_layers *out);

/*
 * geolocate_scene_map_to_radar: ground points to the scene's pixels (the
 *   lookup of a terrain correction).
 *   scene, ellipsoid   in   the records
 *   n, row_length      in   as for geolocate_terrain_radar_coordinates
 *   targets            in   n geodetic triples (latitude rad, longitude rad,
 *                           ellipsoidal height), packed
 *   lines, samples     out  n fractional pixels
 *   azimuth_times, slant_ranges  out  n radar coordinates, or null
 *   status             out  n GEOLOCATE_STATUS_ codes, or null
 *   Returns the number of points whose status is not OK (their outputs NaN):
 *   UNLOOKED_SIDE for a point on the side of the track the radar does not
 *   look at, OUTSIDE_IMAGE for one seen by the orbit outside the image,
 *   and geolocate_terrain_radar_coordinates' codes otherwise. Rows are
 *   independent: a split at row boundaries gives the same bits.
 * Method: geolocate_terrain_radar_coordinates at the scene's Doppler gives
 *   each point's azimuth time t and slant range; with P, V the platform's
 *   state at t and n the geodetic up direction at P, a point T is on the
 *   looked side when s = ((T - P) x V) . n is positive for a right-looking
 *   scene, negative for a left-looking one (s = 0, the track's own
 *   vertical plane, is unlooked); then geolocate_scene_pixel gives the
 *   line and sample. As for the layers, a Doppler model of more than one
 *   term is refused (every point BAD_INPUT): the kernel takes one Doppler.
 *   Four things differ from those routines, each by rounding only. Each
 *   point after the first of a row starts its Newton iteration not at its
 *   neighbour's time t' but at t' + g . (T - T'), g = dt/dT = (V - (k /
 *   |T - P|) (T - P)) (-1 / F'(t')) the neighbour's gradient (T' the
 *   neighbour, F the Doppler function of geolocate_radar_coordinates, k
 *   its Doppler term): what is left between cells metres apart is of
 *   second order, so the first step is nearly always within the tolerance
 *   and one orbit evaluation a point suffices. That evaluation takes the
 *   orbit's Lagrange polynomials in Taylor form about an anchor time (a
 *   row's first target's, renewed beyond 0.5 s or on another window of
 *   state vectors): the same polynomials, evaluated by Horner's rule. The
 *   state P, V at t (and so the slant range |T - P|) is not formed by a
 *   further orbit interpolation: it is the iteration's last evaluation
 *   carried to t by Taylor's formula, P + dt V + dt^2 A / 2, V + dt A, dt
 *   the last Newton step (below 1e-10 s). On a ground-range image each
 *   sample's iteration on the range polynomial starts from its row
 *   neighbours' ground range, slope and curvature.
 * Accuracy: against geolocate_terrain_radar_coordinates (the exact state
 *   at t, every start the neighbour's time) the azimuth time differs by at
 *   most 6.7e-13 s and the slant range by 8.4e-9 m, measured (6.1e-13 s
 *   and 7.0e-9 m over 302,700 cells of a hilly 1000 x 1000 grid; 6.7e-13 s
 *   and 8.4e-9 m over the 6.59 million cells seen of a 4000 x 4000 map of
 *   the synthetic GRD of geolocate.synthetic); the sample differs from
 *   geolocate_scene_pixel's of the same time and range by at most 3.4e-12
 *   pixel there, and the line is its.
 */
GEOLOCATE_API size_t geolocate_scene_map_to_radar(const geolocate_scene *scene,
                                                  const ellipsoid_params *ellipsoid, size_t n,
                                                  size_t row_length, const double *targets,
                                                  double *lines, double *samples,
                                                  double *azimuth_times, double *slant_ranges,
                                                  int32_t *status);

/*
 * geolocate_scene_image: geolocate_doppler_image over the scene's own
 *   pixels at given heights, each pixel at the scene's Doppler centroid
 *   there (geolocate_scene_doppler).
 *   scene, ellipsoid      in   the records
 *   first_line, line_count in  the image lines to compute (every sample)
 *   terrain_height        in   heights above the ellipsoid (m); element
 *                              (i, j) of the block at terrain_height[i
 *                              terrain_line_stride + j terrain_sample_stride]
 *                              (strides in doubles; both 0: one height)
 *   latitude, longitude, height, incidence_angle, look_angle
 *                         out  line_count x samples, row-major, as for
 *                              geolocate_doppler_image (null skips one)
 *   status                out  GEOLOCATE_STATUS_ codes, or null
 *   Returns the number of pixels whose status is not OK. The results equal
 *   geolocate_doppler_image's on the line times and ranges of
 *   geolocate_scene_radar, with each pixel's Doppler from
 *   geolocate_scene_doppler, bit for bit (zero Doppler included); the
 *   image routine's codes are translated (geolocate_status_of).
 */
GEOLOCATE_API size_t geolocate_scene_image(const geolocate_scene *scene,
                                           const ellipsoid_params *ellipsoid, size_t first_line,
                                           size_t line_count, const double *terrain_height,
                                           ptrdiff_t terrain_line_stride,
                                           ptrdiff_t terrain_sample_stride, double *latitude,
                                           double *longitude, double *height,
                                           double *incidence_angle, double *look_angle,
                                           int32_t *status);

/* ------------------------------------------------------------------------ */
/* Radiometric terrain correction and the geometry of an InSAR pair         */
/* ------------------------------------------------------------------------ */

/*
 * geolocate_rtc_layers: where geolocate_scene_rtc writes, each a dense
 *   row-major block of line_count x samples values; a null pointer skips one.
 *   area_gamma      m^2: A_gamma, the illuminated area of the pixel, the sum
 *                   of the DEM facets' areas projected onto the plane
 *                   perpendicular to the line of sight, each facet shared
 *                   between the pixels it covers
 *   area_beta       m^2: A_beta, the pixel's beta0 reference area from the
 *                   scene's geometry (below)
 *   beta_to_gamma   A_beta / A_gamma: gamma0 = beta_to_gamma * beta0
 *   sigma_to_gamma  A_beta / (A_gamma sin(theta_e)), theta_e the incidence
 *                   on the ellipsoid: gamma0 = sigma_to_gamma * sigma0 for
 *                   sigma0 = beta0 sin(theta_e), the ellipsoid's sigma0
 *   status          GEOLOCATE_STATUS_ codes
 */
typedef struct geolocate_rtc_layers {
    double *area_gamma, *area_beta, *beta_to_gamma, *sigma_to_gamma;
    int32_t *status;
} geolocate_rtc_layers;

/*
 * geolocate_scene_rtc: the area-projection normalisation of image lines
 *   first_line .. first_line + line_count - 1 of a scene over a DEM
 *   (every sample).
 *   scene, ellipsoid, dem  in   the records (the DEM's heights above the
 *                               ellipsoid)
 *   first_line, line_count in   the lines; lines past the image's last are
 *                               GEOLOCATE_STATUS_OUTSIDE_IMAGE (NaN)
 *   out                    out  line first_line + k goes to row k
 *   Returns the number of pixels whose status is not OK. A scene the
 *   routine cannot use fails every pixel with its status (BAD_ORBIT,
 *   BAD_SCENE); it takes zero-Doppler scenes without bursts (stripmap
 *   and ground-range images), samples in increasing range: a burst image is
 *   BAD_SCENE, since a facet whose corners fall on either side of the time
 *   where the burst rule switches bursts has no one image triangle.
 *
 * Method (D. Small, "Flattening Gamma: Radiometric Terrain Correction for
 *   SAR Imagery", IEEE TGRS 49(8), 2011, the area projection of section
 *   III): every DEM cell is two plane triangles, nodes (r, c), (r, c + 1),
 *   (r + 1, c + 1) and (r, c), (r + 1, c + 1), (r + 1, c). Each node is sent
 *   to its zero-Doppler azimuth time and slant range on the orbit and so to
 *   a fractional pixel by the scene's laws: a Newton step of the
 *   zero-Doppler equation from the time carried from its neighbours
 *   (below) and, where that step exceeds 1e-8 s, a second from its time,
 *   the last taken where it is under 1e-8 s and the time inside the
 *   orbit's span (Newton's error is then below 1e-20 s, the range's below
 *   1e-10 m), else geolocate_radar_coordinates' solve. A triangle's
 *   projected area is its area vector A (half the cross product of two
 *   edges, away from the Earth) against the unit
 *   vector u to the platform (the normalised sum of its corners'):
 *       A_gamma(facet) = A . u;
 *   a facet with A . u <= 0 faces away from the radar and adds nothing. The
 *   facet's A_gamma goes to the pixels its image triangle (its corners'
 *   pixels) covers, each the share of the triangle's image area inside the
 *   pixel (exact polygon clipping); a triangle of no image area goes to the
 *   pixel of its centroid. Parts outside the image are not counted. The
 *   pixel's reference area is
 *       A_beta = dR * dx,
 *   dR the slant-range extent of the pixel by the scene's range law (the
 *   range at sample + 1/2 less the range at sample - 1/2, at the line's
 *   time; for a ground-range image its record's, the nearest in time, as
 *   the product's own grid uses it) and dx the pixel's azimuth extent on
 *   the ellipsoid (height 0): the distance between the ground points at the
 *   pixel's range at the line's edges in time, lines l - 1/2 and l + 1/2
 *   (each by Newton's method on the ellipsoid's equation along the range
 *   circle, within a few 1e-12 m of it; an edge serves both lines it
 *   divides where their ranges are the same). Not the annotated pixel
 *   spacings: on the Rome GRD the annotated azimuth spacing (10.000 m) is
 *   1.1 % off the geometric one (10.109 to 10.112 m). theta_e is the mean
 *   of those two points' incidence angles.
 *
 *   Layover: the areas of every facet that maps into a pixel add, from the
 *   fore-slope and the ground before it alike. Shadow: a pixel that no lit
 *   facet reaches has A_gamma = 0, NaN factors and
 *   GEOLOCATE_STATUS_SHADOW when its ground point at the DEM's mean height
 *   lies on the DEM two cells or more from its edges and from cells without
 *   data (OUTSIDE_DEM or NO_DATA when not). A facet that faces
 *   the radar but is hidden behind higher ground (cast shadow) still adds
 *   its area: the routine does no line-of-sight test (the layers' mask,
 *   GEOLOCATE_MASK_SHADOW, marks those pixels). A pixel near the DEM's
 *   edge whose footprint the DEM covers only in part has only that part's
 *   area.
 *
 *   Streaming and determinism: memory is the block's pixels, one tile of
 *   17 x 17 nodes, two lines' edges and the sines and cosines of the DEM's
 *   rows' and columns' angles, whatever the DEM's size. The DEM is walked in
 *   tiles of 16 x 16 cells; a tile whose four corners at its lowest and
 *   highest heights map more than 2 lines away from the block is skipped
 *   (the zero-Doppler time departs from their trilinear interpolant by
 *   under 1e-3 line over a tile), and a block of 4 x 4 tiles whose corners
 *   map more than 32 pixels away (the departure grows as the square of the
 *   size) skips its tiles' tests. Facets are summed in one fixed order
 *   (tiles row by row, cells row by row, the two triangles in the order
 *   above) and each node's start depends on its tile's earlier nodes alone
 *   (none at the tile's corners; down its first and last columns the line
 *   through the two nodes above's times; along a row through its two left
 *   neighbours'), so every pixel's sum is the same bits on any split of the
 *   lines.
 *
 * Accuracy (tests/rtc/test_rtc.cpp, synthetic J2 orbit): on a flat DEM twice as fine as
 *   the pixels, beta_to_gamma is tan(theta) within 0.1 % for pixels whose
 *   footprint lies inside the DEM; on tilted planes the closed form
 *       beta_to_gamma = |n . p| / (n . u),
 *   n the plane's unit normal, u the unit vector to the platform and p the
 *   unit vector perpendicular to u and to the along-track direction on the
 *   upward side (flat: tan(theta)), within 0.1 %; the sum of A_gamma over
 *   the image equals the sum of the lit facets' A . u within 1e-9 relative.
 *
 * Cost (bench/rtc, GCC 12, x86-64, shared machine, runs pinned to four
 *   cores; BENCHMARKS.md): 0.45 to 0.58 us a DEM cell (its node's one or two
 *   zero-Doppler steps, two triangles and the tiles' tests) where the DEM
 *   is finer than the pixels, 0.94 to 1.44 times a pixel of
 *   geolocate_terrain_layers without the mask in six runs (0.41 to 0.52
 *   with it; 3453 instructions a cell against the layers' 3569 a pixel);
 *   1.06 to 1.35 times the layers a pixel (0.77 to 1.03 with the mask) for
 *   10 m pixels over a 1" DEM (2049 instructions against 1665; docs/rtc.md).
 *   Memory: the block and one tile, 47.0 MiB resident for a
 *   12-million-pixel scene over a 4.3-million-node DEM.
 */
GEOLOCATE_API size_t geolocate_scene_rtc(const geolocate_scene *scene,
                                         const ellipsoid_params *ellipsoid,
                                         const geolocate_dem *dem, size_t first_line,
                                         size_t line_count, const geolocate_rtc_layers *out);

/*
 * geolocate_insar_layers: where the InSAR routines write, one value per
 *   reference pixel each (dense, in the order of the pixels); a null pointer
 *   skips one.
 *   secondary_line, secondary_sample  the secondary's fractional pixel of
 *                         the ground point (the coregistration: the offsets
 *                         are these less the reference pixel's)
 *   secondary_time, secondary_range   its azimuth time (s, the secondary
 *                         orbit's clock) and slant range (m)
 *   perpendicular_baseline  m, B . p: positive when the secondary is above
 *                         the reference's line of sight (on the side of the
 *                         ellipsoid's upward normal at the ground point)
 *   parallel_baseline     m, B . u, u the unit vector from the ground point
 *                         to the reference platform: about R1 - R2, positive
 *                         when the secondary is nearer the ground
 *   along_track_baseline  m, B . a, a the reference's velocity direction
 *                         made perpendicular to u: positive ahead
 *   flat_earth_phase      rad, -4 pi / lambda (R2 - R1) at the pixel's
 *                         ground point at height 0
 *   topographic_phase     rad, -4 pi / lambda times the range difference
 *                         R2 - R1 at the pixel's ground point less that at
 *                         height 0: the two add up to the pair's phase
 *   vertical_wavenumber   rad/m, k_z = 4 pi B_perp / (lambda R1 sin(theta)),
 *                         theta the incidence on the ellipsoid at the ground
 *                         point: the topographic phase's rate with height,
 *                         of the sign of B_perp
 *   height_of_ambiguity   m, 2 pi / k_z (signed)
 *   status                GEOLOCATE_STATUS_ codes
 *   B = P2 - P1 is the secondary platform at its zero-Doppler time of the
 *   ground point less the reference at the pixel's time; R1, R2 the two
 *   ranges to the point; lambda the reference's wavelength.
 */
typedef struct geolocate_insar_layers {
    double *secondary_line, *secondary_sample, *secondary_time, *secondary_range;
    double *perpendicular_baseline, *parallel_baseline, *along_track_baseline;
    double *flat_earth_phase, *topographic_phase, *vertical_wavenumber, *height_of_ambiguity;
    int32_t *status;
} geolocate_insar_layers;

/*
 * geolocate_insar_pixels: the pair's geometry at n reference pixels, each
 *   at a given height.
 *   reference, secondary  in   the two scenes (zero Doppler, samples in
 *                              increasing range; the secondary's burst by
 *                              the scene's burst rule)
 *   ellipsoid             in   (a, e2)
 *   n, row_length         in   pixels, in rows of row_length (0: one row);
 *                              each row's secondary solves start from the
 *                              previous pixel's, so a split at row
 *                              boundaries gives the same bits
 *   lines, samples        in   n fractional reference pixels
 *   heights               in   n heights above the ellipsoid, m
 *   out                   out  as above
 *   Returns the number of pixels whose status is not OK. Their outputs are
 *   NaN, but for GEOLOCATE_STATUS_OUTSIDE_IMAGE: the secondary sees the
 *   point outside its image, and every output is written.
 *
 * Method: the reference pixel's ground point at the height as
 *   geolocate_doppler_ finds it, and its point at height 0 where the
 *   pixel's range circle meets the ellipsoid (x^2 + y^2) / a^2 + z^2 / b^2
 *   = 1, by Newton's method in the circle's angle from the previous pixels'
 *   angles in the line (within 3e-9 m of the ellipsoid); then each point's
 *   zero-Doppler time on the secondary's orbit: from the line through the
 *   previous two pixels' times in the row, one Newton step of
 *   geolocate_radar_coordinates' equations, taken where it is under 1e-8 s
 *   and inside the orbit's span (its position the motion polynomials',
 *   within nanometres of geolocate_orbit_interpolate's), else (a row's
 *   first pixel, scattered pixels) geolocate_radar_coordinates' bracketed
 *   Newton iteration; and the secondary's pixel by its laws.
 *
 * Accuracy (tests/rtc/test_insar.cpp): on a synthetic pair of circular orbits over a
 *   sphere the secondary pixel is within 1e-6 pixel, the baselines within
 *   1 mm and the phases within 1e-6 rad of their closed forms (measured:
 *   7e-9 pixel; 9.5e-7 rad, the interpolated orbit positions' rounding,
 *   nanometres of 7000 km vectors); the round trip pixel -> ground ->
 *   secondary pixel -> ground within 1 um (measured 2.6e-8 m). On the
 *   real Sentinel-1 pair of ../shared/realworld/pairs (see docs/insar.md),
 *   every grid point of the secondary is found at its own azimuth time and
 *   slant range from its reference pixel at its own height: within 1.05 us
 *   and 10 um (python/tests/test_insar.py asserts 3 us and 1 mm).
 *
 * Cost (bench/rtc, six runs, shared machine): 0.44 to 0.62 us a pixel
 *   in rows of neighbouring pixels, 0.76 to 1.38 times
 *   geolocate_terrain_layers a pixel; geolocate_insar_lines 0.68 to 1.08 us
 *   a pixel, 1.40 to 1.95 times the layers for 60 m pixels and 1.53 to
 *   2.32 times for 10 m pixels over a 1" DEM (docs/insar.md).
 */
GEOLOCATE_API size_t geolocate_insar_pixels(const geolocate_scene *reference,
                                            const geolocate_scene *secondary,
                                            const ellipsoid_params *ellipsoid, size_t n,
                                            size_t row_length, const double *lines,
                                            const double *samples, const double *heights,
                                            const geolocate_insar_layers *out);

/*
 * geolocate_insar_lines: the pair's geometry at every sample of reference
 *   lines first_line .. first_line + line_count - 1 over a DEM.
 *   reference, secondary, ellipsoid  in  as for geolocate_insar_pixels
 *   dem                   in   the DEM (heights above the ellipsoid)
 *   out                   out  line first_line + k at row k (samples a row)
 *   Returns the number of pixels whose status is not OK. Each pixel's
 *   ground point is geolocate_terrain_layers' (its statuses pass through);
 *   then as geolocate_insar_pixels, each line a row. Each call reads the
 *   whole DEM once for its statistics; geolocate_insar_lines_stats takes
 *   them computed once.
 */
GEOLOCATE_API size_t geolocate_insar_lines(const geolocate_scene *reference,
                                           const geolocate_scene *secondary,
                                           const ellipsoid_params *ellipsoid,
                                           const geolocate_dem *dem, size_t first_line,
                                           size_t line_count, const geolocate_insar_layers *out);

/*
 * geolocate_insar_lines_stats: geolocate_insar_lines with the DEM's
 *   statistics given (geolocate_dem_statistics of the same DEM, computed
 *   once), as geolocate_terrain_layers_stats is to geolocate_terrain_layers:
 *   a caller that asks for a few lines at a time (the tool's rows, the
 *   package's lines) pays a pass over the DEM once, not at every call.
 *   stats      in   the DEM's statistics
 *   the rest        as for geolocate_insar_lines
 *   With the statistics geolocate_dem_statistics gives, every output is
 *   bit for bit geolocate_insar_lines'; other values are used as
 *   geolocate_terrain_layers_stats uses them.
 */
GEOLOCATE_API size_t geolocate_insar_lines_stats(
    const geolocate_scene *reference, const geolocate_scene *secondary,
    const ellipsoid_params *ellipsoid, const geolocate_dem *dem, const geolocate_dem_stats *stats,
    size_t first_line, size_t line_count, const geolocate_insar_layers *out);

#ifdef __cplusplus
}
#endif

#endif /* GEOLOCATE_H */
