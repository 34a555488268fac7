// SPDX-License-Identifier: MIT
//
// The geometry of an interferometric pair at one ground point: where the
// secondary sees it (its line and sample: the coregistration), the
// baseline in the reference's line-of-sight frame, the flat-earth and
// topographic phases and the vertical wavenumber.
//
// Equations, labelled at the lines that use them: (I1) the ellipsoid's
// implicit equation on the reference's range circle (R2) and (I2) its rate
// in the circle's angle, solved by Newton's method (T3 of terrain.hpp,
// started as T4); the secondary's zero-Doppler time by a Newton step of
// (R5)-(R7) of range_doppler.hpp. References: as those files give them
// (Stoer and Bulirsch for Newton's method and divided differences;
// Curlander and McDonough for the range-Doppler equations).
#ifndef GEOLOCATE_INSAR_HPP
#define GEOLOCATE_INSAR_HPP

#include "geolocate.h"
#include "height.hpp"
#include "orbit.hpp"
#include "range_doppler.hpp"
#include "scene.hpp"
#include "terrain.hpp"
#include "vectors.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace geolocate::detail {

constexpr double insar_four_pi = 12.566370614359172;

struct insar_outputs {
    double *secondary_line, *secondary_sample, *secondary_time, *secondary_range;
    double *perpendicular_baseline, *parallel_baseline, *along_track_baseline;
    double *flat_earth_phase, *topographic_phase, *vertical_wavenumber, *height_of_ambiguity;
    int32_t *status;
};

inline void insar_put(double *p, std::size_t k, double v) noexcept {
    if (p)
        p[k] = v;
}

// The reference's side of a pixel: its platform at the pixel's time, the
// ground point on the terrain with the ellipsoid's unit upward normal
// there, and the pixel's point at height 0 (ECEF).
struct insar_reference {
    vec3 p, v;
    vec3 ground, up;
    vec3 flat;
};

// The ground point (ECEF) of geodetic latitude, longitude and height llh
// and the ellipsoid's upward normal through it, from one sine and cosine
// of each angle: (cos lat cos lon, cos lat sin lon, sin lat).
inline void insar_ground(const ellipsoid_k &e, const double *llh, vec3 &x, vec3 &up) noexcept {
    const double sin_lat = std::sin(llh[0]), cos_lat = std::cos(llh[0]);
    const double sin_lon = std::sin(llh[1]), cos_lon = std::cos(llh[1]);
    x = latlon_forward(e.a, e.e2, sin_lat, cos_lat, sin_lon, cos_lon, llh[2]); // (G1), (G2)
    up = {cos_lat * cos_lon, cos_lat * sin_lon, sin_lat};
}

// The pixel at height 0 (the flat-earth phase's point) of a line's
// samples, each next one from the last three pixels' (range, angle).
// On the line's range circle T(th) at the pixel's range rho
// (terrain.hpp's frame, (R2) in range_doppler.hpp), the point on the
// ellipsoid is the root of
//     (I1) q(th) = (x^2 + y^2) / a^2 + z^2 / b^2 - 1,  (x, y, z) = T(th),
//     (I2) q'(th) = 2 ((x x' + y y') / a^2 + z z' / b^2),  T' = dT/dth,
// by Newton's method, th <- th - q / q' (T3 in terrain.hpp). A step of
// under flat_tangent_step along the circle is the last, and is taken along
// the tangent, T - (q / q') T', which is within a few 1e-12 m of the root
// (Newton's own error and the tangent's distance from the circle are both
// about the step's square over the circle's radius, some 1e-12 m for a
// millimetre at 800 km), so that a pixel started within a millimetre of it
// costs one sine and cosine. The first pixel of a line starts from the
// local sphere (circle_start); each next one from the quadratic through the
// last three (range, angle), as the terrain layers' pixels (T4), within
// micrometres of the root for pixels some tens of metres apart.
constexpr double flat_tangent_step = 1e-3;

struct insar_flat {
    double rho[3] = {0.0, 0.0, 0.0}, th[3] = {0.0, 0.0, 0.0}; // newest first
    int have = 0;                                             // how many, up to 3

