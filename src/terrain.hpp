// SPDX-License-Identifier: MIT
//
// A radar scene over a DEM: the platform's state from its orbit, the
// range-Doppler point at a height, the point on the DEM (Newton with the
// DEM in the equations, a height secant where that does not settle), the
// geometry layers and layover/shadow mask of a line, and the map-to-radar
// statuses in the terrain routines' terms.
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
#include <cmath>
#include <cstdint>
#include <vector>

namespace geolocate::detail {

inline vec3 sub(const vec3 &u, const vec3 &v) noexcept {
    return {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
}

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

// --- the range-Doppler point at a height --------------------------------------

struct ellipsoid_k {
    double a, e2, b;
};

inline ellipsoid_k ellipsoid_of(const ellipsoid_params &e) noexcept {
    return {e.semi_major_axis, e.eccentricity_squared,
            std::sqrt((1.0 - e.eccentricity_squared) * (e.semi_major_axis * e.semi_major_axis))};
}

// Outward unit normal of the ellipsoid through x, from its geodetic latitude.
inline vec3 normal_at(const vec3 &x, const geodetic &g) noexcept {
    const double p = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    if (p == 0.0)
        return {0.0, 0.0, g.sin_lat};
    return {g.cos_lat * (x[0] / p), g.cos_lat * (x[1] / p), g.sin_lat};
}

// 3 x 3 solve by Cramer's rule: rows r0, r1, r2, right-hand side f.
inline bool solve3(const vec3 &r0, const vec3 &r1, const vec3 &r2, const vec3 &f,
                   vec3 &x) noexcept {
    const vec3 c12 = cross(r1, r2), c20 = cross(r2, r0), c01 = cross(r0, r1);
    const double det = dot(r0, c12);
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det))
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        x[i] = ((f[0] * c12[i] + f[1] * c20[i]) + f[2] * c01[i]) / det;
    return true;
}

// What a pixel's solution needs from its line: the platform state, the
// Doppler term and the look side's unit vector.
struct look {
    state s;
    double doppler_term; // f_D lambda / 2: V.(T - P) = doppler_term R
    int32_t look_side;
    vec3 down; // the ellipsoid's downward normal through the platform
};

inline void look_setup(const ellipsoid_k &e, look &lk) noexcept {
    const geodetic gp = geodetic_of(e.a, e.e2, e.b, lk.s.p);
    const vec3 np = normal_at(lk.s.p, gp);
    lk.down = {-np[0], -np[1], -np[2]};
}

// Newton tolerance on the ground point: 1 um.
constexpr double rd_tolerance = 1e-6;
constexpr int rd_max_steps = 12;

// A start for the point at range rho and height h: the law of cosines on the
// sphere through the nadir at the geocentric radius plus h, in the plane
// perpendicular to the velocity.
inline bool rd_start(const ellipsoid_k &e, const look &lk, double rho, double h, vec3 &t) noexcept {
    const vec3 &p = lk.s.p;
    const double pr = norm(p.data());
    const vec3 up = {p[0] / pr, p[1] / pr, p[2] / pr};
    // The look side's horizontal direction: right of the flight is V x up.
    vec3 side = cross(lk.s.v, up);
    if (lk.look_side > 0)
        side = {-side[0], -side[1], -side[2]};
    const double sl = norm(side.data());
    if (!(sl > 0.0))
        return false;
    side = {side[0] / sl, side[1] / sl, side[2] / sl};
    const double sin_c = up[2];
    const double rn = e.a * std::sqrt((1.0 - e.e2) / (1.0 - e.e2 * (1.0 - sin_c * sin_c)));
    const double rt = rn + h;
    const double c = ((pr * pr + rho * rho) - rt * rt) / (2.0 * pr * rho);
    if (!(std::fabs(c) <= 1.0))
        return false;
    const double s = std::sqrt(1.0 - c * c);
    for (std::size_t i = 0; i < 3; ++i)
        t[i] = p[i] + rho * (s * side[i] - c * up[i]);
    return true;
}

