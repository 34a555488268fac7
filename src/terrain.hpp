// SPDX-License-Identifier: MIT
//
// A radar scene over a DEM: the platform's state from its orbit, a line's
// range circles in the library's Doppler-cone frame, the point on the DEM
// (Newton in the circle's angle, a height secant over the fixed-height
// pixel where that does not settle), the geometry layers and
// layover/shadow mask of a line, and the map-to-radar statuses in the
// terrain routines' terms.
//
// Equations, labelled at the lines that use them (T(th) the range circle's
// point (R2) in range_doppler.hpp, h its geodetic height (G5), dem the DEM's
// bilinear height (D2) in dem.hpp, n the unit normal, M and N the radii;
// the law of cosines (L1) is geolocation.hpp's, (R1)-(R3) range_doppler.hpp's):
//   (T1) f(th) = h(T(th)) - dem(T(th)), zero on the DEM
//   (T2) f'(th) = (n - (dh/dy) north - (dh/dx) east) . dT/dth, the DEM
//        surface's normal against the circle's tangent, with the slopes
//        dh/dx = (dh/dlon) / ((N + h) cos lat), dh/dy = (dh/dlat) / (M + h)
//   (T3) th_{k+1} = th_k - f(th_k) / f'(th_k), Newton's method
//   (T4) th0 = th_0 + d01 (rho - rho_0) + d012 (rho - rho_0) (rho - rho_1),
//        the quadratic through the last three pixels' (range, angle) by
//        Newton's divided differences, the next pixel's start
//   (T5) g(h) = dem(T(h)) - h over the fixed-height pixel T(h)
//        (doppler_sample), solved by the secant
//        h_{k+1} = h_k - g_k (h_k - h_{k-1}) / (g_k - g_{k-1}), and once g
//        changes sign by false position with the Illinois rule: the end
//        kept twice in a row has its g halved
//   (T6) b = a + s + s^3 / 6, s = sin(b - a) = sin b cos a - cos b sin a,
//        the series of a + asin(s) for a nearby angle
//   (T7) the incidence angle between the up normal and the line of sight
//        back to the platform; the local incidence against the DEM
//        surface's normal (-dh/dx, -dh/dy, 1) in east-north-up
//   (T8) T(th + dth) = T(th) + dth dT/dth + (dth^2 / 2) d2T/dth2, and with
//        the step's east, north and up parts de, dn, du: lat + dn / (M + h),
//        lon + de / ((N + h) cos lat), h + du + (de^2 / (N + h) + dn^2 /
//        (M + h)) / 2: a short step along the circle (or between profile
//        points), the point and height to second order, the angles to first
//   (T9) sin(a + d) = sin a cos d + cos a sin d, cos(a + d) = cos a cos d -
//        sin a sin d, with sin d = d - d^3 / 6 + d^5 / 120 and cos d = 1 -
//        d^2 / 2 + d^4 / 24 - d^6 / 720: the next angle's sine and cosine
//   (T10)-(T12) the rates of a terrain point's range and look angle along
//        its line's profile and the bilinear DEM's slope bound, at
//        mask_clear: where both rates keep their sign, the mask is clear
// References:
//   (T10), (T11): Rolle's theorem (two points of the profile at one range,
//     or on one ray, make the rate vanish between them), e.g. W. Rudin,
//     Principles of Mathematical Analysis, 3rd ed., McGraw-Hill (1976),
//     thm. 5.10.
//   (T3): Newton's method, and (T4) divided differences, e.g. J. Stoer and
//     R. Bulirsch, Introduction to Numerical Analysis, 3rd ed., Springer
//     (2002), ch. 5 and ch. 2.1.
//   (T5): the secant and Illinois methods, M. Dowell and P. Jarratt, "A
//     modified regula falsi method for computing the root of an equation",
//     BIT 11 (1971) 168-174.
//   (T6): the Maclaurin series of arcsin, e.g. M. Abramowitz and I. A.
//     Stegun, Handbook of Mathematical Functions, Dover (1965), 4.4.40;
//     (T9) the addition formulas and the series of sin and cos, ibid.,
//     4.3.16, 4.3.17, 4.3.65, 4.3.66.
//   (T8): Taylor's formula, with M + h and N + h the radii of curvature of
//     the surface of constant height along the meridian and the prime
//     vertical (its principal directions, north and east), as geodesy.hpp's
//     (G1), (G3): W. Torge and J. Mueller, Geodesy, 4th ed., de Gruyter
//     (2012).
#ifndef GEOLOCATE_TERRAIN_HPP
#define GEOLOCATE_TERRAIN_HPP

#include "dem.hpp"
#include "geodesy.hpp"
#include "geolocate.h"
#include "height.hpp"
#include "orbit.hpp"
#include "range_doppler.hpp"
#include "vectors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace geolocate::detail {

// --- the orbit ----------------------------------------------------------------

inline orbit orbit_of(const geolocate_orbit &o) noexcept {
    return {o.n, o.times, o.positions, o.velocities};
}

struct state {
    vec3 p, v;
};

// The platform's state at t on a checked orbit.
inline int32_t platform_at(const orbit &o, double t, state &s) noexcept {
    if (!orbit_covers(o, t))
        return GEOLOCATE_TERRAIN_OUTSIDE_ORBIT;
    const orbit_state os = orbit_at(o, t);
    s.p = os.position;
    s.v = os.velocity;
    return GEOLOCATE_TERRAIN_OK;
}

// --- the line's frame and its range circles ----------------------------------

// The ellipsoid with the constants of geodetic_of: ep2 = 1 / (1 - e2) - 1
// and q = sqrt(1 - e2).
struct ellipsoid_k {
    double a, e2, b, ep2, q;
};

inline ellipsoid_k ellipsoid_of(const ellipsoid_params &e) noexcept {
    const double a = e.semi_major_axis, e2 = e.eccentricity_squared;
    return {a, e2, std::sqrt((1.0 - e2) * (a * a)), 1.0 / (1.0 - e2) - 1.0, std::sqrt(1.0 - e2)};
}

// What a pixel's solution needs from its line: the platform state and the
// library's Doppler-cone frame for it (range_doppler.hpp). A pixel at range
// rho lies on the circle where the sphere of radius rho meets the Doppler
// cone,
//     T(th) = P + rho sin_psi v + rho cos_psi (cos th d + sin th c),
// so range and Doppler hold by construction and each pixel is a problem in
// the one angle th: the same frame as geolocate_doppler_'s, with the DEM's
// height in place of a fixed one.
struct look {
    state s;
    doppler_platform pf;
    double doppler, wavelength;
    double sin_psi, cos_psi;
    int32_t status; // GEOLOCATE_TERRAIN_OK, or NO_SOLUTION for the whole line
};

inline look look_of(const ellipsoid_k &e, const state &s, int32_t look_side, double doppler,
                    double wavelength) noexcept {
    look lk{};
    lk.s = s;
    lk.doppler = doppler;
    lk.wavelength = wavelength;
    doppler_platform_setup(s.p.data(), s.v.data(), look_side, e.a, e.e2, lk.pf);
    lk.status = GEOLOCATE_TERRAIN_OK;
    if (lk.pf.status != GEOLOCATE_HEIGHT_OK) {
        lk.status = GEOLOCATE_TERRAIN_NO_SOLUTION;
        return lk;
    }
    lk.sin_psi = doppler == 0.0 ? 0.0 : (wavelength * doppler) / (2.0 * lk.pf.speed); // (R1)
    if (!(std::fabs(lk.sin_psi) < 1.0)) {
        lk.status = GEOLOCATE_TERRAIN_NO_SOLUTION;
        return lk;
    }
    lk.cos_psi = std::sqrt((1.0 - lk.sin_psi) * (1.0 + lk.sin_psi));
    return lk;
}

struct range_circle {
    vec3 along, down_part, across;
};

inline range_circle circle_at(const look &lk, double rho) noexcept {
    range_circle c;
    for (std::size_t i = 0; i < 3; ++i) {
        c.along[i] = (rho * lk.sin_psi) * lk.pf.v[i];
        c.down_part[i] = (rho * lk.cos_psi) * lk.pf.d[i];
        c.across[i] = (rho * lk.cos_psi) * lk.pf.c[i];
    }
    return c;
}

inline vec3 circle_point(const look &lk, const range_circle &c, double st, double ct) noexcept {
    vec3 x;
    for (std::size_t i = 0; i < 3; ++i)
        x[i] = lk.s.p[i] + (c.along[i] + (ct * c.down_part[i] + st * c.across[i])); // (R2)
    return x;
}