    // The carried start at range r (have > 0).
    double start(double r) const noexcept {
        double t = th[0];
        if (have >= 2 && rho[0] != rho[1]) {
            const double d01 = (th[0] - th[1]) / (rho[0] - rho[1]); // (T4)
            t = th[0] + d01 * (r - rho[0]);
            if (have == 3 && rho[1] != rho[2] && rho[0] != rho[2]) {
                const double d12 = (th[1] - th[2]) / (rho[1] - rho[2]);
                t = t + ((d01 - d12) / (rho[0] - rho[2])) * ((r - rho[0]) * (r - rho[1])); // (T4)
            }
        }
        return t;
    }
    void push(double r, double t) noexcept {
        rho[2] = rho[1], th[2] = th[1];
        rho[1] = rho[0], th[1] = th[0];
        rho[0] = r, th[0] = t;
        have = have < 3 ? have + 1 : 3;
    }
};

// Newton's method from th for the point at height 0 of the circle c
// (radius = |T'|): false where it does not settle in
// GEOLOCATE_HEIGHT_MAX_ITERATIONS steps or settles on the circle's other
// half (th outside (0, pi): the intersection across the nadir, on the side
// the radar does not look).
inline bool flat_newton(const ellipsoid_k &e, const look &lk, const range_circle &c, double radius,
                        double th, double &th_out, vec3 &x) noexcept {
    const double ia2 = 1.0 / (e.a * e.a), ib2 = 1.0 / (e.b * e.b);
    for (int k = 0; k <= GEOLOCATE_HEIGHT_MAX_ITERATIONS; ++k) {
        const double st = std::sin(th), ct = std::cos(th);
        const vec3 t = circle_point(lk, c, st, ct);
        const vec3 dt = circle_tangent(c, st, ct);
        const double q = ((t[0] * t[0] + t[1] * t[1]) * ia2 + (t[2] * t[2]) * ib2) - 1.0; // (I1)
        const double dq =
            2.0 * ((t[0] * dt[0] + t[1] * dt[1]) * ia2 + (t[2] * dt[2]) * ib2); // (I2)
        const double step = q / dq;
        if (!std::isfinite(step))
            return false;
        if (std::fabs(step) * radius <= flat_tangent_step) {
            th_out = th - step;
            x = {t[0] - step * dt[0], t[1] - step * dt[1], t[2] - step * dt[2]};
            return th_out > 0.0 && th_out < 2.0 * half_pi;
        }
        th = th - step; // (T3)
    }
    return false;
}

// The pixel at range rho at height 0 (ECEF, in x); false where it has none
// (the range misses the ellipsoid, or Newton does not settle), and the
// next pixel starts afresh. A carried start that does not settle is tried
// once more from the local sphere.
inline bool flat_point(const ellipsoid_k &e, const look &lk, double rho, insar_flat &f,
                       vec3 &x) noexcept {
    if (!(rho > 0.0) || !std::isfinite(rho)) {
        f.have = 0;
        return false;
    }
    const range_circle c = circle_at(lk, rho);
    const double radius = rho * lk.cos_psi;
    double th = 0.0, root = 0.0;
    if (f.have > 0 && flat_newton(e, lk, c, radius, f.start(rho), root, x)) {
        f.push(rho, root);
        return true;
    }
    f.have = 0;
    if (!circle_start(lk, rho, 0.0, th) || !flat_newton(e, lk, c, radius, th, root, x))
        return false;
    f.push(rho, root);
    return true;
}

// The secondary's times carried along a row: each pixel's points start
// from the line through the previous two pixels' times (the previous one's
// after a restart; NaN: none), within 1e-11 s of the root between
// neighbouring pixels, so that one Newton step (insar_step) settles them.
struct insar_starts {
    double ground, flat;           // the previous pixel's times
    double ground_prev, flat_prev; // the one before's
    double next_ground() const noexcept {
        return std::isnan(ground_prev) ? ground : ground + (ground - ground_prev);
    }
    double next_flat() const noexcept {
        return std::isnan(flat_prev) ? flat : flat + (flat - flat_prev);
    }
};

constexpr insar_starts insar_restart = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};

