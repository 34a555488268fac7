// SPDX-License-Identifier: MIT
//
// Range-Doppler geometry: the ground point of a pixel (slant range,
// Doppler, terrain height) from the platform's state, and the inverse, the
// azimuth time and range at which an orbit sees a ground point.
//
// Equations, labelled at the lines that use them (P, V the platform's
// position and velocity, T the ground point, rho = |T - P|, f_D the
// Doppler, lambda the wavelength):
//   (R1) f_D = 2 V . (T - P) / (lambda rho), the Doppler of a point: T lies
//        on the cone about V of sin psi = lambda f_D / (2 |V|)
//   (R2) T(th) = P + rho sin psi v + rho cos psi (cos th d + sin th c), the
//        circle where the sphere of radius rho meets the cone, v = V / |V|,
//        d the downward normal made perpendicular to v, c = +-(v x d)
//   (R3) cos th0 = (cos look - sin psi (down . v)) / (cos psi (down . d)),
//        the start: the look angle from the law of cosines (L1) on the local
//        sphere of radius rc + h_t (rc by Euler's (E1) across the track)
//   (R4) th_{k+1} = th_k - (h(T(th_k)) - h_t) / h'(th_k), Newton's method,
//        h(T) by (G5) and h'(th) = n . dT/dth, n the unit normal through T
//   (R5) F(t) = V(t) . (T - P(t)) - k |T - P(t)|, k = lambda f_D / 2, zero
//        when T is on the Doppler cone at time t (R1)
//   (R6) F'(t) = A . (T - P) - V . V + k V . (T - P) / |T - P|, A the
//        derivative of the velocity polynomial
//   (R7) t_{k+1} = t_k - F(t_k) / F'(t_k), Newton's method, kept inside a
//        bracket [lo, hi] where F changes sign; a step outside it is
//        replaced by the secant through the bracket's ends (false position)
//   (R8) w_j(t) = c_j P_j(t), w_j'(t) = c_j P_j'(t), the Lagrange weights
//        (O1) and their derivatives (O2) from prefix and suffix products
// References:
//   (R1), (R2), (R5): the range-Doppler location equations, e.g.
//     J. C. Curlander and R. N. McDonough, Synthetic Aperture Radar: Systems
//     and Signal Processing, Wiley (1991), ch. 8.
//   (R4), (R7): Newton's method and its safeguard by false position
//     (regula falsi), e.g. J. Stoer and R. Bulirsch, Introduction to
//     Numerical Analysis, 3rd ed., Springer (2002), ch. 5.
//   (R8): Lagrange's interpolation formula, ibid., ch. 2.1.
#ifndef GEOLOCATE_RANGE_DOPPLER_HPP
#define GEOLOCATE_RANGE_DOPPLER_HPP

#include "geodesy.hpp"
#include "geolocate.h"
#include "height.hpp"
#include "orbit.hpp"
#include "platform_cache.hpp"
#include "vectors.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace geolocate::detail {

// What the pixel-to-ground solution needs from the platform state alone:
// the frame of the Doppler cone and the local sphere of the start.
struct doppler_platform {
    double a, e2, b;
    vec3 down;      // unit downward ellipsoid normal through the platform
    vec3 v;         // unit velocity, the cone's axis
    double speed;   // |V|
    vec3 d;         // down made perpendicular to v, unit
    vec3 c;         // v x d, turned to the look side: across track
    double down_v;  // down . v
    double down_d;  // down . d = sqrt(1 - down_v^2)
    double rc;      // ellipsoid's radius of curvature along c at the nadir
    double big_r;   // rc + the platform's height
    int32_t status; // GEOLOCATE_HEIGHT_OK, or why no sample can be solved
};