// dT/dth on the circle.
inline vec3 circle_tangent(const range_circle &c, double st, double ct) noexcept {
    vec3 t;
    for (std::size_t i = 0; i < 3; ++i)
        t[i] = ct * c.across[i] - st * c.down_part[i];
    return t;
}

// The angle th of the circle at range rho that meets the local sphere
// raised by h (the law of cosines through the nadir, as
// geolocate_doppler_'s start); false where the range does not reach it.
inline bool circle_start(const look &lk, double rho, double h, double &th) noexcept {
    const doppler_platform &pf = lk.pf;
    const double rt = pf.rc + h, big_r = pf.big_r;
    const double cos_look = ((big_r * big_r + rho * rho) - rt * rt) / (rho * (2.0 * big_r)); // (L1)
    const double c0 = (cos_look - lk.sin_psi * pf.down_v) / (lk.cos_psi * pf.down_d);        // (R3)
    if (!(std::fabs(c0) <= 1.0))
        return false;
    th = std::acos(c0);
    return true;
}

// --- the point on the DEM -----------------------------------------------------

// The height of the solution is to be within this of the DEM's: 1 mm.
constexpr double terrain_tolerance = 1e-3;

struct ground {
    int32_t status;
    int32_t steps;
    vec3 x;                     // ECEF
    vec3 llh;                   // latitude, longitude, height
    std::array<double, 4> trig; // sin and cos of the latitude, then of the longitude
    dem_point dem;
};

// A DEM status in the terrain routines' terms.
inline int32_t from_dem(int32_t s) noexcept {
    return s == GEOLOCATE_DEM_NO_DATA ? GEOLOCATE_TERRAIN_NO_DATA : GEOLOCATE_TERRAIN_OUTSIDE_DEM;
}

inline int32_t from_height(int32_t s) noexcept {
    return s == GEOLOCATE_HEIGHT_NOT_CONVERGED ? GEOLOCATE_TERRAIN_NOT_CONVERGED
                                               : GEOLOCATE_TERRAIN_NO_SOLUTION;
}

// The DEM's slope at a point, dh/dx east and dh/dy north (m/m): its
// gradient per radian over the metric lengths of a radian of longitude,
// (N + h) cos(lat), and of latitude, M + h.
struct slope {
    double east, north;
};

// The reciprocals of the radian lengths from one square root and two
// divisions: the radii N = a / sqrt(w) and M = a (1 - e2) / w^(3/2), w = 1 -
// e2 sin^2(lat), from 1 / sqrt(w), and 1 / ((N + h) cos lat) and 1 / (M + h)
// from the reciprocal of their product.
struct radians_per_metre {
    double east, north;
};

inline radians_per_metre inverse_lengths(const ellipsoid_k &e, double sin_lat, double cos_lat,
                                         double h) noexcept {
    const double w = 1.0 - e.e2 * (sin_lat * sin_lat);
    const double iw = 1.0 / std::sqrt(w);
    const double n_rad = e.a * iw, m_rad = (e.a * (1.0 - e.e2)) * (iw * (iw * iw));
    const double lx = (n_rad + h) * cos_lat, ly = m_rad + h;
    const double q = 1.0 / (lx * ly);
    return {ly * q, lx * q};
}

inline slope dem_slope_inverse(const radians_per_metre &inv, const dem_point &d) noexcept {
    return {d.dh_dlon * inv.east, d.dh_dlat * inv.north}; // (T2)
}

// The point of a circle at th with its geodetic coordinates and the DEM
// there.
struct circle_sample {
    vec3 x;
    geodetic g;
    double lat, lon, sin_lon, cos_lon;
    dem_point dem;
};

// The point and its geodetic coordinates, without the angles.
inline circle_sample circle_geodetic(const ellipsoid_k &e, const look &lk, const range_circle &c,
                                     double st, double ct) noexcept {
    circle_sample s{};
    s.x = circle_point(lk, c, st, ct);
    s.g = geodetic_of(e.a, e.e2, e.b, e.ep2, e.q, s.x);
    const double pxy = std::sqrt(s.x[0] * s.x[0] + s.x[1] * s.x[1]);
    const double ip = 1.0 / pxy;
    s.cos_lon = pxy > 0.0 ? s.x[0] * ip : 1.0;
    s.sin_lon = pxy > 0.0 ? s.x[1] * ip : 0.0;
    return s;
}

// The angle b from the angle a (within e of its true value) and the sines
// and cosines of both, where they differ by less than 1e-3 rad: a +
// asin(sin(b - a)) by its series s + s^3 / 6 (the next term, 3 s^5 / 40, is
// under 1e-16 rad), a few multiplications where atan2 costs some fifty
// cycles. The result is within e plus a few roundings (some 1e-16 rad) of
// b. False where the angles are farther apart (or nearly opposite).
inline bool angle_near(double a, double sin_a, double cos_a, double sin_b, double cos_b,
                       double &b) noexcept {
    const double s = sin_b * cos_a - cos_b * sin_a;
    const double c = cos_b * cos_a + sin_b * sin_a;
    if (!(std::fabs(s) < 1e-3 && c > 0.0))
        return false;
    b = a + (s + (s * s) * (s / 6.0)); // (T6)
    return true;
}

// One angle of a line's samples (a latitude, a longitude, an incidence),
// each next one followed from the last by angle_near. Every
// track_max_age samples, and after a jump, it is taken afresh by atan2, so
// that it is within 64 steps' roundings, about 1e-14 rad (0.06 um on the
// ground), of atan2's.
struct angle_track {
    bool have = false;
    int32_t age = 0;
    double a = 0.0, sin_a = 0.0, cos_a = 1.0;
};
constexpr int32_t track_max_age = 64;

// atan2(y, x), with its sine sb and cosine cb given by the caller, within
// [-limit, limit]: pi for any angle, pi/2 for a latitude (x >= 0), which the
// series could carry a few roundings past the pole, where atan2 cannot go.
inline double follow(angle_track &t, double y, double x, double sb, double cb,
                     double limit = 2.0 * half_pi) noexcept {
    double b = 0.0;
    if (t.have && t.age < track_max_age && angle_near(t.a, t.sin_a, t.cos_a, sb, cb, b) &&
        std::fabs(b) <= limit) {
        ++t.age;
    } else {
        b = std::atan2(y, x);
        t.age = 0;
    }
    t.have = std::isfinite(b) && std::isfinite(sb) && std::isfinite(cb);
    t.a = b;
    t.sin_a = sb;
    t.cos_a = cb;
    return b;
}

// The sine and cosine of a line's circle angles, each from the last by the
// rotation through their difference d, where |d| < 1e-3 rad (the series of
// sin d and cos d to d^5 and d^6; the next terms are under 1e-22), and by
// sin and cos afresh every track_max_age angles and after a jump, as the
// angle tracks: rotating costs a dozen multiplications where sin and cos
// cost some sixty cycles. (Drift measured in BENCHMARKS.md: within 64
// rotations' roundings, a few 1e-16.)
struct trig_track {
    bool have = false;
    int32_t age = 0;
    double a = 0.0, sin_a = 0.0, cos_a = 1.0;
};

inline void trig_of(trig_track &t, double x, double &sin_x, double &cos_x) noexcept {
    const double d = x - t.a;
    if (t.have && t.age < track_max_age && std::fabs(d) < 1e-3) {
        const double d2 = d * d;
        const double sd = d * (1.0 - (d2 * (1.0 / 6.0)) * (1.0 - d2 * (1.0 / 20.0)));
        const double cd =
            1.0 - (d2 * 0.5) * (1.0 - (d2 * (1.0 / 12.0)) * (1.0 - d2 * (1.0 / 30.0)));
        sin_x = t.sin_a * cd + t.cos_a * sd; // (T9)
        cos_x = t.cos_a * cd - t.sin_a * sd;
        ++t.age;
    } else {
        sin_x = std::sin(x);
        cos_x = std::cos(x);
        t.age = 0;
    }
    t.have = std::isfinite(x);
    t.a = x;
    t.sin_a = sin_x;
    t.cos_a = cos_x;
}

// The latitude and longitude tracks of a line's samples, and its circle
// angles' sines and cosines.
struct angle_anchor {
    angle_track lat, lon;
    trig_track circle;
};