// What the pair's pixels share on the secondary's orbit: the ground-to-pixel
// solver, which carries its window and bracket from pixel to pixel (a
// pixel's result does not depend on them), and the orbit's motion for the
// step from a carried time (insar_step).
struct insar_secondary {
    const orbit &o;
    radar_solver solver;
    orbit_motion_table motion;
    explicit insar_secondary(const orbit &ob) noexcept : o(ob), solver(ob), motion(ob) {}
};

// The secondary's zero-Doppler time t and range of a point X from the time
// ts carried along the row (within some 1e-11 s of the root): one Newton
// step of the zero-Doppler equation (R5)-(R7) of range_doppler.hpp with the
// secondary's position P, velocity V and acceleration A at ts (the
// solver's motion),
//     d = -F / F',  F = V . r,  F' = A . r - V . V,  r = X - P,
// t = ts + d, the platform there P + V d and the range |r - V d|. Taken
// where |d| is at most step_limit and t lies in the orbit's span: Newton's
// own error in t is then below 1e-20 s, and the range's, the step's
// departure from the position polynomial (whose rate differs from the
// velocity polynomial V by some mm/s on annotated orbits: 7 mm/s on the
// real pair), below 1e-10 m. The position is the motion table's, within
// some ulps of the weights of geolocate_orbit_interpolate's (nanometres).
// Else (and without a start) false, with sol.time the best start for the
// solver (ts + d where it is finite), which then solves X as
// geolocate_radar_coordinates does.
constexpr double step_limit = 1e-8; // s

inline bool insar_step(insar_secondary &on, double ts, const vec3 &x,
                       radar_solution &sol) noexcept {
    sol.time = ts;
    if (!std::isfinite(ts))
        return false;
    const orbit_motion m = on.motion.at(ts);
    const vec3 &v = m.velocity;
    const vec3 r = sub(x, m.position);
    const double f = dot(v, r);                           // (R5), zero Doppler
    const double df = dot(m.acceleration, r) - dot(v, v); // (R6)
    const double d = -f / df;                             // (R7)
    if (!std::isfinite(d))
        return false;
    const double t = ts + d;
    sol.time = t;
    if (!(std::fabs(d) <= step_limit) || !orbit_covers(on.o, t))
        return false;
    const vec3 q = {r[0] - v[0] * d, r[1] - v[1] * d, r[2] - v[2] * d};
    sol.range = norm(q.data());
    sol.position = {m.position[0] + v[0] * d, m.position[1] + v[1] * d, m.position[2] + v[2] * d};
    sol.iterations = 1;
    sol.status = GEOLOCATE_RADAR_OK;
    return true;
}

// A point's zero-Doppler time and range on the secondary: the step from
// the carried time, or where that does not hold the solver's, started from
// the step's time or else from hint.
inline radar_solution insar_solve(insar_secondary &on, const geolocate_scene &sec, double ts,
                                  double hint, const vec3 &x) noexcept {
    radar_solution sol{};
    if (insar_step(on, ts, x, sol))
        return sol;
    const double start = std::isfinite(sol.time) ? sol.time : hint;
    return on.solver.solve(x, 0.0, sec.wavelength, start);
}

struct insar_result {
    int32_t status;
    double line, sample, time, range;
    double b_perp, b_par, b_along, phi_flat, phi_topo, kz;
};