inline void doppler_platform_setup(const double *position, const double *velocity,
                                   int32_t look_side, double a, double e2,
                                   doppler_platform &pf) noexcept {
    pf = doppler_platform{}; // every field set, whichever way setup ends
    pf.a = a;
    pf.e2 = e2;
    pf.b = std::sqrt((1.0 - e2) * (a * a));
    pf.status = GEOLOCATE_HEIGHT_OK;
    const vec3 p = {position[0], position[1], position[2]};
    const vec3 vel = {velocity[0], velocity[1], velocity[2]};
    const geodetic g = geodetic_of(a, e2, pf.b, p);
    const double rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    const double cos_lon = rho == 0.0 ? 1.0 : p[0] / rho;
    const double sin_lon = rho == 0.0 ? 0.0 : p[1] / rho;
    pf.down = {-(g.cos_lat * cos_lon), -(g.cos_lat * sin_lon), -g.sin_lat};
    pf.speed = norm(vel.data());
    if (look_side != GEOLOCATE_LOOK_RIGHT && look_side != GEOLOCATE_LOOK_LEFT) {
        pf.status = GEOLOCATE_HEIGHT_DEGENERATE;
        return;
    }
    if (!(pf.speed > 0.0) || !std::isfinite(pf.speed) || !std::isfinite(g.h)) {
        pf.status = GEOLOCATE_HEIGHT_DEGENERATE;
        return;
    }
    for (std::size_t i = 0; i < 3; ++i)
        pf.v[i] = vel[i] / pf.speed;
    pf.down_v = dot(pf.down, pf.v);
    vec3 d;
    for (std::size_t i = 0; i < 3; ++i)
        d[i] = pf.down[i] - pf.down_v * pf.v[i];
    const double nd = norm(d.data());
    // A velocity within 1e-8 rad of the vertical has no across-track
    // direction that the normal's rounding (about 1e-9 rad at satellite
    // heights) does not swamp.
    if (!(nd > 1e-8)) {
        pf.status = GEOLOCATE_HEIGHT_DEGENERATE;
        return;
    }
    for (std::size_t i = 0; i < 3; ++i)
        pf.d[i] = d[i] / nd;
    pf.down_d = nd;
    // v x down points left of the velocity; look_side is +1 left, -1 right.
    const vec3 left = cross(pf.v, pf.d);
    const double side = static_cast<double>(look_side);
    for (std::size_t i = 0; i < 3; ++i)
        pf.c[i] = side * left[i];

    // c is horizontal (perpendicular to down): the radius of curvature
    // along it, by Euler's formula from its east and north components.
    const double ce = -(pf.c[0] * sin_lon) + pf.c[1] * cos_lon;
    const double cn = (-(pf.c[0] * (g.sin_lat * cos_lon)) - pf.c[1] * (g.sin_lat * sin_lon)) +
                      pf.c[2] * g.cos_lat;
    const double w = std::sqrt(1.0 - e2 * (g.sin_lat * g.sin_lat));
    const double big_n = a / w;
    const double big_m = ((1.0 - e2) * a) / (w * w * w);
    pf.rc = (big_n * big_m) * (ce * ce + cn * cn) / (big_m * (ce * ce) + big_n * (cn * cn)); // (E1)
    pf.big_r = pf.rc + g.h;
}