inline void angles_of(circle_sample &s, angle_anchor &a) noexcept {
    s.lat = follow(a.lat, s.g.sin_lat, s.g.cos_lat, s.g.sin_lat, s.g.cos_lat, half_pi);
    s.lon = follow(a.lon, s.x[1], s.x[0], s.sin_lon, s.cos_lon);
}

inline circle_sample sample_circle(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                                   const range_circle &c, double st, double ct,
                                   angle_anchor &anchor) noexcept {
    circle_sample s = circle_geodetic(e, lk, c, st, ct);
    angles_of(s, anchor);
    s.dem = dem_sample(dem, s.lat, s.lon);
    return s;
}

inline ground ground_of(const circle_sample &s, int32_t steps) noexcept {
    ground out{};
    out.status = GEOLOCATE_TERRAIN_OK;
    out.steps = steps;
    out.x = s.x;
    out.llh = {s.lat, s.lon, s.g.h};
    out.trig = {s.g.sin_lat, s.g.cos_lat, s.sin_lon, s.cos_lon};
    out.dem = s.dem;
    return out;
}

// The pixel at range rho on the DEM by Newton's method in th on
//     f(th) = h(T(th)) - dem(T(th)),
//     f'(th) = (n - dh/dlat / (M + h) north - dh/dlon / ((N + h) cos lat) east) . dT/dth,
// the DEM surface's (unnormalised) normal against the circle's tangent (the
// gradient of the geodetic height is the unit normal n). From th, which it
// overwrites with the solution's angle, until the height is within
// newton_height_tolerance of the DEM's. From the neighbouring pixels'
// angles carried on in range, most pixels take no step. Returns status
// NOT_CONVERGED (without a point) where Newton does not settle, e.g. on a
// slope steeper than the incidence, where the caller falls back to
// terrain_point; a start off the DEM or on no data is final.
constexpr int32_t newton_max_steps = 10;
// Newton takes a point whose height is within 1 um of the DEM's, a
// thousandth of the contract's 1 mm, so that the ground position (which
// moves by the height residual over the difference of the slope from the
// incidence) stays within micrometres: 1.7 um at most over a Gaussian hill's
// 800 nodes sent to radar and back. From the quadratic start the caller
// carries on from the last three pixels most pixels meet it without a step.
constexpr double newton_height_tolerance = 1e-6;
// A Newton step that moves the point by at most L = 0.5 m along its circle
// of radius r = rho cos(psi), and its longitude by under 1e-8 rad, is taken
// to second order (T8): the point leaves the circle by L^3 / (6 r^2), 2e-12 m
// at r = 100 km; the height, second order in the step, errs by about L^3 /
// R^2 (R the Earth's radius of curvature); the latitude and longitude, first
// order in the step, by (L / R)^2, 6e-15 rad (40 nm on the ground; 3e-18 and
// 4e-16 rad measured on bench/terrain's steps, against the exact conversion);
// their sines and cosines to second order by under 1e-24. The residual is
// taken against the DEM at the new point as before.
constexpr double tangent_step = 0.5;
constexpr double tangent_max_angle = 1e-8;

inline ground terrain_newton(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                             double rho, double &th, angle_anchor &anchor) noexcept {
    ground out{};
    out.status = GEOLOCATE_TERRAIN_NOT_CONVERGED;
    const range_circle c = circle_at(lk, rho);
    const double circle_radius = rho * lk.cos_psi;
    double t = th;
    for (int32_t k = 0; k <= newton_max_steps; ++k) {
        double st, ct;
        trig_of(anchor.circle, t, st, ct);
        const circle_sample s = sample_circle(e, dem, lk, c, st, ct, anchor);
        if (s.dem.status != GEOLOCATE_DEM_OK) {
            // Off the DEM at an intermediate point is not final.
            if (k == 0)
                out.status = from_dem(s.dem.status);
            return out;
        }
        const double f = s.g.h - s.dem.h; // (T1)
        if (std::fabs(f) < newton_height_tolerance) {
            th = t;
            return ground_of(s, k);
        }
        if (k == newton_max_steps)
            return out;
        const geodetic &g = s.g;
        const radians_per_metre inv = inverse_lengths(e, g.sin_lat, g.cos_lat, g.h);
        const slope sp = dem_slope_inverse(inv, s.dem);
        const double cl = s.cos_lon, sl = s.sin_lon;
        const vec3 up = {g.cos_lat * cl, g.cos_lat * sl, g.sin_lat};
        const vec3 north = {-g.sin_lat * cl, -g.sin_lat * sl, g.cos_lat};
        const vec3 east = {-sl, cl, 0.0};
        const vec3 dt = circle_tangent(c, st, ct);
        const double dh = dot(up, dt), dn = dot(north, dt), de = dot(east, dt);
        const double df = (dh - sp.north * dn) - sp.east * de; // (T2)
        if (!(std::fabs(df) > 0.0) || !std::isfinite(df))
            return out;
        const double t_next = t - f / df; // (T3)
        out.steps = k + 1;
        // A step that moves the point by less than tangent_step on the ground
        // is taken along the circle to second order (T8): the point, its
        // height, latitude and longitude (and their sines and cosines), the
        // DEM read afresh there.
        const double dth = t_next - t;
        if (std::fabs(dth) * circle_radius <= tangent_step) {
            circle_sample s1 = s;
            const double half_dth2 = 0.5 * (dth * dth);
            vec3 dx;
            for (std::size_t i = 0; i < 3; ++i)
                dx[i] = dt[i] * dth - (ct * c.down_part[i] + st * c.across[i]) * half_dth2; // (T8)
            const double dx_e = dot(east, dx), dx_n = dot(north, dx);
            const double dlat = dx_n * inv.north, dlon = dx_e * inv.east;        // (T8)
            const double bend = 0.5 * ((dx_e * dlon) * g.cos_lat + dx_n * dlat); // (T8)
            for (std::size_t i = 0; i < 3; ++i)
                s1.x[i] = s.x[i] + dx[i];
            s1.g.h = g.h + (dot(up, dx) + bend); // (T8)
            s1.lat = s.lat + dlat;
            s1.lon = s.lon + dlon;
            const double half_lat2 = 0.5 * (dlat * dlat), half_lon2 = 0.5 * (dlon * dlon);
            s1.g.sin_lat = (g.sin_lat + g.cos_lat * dlat) - g.sin_lat * half_lat2;
            s1.g.cos_lat = (g.cos_lat - g.sin_lat * dlat) - g.cos_lat * half_lat2;
            s1.sin_lon = (sl + cl * dlon) - sl * half_lon2;
            s1.cos_lon = (cl - sl * dlon) - cl * half_lon2;
            if (std::fabs(dlon) < tangent_max_angle && std::fabs(s1.lat) <= half_pi &&
                std::fabs(s1.lon) <= 2.0 * half_pi) {
                s1.dem = dem_sample(dem, s1.lat, s1.lon);
                if (s1.dem.status == GEOLOCATE_DEM_OK &&
                    std::fabs(s1.g.h - s1.dem.h) < newton_height_tolerance) { // (T1)
                    th = t_next;
                    return ground_of(s1, k + 1);
                }
            }
        }
        t = t_next;
    }
    return out;
}

// g(h) = dem(T(h)) - h for the point T(h) at range rho and height h, the
// library's fixed-height pixel (doppler_sample).
struct height_probe {
    int32_t status;
    double g;
    vec3 llh;
    dem_point dem;
};

