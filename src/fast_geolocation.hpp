// SPDX-License-Identifier: MIT
//
// The fast path's kernels: geolocation of a range sample and the geodetic
// conversions, written once over a lane type and compiled once per
// instruction set (fast_avx2.cpp: four lanes of AVX2 with SLEEF's AVX2
// functions; fast_scalar.cpp: one lane with SLEEF's scalar builds or libm).
//
// Each kernel computes up to four samples and returns a bit mask of the
// lanes whose result it vouches for. A lane's bit is clear where a
// condition of a shortcut below does not hold or any output is not finite;
// the entry points (api_fast.cpp) then compute that sample with the exact
// kernel, so that NaN, infinities and the domain's edges come out exactly as
// in the exact routines.
//
// Everything here is a template or a plain record, and the lane types are
// local to their translation unit: the AVX2 code can never be merged with,
// or called in place of, the code for older processors.
//
// The arithmetic is written out operation by operation and compiled without
// contraction into fused multiply-adds, so that the one-lane and four-lane
// builds round the same operations the same way; only the elementary
// functions can differ between them.
#ifndef GEOLOCATE_FAST_GEOLOCATION_HPP
#define GEOLOCATE_FAST_GEOLOCATION_HPP

#include "geolocate.h"
#include "near_axis.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace geolocate::detail::fast {

// Lanes of one kernel call.
constexpr int lanes = 4;

// Pixels of one call of the range-Doppler kernel: two lane groups of AVX2.
constexpr int doppler_block = 8;

// Samples of one call of a block kernel (see kernels::inverse): several
// lane groups per call, so that the groups follow one another without a
// call, a copy into lanes and a copy out between them.
constexpr int block = 16;

// Below geolocate::detail::near_axis_cos (near_axis.hpp) the height is taken
// from z, as in the exact inverse conversion: the same threshold, compared
// with the fast cosine.
using geolocate::detail::near_axis_cos;

// The shortcuts below square lengths: they hold where the squares are
// normal doubles, so that a sum of two squares keeps its relative precision.
constexpr double min_length = 1e-150;
constexpr double max_length = 1e150;

// The ellipsoid's constants of the inverse conversion (as in the exact one).
struct inverse_consts {
    double a, e2;
    double q;    // sqrt(1 / (1 - e2))
    double ep2b; // (second eccentricity squared) b
    double e2a;  // e2 a
};

// The platform's part of a geolocation, taken from the exact kernel's.
struct platform {
    double rc, big_r; // the sphere's radius, and the platform's distance from its centre
    double p[3];      // the platform in the frame: (s, c, h)
    double m[9];      // the frame's (up, S, C) to ECEF, column by column
    double centre[3]; // the sphere's centre in ECEF
    double position[3];
    double inv_a2, inv_b2; // 1 / a^2 and 1 / b^2, for the target's normal
    inverse_consts inv;
    double nadir_cos; // cos(GEOLOCATE_FAST_NADIR_LOOK): cosines of look above it go exact
};

// The platform's part of a range-Doppler pixel, taken from the exact
// kernel's (the Doppler cone's frame and the local sphere of the start).
struct doppler_platform {
    double position[3];
    double down[3], v[3], d[3], c[3]; // unit vectors, as in the exact kernel
    double speed, down_v, down_d, rc, big_r;
    double a, e2, b;
    double wavelength;
};

// The outputs in structure of arrays; each returns the mask of samples (bit
// i for sample i) whose outputs hold. forward takes four lanes and doppler
// doppler_block pixels, each in
// structure of arrays.
struct kernels {
    // n <= block slant ranges at rho + i stride, as inverse below.
    unsigned (*geolocate)(const platform &pf, std::size_t n, const double *rho,
                          std::ptrdiff_t stride, double *lat, double *lon, double *h, double *look,
                          double *incidence);
    // n <= block samples, each a triple (x, y, z) at src + i stride, taken
    // straight from the caller's array into lanes; bit i of the mask and
    // entry i of each output for sample i (outputs of block entries).
    unsigned (*inverse)(const inverse_consts &k, std::size_t n, const double *src,
                        std::ptrdiff_t stride, double *lat, double *lon, double *h);
    unsigned (*forward)(double a, double e2, const double *lat, const double *lon, const double *h,
                        double *x, double *y, double *z);
    // doppler_block pixels, each array of doppler_block entries.
    unsigned (*doppler)(const doppler_platform &pf, const double *range, const double *fd,
                        const double *h_t, double *lat, double *lon, double *h, double *look,
                        double *incidence);
};