// One pixel: see geolocate_doppler_ in the header for the method.
inline int32_t doppler_sample(const doppler_platform &pf, const double *position, double range,
                              double doppler, double wavelength, double h_t, double *target,
                              double *look_angle, double *incidence_angle,
                              int32_t *iterations) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    target[0] = target[1] = target[2] = nan;
    *look_angle = nan;
    *incidence_angle = nan;
    *iterations = 0;
    if (pf.status != GEOLOCATE_HEIGHT_OK)
        return pf.status;
    if (std::isnan(range) || !std::isfinite(h_t) || !std::isfinite(doppler))
        return GEOLOCATE_HEIGHT_DEGENERATE;
    if (!(range > 0.0) || std::isinf(range))
        return GEOLOCATE_HEIGHT_NO_SOLUTION;
    // sin(psi): the line of sight's cosine with the velocity.
    double sin_psi = 0.0;
    if (doppler != 0.0) {
        if (!(wavelength > 0.0) || !std::isfinite(wavelength))
            return GEOLOCATE_HEIGHT_DEGENERATE;
        sin_psi = (wavelength * doppler) / (2.0 * pf.speed); // (R1)
        if (!(std::fabs(sin_psi) < 1.0))
            return GEOLOCATE_HEIGHT_NO_SOLUTION;
    }
    const double cos_psi = std::sqrt((1.0 - sin_psi) * (1.0 + sin_psi));

    // Start: the look angle from the nadir on the local sphere raised by
    // h_t (law of cosines), then the cone angle th that has it:
    // u . down = sin_psi down_v + cos_psi cos(th) down_d.
    const double rt = pf.rc + h_t, big_r = pf.big_r;
    const double cos_look =
        ((big_r * big_r + range * range) - rt * rt) / (range * (2.0 * big_r));  // (L1)
    const double c0 = (cos_look - sin_psi * pf.down_v) / (cos_psi * pf.down_d); // (R3)
    if (std::isnan(c0))
        return GEOLOCATE_HEIGHT_DEGENERATE;
    if (!(std::fabs(c0) <= 1.0))
        return GEOLOCATE_HEIGHT_NO_SOLUTION;
    double th = std::acos(c0);

    // T(th) = P + along + cos(th) down_part + sin(th) across.
    vec3 along, down_part, across;
    for (std::size_t i = 0; i < 3; ++i) {
        along[i] = (range * sin_psi) * pf.v[i];
        down_part[i] = (range * cos_psi) * pf.d[i];
        across[i] = (range * cos_psi) * pf.c[i];
    }
    const double tol = 1e-12 * pf.a; // as geolocate_height_
    vec3 x, n;
    geodetic g;
    int32_t k = 0;
    for (;;) {
        const double st = std::sin(th), ct = std::cos(th);
        for (std::size_t i = 0; i < 3; ++i)
            x[i] = position[i] + (along[i] + (ct * down_part[i] + st * across[i])); // (R2)
        g = geodetic_of(pf.a, pf.e2, pf.b, x);                                      // (G5)
        n = geodetic_normal(g, x);
        const double f = g.h - h_t;
        if (std::fabs(f) <= tol)
            break;
        if (!std::isfinite(f))
            return *iterations = k, GEOLOCATE_HEIGHT_DEGENERATE;
        if (k == GEOLOCATE_HEIGHT_MAX_ITERATIONS)
            return *iterations = k, GEOLOCATE_HEIGHT_NOT_CONVERGED;
        // dh/dth = n . dT/dth, dT/dth = cos(th) across - sin(th) down_part.
        double df = 0.0;
        for (std::size_t i = 0; i < 3; ++i)
            df = df + n[i] * (ct * across[i] - st * down_part[i]);
        if (!(std::fabs(df) > 0.0) || !std::isfinite(df))
            return *iterations = k, GEOLOCATE_HEIGHT_DEGENERATE;
        th = th - f / df; // (R4)
        ++k;
    }
    *iterations = k;
    target[0] = std::atan2(g.sin_lat, g.cos_lat);
    target[1] = std::atan2(x[1], x[0]);
    target[2] = g.h;
    vec3 los, back;
    for (std::size_t i = 0; i < 3; ++i) {
        los[i] = x[i] - position[i];
        back[i] = -los[i];
    }
    *look_angle = angle_between(pf.down, los);
    *incidence_angle = angle_between(n, back);
    return GEOLOCATE_HEIGHT_OK;
}

// The platform part of a batch's pixels, kept while the state is the same
// bit for bit (the Doppler routines take no squint: it is 0 in every state).
inline void doppler_platform_setup_of(const platform_state &s, double a, double e2,
                                      doppler_platform &pf) noexcept {
    doppler_platform_setup(s.position, s.velocity, s.look_side, a, e2, pf);
}

using doppler_platform_cache = platform_cache_of<doppler_platform, doppler_platform_setup_of>;

// --- ground to pixel ----------------------------------------------------------

// F(t) = V . (T - P) - k |T - P|, k = lambda f_D / 2: positive while the
// target is ahead of the Doppler cone, zero on it.
inline double doppler_function(const vec3 &target, const double *p, const double *v,
                               double k) noexcept {
    vec3 r;
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = target[i] - p[i];
    return (v[0] * r[0] + v[1] * r[1]) + v[2] * r[2] - k * norm(r.data()); // (R5)
}

struct radar_solution {
    double time, range;
    int32_t iterations, status;
    // The platform at the time, when OK: orbit_position_at's bits and
    // orbit_at's velocity after finish(), the motion table's after
    // finish_near().
    vec3 position{};
    vec3 velocity{};
    // With final_state false: the time of the last evaluation, whose
    // position, velocity and acceleration (the motion table's) these are.
    double state_time = std::numeric_limits<double>::quiet_NaN();
    vec3 acceleration{};
};