inline height_probe probe(const geolocate_dem &dem, const look &lk, double rho, double h) noexcept {
    height_probe out{};
    double look_angle, incidence;
    int32_t steps;
    const int32_t st = doppler_sample(lk.pf, lk.s.p.data(), rho, lk.doppler, lk.wavelength, h,
                                      out.llh.data(), &look_angle, &incidence, &steps);
    if (st != GEOLOCATE_HEIGHT_OK) {
        out.status = from_height(st);
        return out;
    }
    out.dem = dem_sample(dem, out.llh[0], out.llh[1]);
    if (out.dem.status != GEOLOCATE_DEM_OK) {
        out.status = from_dem(out.dem.status);
        return out;
    }
    out.status = GEOLOCATE_TERRAIN_OK;
    out.g = out.dem.h - h; // (T5)
    return out;
}
// The pixel at range rho on the DEM where Newton in th does not settle,
// from the height h0. The first step is the fixed point h <- dem(T(h)), then
// the secant on g; once g changes sign the root is bracketed and kept so by
// Illinois false position. Outside a bracket a secant step is limited to
// four fixed-point steps, so that a nearly flat g does not throw it far.
inline ground terrain_point(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                            double rho, double h0) noexcept {
    ground out{};
    double ha = h0;
    height_probe pa = probe(dem, lk, rho, ha);
    int32_t k = 0;
    double hb = ha;
    height_probe pb = pa;
    if (pa.status == GEOLOCATE_TERRAIN_OK && !(std::fabs(pa.g) < terrain_tolerance)) {
        hb = pa.dem.h;
        pb = probe(dem, lk, rho, hb);
        ++k;
        bool bracket = false;
        double ga = pa.g;
        while (pb.status == GEOLOCATE_TERRAIN_OK && !(std::fabs(pb.g) < terrain_tolerance)) {
            if (k >= GEOLOCATE_TERRAIN_MAX_ITERATIONS) {
                pb.status = GEOLOCATE_TERRAIN_NOT_CONVERGED;
                break;
            }
            const double gb = pb.g;
            bracket = bracket || ((ga < 0.0) != (gb < 0.0));
            double hn = gb == ga ? hb + gb : hb - gb * ((hb - ha) / (gb - ga)); // (T5)
            if (!bracket) {
                const double lim = 4.0 * std::fabs(gb) + terrain_tolerance;
                hn = std::fmin(std::fmax(hn, hb - lim), hb + lim);
            }
            height_probe pn = probe(dem, lk, rho, hn);
            ++k;
            if (pn.status != GEOLOCATE_TERRAIN_OK) {
                pb = pn;
                break;
            }
            if (bracket && (pn.g < 0.0) == (gb < 0.0)) {
                ga = ga / 2.0; // (T5) Illinois: the kept end's value is halved
            } else {
                ha = hb;
                ga = gb;
            }
            hb = hn;
            pb = pn;
        }
    }
    out.steps = k;
    out.status = pb.status;
    if (out.status != GEOLOCATE_TERRAIN_OK)
        return out;
    const double sl = std::sin(pb.llh[0]), cl = std::cos(pb.llh[0]);
    const double so = std::sin(pb.llh[1]), co = std::cos(pb.llh[1]);
    out.x = latlon_forward(e.a, e.e2, sl, cl, so, co, pb.llh[2]);
    out.llh = pb.llh;
    out.trig = {sl, cl, so, co};
    out.dem = pb.dem;
    return out;
}

// --- geometry of a pixel ------------------------------------------------------

struct pixel_geometry {
    double incidence, local_incidence, look_angle;
    vec3 los_enu;
};

// The tracks of a line's three angles.
struct geometry_tracks {
    angle_track incidence, local_incidence, look_angle;
};

// The angle of a unit vector u from the unit vector z, atan2(|z x u|, z . u),
// its sine and cosine those two to rounding.
inline double follow_unit(angle_track &t, const vec3 &z, const vec3 &u) noexcept {
    const vec3 w = cross(z, u);
    const double y = norm(w.data()), x = dot(z, u);
    return follow(t, y, x, y, x);
}

inline pixel_geometry geometry_of(const ellipsoid_k &e, const state &s, const vec3 &down,
                                  const ground &g, geometry_tracks &tr) noexcept {
    pixel_geometry out{};
    const double sl = g.trig[0], cl = g.trig[1], so = g.trig[2], co = g.trig[3];
    double enu[9];
    enubasis(sl, cl, so, co, enu);
    const vec3 east = {enu[0], enu[1], enu[2]}, north = {enu[3], enu[4], enu[5]},
               up = {enu[6], enu[7], enu[8]};
    const vec3 back = sub(s.p, g.x);
    const double ir = 1.0 / norm(back.data());
    const vec3 u = {back[0] * ir, back[1] * ir, back[2] * ir};
    out.los_enu = {dot(u, east), dot(u, north), dot(u, up)};
    // The incidence from the line of sight's up and horizontal parts.
    const double horizontal =
        std::sqrt(out.los_enu[0] * out.los_enu[0] + out.los_enu[1] * out.los_enu[1]);
    out.incidence = follow(tr.incidence, horizontal, out.los_enu[2], horizontal,
                           out.los_enu[2]); // (T7)
    // The DEM surface's normal in east-north-up: (-dh/dx, -dh/dy, 1).
    const slope sp = dem_slope_inverse(inverse_lengths(e, sl, cl, g.llh[2]), g.dem);
    const vec3 nt = {-sp.east, -sp.north, 1.0};
    const double in = 1.0 / norm(nt.data());
    const vec3 w = cross(nt, out.los_enu);
    const double y = norm(w.data()), x = dot(nt, out.los_enu);
    out.local_incidence = follow(tr.local_incidence, y, x, y * in, x * in); // (T7)
    // Look angle: from the platform's downward ellipsoid normal.
    out.look_angle = follow_unit(tr.look_angle, down, {-u[0], -u[1], -u[2]});
    return out;
}

// --- the layover/shadow mask of a line ----------------------------------------

// The first of ranges[0 .. n) (increasing) not below x, as std::lower_bound,
// found by walking from the index hint: the profile's consecutive pieces lie
// a few pixels apart, where a binary search would take log2(n) steps. A NaN
// range (a pixel without one) is passed over either way, so the others
// rank as if it were not there.
inline std::size_t rank_near(const double *ranges, std::size_t n, double x,
                             std::size_t hint) noexcept {
    std::size_t i = hint < n ? hint : n;
    while (i > 0 && !(ranges[i - 1] < x))
        --i;
    // The first steps up by adding the comparisons (a profile point is
    // mostly a pixel or two past the last, a count a branch would guess
    // wrong half the time), then the walk.
    for (int k = 0; k < 3 && i < n; ++k)
        i += static_cast<std::size_t>(!(ranges[i] >= x));
    while (i < n && !(ranges[i] >= x))
        ++i;
    return i;
}

// A ball that holds every point of the DEM's data box (its first to last
// rows and columns with data) at heights from its lowest less
// reach_margin to its highest plus reach_margin: its centre C is the
// box's middle node at the middle height, and the distance from C to a
// point X(lat, lon, h) of the box is at most the path along C's parallel
// and then X's meridian, with M and N at most a / sqrt(1 - e2), plus the
// height's difference:
//     |X - C| <= (a / sqrt(1 - e2) + max |h|) (|dlat| + |dlon|) + |h - h_c|.
// Every range from a platform P to the box is within |P - C| -+ radius. The
// margin holds the profile's ground points, which lie near the lowest
// height within the walk's error (metres where it starts afresh, from the
// local sphere); a DEM whose box spans the globe gets a ball that bounds
// nothing, and its whole profile is walked as before.
constexpr double reach_margin = 1e3;

struct dem_reach {
    vec3 centre;
    double radius; // NaN or infinite: no bound
};

inline dem_reach dem_reach_of(const ellipsoid_k &e, const geolocate_dem &d,
                              const dem_range &hr) noexcept {
    const double lat0 = d.first_latitude + static_cast<double>(hr.row0) * d.latitude_spacing;
    const double lat1 = d.first_latitude + static_cast<double>(hr.row1) * d.latitude_spacing;
    const double lon0 = d.first_longitude + static_cast<double>(hr.col0) * d.longitude_spacing;
    const double lon1 = d.first_longitude + static_cast<double>(hr.col1) * d.longitude_spacing;
    const double lo = hr.lo - reach_margin, hi = hr.hi + reach_margin;
    const double mid[3] = {0.5 * (lat0 + lat1), 0.5 * (lon0 + lon1), 0.5 * lo + 0.5 * hi};
    dem_reach out{};
    out.centre = latlon_forward(e.a, e.e2, mid);
    const double big = e.a / std::sqrt(1.0 - e.e2) + std::fmax(std::fabs(lo), std::fabs(hi));
    const double arc = 0.5 * std::fabs(lat1 - lat0) + 0.5 * std::fabs(lon1 - lon0);
    // Rounding of the centre and of the sums: a part in 1e9 and a metre more.
    out.radius = (big * arc + (0.5 * hi - 0.5 * lo)) * (1.0 + 1e-9) + 1.0;
    return out;
}