// Newton's method on the three range-Doppler equations from the start t,
// which it overwrites with the solution. Returns a GEOLOCATE_TERRAIN_ code.
// With accept, the point after max_steps steps is taken as it is.
inline int32_t rd_solve(const ellipsoid_k &e, const look &lk, double rho, double h, vec3 &t,
                        int max_steps = rd_max_steps, bool accept = false) noexcept {
    const vec3 &p = lk.s.p, &v = lk.s.v;
    for (int k = 0; k < max_steps; ++k) {
        const vec3 d = sub(t, p);
        const double r = norm(d.data());
        const geodetic g = geodetic_of(e.a, e.e2, e.b, t);
        const vec3 n = normal_at(t, g);
        const vec3 u = {d[0] / r, d[1] / r, d[2] / r};
        const vec3 f = {r - rho, dot(v, d) - lk.doppler_term * r, g.h - h};
        // d(V.d - k r)/dT = V - k u.
        const vec3 jv = {v[0] - lk.doppler_term * u[0], v[1] - lk.doppler_term * u[1],
                         v[2] - lk.doppler_term * u[2]};
        vec3 step;
        if (!solve3(u, jv, n, f, step))
            return GEOLOCATE_TERRAIN_NO_SOLUTION;
        for (std::size_t i = 0; i < 3; ++i)
            t[i] = t[i] - step[i];
        const double moved = norm(step.data());
        if (!std::isfinite(moved))
            return GEOLOCATE_TERRAIN_NO_SOLUTION;
        if (moved <= rd_tolerance)
            return GEOLOCATE_TERRAIN_OK;
    }
    return accept ? GEOLOCATE_TERRAIN_OK : GEOLOCATE_TERRAIN_NOT_CONVERGED;
}

// --- the point on the DEM -----------------------------------------------------

// The height of the solution is to move by less than this: 1 mm.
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

// g(h) = dem(T(h)) - h for the point T(h) at range rho and height h,
// updating the running start x.
struct height_probe {
    int32_t status;
    double g;
    vec3 x;
    geodetic geo;
    dem_point dem;
};

inline height_probe probe(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                          double rho, double h, const vec3 &start) noexcept {
    height_probe out{};
    out.x = start;
    out.status = rd_solve(e, lk, rho, h, out.x);
    if (out.status != GEOLOCATE_TERRAIN_OK)
        return out;
    out.geo = geodetic_of(e.a, e.e2, e.b, out.x);
    const double lat = std::atan2(out.geo.sin_lat, out.geo.cos_lat);
    const double lon = std::atan2(out.x[1], out.x[0]);
    out.dem = dem_sample(dem, lat, lon);
    if (out.dem.status != GEOLOCATE_DEM_OK) {
        out.status = from_dem(out.dem.status);
        return out;
    }
    out.g = out.dem.h - h;
    return out;
}