// The kernels of each build; null where the build leaves one out.
const kernels *avx2_kernels() noexcept;            // fast_avx2.cpp
const kernels *scalar_kernels(int level) noexcept; // fast_scalar.cpp

// --- the formulas, over a lane type ----------------------------------------
//
// O supplies the lane type V, its width (lanes) and its mask type, and:
//   gather(p, stride, m) (lane i from p[i stride], lanes from m on from p[0]),
//   put(V, double *) (the lanes to consecutive doubles),
//   splat(double), sqrt, acos, atan, atan2, sincos (the elementary functions),
//   atan2_u35 (an atan2 within 3.5 ulp in place of 1, at some half the cost),
//   gt, lt, ge, le, eq (comparisons), both (and), either (or), but_not
//   (a and not b), pick(mask, if_true, if_false), finite(V) (a mask),
//   bits(mask).
// Plain +, -, *, / act lane by lane, correctly rounded.

// ECEF to geodetic, Bowring's closed form as in the exact kernel, with two
// round trips through the elementary functions taken out:
//
// (1) theta = atan(q z / p), then sin(theta) and cos(theta). For p > 0,
//     cos(atan(w)) = 1 / sqrt(1 + w^2) and sin(atan(w)) = w cos(atan(w)), so
//     with r1 = sqrt(p^2 + (q z)^2):  cos(theta) = p / r1, sin(theta) = q z / r1.
//     Holds for p > 0 (off the axis) with r1 between min_length and
//     max_length.
// (2) lat = atan(num / den), then sin(lat) and cos(lat). For den > 0, in the
//     same way with r2 = sqrt(num^2 + den^2): cos(lat) = den / r2,
//     sin(lat) = num / r2. Holds for den > 0 with r2 between min_length
//     and max_length; the latitude itself is still atan(num / den). The
//     lane also asks den >= p / 2, where the closed form is well
//     conditioned: den = p - e2 a cos^3(theta) comes near 0 only deep
//     inside the ellipsoid, around the equator's centres of curvature
//     (p ~ e2 a, |z| small), where any rounding moves the latitude far; every
//     point more than 2 e2 a (85 km on the Earth) from the axis, and every
//     point near the axis more than 1,000 km from the centre, passes.
//     Where p is tiny but not 0 (below about 1e-44 a) this form also keeps
//     the pole on z's side, as the exact kernel does on the axis itself.
// The kernels do the arithmetic of the conversion (inverse_arithmetic) apart
// from its two arctangents, so that they can order the square roots and
// divisions of one lane group before the functions of another
// (inverse_block). A lane holds where both shortcuts do and every output is
// finite.
template <class O> struct inverse_parts {
    typename O::V ratio; // num / den, the tangent of the latitude
    typename O::V h;     // the height
    typename O::mask ok; // the conditions of (1) and (2)
};