// The profile's ground points between their exact conversions
// (profile_exact_every points apart): the geodetic coordinates of the next
// point x from those of the previous one by the step's east, north and up
// parts de, dn, du (T8): lat + dn / (M + h), lon + de / ((N + h) cos lat),
// h + du + (de^2 / (N + h) + dn^2 / (M + h)) / 2, the sines and cosines to
// second order, the radii of the last exact point. A step of some 10 m
// errs by about (10 m)^2 / R^2 in the angles, 10 um on the ground: the
// profile's points drift by under a millimetre between exact ones (2.2e-12
// rad, 14 um, measured on bench/terrain), where their terrain points matter
// to the mask at the pixels' metres.
constexpr int32_t profile_exact_every = 32;

struct profile_walk {
    bool have = false;
    int32_t age = 0;
    circle_sample prev{};
    double inv_nh = 0.0, inv_mh = 0.0; // 1 / (N + h), 1 / (M + h)
    double inv_dh = 0.0;               // 1 / (n . dT/dth), the height's rate on the circle
};

inline void profile_step(profile_walk &w, const vec3 &x) noexcept {
    circle_sample &s = w.prev;
    const double sl = s.g.sin_lat, cl = s.g.cos_lat, so = s.sin_lon, co = s.cos_lon;
    const vec3 east = {-so, co, 0.0}, north = {-sl * co, -sl * so, cl}, up = {cl * co, cl * so, sl};
    const vec3 dx = sub(x, s.x);
    const double de = dot(east, dx), dn = dot(north, dx), du = dot(up, dx);
    const double dlat = dn * w.inv_mh, dlon = (de * w.inv_nh) / cl; // (T8)
    s.x = x;
    s.g.h = s.g.h + (du + 0.5 * ((de * de) * w.inv_nh + (dn * dn) * w.inv_mh)); // (T8)
    s.lat = s.lat + dlat;
    s.lon = s.lon + dlon;
    const double half_lat2 = 0.5 * (dlat * dlat), half_lon2 = 0.5 * (dlon * dlon);
    s.g.sin_lat = (sl + cl * dlat) - sl * half_lat2;
    s.g.cos_lat = (cl - sl * dlat) - cl * half_lat2;
    s.sin_lon = (so + co * dlon) - so * half_lon2;
    s.cos_lon = (co - so * dlon) - co * half_lon2;
}

// --- where the mask is clear without its profile -----------------------------
//
// A line's mask is all zero where along the whole stretch its profile walk
// covers (ranges rho_lo .. rho_hi on the surface h = lo) the terrain's
// range and look angle both rise steadily: every piece of the profile then
// spans pixels no other piece spans, and no point hides behind one nearer
// the nadir. With u the unit line of sight from the platform to a terrain
// point, n the ellipsoid's normal there, th the incidence (cos th = -u . n),
// t the unit horizontal direction of the profile's ground track (away from
// the platform) and s the distance along it:
//   (T10) dr/ds = u . dT/ds = u . t + (dh/ds) (u . n) + |h - lo| O(1 / R),
//         u . t >= sin th sqrt(1 - tau^2 cot^2 th / (1 - tau^2)),
//         tau = |n . nu|, nu = (v - sin_psi u) / cos_psi the Doppler cone's
//         unit normal (u's horizontal part leaves the cone's tangent plane,
//         which holds t, by at most tau cos th)
//   (T11) d(look)/ds = (w . dT/ds) / r, w the unit vector across u, in the
//         plane of u and the platform's down direction, away from the
//         nadir: w . t ~ cos th, w . n ~ sin th, to the same tilt
// so that r rises while |dh/ds| < tan th (u . t / sin th) and the look angle
// while |dh/ds| < cot th (the same factor): layover needs a slope towards
// the platform reaching tan th (two points at one range: by the mean value
// theorem dr/ds vanishes between them), shadow one away from it reaching
// cot th (the grazing ray's chord). Here |dh/ds| <= |grad h|, and in a
// bilinear cell (D3) dh/du lies between its two row edges' differences and
// dh/dv between its two column edges', so that
//   (T12) |grad h| <= sqrt((max |dh/du| / L_lat)^2 + (max |dh/dv| / L_lon)^2),
//         L_lat = |dlat| (a (1 - e2) + lo), L_lon = |dlon| (a + lo) cos lat,
// the cells' metric lengths at their smallest (M >= a (1 - e2), N >= a, h >=
// lo). The test asks |grad h| <= 3/4 of min(tan th_lo, cot th_hi) with tau
// cot th_lo and tau tan th_hi at most 0.2 (the tilt's factor above 0.979),
// th_lo and th_hi the smallest and largest incidence over the stretch
// widened by the largest change between samples and by relief / r (a point
// raised by the relief sees the platform at most that much otherwise): the
// quarter left covers the tilt's factor, the normal's turn across the lift
// (relief / R, under 5e-4 for any relief on Earth) and rounding (the walk's
// ranges at micrometres, a step's rise of the order of a metre). The
// cells are those of the ground track sampled every 8 DEM spacings in range
// (the chords between samples, some 400 m at 31 m spacing, within a metre of
// the track), each chord's box of cells widened by margin cells on every
// side covering the walk's own ground points (within
// metres of h = lo, so within 5 m across the track) and every cell must
// hold data (no gap, across which a point could hide). Any doubt (a sample
// off the DEM, no data, a steep look, a steep cone) leaves the walk to
// decide.
inline bool mask_clear(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                       const dem_range &hr, double rho_lo, double rho_hi, double cell) noexcept {
    if (dem.rows < 2 || dem.cols < 2 || !(cell > 0.0))
        return false;
    const double step = 8.0 * cell;
    const double count = std::ceil((rho_hi - rho_lo) / step);
    if (!(count >= 1.0 && count <= 1e5))
        return false;
    const double span = std::ceil(5.0 / cell + 0.25);
    if (!(span <= 4.0))
        return false; // a DEM finer than about 2 m: the walk decides
    const auto m = static_cast<std::ptrdiff_t>(span);
    const auto rows = static_cast<std::ptrdiff_t>(dem.rows),
               cols = static_cast<std::ptrdiff_t>(dem.cols);
    const double per_row = 1.0 / dem.latitude_spacing;
    const double per_col = 1.0 / std::fabs(dem.longitude_spacing);
    const double relief = hr.hi - hr.lo;
    const auto samples = static_cast<std::size_t>(count);
    double du = 0.0, dv = 0.0; // the largest node differences down rows and along columns
    double th_min = inf, th_max = -inf, d_th = 0.0, th_prev = 0.0, tau = 0.0, lat_max = 0.0;
    double fr_prev = 0.0, fc_prev = 0.0;
    angle_anchor anchor;
    // The cells rows r0 .. r1, columns c0 .. c1: their node differences down
    // the rows and along the columns, or false where one is off the DEM or
    // without data.
    const auto box = [&](std::ptrdiff_t r0, std::ptrdiff_t r1, std::ptrdiff_t c0,
                         std::ptrdiff_t c1) noexcept {
        if (r0 < 0 || c0 < 0 || r1 + 1 > rows - 1 || c1 + 1 > cols - 1 ||
            (r1 - r0 + 1) * (c1 - c0 + 1) > 100000)
            return false;
        bool bad = false;
        double u_max = du, v_max = dv;
        const double *above = nullptr;
        for (std::ptrdiff_t i = r0; i <= r1 + 1; ++i) {
            const double *row = dem.heights + i * dem.row_stride;
            double left = row[c0];
            bad = bad || !dem_valid(dem, left);
            for (std::ptrdiff_t j = c0 + 1; j <= c1 + 1; ++j) {
                const double h = row[j];
                bad = bad || !dem_valid(dem, h);
                const double dh = std::fabs(h - left);
                v_max = dh > v_max ? dh : v_max;
                left = h;
            }
            if (above)
                for (std::ptrdiff_t j = c0; j <= c1 + 1; ++j) {
                    const double dh = std::fabs(row[j] - above[j]);
                    u_max = dh > u_max ? dh : u_max;
                }
            above = row;
        }
        du = u_max;
        dv = v_max;
        return !bad;
    };
    for (std::size_t k = 0; k <= samples; ++k) {
        const double rho = k == samples ? rho_hi : rho_lo + static_cast<double>(k) * step;
        double th;
        if (!circle_start(lk, rho, hr.lo, th))
            return false;
        const range_circle c = circle_at(lk, rho);
        circle_sample s = circle_geodetic(e, lk, c, std::sin(th), std::cos(th));
        angles_of(s, anchor);
        if (!(std::fabs(s.g.h - hr.lo) <= 100.0))
            return false;
        const vec3 up = {s.g.cos_lat * s.cos_lon, s.g.cos_lat * s.sin_lon, s.g.sin_lat};
        const vec3 los = sub(s.x, lk.s.p);
        const double ir = 1.0 / norm(los.data());
        const vec3 u = {los[0] * ir, los[1] * ir, los[2] * ir};
        const double th_k = std::acos(std::fmin(1.0, std::fmax(-1.0, -dot(u, up))));
        const vec3 nu = {(lk.pf.v[0] - lk.sin_psi * u[0]) / lk.cos_psi,
                         (lk.pf.v[1] - lk.sin_psi * u[1]) / lk.cos_psi,
                         (lk.pf.v[2] - lk.sin_psi * u[2]) / lk.cos_psi};
        tau = std::fmax(tau, std::fabs(dot(up, nu)));
        th_min = std::fmin(th_min, th_k);
        th_max = std::fmax(th_max, th_k);
        if (k > 0)
            d_th = std::fmax(d_th, std::fabs(th_k - th_prev));
        th_prev = th_k;
        lat_max = std::fmax(lat_max, std::fabs(s.lat));
        const double fr = (s.lat - dem.first_latitude) * per_row;
        const double fc = dem_longitude_offset(dem, s.lon) * per_col;
        if (!(fr >= 0.0 && fc >= 0.0 && fr < static_cast<double>(rows) &&
              fc < static_cast<double>(cols)))
            return false;
        // The cells within m of the chord from the last sample.
        if (k > 0) {
            const auto r0 = static_cast<std::ptrdiff_t>(std::fmin(fr, fr_prev)) - m,
                       r1 = static_cast<std::ptrdiff_t>(std::fmax(fr, fr_prev)) + m;
            const auto c0 = static_cast<std::ptrdiff_t>(std::fmin(fc, fc_prev)) - m,
                       c1 = static_cast<std::ptrdiff_t>(std::fmax(fc, fc_prev)) + m;
            if (!box(r0, r1, c0, c1))
                return false;
        }
        fr_prev = fr;
        fc_prev = fc;
    }
    const double r_min = rho_lo - relief;
    if (!(r_min > 0.0))
        return false;
    // (A sample lies within 100 m of lo: the terrain within relief + 100 m of it.)
    const double widen = d_th + (relief + 100.0) / r_min;
    const double th_lo = th_min - widen, th_hi = th_max + widen;
    if (!(th_lo > 0.0 && th_hi < half_pi))
        return false;
    const double tan_lo = std::tan(th_lo), tan_hi = std::tan(th_hi);
    if (!(tau <= 0.2 * tan_lo && tau * tan_hi <= 0.2))
        return false;
    const double lat_edge =
        std::fmin(half_pi, lat_max + static_cast<double>(m + 1) * std::fabs(dem.latitude_spacing));
    const double l_lat = std::fabs(dem.latitude_spacing) * (e.a * (1.0 - e.e2) + hr.lo);
    const double l_lon = std::fabs(dem.longitude_spacing) * (e.a + hr.lo) * std::cos(lat_edge);
    if (!(l_lat > 0.0 && l_lon > 0.0))
        return false;
    const double gu = du / l_lat, gv = dv / l_lon;
    const double grad = std::sqrt(gu * gu + gv * gv);      // (T12)
    return grad <= 0.75 * std::fmin(tan_lo, 1.0 / tan_hi); // (T10), (T11)
}