// The motion of the orbit for the ground-to-pixel iteration, without a
// division a step. Over a window of times t_0 .. t_{n-1} the Lagrange
// weights and their derivatives are
//     w_j(t)  = c_j P_j(t),   P_j(t) = prod_{m != j} (t - t_m),
//     w_j'(t) = c_j P_j'(t),  c_j = 1 / prod_{m != j} (t_j - t_m),
// the c_j once per window (n divisions; kept while consecutive calls use
// the same window), and P_j, P_j' from the prefix and suffix products of
// d_m = t - t_m and their derivatives:
//     pre_{i+1} = pre_i d_i,   pre'_{i+1} = pre'_i d_i + pre_i,
//     suf_i = suf_{i+1} d_i,   suf'_i = suf'_{i+1} d_i + suf_{i+1},
//     P_j = pre_j suf_{j+1},   P_j' = pre'_j suf_{j+1} + pre_j suf'_{j+1}.
// These are orbit_motion_at's polynomials, rounded differently (by some
// ulps of the weights): the iteration's time moves by rounding, far below
// its 1e-10 s tolerance. Where a window's weights overflow (times whose gaps
// differ by hundreds of orders of magnitude) the step takes orbit_motion_at
// itself.
//
// With anchored on, the same polynomials are taken in Taylor form about an
// anchor time t_a (a call's time, kept while later calls fall within
// taylor_reach of it on the same window): the coefficients of
// sum_j w_j(t) p_j and sum_j w_j(t) v_j in powers of s = t - t_a, once an
// anchor, then each call is Horner's rule in s (position and velocity of
// degree N - 1, the acceleration the velocity's derivative), a third of
// the operations. Within the reach the terms fall fast (|V| s, |A| s^2 / 2,
// ...), so the rounding is that of the leading coefficient's, some ulps of
// the position as for the weights; the iteration's times move by rounding.
class orbit_motion_table {
  public:
    explicit orbit_motion_table(const orbit &o) noexcept : o_(o) {}

    // Calls within this many seconds of an anchor use its Taylor form.
    static constexpr double taylor_reach = 0.5;

    void anchored(bool on) noexcept {
        anchored_ = on;
        anchor_first_ = static_cast<std::size_t>(-1);
    }

    orbit_motion at(double t) noexcept {
        // The last call's interval holds t (the next step of an iteration,
        // the next target's time, nearly always): its window, without the
        // search; the same window orbit_window gives.
        if (!holds(t))
            interval_ = orbit_interval(o_, t);
        const orbit_span w = orbit_window_of(o_, interval_);
        if (w.first != first_ || w.count != count_)
            set_window(w);
        if (anchored_) {
            if (w.first != anchor_first_ || w.count != anchor_count_ ||
                !(std::fabs(t - anchor_) <= taylor_reach))
                set_anchor(t, w);
            if (anchor_first_ == w.first)
                return with_window_size(w.count,
                                        [&](auto n) { return taylor<decltype(n)::value>(t); });
        }
        return with_window_size(w.count, [&](auto n) { return at<decltype(n)::value>(t, w); });
    }

    // orbit_window's window at t, from the last call's interval where it
    // holds t.
    orbit_span window(double t) const noexcept {
        return holds(t) ? orbit_window_of(o_, interval_) : orbit_window(o_, t);
    }

  private:
    bool holds(double t) const noexcept {
        return interval_ < o_.n && o_.times[interval_] <= t && t < o_.times[interval_ + 1];
    }

    // at(t) over the window w of N vectors (a constant: fixed loops, the
    // same operations in the same order as for any N).
    template <std::size_t N> orbit_motion at(double t, const orbit_span &w) noexcept {
        const double *tw = o_.times + w.first;
        double d[N], suf[N + 1], dsuf[N + 1];
        for (std::size_t m = 0; m < N; ++m)
            d[m] = t - tw[m];
        suf[N] = 1.0, dsuf[N] = 0.0;
        for (std::size_t i = N; i > 0; --i) {
            suf[i - 1] = suf[i] * d[i - 1];
            dsuf[i - 1] = dsuf[i] * d[i - 1] + suf[i];
        }
        // The prefix products (pre, dpre hold pre_j, pre'_j) with the
        // weights and the sums in one pass up the window, in registers: the
        // operations and their order as ever (weights, then the sums in the
        // order of j), no weight stored and read back in pairs (loads that
        // the stores cannot forward to cost a fifth of this routine).
        const double *p = o_.positions + 3 * w.first, *v = o_.velocities + 3 * w.first;
        orbit_motion m{};
        double pre = 1.0, dpre = 0.0, check = 0.0;
        for (std::size_t j = 0; j < N; ++j) {
            const double w0 = c_[j] * (pre * suf[j + 1]);                      // (R8)
            const double w1 = c_[j] * (dpre * suf[j + 1] + pre * dsuf[j + 1]); // (R8)
            check = check + (w0 + w1);
            for (std::size_t i = 0; i < 3; ++i) {
                m.position[i] = m.position[i] + w0 * p[3 * j + i];
                m.velocity[i] = m.velocity[i] + w0 * v[3 * j + i];
                m.acceleration[i] = m.acceleration[i] + w1 * v[3 * j + i];
            }
            const double next = pre * d[j];
            dpre = dpre * d[j] + pre;
            pre = next;
        }
        if (!std::isfinite(check))
            return orbit_motion_at(o_, t);
        return m;
    }