// Everything of the inverse conversion but its two arctangents: the
// latitude is atan(ratio), the longitude atan2(y, x).
template <class O>
inline inverse_parts<O> inverse_arithmetic(const inverse_consts &k, typename O::V x,
                                           typename O::V y, typename O::V z) noexcept {
    using V = typename O::V;
    const V a = O::splat(k.a), e2 = O::splat(k.e2);
    const V one = O::splat(1.0), zero = O::splat(0.0);
    const V p = O::sqrt(x * x + y * y);
    const V qz = O::splat(k.q) * z;
    const V r1 = O::sqrt(p * p + qz * qz);
    const V w1 = one / r1;
    const V ct = p * w1, st = qz * w1;
    const V num = z + O::splat(k.ep2b) * (st * st * st);
    const V den = p - O::splat(k.e2a) * (ct * ct * ct);
    inverse_parts<O> r;
    r.ratio = num / den;
    // With (2): N = a / sqrt(1 - e2 sin^2 lat) = a r2 / s, where
    // s = sqrt(den^2 + (1 - e2) num^2), and cos(lat) < near_axis_cos is
    // den < near_axis_cos r2. The exact kernel's heights, p / cos(lat) - N
    // off the axis and z / sin(lat) - (1 - e2) N near it (its switch), are
    // then r2 (p s - a den) / (den s) and r2 (z s - (1 - e2) a num) / (num s):
    // one division for both N and the height.
    const V r2 = O::sqrt(num * num + den * den);
    const V s = O::sqrt(den * den + (one - e2) * (num * num));
    const auto near = O::lt(den, O::splat(near_axis_cos) * r2);
    const V along = O::pick(near, z, p), across = O::pick(near, num, den);
    const V scale = O::pick(near, (one - e2) * a, a);
    r.h = (r2 * (along * s - scale * across)) / (across * s);
    const V lo = O::splat(min_length), hi = O::splat(max_length);
    auto ok = O::both(O::gt(p, zero), O::ge(den, O::splat(0.5) * p));
    ok = O::both(ok, O::both(O::ge(r1, lo), O::le(r1, hi)));
    ok = O::both(ok, O::both(O::ge(r2, lo), O::le(r2, hi)));
    r.ok = O::both(ok, O::finite(r.h));
    return r;
}

// The inverse conversion of n <= block strided triples, two lane groups at
// a time: the arithmetic of both, then the functions of both, so that one
// group's divisions and square roots overlap the other's functions. (The
// last group's spare lanes repeat its first sample; a missing second group
// repeats the first, and is not stored.)
template <class O>
inline unsigned inverse_block(const inverse_consts &k, std::size_t n, const double *src,
                              std::ptrdiff_t stride, double *lat, double *lon, double *h) noexcept {
    using V = typename O::V;
    constexpr std::size_t w = O::width;
    static_assert(block % (2 * w) == 0, "a block holds whole pairs of lane groups");
    unsigned ok = 0;
    for (std::size_t g = 0; g < n; g += 2 * w) {
        const std::size_t m0 = n - g < w ? n - g : w;
        const bool two = g + w < n;
        const std::size_t m1 = !two ? 1 : n - g - w < w ? n - g - w : w;
        const double *s0 = src + static_cast<std::ptrdiff_t>(g) * stride;
        const double *s1 = two ? s0 + static_cast<std::ptrdiff_t>(w) * stride : s0;
        const V x0 = O::gather(s0, stride, m0), y0 = O::gather(s0 + 1, stride, m0),
                z0 = O::gather(s0 + 2, stride, m0);
        const V x1 = O::gather(s1, stride, m1), y1 = O::gather(s1 + 1, stride, m1),
                z1 = O::gather(s1 + 2, stride, m1);
        const inverse_parts<O> r0 = inverse_arithmetic<O>(k, x0, y0, z0);
        const inverse_parts<O> r1 = inverse_arithmetic<O>(k, x1, y1, z1);
        const V lon0 = O::atan2(y0, x0), lon1 = O::atan2(y1, x1);
        const V lat0 = O::atan(r0.ratio), lat1 = O::atan(r1.ratio);
        const auto ok0 = O::both(r0.ok, O::both(O::finite(lat0), O::finite(lon0)));
        O::put(lat0, lat + g);
        O::put(lon0, lon + g);
        O::put(r0.h, h + g);
        ok |= (O::bits(ok0) & ((1u << m0) - 1u)) << g;
        if (two) {
            const auto ok1 = O::both(r1.ok, O::both(O::finite(lat1), O::finite(lon1)));
            O::put(lat1, lat + g + w);
            O::put(lon1, lon + g + w);
            O::put(r1.h, h + g + w);
            ok |= (O::bits(ok1) & ((1u << m1) - 1u)) << (g + w);
        }
    }
    return ok;
}

// Geolocation of n <= block strided slant ranges, as inverse_block.
template <class O>
inline unsigned geolocate_block(const platform &pf, std::size_t n, const double *rho,
                                std::ptrdiff_t stride, double *lat, double *lon, double *h,
                                double *look, double *incidence) noexcept;