// Whether a line's mask may be found clear without its walk (mask_clear),
// and a count of the lines so found: the library's own calls leave both as
// they are; a test walks every line to compare.
struct mask_choice {
    bool may_skip = true;
    std::size_t *skipped = nullptr;
};

// Follows the line's terrain profile in its Doppler plane from the nearest
// to the farthest ground (ranges rho_lo .. rho_hi on the ellipsoid raised by
// the DEM's lowest height, at step d_rho, as far as the DEM's data can lie
// within them: reach) and marks, in mask[0 .. n), the
// pixels at ranges[0 .. n) (increasing) that two or more visible pieces of
// the profile span (layover) or that only hidden pieces span (shadow).
inline void line_mask(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                      const dem_range &hr, const dem_reach &reach, const double *ranges,
                      std::size_t n, double d_rho, uint8_t *mask, std::vector<int32_t> &seen,
                      std::vector<int32_t> &visible, const mask_choice &how) noexcept {
    for (std::size_t j = 0; j < n; ++j)
        mask[j] = 0;
    if (n == 0 || !(d_rho > 0.0))
        return;
    const double relief = hr.hi - hr.lo;
    // The profile must hold every ground point whose range can fall in the
    // line's, and those nearer the nadir that could hide them. Ranges that
    // are not finite (failed pixels) take no part.
    double r_first = inf, r_last = -inf;
    for (std::size_t j = 0; j < n; ++j)
        if (std::isfinite(ranges[j])) {
            r_first = std::fmin(r_first, ranges[j]);
            r_last = std::fmax(r_last, ranges[j]);
        }
    if (!(r_first <= r_last))
        return;
    const double rho_lo = r_first - 3.0 * relief - d_rho;
    const double rho_hi = r_last + relief + d_rho;
    // A relief beyond the doubles (heights near +-1e308) lays no profile.
    if (!std::isfinite(rho_hi - rho_lo))
        return;
    // Where nothing can lie over or hide (T10)-(T12), the walk would mark
    // nothing.
    // (The walk's steps reach a step beyond rho_lo .. rho_hi at most; where
    // its step is coarsened, mask_clear has refused the span already.)
    if (how.may_skip && mask_clear(e, dem, lk, hr, rho_lo - d_rho, rho_hi + d_rho, 4.0 * d_rho)) {
        if (how.skipped)
            ++*how.skipped;
        return;
    }
    // Only the ranges where the DEM's data can lie (dem_reach) hold a
    // profile point on it: the walk is limited to them, on the same steps
    // rho_lo + k d_rho. (Off the DEM a profile point counts for nothing.)
    const double centre_range = norm(sub(reach.centre, lk.s.p).data());
    double walk_lo = rho_lo, walk_hi = rho_hi;
    if (std::isfinite(centre_range + reach.radius)) {
        walk_lo = std::fmax(walk_lo, centre_range - reach.radius);
        walk_hi = std::fmin(walk_hi, centre_range + reach.radius);
    }
    if (!(walk_lo <= walk_hi))
        return;
    // At most this many profile points a line: a coarser step beyond.
    constexpr double max_profile = 4e6;
    d_rho = std::fmax(d_rho, (walk_hi - walk_lo) / max_profile);
    seen.assign(n + 1, 0);
    visible.assign(n + 1, 0);
    const vec3 &down = lk.pf.down;

    // The profile's ground points walk the line's range circles: each
    // point's angle, moved onto the height hr.lo by one Newton step (its
    // aim), carries on by the last two aims' difference to the point after
    // the next, so that a point's angle does not wait for the one before it.
    // No point is solved: a ground point a little off hr.lo (by the walk's
    // second-order error, centimetres) is as good a point of the profile,
    // since the terrain point above it is taken from its own height.
    bool have_th = false, have_aim = false, have_after = false;
    double th_after = 0.0; // the angle of the point after the next
    angle_anchor anchor;   // the profile's own, apart from the pixels'
    profile_walk walk;
    bool have_prev = false;
    double th = 0.0, aim_prev = 0.0;
    bool prev_hidden = false;
    // The largest look angle so far, as the line of sight's down part q and
    // length r of the point that has it: a look angle's cosine q' / r' is
    // above the smallest cosine q / r where q' r > q r' (no division).
    bool have_min = false;
    double min_q = 0.0, min_r = 1.0;
    const double per_row = 1.0 / dem.latitude_spacing;
    const double per_col = 1.0 / std::fabs(dem.longitude_spacing);
    std::size_t hint = 0; // the last point's rank among the pixels' ranges
    // The steps' indices from rho_lo, k0 .. k1 (at most max_profile + 2 of
    // them); where they pass 2^52 (a DEM far finer than the ranges' distance
    // from rho_lo, beyond any real geometry) they count from walk_lo.
    double base = rho_lo;
    double k0 = std::floor((walk_lo - rho_lo) / d_rho), k1 = std::ceil((walk_hi - rho_lo) / d_rho);
    if (!(k1 < 4503599627370496.0)) {
        base = walk_lo;
        k0 = 0.0;
        k1 = std::ceil((walk_hi - walk_lo) / d_rho);
    }
    const auto first = static_cast<std::size_t>(k0), steps = static_cast<std::size_t>(k1);
    for (std::size_t k = first; k <= steps; ++k) {
        const double rho = base + static_cast<double>(k) * d_rho;
        if (!have_th && !circle_start(lk, rho, hr.lo, th))
            continue;
        have_th = true;
        const range_circle c = circle_at(lk, rho);
        double st, ct;
        trig_of(anchor.circle, th, st, ct);
        circle_sample &s = walk.prev; // this point, in place of the one before
        vec3 up;
        if (walk.have && walk.age < profile_exact_every && walk.prev.g.cos_lat > 1e-3) {
            profile_step(walk, circle_point(lk, c, st, ct));
            // The DEM's height alone, its place from the spacings' reciprocals.
            s.dem = dem_sample_at<false>(dem, (s.lat - dem.first_latitude) * per_row,
                                         dem_longitude_offset(dem, s.lon) * per_col);
            up = {s.g.cos_lat * s.cos_lon, s.g.cos_lat * s.sin_lon, s.g.sin_lat};
            ++walk.age;
        } else {
            s = sample_circle(e, dem, lk, c, st, ct, anchor);
            up = {s.g.cos_lat * s.cos_lon, s.g.cos_lat * s.sin_lon, s.g.sin_lat};
            const radians_per_metre inv = inverse_lengths(e, s.g.sin_lat, s.g.cos_lat, s.g.h);
            walk.inv_nh = inv.east * s.g.cos_lat;
            walk.inv_mh = inv.north;
            walk.inv_dh = 1.0 / dot(up, circle_tangent(c, st, ct));
            walk.age = 0;
            walk.have = true;
        }
        const double aim = th - (s.g.h - hr.lo) * walk.inv_dh;
        if (!std::isfinite(aim)) {
            have_th = have_aim = have_after = have_prev = false;
            anchor = angle_anchor{};
            walk = profile_walk{};
            continue;
        }
        const double next = have_after ? th_after : aim;
        th_after = have_aim ? aim + 2.0 * (aim - aim_prev) : aim;
        have_after = true;
        th = next;
        aim_prev = aim;
        have_aim = true;
        if (s.dem.status != GEOLOCATE_DEM_OK) {
            have_prev = false;
            continue;
        }
        // The terrain point above the profile's ground point.
        const double lift = s.dem.h - s.g.h;
        const vec3 t = {s.x[0] + lift * up[0], s.x[1] + lift * up[1], s.x[2] + lift * up[2]};
        const vec3 los = sub(t, lk.s.p);
        const double r = norm(los.data());
        // The look angle's cosine: hidden behind a larger look angle nearer
        // the nadir.
        const double q = dot(down, los);
        const double above = q * min_r, below = min_q * r;
        const bool hidden = have_min && above > below;
        if (!have_min || above < below) {
            min_q = q;
            min_r = r;
            have_min = true;
        }
        // The point's rank among the pixels' ranges, from the last one's.
        const std::size_t rank = rank_near(ranges, n, r, hint);
        if (have_prev) {
            // The pixels whose range this piece spans, [lo, hi): a profile
            // that rises steadily in range counts every pixel once.
            const std::size_t i0 = hint < rank ? hint : rank, i1 = hint < rank ? rank : hint;
            if (i0 < i1) {
                ++seen[i0];
                --seen[i1];
                if (!(hidden && prev_hidden)) {
                    ++visible[i0];
                    --visible[i1];
                }
            }
        }
        have_prev = true;
        hint = rank;
        prev_hidden = hidden;
    }
    int32_t s = 0, v = 0;
    for (std::size_t j = 0; j < n; ++j) {
        s += seen[j];
        v += visible[j];
        uint8_t m = 0;
        if (v >= 2)
            m = static_cast<uint8_t>(m | GEOLOCATE_MASK_LAYOVER);
        if (s >= 1 && v == 0)
            m = static_cast<uint8_t>(m | GEOLOCATE_MASK_SHADOW);
        mask[j] = m;
    }
}