// The pair at one pixel. With u the unit vector from the ground point T to
// the reference platform P1, a the unit along-track direction (P1's
// velocity less its part along u) and p the unit vector perpendicular to
// both on the side of the ellipsoid's upward normal n at T, the baseline
// B = P2 - P1 (P2 the secondary at its zero-Doppler time of T) splits into
//     parallel      B . u  (about R1 - R2: positive when the secondary is
//                           nearer the ground),
//     perpendicular B . p  (positive when the secondary is above the
//                           reference's line of sight),
//     along-track   B . a  (positive ahead of the reference).
// The phases are -4 pi / lambda times range differences, R_k(X) = |X - P_k|:
//     flat-earth   -4 pi / lambda (R2(T0) - R1(T0)), T0 the pixel at height 0,
//     topographic  -4 pi / lambda ((R2(T) - R1(T)) - (R2(T0) - R1(T0))),
// and the vertical wavenumber is the topographic phase's rate with height
// at the pixel (T moving along the reference's range circle, by dh / sin(theta)
// along p, changes R2 by -B_perp dh / (R1 sin(theta)) to first order):
//     k_z = 4 pi B_perp / (lambda R1 sin(theta)),  cos(theta) = n . u,
// of the sign of B_perp.
// Each point by insar_solve: a step from the row's carried times, the
// solver at a row's first pixel (the height-0 point from the ground
// point's time) and wherever the step does not hold.
inline insar_result insar_at(const geolocate_scene &sec, insar_secondary &on, double wavelength,
                             const insar_reference &ref, insar_starts &starts) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    insar_result r{GEOLOCATE_STATUS_OK, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    const radar_solution s = insar_solve(on, sec, starts.next_ground(), nan, ref.ground);
    const radar_solution s0 = s.status == GEOLOCATE_RADAR_OK
                                  ? insar_solve(on, sec, starts.next_flat(), s.time, ref.flat)
                                  : s;
    if (s.status != GEOLOCATE_RADAR_OK || s0.status != GEOLOCATE_RADAR_OK) {
        starts = insar_restart;
        const int32_t bad = s.status != GEOLOCATE_RADAR_OK ? s.status : s0.status;
        r.status = bad == GEOLOCATE_RADAR_OUTSIDE_SPAN    ? GEOLOCATE_STATUS_OUTSIDE_ORBIT
                   : bad == GEOLOCATE_RADAR_NOT_CONVERGED ? GEOLOCATE_STATUS_NOT_CONVERGED
                                                          : GEOLOCATE_STATUS_BAD_INPUT;
        return r;
    }
    starts = {s.time, s0.time, starts.ground, starts.flat};
    r.time = s.time;
    r.range = s.range;
    r.line = line_of_time_past(sec, s.time);
    r.sample = range_sample(sec, s.range, s.time);

    const vec3 &p2 = s.position;
    const vec3 to_p1 = sub(ref.p, ref.ground);
    const double r1 = norm(to_p1.data());
    const vec3 u = {to_p1[0] / r1, to_p1[1] / r1, to_p1[2] / r1};
    const double vu = dot(ref.v, u);
    vec3 a = {ref.v[0] - vu * u[0], ref.v[1] - vu * u[1], ref.v[2] - vu * u[2]};
    const double na = norm(a.data());
    a = {a[0] / na, a[1] / na, a[2] / na};
    const vec3 &n = ref.up;
    vec3 p = cross(u, a);
    if (dot(p, n) < 0.0)
        p = {-p[0], -p[1], -p[2]};
    const vec3 b = sub(p2, ref.p);
    r.b_par = dot(b, u);
    r.b_perp = dot(b, p);
    r.b_along = dot(b, a);

    const vec3 flat_p1 = sub(ref.p, ref.flat);
    const double dr_ground = s.range - r1;
    const double dr_flat = s0.range - norm(flat_p1.data());
    const double k = insar_four_pi / wavelength;
    r.phi_flat = -k * dr_flat;
    r.phi_topo = -k * (dr_ground - dr_flat);
    const double cos_theta = dot(n, u);
    const double sin_theta = std::sqrt((1.0 - cos_theta) * (1.0 + cos_theta));
    r.kz = k * r.b_perp / (r1 * sin_theta);
    const bool inside = inside_span(r.line, sec.lines) && inside_span(r.sample, sec.samples);
    r.status = inside ? GEOLOCATE_STATUS_OK : GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    return r;
}

inline void insar_write(const insar_outputs &o, std::size_t k, const insar_result &r) noexcept {
    insar_put(o.secondary_line, k, r.line);
    insar_put(o.secondary_sample, k, r.sample);
    insar_put(o.secondary_time, k, r.time);
    insar_put(o.secondary_range, k, r.range);
    insar_put(o.perpendicular_baseline, k, r.b_perp);
    insar_put(o.parallel_baseline, k, r.b_par);
    insar_put(o.along_track_baseline, k, r.b_along);
    insar_put(o.flat_earth_phase, k, r.phi_flat);
    insar_put(o.topographic_phase, k, r.phi_topo);
    insar_put(o.vertical_wavenumber, k, r.kz);
    insar_put(o.height_of_ambiguity, k, 6.283185307179586 / r.kz);
    if (o.status)
        o.status[k] = r.status;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_INSAR_HPP