    // Horner's rule in s = t - anchor over the N coefficients.
    template <std::size_t N> orbit_motion taylor(double t) const noexcept {
        const double s = t - anchor_;
        orbit_motion m{};
        for (std::size_t i = 0; i < 3; ++i) {
            double p = tp_[N - 1][i], v = tv_[N - 1][i],
                   a = static_cast<double>(N - 1) * tv_[N - 1][i];
            for (std::size_t k = N - 1; k-- > 0;) {
                p = p * s + tp_[k][i];
                v = v * s + tv_[k][i];
                if (k > 0)
                    a = a * s + static_cast<double>(k) * tv_[k][i];
            }
            m.position[i] = p;
            m.velocity[i] = v;
            m.acceleration[i] = a;
        }
        return m;
    }

    // The Taylor coefficients about t of the window w's polynomials: for each
    // j, prod_{m != j} (s + (t - t_m)) expanded in powers of s, times c_j,
    // summed over the vectors. Non-finite coefficients leave no anchor (the
    // weights' form serves).
    void set_anchor(double t, const orbit_span &w) noexcept {
        anchor_first_ = static_cast<std::size_t>(-1);
        const std::size_t n = w.count;
        const double *tw = o_.times + w.first;
        const double *p = o_.positions + 3 * w.first, *v = o_.velocities + 3 * w.first;
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < 3; ++i)
                tp_[k][i] = tv_[k][i] = 0.0;
        bool finite = true;
        for (std::size_t j = 0; j < n; ++j) {
            double q[orbit_points] = {1.0}; // the product's coefficients so far
            std::size_t degree = 0;
            for (std::size_t m = 0; m < n; ++m) {
                if (m == j)
                    continue;
                const double e = t - tw[m];
                ++degree;
                q[degree] = q[degree - 1];
                for (std::size_t k = degree - 1; k > 0; --k)
                    q[k] = q[k] * e + q[k - 1];
                q[0] = q[0] * e;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const double c = c_[j] * q[k];
                for (std::size_t i = 0; i < 3; ++i) {
                    tp_[k][i] = tp_[k][i] + c * p[3 * j + i];
                    tv_[k][i] = tv_[k][i] + c * v[3 * j + i];
                }
            }
        }
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < 3; ++i)
                finite = finite && std::isfinite(tp_[k][i]) && std::isfinite(tv_[k][i]);
        anchor_ = t;
        anchor_count_ = n;
        if (finite)
            anchor_first_ = w.first;
    }

    void set_window(const orbit_span &w) noexcept {
        first_ = w.first;
        count_ = w.count;
        const double *tw = o_.times + w.first;
        for (std::size_t j = 0; j < w.count; ++j) {
            double q = 1.0;
            for (std::size_t m = 0; m < w.count; ++m)
                if (m != j)
                    q = q * (tw[j] - tw[m]);
            c_[j] = 1.0 / q;
        }
    }

    const orbit &o_;
    std::size_t interval_ = static_cast<std::size_t>(-1); // the last call's
    std::size_t first_ = static_cast<std::size_t>(-1), count_ = 0;
    double c_[orbit_points] = {};
    // The Taylor form: its window (anchor_first_ -1: none) and time, and the
    // coefficients of s^k of position and velocity.
    bool anchored_ = false;
    std::size_t anchor_first_ = static_cast<std::size_t>(-1), anchor_count_ = 0;
    double anchor_ = 0.0;
    double tp_[orbit_points][3] = {}, tv_[orbit_points][3] = {};
};

// The azimuth time and slant range of ECEF targets on a checked orbit; see
// geolocate_radar_coordinates for the method. One solver serves the
// targets of a call in turn: it keeps the orbit window's Lagrange
// denominators and the bracket of the last target it solved.
class radar_solver {
  public:
    explicit radar_solver(const orbit &o) noexcept : o_(o), motion_(o) {}