// --- the layers of a block of lines -------------------------------------------

template <class T> inline void put_layer(T *layer, std::size_t k, T value) noexcept {
    if (layer)
        layer[k] = value;
}

inline void put_failed_layers(const geolocate_layers &o, std::size_t k, int32_t status,
                              int32_t steps) noexcept {
    const double nan = std::nan("");
    put_layer(o.latitude, k, nan);
    put_layer(o.longitude, k, nan);
    put_layer(o.height, k, nan);
    put_layer(o.incidence_angle, k, nan);
    put_layer(o.local_incidence_angle, k, nan);
    put_layer(o.look_angle, k, nan);
    if (o.line_of_sight)
        for (std::size_t i = 0; i < 3; ++i)
            o.line_of_sight[3 * k + i] = nan;
    put_layer(o.status, k, status);
    put_layer(o.iterations, k, steps);
}

// The geometry layers and mask of the lines first_line .. first_line +
// line_count of a radar grid over a DEM, from the DEM's statistics hr; the
// number of pixels without a solution. Each line depends on itself alone.
inline std::size_t terrain_layers(const geolocate_orbit &vectors, const ellipsoid_params &ellipsoid,
                                  const geolocate_dem &dem, const dem_range &hr,
                                  const geolocate_radar_grid &grid, std::size_t first_line,
                                  std::size_t line_count, const geolocate_layers &o,
                                  const mask_choice &how = {}) noexcept {
    const ellipsoid_k e = ellipsoid_of(ellipsoid);
    const orbit ob = orbit_of(vectors);
    const bool orbit_ok = orbit_check(ob) == GEOLOCATE_ORBIT_OK;
    const dem_reach reach = dem_reach_of(e, dem, hr);
    const std::size_t ns = grid.samples;
    // The mask's profile step: a quarter of the DEM's spacing (the bilinear
    // surface holds nothing finer).
    const double cell = dem_spacing_length(dem, e.a);
    std::vector<int32_t> seen, visible;
    std::size_t failed = 0;
    for (std::size_t l = 0; l < line_count; ++l) {
        const std::size_t line = first_line + l;
        const double *ranges =
            grid.slant_ranges + static_cast<std::ptrdiff_t>(line) * grid.slant_range_line_stride;
        const std::size_t row = l * ns;
        state s{};
        const int32_t st = orbit_ok ? platform_at(ob, grid.azimuth_times[line], s)
                                    : int32_t{GEOLOCATE_TERRAIN_BAD_ORBIT};
        const look lk = st == GEOLOCATE_TERRAIN_OK
                            ? look_of(e, s, grid.look_side, grid.doppler, grid.wavelength)
                            : look{};
        const int32_t why = st != GEOLOCATE_TERRAIN_OK ? st
                            : lk.status != GEOLOCATE_TERRAIN_OK
                                ? lk.status
                                : (hr.valid == 0 ? int32_t{GEOLOCATE_TERRAIN_NO_DATA}
                                                 : int32_t{GEOLOCATE_TERRAIN_OK});
        if (why != GEOLOCATE_TERRAIN_OK) {
            for (std::size_t j = 0; j < ns; ++j) {
                put_failed_layers(o, row + j, why, 0);
                put_layer(o.mask, row + j, uint8_t{0});
            }
            failed += ns;
            continue;
        }
        // Each line starts afresh, from the DEM's mean height; each next
        // pixel from the angle of the quadratic through the last three
        // pixels' (range, angle): the terrain profile is smooth within a DEM
        // cell, so the start is usually within 1 um of the DEM, and only a
        // pixel past a cell's edge needs a Newton step.
        double h_prev = hr.mean;
        // The last three solved pixels' ranges and angles, newest first.
        double rp[3] = {0.0, 0.0, 0.0}, tp[3] = {0.0, 0.0, 0.0};
        int have_prev = 0;      // how many of them there are, up to 3
        angle_anchor anchor;    // the line's latitude and longitude, carried on
        geometry_tracks tracks; // and its angles
        for (std::size_t j = 0; j < ns; ++j) {
            const double rho = ranges[j];
            if (!(rho > 0.0) || !std::isfinite(rho)) {
                // No ground at this range; the next pixel carries on from
                // the last solved ones.
                put_failed_layers(o, row + j, GEOLOCATE_TERRAIN_NO_SOLUTION, 0);
                ++failed;
                continue;
            }
            double th = tp[0];
            if (have_prev >= 2 && rp[0] != rp[1]) {
                // Newton's divided differences through two or three of them,
                // by the reciprocals of the ranges' differences (which do not
                // wait on the angles).
                const double d01 = (tp[0] - tp[1]) * (1.0 / (rp[0] - rp[1])); // (T4)
                th = tp[0] + d01 * (rho - rp[0]);
                if (have_prev == 3 && rp[1] != rp[2] && rp[0] != rp[2]) {
                    const double d12 = (tp[1] - tp[2]) * (1.0 / (rp[1] - rp[2]));
                    th = th + ((d01 - d12) * (1.0 / (rp[0] - rp[2]))) *
                                  ((rho - rp[0]) * (rho - rp[1])); // (T4)
                }
            } else if (have_prev == 0 && !circle_start(lk, rho, h_prev, th)) {
                put_failed_layers(o, row + j, GEOLOCATE_TERRAIN_NO_SOLUTION, 0);
                ++failed;
                continue;
            }
            double h0 = h_prev;
            bool by_angle = true; // false where the height secant solved it
            ground g = terrain_newton(e, dem, lk, rho, th, anchor);
            if (g.status == GEOLOCATE_TERRAIN_NOT_CONVERGED) {
                const int32_t tried = g.steps;
                g = terrain_point(e, dem, lk, rho, h0);
                g.steps += tried;
                by_angle = false;
            }
            if (g.status != GEOLOCATE_TERRAIN_OK && have_prev) {
                // A failure from the previous pixel's start (a jump across a
                // no-data hole, say): once more from the pixel's own start.
                h0 = hr.mean;
                const ground g2 = terrain_point(e, dem, lk, rho, h0);
                g2.status == GEOLOCATE_TERRAIN_OK ? (void)(g = g2) : (void)(g.steps += g2.steps);
                by_angle = false;
            }
            if (g.status != GEOLOCATE_TERRAIN_OK) {
                put_failed_layers(o, row + j, g.status, g.steps);
                have_prev = 0;
                ++failed;
                continue;
            }
            h_prev = g.llh[2];
            if (!by_angle) {
                have_prev = 0; // no angle to carry on: the next pixel starts afresh
            } else {
                rp[2] = rp[1], tp[2] = tp[1];
                rp[1] = rp[0], tp[1] = tp[0];
                rp[0] = rho, tp[0] = th;
                have_prev = have_prev < 3 ? have_prev + 1 : 3;
            }
            const pixel_geometry pg = geometry_of(e, lk.s, lk.pf.down, g, tracks);
            put_layer(o.latitude, row + j, g.llh[0]);
            put_layer(o.longitude, row + j, g.llh[1]);
            put_layer(o.height, row + j, g.llh[2]);
            put_layer(o.incidence_angle, row + j, pg.incidence);
            put_layer(o.local_incidence_angle, row + j, pg.local_incidence);
            put_layer(o.look_angle, row + j, pg.look_angle);
            if (o.line_of_sight)
                for (std::size_t i = 0; i < 3; ++i)
                    o.line_of_sight[3 * (row + j) + i] = pg.los_enu[i];
            put_layer(o.status, row + j, int32_t{GEOLOCATE_TERRAIN_OK});
            put_layer(o.iterations, row + j, g.steps);
        }
        if (o.mask) {
            line_mask(e, dem, lk, hr, reach, ranges, ns, 0.25 * cell, o.mask + row, seen, visible,
                      how);
        }
    }
    return failed;
}