// Geodetic to ECEF: the exact kernel's formula, with the sines and cosines
// from O. Holds where every output is finite and both angles are within
// 2^20 rad (the range over which the vector functions keep their bound).
template <class O>
inline typename O::mask forward(double a_, double e2_, typename O::V lat, typename O::V lon,
                                typename O::V h, typename O::V &x, typename O::V &y,
                                typename O::V &z) noexcept {
    using V = typename O::V;
    const V a = O::splat(a_), e2 = O::splat(e2_), one = O::splat(1.0);
    V sin_lat, cos_lat, sin_lon, cos_lon;
    O::sincos(lat, sin_lat, cos_lat);
    O::sincos(lon, sin_lon, cos_lon);
    const V n = a / O::sqrt(one - e2 * (sin_lat * sin_lat));
    const V hn = h + n;
    x = (hn * cos_lat) * cos_lon;
    y = (hn * cos_lat) * sin_lon;
    z = (h + (one - e2) * n) * sin_lat;
    const V lim = O::splat(1048576.0), nlim = O::splat(-1048576.0);
    auto ok = O::both(O::both(O::le(lat, lim), O::ge(lat, nlim)),
                      O::both(O::le(lon, lim), O::ge(lon, nlim)));
    ok = O::both(ok, O::both(O::finite(x), O::both(O::finite(y), O::finite(z))));
    return ok;
}

// Geolocation of a range sample: the exact kernel's law-of-cosines look
// angle, with two more round trips taken out before the inverse conversion:
//
// (3) look = acos(x), then sin(look) and cos(look). For -1 <= x <= 1,
//     cos(acos(x)) = x and sin(acos(x)) = sqrt(1 - x^2), formed as
//     sqrt((1 - x)(1 + x)) so that it keeps its relative precision near the
//     nadir (x -> 1). Outside [-1, 1] the look angle is NaN and the lane
//     goes to the exact kernel.
// (4) The target in the frame, t = p + rho (sin look, 0, -cos look), is
//     turned into (s, c, h) on the sphere (s = rc atan(t0 / z),
//     c = rc asin(t1 / d), h = d - rc, with z = t2 + rc and d = |(t0, t1, z)|)
//     and back through sines and cosines of s / rc and c / rc. With the
//     frame's radius equal to rc (the entry point checks that the frame and
//     the triangle use the same radius, bit for bit) the round trip is the
//     identity when z > 0 (the target above the plane through the sphere's
//     centre normal to the up axis, where atan returns the angle itself):
//     the vector handed to the rotation is (z, t0, t1). So the target is
//     centre + M (z, t0, t1), M the frame's rotation. Where z <= 0 the exact
//     kernel's atan folds the point through the centre, and the lane goes
//     to the exact kernel.
// Then the inverse conversion above and the exact kernel's incidence angle
// (the ellipsoid's normal against the line of sight).
// (5) Within GEOLOCATE_FAST_NADIR_LOOK of the nadir (cos look > nadir_cos)
//     the lane goes to the exact kernel: there both paths take acos of an
//     incidence cosine near 1, which turns a rounding of the cosine into
//     an angle error of about 1.1e-16 / sin(incidence), and the two
//     cosines, formed differently, differ by a few such roundings: measured
//     up to 6e-16 / look rad, beyond 1e-12 rad below a look of 6e-4 rad.
//     The look cosine compared is the exact kernel's own (L1), bit for bit.
// The arithmetic comes first and the elementary functions last, as in the
// inverse conversion: geolocate_arithmetic, then geolocate_functions.
template <class O> struct geolocate_parts {
    typename O::V cos_look, x, y, cos_incidence;
    inverse_parts<O> target;
    typename O::mask ok; // the conditions of (1), (2), (4) and (5)
};