// The pixel at range rho on the DEM, from the height h0 and the ground
// start x0 (a previous pixel's point, or rd_start's). The first step is the
// fixed point h <- dem(T(h)), then the secant on g; once g changes sign the
// root is bracketed and kept so by Illinois false position. Outside a
// bracket a secant step is limited to four fixed-point steps, so that a
// nearly flat g does not throw it far.
inline ground terrain_point(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                            double rho, double h0, const vec3 &x0) noexcept {
    ground out{};
    double ha = h0;
    height_probe pa = probe(e, dem, lk, rho, ha, x0);
    int32_t k = 0;
    double hb = ha;
    height_probe pb = pa;
    if (pa.status == GEOLOCATE_TERRAIN_OK && !(std::fabs(pa.g) < terrain_tolerance)) {
        hb = pa.dem.h;
        pb = probe(e, dem, lk, rho, hb, pa.x);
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
            double hn = gb == ga ? hb + gb : hb - gb * ((hb - ha) / (gb - ga));
            if (!bracket) {
                const double lim = 4.0 * std::fabs(gb) + terrain_tolerance;
                hn = std::fmin(std::fmax(hn, hb - lim), hb + lim);
            }
            height_probe pn = probe(e, dem, lk, rho, hn, pb.x);
            ++k;
            if (pn.status != GEOLOCATE_TERRAIN_OK) {
                pb = pn;
                break;
            }
            if (bracket && (pn.g < 0.0) == (gb < 0.0)) {
                ga = ga / 2.0; // Illinois: the kept end's value is halved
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
    out.x = pb.x;
    out.llh = {std::atan2(pb.geo.sin_lat, pb.geo.cos_lat), std::atan2(pb.x[1], pb.x[0]), hb};
    out.trig = {pb.geo.sin_lat, pb.geo.cos_lat, std::sin(out.llh[1]), std::cos(out.llh[1])};
    out.dem = pb.dem;
    return out;
}

// The same point by Newton's method on the three equations with the DEM in
// them: |T - P| = R, V.(T - P) = k R and h(T) = dem(T). The third row of the
// Jacobian is the gradient of h - dem, the DEM surface's (unnormalised)
// normal n - (dh/dlat / (M + h)) north - (dh/dlon / ((N + h) cos lat)) east,
// so one iteration moves the range, the Doppler plane and the terrain
// together; from a neighbouring pixel's point it converges in 2 to 3 steps,
// where the height secant above needs a solve per height. Newton's error
// after a step s is about s^2 / R (R the range, ~1e6 m), so a step under
// 0.1 mm leaves the point within 1e-14 m of the root of the linearised
// system; the result is then checked against the 1 mm height tolerance.
// Returns status NOT_CONVERGED (without a point) where Newton does not
// settle, e.g. on a slope steeper than the incidence, where the caller
// falls back to terrain_point; a point off the DEM or on no data is final.
constexpr double newton_step_tolerance = 1e-4;
constexpr int32_t newton_max_steps = 10;

inline ground terrain_newton(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                             double rho, const vec3 &x0) noexcept {
    ground out{};
    out.status = GEOLOCATE_TERRAIN_NOT_CONVERGED;
    const vec3 &p = lk.s.p, &v = lk.s.v;
    vec3 t = x0;
    double last_step = inf;
    for (int32_t k = 0; k <= newton_max_steps; ++k) {
        const vec3 d = sub(t, p);
        const double r = norm(d.data());
        const geodetic g = geodetic_of(e.a, e.e2, e.b, t);
        const double lat = std::atan2(g.sin_lat, g.cos_lat), lon = std::atan2(t[1], t[0]);
        const dem_point dp = dem_sample(dem, lat, lon);
        if (dp.status != GEOLOCATE_DEM_OK) {
            // Off the DEM at an intermediate point is not final.
            if (k > 0)
                return out;
            out.status = from_dem(dp.status);
            return out;
        }
        const double pxy = std::sqrt(t[0] * t[0] + t[1] * t[1]);
        const double cl = pxy > 0.0 ? t[0] / pxy : 1.0, sl = pxy > 0.0 ? t[1] / pxy : 0.0;
        const double w = 1.0 - e.e2 * (g.sin_lat * g.sin_lat);
        const double n_rad = e.a / std::sqrt(w);
        const double m_rad = (e.a * (1.0 - e.e2)) / (w * std::sqrt(w));
        const double gy = dp.dh_dlat / (m_rad + g.h);
        const double gx = dp.dh_dlon / ((n_rad + g.h) * g.cos_lat);
        const vec3 up = {g.cos_lat * cl, g.cos_lat * sl, g.sin_lat};
        const vec3 north = {-g.sin_lat * cl, -g.sin_lat * sl, g.cos_lat};
        const vec3 east = {-sl, cl, 0.0};
        vec3 nt;
        for (std::size_t i = 0; i < 3; ++i)
            nt[i] = (up[i] - gy * north[i]) - gx * east[i];
        const vec3 u = {d[0] / r, d[1] / r, d[2] / r};
        const vec3 jv = {v[0] - lk.doppler_term * u[0], v[1] - lk.doppler_term * u[1],
                         v[2] - lk.doppler_term * u[2]};
        const vec3 f = {r - rho, dot(v, d) - lk.doppler_term * r, g.h - dp.h};
        if (last_step <= newton_step_tolerance && std::fabs(f[2]) < terrain_tolerance) {
            // The last step was below the tolerance: t is the point.
            out.status = GEOLOCATE_TERRAIN_OK;
            out.x = t;
            out.llh = {lat, lon, g.h};
            out.trig = {g.sin_lat, g.cos_lat, sl, cl};
            out.dem = dp;
            return out;
        }
        if (k == newton_max_steps)
            return out;
        vec3 step;
        if (!solve3(u, jv, nt, f, step))
            return out;
        for (std::size_t i = 0; i < 3; ++i)
            t[i] = t[i] - step[i];
        last_step = norm(step.data());
        if (!std::isfinite(last_step))
            return out;
        out.steps = k + 1;
    }
    return out;
}

// --- geometry of a pixel ------------------------------------------------------

struct pixel_geometry {
    double incidence, local_incidence, look_angle;
    vec3 los_enu;
};

inline pixel_geometry geometry_of(const ellipsoid_k &e, const state &s, const vec3 &down,
                                  const ground &g) noexcept {
    pixel_geometry out{};
    const double sl = g.trig[0], cl = g.trig[1], so = g.trig[2], co = g.trig[3];
    double enu[9];
    enubasis(sl, cl, so, co, enu);
    const vec3 east = {enu[0], enu[1], enu[2]}, north = {enu[3], enu[4], enu[5]},
               up = {enu[6], enu[7], enu[8]};
    const vec3 back = sub(s.p, g.x);
    const double r = norm(back.data());
    const vec3 u = {back[0] / r, back[1] / r, back[2] / r};
    out.los_enu = {dot(u, east), dot(u, north), dot(u, up)};
    out.incidence = angle_between(up, back);
    // The DEM surface's normal in east-north-up: (-dh/dx, -dh/dy, 1), with
    // the metric lengths of a radian of longitude and latitude at the point.
    const double w = 1.0 - e.e2 * (sl * sl);
    const double n_rad = e.a / std::sqrt(w);
    const double m_rad = (e.a * (1.0 - e.e2)) / (w * std::sqrt(w));
    const double h = g.llh[2];
    const double gx = g.dem.dh_dlon / ((n_rad + h) * cl);
    const double gy = g.dem.dh_dlat / (m_rad + h);
    const vec3 nt = {-gx, -gy, 1.0};
    out.local_incidence = angle_between(nt, out.los_enu);
    // Look angle: from the platform's downward ellipsoid normal.
    out.look_angle = angle_between(down, sub(g.x, s.p));
    return out;
}

// --- the layover/shadow mask of a line ----------------------------------------

// Follows the line's terrain profile in its Doppler plane from the nearest
// to the farthest ground (ranges rho_lo .. rho_hi on the ellipsoid raised by
// the DEM's lowest height, at step d_rho) and marks, in mask[0 .. n), the
// pixels at ranges[0 .. n) (increasing) that two or more visible pieces of
// the profile span (layover) or that only hidden pieces span (shadow).
inline void line_mask(const ellipsoid_k &e, const geolocate_dem &dem, const look &lk,
                      const dem_range &hr, const double *ranges, std::size_t n, double d_rho,
                      uint8_t *mask, std::vector<int32_t> &seen,
                      std::vector<int32_t> &visible) noexcept {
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
    // At most this many profile points a line: a coarser step beyond.
    constexpr double max_profile = 4e6;
    d_rho = std::fmax(d_rho, (rho_hi - rho_lo) / max_profile);
    seen.assign(n + 1, 0);
    visible.assign(n + 1, 0);
    const vec3 &down = lk.down;

    vec3 x{};
    bool have_start = false;
    bool have_prev = false;
    double prev_r = 0.0;
    bool prev_hidden = false;
    double max_look = -inf;
    const auto steps = static_cast<std::size_t>(std::ceil((rho_hi - rho_lo) / d_rho));
    for (std::size_t k = 0; k <= steps; ++k) {
        const double rho = rho_lo + static_cast<double>(k) * d_rho;
        if (!have_start && !rd_start(e, lk, rho, hr.lo, x))
            continue;
        have_start = true;
        vec3 y = x;
        // From the previous profile point, d_rho away, one Newton step
        // leaves an error of about d_rho^2 / R (under 0.1 mm for steps of
        // tens of metres): plenty for a mask. The first point converges.
        const int32_t st =
            have_prev ? rd_solve(e, lk, rho, hr.lo, y, 1, true) : rd_solve(e, lk, rho, hr.lo, y);
        if (st != GEOLOCATE_TERRAIN_OK) {
            have_start = false;
            have_prev = false;
            continue;
        }
        x = y;
        const geodetic g = geodetic_of(e.a, e.e2, e.b, y);
        const double lat = std::atan2(g.sin_lat, g.cos_lat), lon = std::atan2(y[1], y[0]);
        const dem_point d = dem_sample(dem, lat, lon);
        if (d.status != GEOLOCATE_DEM_OK) {
            have_prev = false;
            continue;
        }
        // The terrain point above the profile's ground point.
        const vec3 up = normal_at(y, g);
        const double dh = d.h - hr.lo;
        const vec3 t = {y[0] + dh * up[0], y[1] + dh * up[1], y[2] + dh * up[2]};
        const vec3 los = sub(t, lk.s.p);
        const double r = norm(los.data());
        const double la = angle_between(down, los);
        const bool hidden = la < max_look;
        max_look = la > max_look ? la : max_look;
        if (have_prev) {
            // The pixels whose range this piece spans, [lo, hi): a profile
            // that rises steadily in range counts every pixel once.
            const double lo = prev_r < r ? prev_r : r, hi = prev_r < r ? r : prev_r;
            const auto i0 =
                static_cast<std::size_t>(std::lower_bound(ranges, ranges + n, lo) - ranges);
            const auto i1 =
                static_cast<std::size_t>(std::lower_bound(ranges, ranges + n, hi) - ranges);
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
        prev_r = r;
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

} // namespace geolocate::detail

#endif // GEOLOCATE_TERRAIN_HPP