// --- map to radar -------------------------------------------------------------

inline int32_t from_radar(int32_t s) noexcept {
    switch (s) {
    case GEOLOCATE_RADAR_OK:
        return GEOLOCATE_TERRAIN_OK;
    case GEOLOCATE_RADAR_OUTSIDE_SPAN:
        return GEOLOCATE_TERRAIN_OUTSIDE_ORBIT;
    case GEOLOCATE_RADAR_NOT_CONVERGED:
        return GEOLOCATE_TERRAIN_NOT_CONVERGED;
    case GEOLOCATE_RADAR_BAD_ORBIT:
        return GEOLOCATE_TERRAIN_BAD_ORBIT;
    default:
        return GEOLOCATE_TERRAIN_NO_SOLUTION;
    }
}

// The azimuth time and slant range of n points (latitude, longitude, height
// triples) on the orbit, each row of row_length points (0: all n) solved in
// turn from the previous point's time: visit(i, x, sol, status, solver) for
// each point, x its ECEF position, sol the solver's solution (the
// platform's state at its time with it, the visitor's to change; with
// final_state false the range is left to solver.finish(x, sol) or
// solver.finish_near(x, sol), see radar_solver::solve, and each start is
// the predicted one, see radar_solver::predict), status its
// GEOLOCATE_TERRAIN_ code.
template <class Visit>
inline void terrain_radar_rows(const geolocate_orbit &vectors, const ellipsoid_params &ellipsoid,
                               std::size_t n, std::size_t row_length, const double *targets,
                               double doppler, double wavelength, bool final_state,
                               Visit &&visit) noexcept {
    const double a = ellipsoid.semi_major_axis, e2 = ellipsoid.eccentricity_squared;
    const orbit ob = orbit_of(vectors);
    const bool orbit_ok = orbit_check(ob) == GEOLOCATE_ORBIT_OK;
    const std::size_t row = row_length == 0 ? n : row_length;
    const double nan = std::nan("");
    double start = nan; // the previous point's time within a row
    radar_solver solver(ob);
    solver.predict(!final_state);
    // The last latitude's sine and cosine, kept while the latitude is the
    // same bit for bit (a map grid's row), and each column's longitude's
    // while it is the same as the row before's there (a map grid's
    // columns): the same values.
    uint64_t lat_bits = std::bit_cast<uint64_t>(nan);
    double sin_lat = nan, cos_lat = nan, radius = nan; // with the latitude's radius
    struct longitude_cache {
        uint64_t bits;
        double sin, cos;
    };
    std::vector<longitude_cache> columns;
    if (n > row) {
        try {
            columns.assign(row, {std::bit_cast<uint64_t>(nan), nan, nan});
        } catch (...) { // no room: every longitude's sine and cosine afresh
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (i % row == 0) {
            start = nan;
            solver.restart(); // each row as if on its own
        }
        int32_t st = GEOLOCATE_TERRAIN_BAD_ORBIT;
        radar_solution sol{nan, nan, 0, 0};
        vec3 x = {nan, nan, nan};
        if (orbit_ok) {
            const double *llh = targets + 3 * i;
            if (std::bit_cast<uint64_t>(llh[0]) != lat_bits) {
                lat_bits = std::bit_cast<uint64_t>(llh[0]);
                sin_lat = std::sin(llh[0]);
                cos_lat = std::cos(llh[0]);
                radius = prime_vertical_radius(a, e2, sin_lat);
            }
            double sin_lon, cos_lon;
            if (columns.empty()) {
                sin_lon = std::sin(llh[1]);
                cos_lon = std::cos(llh[1]);
            } else {
                longitude_cache &c = columns[i % row];
                if (std::bit_cast<uint64_t>(llh[1]) != c.bits)
                    c = {std::bit_cast<uint64_t>(llh[1]), std::sin(llh[1]), std::cos(llh[1])};
                sin_lon = c.sin;
                cos_lon = c.cos;
            }
            x = latlon_forward_at(e2, radius, sin_lat, cos_lat, sin_lon, cos_lon, llh[2]);
            sol = solver.solve(x, doppler, wavelength, start, final_state);
            st = from_radar(sol.status);
        }
        start = st == GEOLOCATE_TERRAIN_OK ? sol.time : nan;
        visit(i, x, sol, st, solver);
    }
}

// terrain_radar_rows into arrays; the number of points without a solution
// (their time and range NaN).
inline std::size_t terrain_radar_coordinates(const geolocate_orbit &vectors,
                                             const ellipsoid_params &ellipsoid, std::size_t n,
                                             std::size_t row_length, const double *targets,
                                             double doppler, double wavelength,
                                             double *azimuth_time, double *slant_range,
                                             int32_t *status) noexcept {
    const double nan = std::nan("");
    std::size_t failed = 0;
    terrain_radar_rows(
        vectors, ellipsoid, n, row_length, targets, doppler, wavelength, true,
        [&](std::size_t i, const vec3 &, radar_solution &sol, int32_t st, const radar_solver &) {
            const bool ok = st == GEOLOCATE_TERRAIN_OK;
            status[i] = st;
            azimuth_time[i] = ok ? sol.time : nan;
            slant_range[i] = ok ? sol.range : nan;
            failed += !ok;
        });
    return failed;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_TERRAIN_HPP