template <class O>
inline geolocate_parts<O> geolocate_arithmetic(const platform &pf, typename O::V rho) noexcept {
    using V = typename O::V;
    const V one = O::splat(1.0), zero = O::splat(0.0), two = O::splat(2.0);
    const V rc = O::splat(pf.rc), big_r = O::splat(pf.big_r);
    const V cos_look = ((big_r * big_r + rho * rho) - rc * rc) / (rho * (two * big_r));
    const V sin_look = O::sqrt((one - cos_look) * (one + cos_look));
    const V t0 = rho * sin_look + O::splat(pf.p[0]);
    const V t1 = rho * zero + O::splat(pf.p[1]);
    const V t2 = rho * (zero - cos_look) + O::splat(pf.p[2]);
    const V z = t2 + rc;
    const double *m = pf.m;
    V xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = ((O::splat(m[i]) * z + O::splat(m[i + 3]) * t0) + O::splat(m[i + 6]) * t1) +
                 O::splat(pf.centre[i]);
    const inverse_parts<O> r = inverse_arithmetic<O>(pf.inv, xyz[0], xyz[1], xyz[2]);

    // The cosine of the incidence angle, -u.g / (|u| |g|), with u the line
    // of sight from the platform and g = (x / a^2, y / a^2, z / b^2) along
    // the outward normal of x^2/a^2 + y^2/a^2 + z^2/b^2 = const: the exact
    // kernel's -(u / |u|).(g / |g|) with the two normalisations folded into
    // one square root and one division.
    const V gx = xyz[0] * O::splat(pf.inv_a2), gy = xyz[1] * O::splat(pf.inv_a2),
            gz = xyz[2] * O::splat(pf.inv_b2);
    const V u0 = xyz[0] - O::splat(pf.position[0]), u1 = xyz[1] - O::splat(pf.position[1]),
            u2 = xyz[2] - O::splat(pf.position[2]);
    const V uu = (u0 * u0 + u1 * u1) + u2 * u2, gg = (gx * gx + gy * gy) + gz * gz;
    // By Cauchy-Schwarz |u.g| <= |u| |g|: a cosine that rounds above 1 (at
    // the nadir) is taken as 1, where the exact kernel's acos gives NaN.
    // A NaN stays NaN.
    const V c = (zero - ((u0 * gx + u1 * gy) + u2 * gz)) / O::sqrt(uu * gg);
    geolocate_parts<O> g;
    g.cos_look = cos_look;
    g.x = xyz[0];
    g.y = xyz[1];
    g.cos_incidence = O::pick(O::gt(c, one), one, c);
    g.target = r;
    g.ok = O::both(O::both(r.ok, O::gt(z, zero)), O::lt(cos_look, O::splat(pf.nadir_cos)));
    return g;
}

// The elementary functions of a geolocation, in the order their arguments
// are ready; the mask of the lanes that hold.
template <class O>
inline typename O::mask geolocate_functions(const geolocate_parts<O> &g, typename O::V &lat,
                                            typename O::V &lon, typename O::V &look,
                                            typename O::V &incidence) noexcept {
    look = O::acos(g.cos_look);
    lon = O::atan2(g.y, g.x);
    lat = O::atan(g.target.ratio);
    incidence = O::acos(g.cos_incidence);
    auto ok = O::both(g.ok, O::both(O::finite(lat), O::finite(lon)));
    return O::both(ok, O::both(O::finite(look), O::finite(incidence)));
}

template <class O>
inline unsigned geolocate_block(const platform &pf, std::size_t n, const double *rho,
                                std::ptrdiff_t stride, double *lat, double *lon, double *h,
                                double *look, double *incidence) noexcept {
    using V = typename O::V;
    constexpr std::size_t w = O::width;
    static_assert(block % (2 * w) == 0, "a block holds whole pairs of lane groups");
    unsigned ok = 0;
    for (std::size_t g = 0; g < n; g += 2 * w) {
        const std::size_t m0 = n - g < w ? n - g : w;
        const bool two = g + w < n;
        const std::size_t m1 = !two ? 1 : n - g - w < w ? n - g - w : w;
        const double *r0 = rho + static_cast<std::ptrdiff_t>(g) * stride;
        const double *r1 = two ? r0 + static_cast<std::ptrdiff_t>(w) * stride : r0;
        const geolocate_parts<O> p0 = geolocate_arithmetic<O>(pf, O::gather(r0, stride, m0));
        const geolocate_parts<O> p1 = geolocate_arithmetic<O>(pf, O::gather(r1, stride, m1));
        V la0, lo0, lk0, in0, la1, lo1, lk1, in1;
        const auto ok0 = geolocate_functions<O>(p0, la0, lo0, lk0, in0);
        const auto ok1 = geolocate_functions<O>(p1, la1, lo1, lk1, in1);
        O::put(la0, lat + g);
        O::put(lo0, lon + g);
        O::put(p0.target.h, h + g);
        O::put(lk0, look + g);
        O::put(in0, incidence + g);
        ok |= (O::bits(ok0) & ((1u << m0) - 1u)) << g;
        if (two) {
            O::put(la1, lat + g + w);
            O::put(lo1, lon + g + w);
            O::put(p1.target.h, h + g + w);
            O::put(lk1, look + g + w);
            O::put(in1, incidence + g + w);
            ok |= (O::bits(ok1) & ((1u << m1) - 1u)) << (g + w);
        }
    }
    return ok;
}