    // With predict on, a start equal to the time of the last solution (the
    // previous target's) is first moved to first order in the target's
    // displacement: t + g . (T - T_prev), g = dt/dT = -(dF/dT) / (dF/dt)
    // = (V - (k / |r|) r) (-1 / F') at the previous solution's last
    // evaluation, in that order.
    // Between neighbouring cells of a map (metres apart) what is left is of
    // second order, under the time tolerance nearly always, so the first
    // evaluation's Newton step is the last: one orbit evaluation a target
    // instead of two. With predict on the orbit's motion is also taken in
    // Taylor form about anchors (orbit_motion_table::anchored). The time is
    // the root to the same tolerance, its bits those of another start and
    // another rounding of the same polynomials (within 6.7e-13 s of a solve
    // without predict, measured); the bracket is found as ever.
    void predict(bool on) noexcept {
        predict_ = on;
        motion_.anchored(on);
    }

    // Forget what the targets before carried (the predicted start, the
    // Taylor form's anchor): the next target's solution is then what it
    // would be as the first of a call, bit for bit.
    void restart() noexcept {
        last_time_ = std::numeric_limits<double>::quiet_NaN();
        motion_.anchored(predict_);
    }

    // A finite start (the previous target's time) has the previous
    // target's bracket tried first, and inside the bracket it replaces the
    // bracket's linear estimate. final_state false leaves the range NaN and
    // the position and velocity those of the iteration's last evaluation
    // (within a step of the tolerance of the time, by the motion table's
    // weights), for a caller that may not need the range: finish() then
    // gives what final_state true does.
    radar_solution solve(const vec3 &target, double doppler, double wavelength, double start,
                         bool final_state = true) noexcept {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        radar_solution sol = {nan, nan, 0, GEOLOCATE_RADAR_BAD_INPUT};
        if (!std::isfinite(target[0]) || !std::isfinite(target[1]) || !std::isfinite(target[2]) ||
            !std::isfinite(doppler))
            return sol;
        double k = 0.0;
        if (doppler != 0.0) {
            if (!(wavelength > 0.0) || !std::isfinite(wavelength))
                return sol;
            k = 0.5 * (wavelength * doppler);
        }
        double f_lo = 0.0, f_hi = 0.0;
        std::size_t best = o_.n;
        // No bracket yet (a first target given a start) is no bracket to try.
        if (std::isfinite(start) && bracket_ < o_.n && bracket_ + 1 < o_.n &&
            holds(target, k, bracket_, f_lo, f_hi))
            best = bracket_;
        else
            best = scan(target, k, f_lo, f_hi, sol.status);
        if (best == o_.n)
            return sol; // status set by the scan
        bracket_ = best;
        if (predict_ && std::isfinite(start) && start == last_time_) {
            vec3 d;
            for (std::size_t i = 0; i < 3; ++i)
                d[i] = target[i] - last_target_[i];
            start = start + dot(gradient_, d);
        }
        last_time_ = std::numeric_limits<double>::quiet_NaN();
        sol = newton(target, k, best, f_lo, f_hi, start, final_state);
        if (predict_ && sol.status == GEOLOCATE_RADAR_OK && std::isfinite(gradient_[0])) {
            last_time_ = sol.time;
            last_target_ = target;
        }
        return sol;
    }

    // The final state of a solution (OK, from solve) by orbit_at's own
    // weights, so that the range is |T - P| with P as
    // geolocate_orbit_interpolate gives it at the time returned (and the
    // velocity its, for callers that test the look side: the same weights,
    // a few multiplications more). Non-finite state vectors (only the times
    // are checked) or coordinates so large that T - P overflows leave no
    // range: then BAD_INPUT, the time and range NaN, not a solution.
    void finish(const vec3 &target, radar_solution &sol) const noexcept {
        const orbit_state os = orbit_at(o_, sol.time, motion_.window(sol.time));
        sol.position = os.position;
        sol.velocity = os.velocity;
        settle_range(target, sol);
    }

    // finish() without an orbit evaluation, for a caller whose pixel
    // allows the motion table's rounding: the state at the time returned
    // by Taylor's formula from the last evaluation (solve with final_state
    // false), P + dt V + dt^2 A / 2 and V + dt A, dt the last Newton step
    // (at most 1e-10 s; the terms left out are below 1e-30 m). The time is
    // solve's, bit for bit; position and range differ from finish()'s by
    // the weights' rounding (nanometres). The same outcomes as finish().
    void finish_near(const vec3 &target, radar_solution &sol) const noexcept {
        const double dt = sol.time - sol.state_time;
        for (std::size_t i = 0; i < 3; ++i) {
            const double a = sol.acceleration[i];
            sol.position[i] = sol.position[i] + dt * (sol.velocity[i] + (0.5 * dt) * a);
            sol.velocity[i] = sol.velocity[i] + dt * a;
        }
        settle_range(target, sol);
    }