// The angle between u and v, atan2(|u x v|, u . v), as in the exact kernel
// (by the 3.5-ulp atan2: some 4e-16 rad).
template <class O>
inline typename O::V angle_between(const typename O::V *u, const typename O::V *v) noexcept {
    using V = typename O::V;
    const V w0 = u[1] * v[2] - u[2] * v[1], w1 = u[2] * v[0] - u[0] * v[2],
            w2 = u[0] * v[1] - u[1] * v[0];
    return O::atan2_u35(O::sqrt((w0 * w0 + w1 * w1) + w2 * w2),
                        (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2]);
}

// A range-Doppler pixel on the true ellipsoid at the terrain height: the
// exact kernel's Newton iteration on the Doppler cone, lane by lane, with
// the elementary functions from O, and the cone's angle th carried by its
// sine and cosine alone, as the range line carries its look angle:
// (5) the start's acos and (6) each step's sine and cosine are identities
// of those, so the iteration calls no elementary function but square roots.
// Each lane converges to within the exact kernel's tolerance
// (|h - h_t| <= 1e-12 a) as the exact one does, possibly in a different
// number of steps; the point differs from the exact one by the roundings of
// the identities (some 1e-16 of the range) besides the functions'. A lane
// leaves the fast path (and the exact kernel gives its result and status)
// wherever the exact kernel would stop with a status other than success:
// invalid inputs, no solution, a degenerate step, no convergence in
// GEOLOCATE_HEIGHT_MAX_ITERATIONS steps; on the axis (p = 0); and where a
// step is longer than (6) allows.
template <class O> struct doppler_lanes {
    using V = typename O::V;
    using M = typename O::mask;
    V h_t, st, ct;
    V along[3], down_part[3], across[3];
    V x[3], n[3], sin_lat, cos_lat, h;
    V f, ni[3];
    M ok, active;

    void start(const doppler_platform &pf, V range, V fd, V h_target) noexcept {
        const V one = O::splat(1.0), zero = O::splat(0.0), two = O::splat(2.0);
        h_t = h_target;
        ok = O::both(O::gt(range, zero), O::both(O::finite(range), O::finite(h_t)));
        ok = O::both(ok, O::finite(fd));
        const bool wavelength_ok = pf.wavelength > 0.0 && pf.wavelength - pf.wavelength == 0.0;
        const auto zero_doppler = O::eq(fd, zero);
        if (!wavelength_ok)
            ok = O::both(ok, zero_doppler);
        const V sin_psi = O::pick(zero_doppler, zero,
                                  (O::splat(pf.wavelength) * fd) / (two * O::splat(pf.speed)));
        ok = O::both(ok, O::both(O::lt(sin_psi, one), O::gt(sin_psi, zero - one)));
        const V cos_psi = O::sqrt((one - sin_psi) * (one + sin_psi));
        const V rt = O::splat(pf.rc) + h_t, big_r = O::splat(pf.big_r);
        const V cos_look = ((big_r * big_r + range * range) - rt * rt) / (range * (two * big_r));
        const V c0 = (cos_look - sin_psi * O::splat(pf.down_v)) / (cos_psi * O::splat(pf.down_d));
        ok = O::both(ok, O::both(O::le(c0, one), O::ge(c0, zero - one)));
        // (5) th = acos(c0) in [0, pi]: cos(th) = c0, sin(th) = sqrt((1 - c0)(1 + c0)).
        const V c0_ok = O::pick(ok, c0, zero);
        ct = c0_ok;
        st = O::sqrt((one - c0_ok) * (one + c0_ok));
        for (int i = 0; i < 3; ++i) {
            along[i] = (range * sin_psi) * O::splat(pf.v[i]);
            down_part[i] = (range * cos_psi) * O::splat(pf.d[i]);
            across[i] = (range * cos_psi) * O::splat(pf.c[i]);
            x[i] = n[i] = ni[i] = zero;
        }
        sin_lat = cos_lat = h = f = zero;
        active = ok;
    }

    // The point at (st, ct), its geodetic height and normal; the lanes still
    // iterating take it. True while a lane iterates.
    bool evaluate(const doppler_platform &pf) noexcept {
        const V one = O::splat(1.0), zero = O::splat(0.0);
        const V tol = O::splat(1e-12 * pf.a);
        const V ep2b = O::splat((1.0 / (1.0 - pf.e2) - 1.0) * pf.b);
        const V e2a = O::splat(pf.e2 * pf.a), sq = O::splat(std::sqrt(1.0 - pf.e2));
        const V a = O::splat(pf.a), e2 = O::splat(pf.e2);
        V xi[3];
        for (int i = 0; i < 3; ++i)
            xi[i] = O::splat(pf.position[i]) + (along[i] + (ct * down_part[i] + st * across[i]));
        // The exact kernel's geodetic height: Bowring's latitude from the
        // parametric one without their angles, and the height by projection.
        const V p = O::sqrt(xi[0] * xi[0] + xi[1] * xi[1]);
        V cb = p * sq, sb = xi[2];
        const V lb = O::sqrt(cb * cb + sb * sb);
        cb = cb / lb;
        sb = sb / lb;
        const V num = xi[2] + ep2b * (sb * sb * sb);
        const V den = p - e2a * (cb * cb * cb);
        const V lf = O::sqrt(num * num + den * den);
        const V s = num / lf, c = den / lf;
        const V hh = (p * c + xi[2] * s) - a * O::sqrt(one - e2 * (s * s));
        ni[0] = c * (xi[0] / p);
        ni[1] = c * (xi[1] / p);
        ni[2] = s;
        for (int i = 0; i < 3; ++i) {
            x[i] = O::pick(active, xi[i], x[i]);
            n[i] = O::pick(active, ni[i], n[i]);
        }
        sin_lat = O::pick(active, s, sin_lat);
        cos_lat = O::pick(active, c, cos_lat);
        h = O::pick(active, hh, h);
        f = hh - h_t;
        ok = O::but_not(ok, O::but_not(active, O::both(O::finite(f), O::gt(p, zero))));
        const auto done = O::both(O::le(f, tol), O::ge(f, zero - tol));
        active = O::but_not(O::both(active, ok), done);
        return O::bits(active) != 0;
    }

    void give_up() noexcept { ok = O::but_not(ok, active); } // not converged

    // Newton's step from the last evaluation, for the lanes still iterating.
    void step() noexcept {
        const V one = O::splat(1.0), zero = O::splat(0.0);
        V df = zero;
        for (int i = 0; i < 3; ++i)
            df = df + ni[i] * (ct * across[i] - st * down_part[i]);
        const auto good_step = O::both(O::finite(df), O::either(O::gt(df, zero), O::lt(df, zero)));
        ok = O::but_not(ok, O::but_not(active, good_step));
        active = O::both(active, good_step);
        // (6) The step th <- th - dl as a rotation of (sin th, cos th) by
        // -dl, with sin dl and cos dl by their series to dl^5 and dl^6: for
        // |dl| <= 1e-2 the next terms, dl^7 / 5040 and dl^8 / 40320, are
        // below 2e-18. A longer step (a start far from the root, which the
        // local sphere's start does not give on Earth) leaves the fast path.
        const V limit = O::splat(1e-2);
        const V dl = f / df;
        const auto small = O::both(O::le(dl, limit), O::ge(dl, zero - limit));
        ok = O::but_not(ok, O::but_not(active, small));
        active = O::both(active, small);
        const V d2 = dl * dl;
        const V sd = dl * (one - d2 * (O::splat(1.0 / 6.0) - d2 * O::splat(1.0 / 120.0)));
        const V cd =
            one - d2 * (O::splat(0.5) -
                        d2 * (O::splat(1.0 / 24.0) - d2 * O::splat(1.0 / 720.0)));
        const V st_next = st * cd - ct * sd, ct_next = ct * cd + st * sd;
        st = O::pick(active, st_next, st);
        ct = O::pick(active, ct_next, ct);
    }

    M finish(const doppler_platform &pf, V &lat, V &lon, V &hgt, V &look, V &incidence) noexcept {
        const V zero = O::splat(0.0);
        lat = O::atan2_u35(sin_lat, cos_lat);
        lon = O::atan2_u35(x[1], x[0]);
        hgt = h;
        V los[3], back[3], down[3];
        for (int i = 0; i < 3; ++i) {
            los[i] = x[i] - O::splat(pf.position[i]);
            back[i] = zero - los[i];
            down[i] = O::splat(pf.down[i]);
        }
        look = angle_between<O>(down, los);
        incidence = angle_between<O>(n, back);
        M r = O::both(ok, O::both(O::finite(lat), O::both(O::finite(lon), O::finite(h))));
        return O::both(r, O::both(O::finite(look), O::finite(incidence)));
    }
};

// doppler_block pixels, lane group g from element g O::width on: the
// groups' iterations interleaved step by step, so that one group's chain of
// square roots and divisions overlaps the other's (each lane's arithmetic
// is its own: the grouping changes no bit). Bit i of the result for pixel i.
template <class O>
inline unsigned doppler_block_of(const doppler_platform &pf, const double *range,
                                 const double *fd, const double *h_t, double *lat, double *lon,
                                 double *h, double *look, double *incidence) noexcept {
    constexpr int w = static_cast<int>(O::width);
    constexpr int groups = doppler_block / w;
    doppler_lanes<O> g[static_cast<std::size_t>(groups)];
    for (int q = 0; q < groups; ++q)
        g[q].start(pf, O::gather(range + q * w, 1, O::width), O::gather(fd + q * w, 1, O::width),
                   O::gather(h_t + q * w, 1, O::width));
    for (int k = 0;; ++k) {
        bool any = false;
        for (int q = 0; q < groups; ++q)
            any = g[q].evaluate(pf) || any;
        if (!any)
            break;
        if (k == GEOLOCATE_HEIGHT_MAX_ITERATIONS) {
            for (int q = 0; q < groups; ++q)
                g[q].give_up();
            break;
        }
        for (int q = 0; q < groups; ++q)
            g[q].step();
    }
    unsigned ok = 0;
    for (int q = 0; q < groups; ++q) {
        typename O::V la, lo, hh, lk, in;
        const auto m = g[q].finish(pf, la, lo, hh, lk, in);
        O::put(la, lat + q * w);
        O::put(lo, lon + q * w);
        O::put(hh, h + q * w);
        O::put(lk, look + q * w);
        O::put(in, incidence + q * w);
        ok |= O::bits(m) << static_cast<unsigned>(q * w);
    }
    return ok;
}

// The four-lane loop of a one-lane build: lane i of each array is one call.
template <class O> struct one_lane {
    static unsigned forward4(double a, double e2, const double *lat, const double *lon,
                             const double *h, double *x, double *y, double *z) {
        unsigned ok = 0;
        for (int i = 0; i < lanes; ++i)
            if (forward<O>(a, e2, lat[i], lon[i], h[i], x[i], y[i], z[i]))
                ok |= 1u << i;
        return ok;
    }
    static constexpr kernels table = {geolocate_block<O>, inverse_block<O>, forward4,
                                      doppler_block_of<O>};
};

} // namespace geolocate::detail::fast

#endif // GEOLOCATE_FAST_GEOLOCATION_HPP