  private:
    // The range |T - P| of a solution whose state is set, and its status:
    // OK, or BAD_INPUT with the time and range NaN where the range is not
    // finite.
    static void settle_range(const vec3 &target, radar_solution &sol) noexcept {
        vec3 r;
        for (std::size_t i = 0; i < 3; ++i)
            r[i] = target[i] - sol.position[i];
        const double range = norm(r.data());
        if (!std::isfinite(range)) {
            sol.time = sol.range = std::numeric_limits<double>::quiet_NaN();
            sol.status = GEOLOCATE_RADAR_BAD_INPUT;
            return;
        }
        sol.range = range;
        sol.status = GEOLOCATE_RADAR_OK;
    }

    // At the two ends of the orbit F may miss zero by as much as it changes
    // in the time tolerance of the Newton step, 1e-10 s (|dF/dt| is about
    // |V|^2), and still count: a pixel at the first or last vector's time is
    // inside the span, and its time is that vector's.
    double end_slack(std::size_t j) const noexcept {
        const double *v = o_.velocities + 3 * j;
        return 1e-10 * ((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    }

    bool crosses(std::size_t j, double f_prev, double f_next) const noexcept {
        const double above = j == 0 ? -end_slack(0) : 0.0;
        const double below = j + 2 == o_.n ? end_slack(o_.n - 1) : 0.0;
        return f_prev >= above && f_next <= below && f_prev > f_next;
    }

    double f_at(const vec3 &target, double k, std::size_t j) const noexcept {
        return doppler_function(target, o_.positions + 3 * j, o_.velocities + 3 * j, k);
    }

    // Whether F falls through zero between vectors j and j + 1. At zero
    // Doppler F is V . r (the term k |r| is 0 for any finite |r|: the same
    // values without the roots; where |r| overflows, F here is finite and
    // the iteration's own F, with its root, finds the input bad as the scan
    // would).
    bool holds(const vec3 &target, double k, std::size_t j, double &f_lo,
               double &f_hi) const noexcept {
        if (k == 0.0) {
            f_lo = velocity_dot(target, j);
            f_hi = velocity_dot(target, j + 1);
        } else {
            f_lo = f_at(target, k, j);
            f_hi = f_at(target, k, j + 1);
        }
        return crosses(j, f_lo, f_hi);
    }

    // V_j . (T - P_j), as doppler_function sums it.
    double velocity_dot(const vec3 &target, std::size_t j) const noexcept {
        const double *p = o_.positions + 3 * j, *v = o_.velocities + 3 * j;
        vec3 r;
        for (std::size_t i = 0; i < 3; ++i)
            r[i] = target[i] - p[i];
        return (v[0] * r[0] + v[1] * r[1]) + v[2] * r[2];
    }

    // The bracket: consecutive state vectors between which F falls through
    // zero, the one nearest the target where there are several; o_.n and
    // the status where there is none.
    std::size_t scan(const vec3 &target, double k, double &f_lo, double &f_hi,
                     int32_t &status) const noexcept {
        std::size_t best = o_.n;
        double best_range = std::numeric_limits<double>::infinity();
        double f_prev = f_at(target, k, 0);
        bool finite = std::isfinite(f_prev);
        for (std::size_t j = 0; j + 1 < o_.n; ++j) {
            const double f_next = f_at(target, k, j + 1);
            finite = finite && std::isfinite(f_next);
            if (crosses(j, f_prev, f_next)) {
                vec3 r;
                for (std::size_t i = 0; i < 3; ++i)
                    r[i] = target[i] - o_.positions[3 * j + i];
                const double range = norm(r.data());
                if (range < best_range) {
                    best_range = range;
                    best = j;
                    f_lo = f_prev;
                    f_hi = f_next;
                }
            }
            f_prev = f_next;
        }
        // No crossing where a state vector gives no Doppler (a non-finite
        // component) says nothing about the span: the vectors are bad input.
        if (best == o_.n)
            status = finite ? GEOLOCATE_RADAR_OUTSIDE_SPAN : GEOLOCATE_RADAR_BAD_INPUT;
        return best;
    }

    radar_solution newton(const vec3 &target, double k, std::size_t best, double f_lo, double f_hi,
                          double start, bool final_state) noexcept {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        radar_solution sol = {nan, nan, 0, GEOLOCATE_RADAR_BAD_INPUT};
        double lo = o_.times[best], hi = o_.times[best + 1];
        double t;
        bool done = false;
        if (f_lo <= 0.0) {
            t = lo, done = true;
        } else if (f_hi >= 0.0) {
            t = hi, done = true;
        } else if (start >= lo && start <= hi) {
            t = start;
        } else {
            t = lo + (hi - lo) * (f_lo / (f_lo - f_hi));
        }

        int32_t steps = 0;
        gradient_[0] = std::numeric_limits<double>::quiet_NaN(); // none until a step is taken
        orbit_motion last{};                                     // the last evaluation's state
        double last_t = t;
        bool evaluated = false;
        while (!done) {
            if (steps == GEOLOCATE_RADAR_MAX_ITERATIONS) {
                sol.iterations = steps;
                sol.status = GEOLOCATE_RADAR_NOT_CONVERGED;
                return sol;
            }
            const orbit_motion m = motion_.at(t);
            last = m;
            last_t = t;
            evaluated = true;
            vec3 r;
            for (std::size_t i = 0; i < 3; ++i)
                r[i] = target[i] - m.position[i];
            const double range = norm(r.data());
            const double vr = dot(m.velocity, r);
            const double f = vr - k * range; // (R5)
            if (f == 0.0)
                break;
            // A finite target and Doppler give a finite F wherever the
            // window's state vectors are finite: a NaN state vector (their
            // components are not checked) is bad input, not a step to take.
            if (!std::isfinite(f)) {
                sol.iterations = steps;
                return sol; // GEOLOCATE_RADAR_BAD_INPUT
            }
            if (f > 0.0)
                lo = t, f_lo = f;
            else
                hi = t, f_hi = f;
            // dF/dt = A . r - V . V + k (V . r) / |r|
            const double df =
                (dot(m.acceleration, r) - dot(m.velocity, m.velocity)) + k * (vr / range); // (R6)
            double next = t - f / df;                                                      // (R7)
            if (predict_) {
                const double u = k / range, w = -1.0 / df;
                for (std::size_t i = 0; i < 3; ++i)
                    gradient_[i] = (m.velocity[i] - u * r[i]) * w;
            }
            // A step outside the bracket (or NaN) is replaced by the secant
            // through the bracket's ends (false position), which stays
            // inside and lands next to a root that sits by an end, as it
            // does for a pixel at a state vector's own time: bisection would
            // need some twenty halvings of 10 s before Newton's overshoot
            // fits. A secant that rounds onto an end says the root is within
            // rounding of that end: the end is the next point (evaluated
            // there, Newton's step from it is below the tolerance; if it is t
            // itself, the step is 0 and t is the root). Halving the bracket
            // instead keeps the far end and, from a start at it, lets Newton
            // overshoot the near end again and again until the cap. Only a
            // NaN secant (ends with equal or NaN F) halves the bracket. t
            // itself is one end of the bracket now, so a step that rounds to
            // 0 stays.
            if (!(next >= lo && next <= hi)) {
                next = lo + (hi - lo) * (f_lo / (f_lo - f_hi)); // (R7), false position
                if (next <= lo)
                    next = lo;
                else if (next >= hi)
                    next = hi;
                else if (std::isnan(next))
                    next = 0.5 * (lo + hi);
            }
            const double step = next - t;
            t = next;
            ++steps;
            const double tol = 1e-10 + 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(t);
            if (std::fabs(step) <= tol)
                done = true;
        }
        sol.time = t;
        sol.iterations = steps;
        sol.status = GEOLOCATE_RADAR_OK;
        if (final_state) {
            finish(target, sol);
        } else {
            const orbit_motion m = evaluated ? last : motion_.at(t);
            sol.state_time = evaluated ? last_t : t;
            sol.position = m.position;
            sol.velocity = m.velocity;
            sol.acceleration = m.acceleration;
        }
        return sol;
    }

    const orbit &o_;
    orbit_motion_table motion_;
    std::size_t bracket_ = static_cast<std::size_t>(-1);
    // The predicted start's inputs: the last solution's time and target and
    // dt/dT there (NaN time: none).
    bool predict_ = false;
    double last_time_ = std::numeric_limits<double>::quiet_NaN();
    vec3 last_target_{};
    vec3 gradient_{};
};

// One target on its own (a solver of one call).
inline radar_solution radar_solve(const orbit &o, const vec3 &target, double doppler,
                                  double wavelength, double start) noexcept {
    radar_solver s(o);
    return s.solve(target, doppler, wavelength, start);
}

} // namespace geolocate::detail

#endif // GEOLOCATE_RANGE_DOPPLER_HPP
