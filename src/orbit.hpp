// SPDX-License-Identifier: MIT
//
// Platform state from orbit state vectors: Lagrange polynomials through the
// 8 vectors around the time (all of them for an orbit of 4 to 7), positions
// from the positions and velocities from the velocities, and the derivative
// of the velocity polynomial for the ground-to-pixel Newton step; the
// window's rule (orbit_window) is written once here and read by every
// caller; the extrapolation's reach (orbit_reach) likewise.
//
// Equations, labelled at the lines that use them (t_0 .. t_{N-1} the
// window's times, x_j its positions or velocities):
//   (O1) x(t) = sum_j w_j(t) x_j, w_j(t) = prod_{m != j} (t - t_m) / (t_j - t_m),
//        Lagrange's interpolating polynomial through the window
//   (O2) w_j'(t) = sum_{k != j} 1 / (t_j - t_k) prod_{m != j, k} (t - t_m) / (t_j - t_m),
//        its derivative by the product rule
// References: (O1), (O2) Lagrange's interpolation formula, e.g. J. Stoer and
// R. Bulirsch, Introduction to Numerical Analysis, 3rd ed., Springer (2002),
// ch. 2.1.
#ifndef GEOLOCATE_ORBIT_HPP
#define GEOLOCATE_ORBIT_HPP

#include "geolocate.h"
#include "vectors.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace geolocate::detail {

constexpr std::size_t orbit_points = GEOLOCATE_ORBIT_POINTS;
constexpr std::size_t orbit_min_points = GEOLOCATE_ORBIT_MIN_POINTS;

// The state vectors as the caller gives them: n times, packed triples.
struct orbit {
    std::size_t n;
    const double *times, *positions, *velocities;
};

// GEOLOCATE_ORBIT_OK when the vectors can be interpolated: enough of them,
// their times finite and strictly increasing.
inline int32_t orbit_check(const orbit &o) noexcept {
    if (o.n < orbit_min_points)
        return GEOLOCATE_ORBIT_TOO_FEW_VECTORS;
    for (std::size_t k = 0; k < o.n; ++k) {
        if (!std::isfinite(o.times[k]))
            return GEOLOCATE_ORBIT_BAD_TIMES;
        if (k > 0 && !(o.times[k] > o.times[k - 1]))
            return GEOLOCATE_ORBIT_BAD_TIMES;
    }
    return GEOLOCATE_ORBIT_OK;
}

inline bool orbit_covers(const orbit &o, double t) noexcept {
    return t >= o.times[0] && t <= o.times[o.n - 1];
}

// How a checked orbit reaches time t when the caller allows `extrapolation`
// seconds past either end: GEOLOCATE_STATUS_OK inside the span (ends
// included), GEOLOCATE_STATUS_EXTRAPOLATED within the allowance and within
// GEOLOCATE_ORBIT_EXTRAPOLATION_LIMIT of the interval between the two
// vectors at that end, else GEOLOCATE_STATUS_OUTSIDE_ORBIT (a NaN t, or an
// allowance that is not > 0, too).
inline int32_t orbit_reach(const orbit &o, double t, double extrapolation) noexcept {
    if (orbit_covers(o, t))
        return GEOLOCATE_STATUS_OK;
    if (!(extrapolation > 0.0))
        return GEOLOCATE_STATUS_OUTSIDE_ORBIT;
    const double first = o.times[0], last = o.times[o.n - 1];
    double past, interval;
    if (t < first)
        past = first - t, interval = o.times[1] - first;
    else if (t > last)
        past = t - last, interval = last - o.times[o.n - 2];
    else
        return GEOLOCATE_STATUS_OUTSIDE_ORBIT; // NaN
    const double limit = GEOLOCATE_ORBIT_EXTRAPOLATION_LIMIT * interval;
    return past <= extrapolation && past <= limit ? GEOLOCATE_STATUS_EXTRAPOLATED
                                                  : GEOLOCATE_STATUS_OUTSIDE_ORBIT;
}

// The vectors an orbit file keeps for a product spanning [first, last]
// (times in any integer unit, strictly increasing): from
// GEOLOCATE_ORBIT_FILE_MARGIN before the last vector not after `first` to
// as many after the first vector not before `last`, cut at the file's
// ends. false when the vectors do not span [first, last].
inline bool orbit_selection(std::size_t n, const int64_t *times, int64_t first, int64_t last,
                            std::size_t &start, std::size_t &count) noexcept {
    if (n == 0 || !(first <= last) || first < times[0] || last > times[n - 1])
        return false;
    const std::size_t a =
        static_cast<std::size_t>(std::upper_bound(times, times + n, first) - times) - 1;
    const std::size_t b =
        static_cast<std::size_t>(std::lower_bound(times, times + n, last) - times);
    constexpr std::size_t margin = GEOLOCATE_ORBIT_FILE_MARGIN;
    start = a >= margin ? a - margin : 0;
    const std::size_t end = b + margin < n - 1 ? b + margin : n - 1;
    count = end - start + 1;
    return true;
}

// An image axis's value at index i of the image (first + i of a block):
// the given array's element k, or the regular law first_value + i step.
// The azimuth times of the lines and the slant ranges of the samples both
// follow it.
inline double image_axis(const double *given, double first_value, double step, std::size_t first,
                         std::size_t k) noexcept {
    return given != nullptr ? given[k] : first_value + static_cast<double>(first + k) * step;
}

// The status of an image line at azimuth time t: the orbit's, where its
// state vectors are unusable (good false) or do not span t; else OK.
inline int32_t image_line_status(const orbit &o, bool good, double t) noexcept {
    if (!good)
        return GEOLOCATE_IMAGE_BAD_ORBIT;
    if (!orbit_covers(o, t))
        return GEOLOCATE_IMAGE_OUTSIDE_ORBIT;
    return GEOLOCATE_HEIGHT_OK;
}

// A line with no orbit state: its samples' five real outputs NaN, their
// status the line's.
inline void image_fail_line(std::size_t samples, int32_t line_status, double *latitude,
                            double *longitude, double *height, double *incidence_angle,
                            double *look_angle, int32_t *status) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t l = 0; l < samples; ++l) {
        latitude[l] = longitude[l] = height[l] = nan;
        incidence_angle[l] = look_angle[l] = nan;
        status[l] = line_status;
    }
}

// The state vectors an interpolation at t draws its polynomial through:
// vectors first .. first + count - 1.
struct orbit_span {
    std::size_t first, count;
};

// The window around t (a checked orbit): count = min(n, 8) vectors; the
// interval [t_i, t_i+1] that holds t with 3 vectors before it and 4 after,
// shifted inwards at the ends, so that an orbit of 4 to 7 vectors uses them
// all and a time past either end (extrapolation) the 8 at that end.
// The interval i of t: t_i <= t < t_i+1, clamped to 0 .. n - 2 past the ends.
inline std::size_t orbit_interval(const orbit &o, double t) noexcept {
    const double *up = std::upper_bound(o.times, o.times + o.n, t);
    std::size_t i = static_cast<std::size_t>(up - o.times);
    i = i == 0 ? 0 : i - 1;
    if (i > o.n - 2)
        i = o.n - 2;
    return i;
}

// The window of interval i.
inline orbit_span orbit_window_of(const orbit &o, std::size_t i) noexcept {
    const std::size_t count = o.n < orbit_points ? o.n : orbit_points;
    std::size_t s = i >= 3 ? i - 3 : 0;
    if (s > o.n - count)
        s = o.n - count;
    return {s, count};
}

inline orbit_span orbit_window(const orbit &o, double t) noexcept {
    return orbit_window_of(o, orbit_interval(o, t));
}

// f called with the window's size as a constant (4 .. 8), so that each
// size's loops are fixed and the 8-point arithmetic is the same as ever.
template <class F> inline decltype(auto) with_window_size(std::size_t count, F &&f) {
    switch (count) {
    case 4:
        return f(std::integral_constant<std::size_t, 4>{});
    case 5:
        return f(std::integral_constant<std::size_t, 5>{});
    case 6:
        return f(std::integral_constant<std::size_t, 6>{});
    case 7:
        return f(std::integral_constant<std::size_t, 7>{});
    default:
        return f(std::integral_constant<std::size_t, orbit_points>{});
    }
}

// Lagrange basis (O1) at t over the window's times tw[0..N-1]:
//     w_j = prod_{m != j} (t - t_m) / (t_j - t_m),
// each factor exactly 1 at t = t_j and one factor exactly 0 at any other
// node, so that the interpolant is each vector itself at its own time.
// At a node the weights are set to exactly 1 and 0: the product gives the
// same there for times of ordinary spacing, but over times whose gaps
// differ by hundreds of orders of magnitude a factor overflows and the
// zero factor meets an infinity (0 inf = NaN).
template <std::size_t N>
inline void lagrange_weights(const double *tw, double t, double *w) noexcept {
    for (std::size_t j = 0; j < N; ++j)
        if (t == tw[j]) {
            for (std::size_t m = 0; m < N; ++m)
                w[m] = m == j ? 1.0 : 0.0;
            return;
        }
    // Each w_j is the product in order of m, as written above; the loops
    // run over j inside m so that the N - 1 divisions of a factor m are
    // independent (the compiler pairs them in vector registers): the same
    // operations on each w_j, so the same bits.
    double q[N];
    for (std::size_t j = 0; j < N; ++j)
        q[j] = 1.0;
    for (std::size_t m = 0; m < N; ++m) {
        const double num = t - tw[m];
        for (std::size_t j = 0; j < m; ++j)
            q[j] = q[j] * (num / (tw[j] - tw[m]));
        for (std::size_t j = m + 1; j < N; ++j)
            q[j] = q[j] * (num / (tw[j] - tw[m]));
    }
    for (std::size_t j = 0; j < N; ++j)
        w[j] = q[j];
}

// Derivative of the basis (O2): w_j' = sum_{k != j} 1 / (t_j - t_k)
// prod_{m != j, k} (t - t_m) / (t_j - t_m), with the products that leave
// one factor out formed from prefix and suffix products (no division by
// t - t_m, so it holds at the nodes too).
template <std::size_t N>
inline void lagrange_derivative_weights(const double *tw, double t, double *dw) noexcept {
    constexpr std::size_t m_count = N - 1;
    for (std::size_t j = 0; j < N; ++j) {
        double q[m_count], den[m_count];
        std::size_t c = 0;
        for (std::size_t m = 0; m < N; ++m)
            if (m != j) {
                den[c] = tw[j] - tw[m];
                q[c] = (t - tw[m]) / den[c];
                ++c;
            }
        double pre[m_count + 1], suf[m_count + 1];
        pre[0] = 1.0;
        suf[m_count] = 1.0;
        for (std::size_t i = 0; i < m_count; ++i)
            pre[i + 1] = pre[i] * q[i];
        for (std::size_t i = m_count; i > 0; --i)
            suf[i - 1] = suf[i] * q[i - 1];
        double s = 0.0;
        for (std::size_t i = 0; i < m_count; ++i)
            s = s + (pre[i] * suf[i + 1]) / den[i];
        dw[j] = s;
    }
}

// sum_j w_j x_j over the window's triples, in index order (O1).
template <std::size_t N> inline vec3 combine(const double *w, const double *triples) noexcept {
    vec3 r = {0.0, 0.0, 0.0};
    for (std::size_t j = 0; j < N; ++j)
        for (std::size_t i = 0; i < 3; ++i)
            r[i] = r[i] + w[j] * triples[3 * j + i];
    return r;
}

struct orbit_state {
    vec3 position, velocity;
};

// Position and velocity at t; the orbit checked and t inside its span (or
// within the extrapolation orbit_reach allows).
// With the window given (orbit_window's at t).
inline orbit_state orbit_at(const orbit &o, double t, const orbit_span &s) noexcept {
    return with_window_size(s.count, [&](auto n) {
        constexpr std::size_t N = decltype(n)::value;
        double w[N];
        lagrange_weights<N>(o.times + s.first, t, w);
        return orbit_state{combine<N>(w, o.positions + 3 * s.first),
                           combine<N>(w, o.velocities + 3 * s.first)};
    });
}

inline orbit_state orbit_at(const orbit &o, double t) noexcept {
    return orbit_at(o, t, orbit_window(o, t));
}

// Position, velocity and the velocity polynomial's derivative at t.
struct orbit_motion {
    vec3 position, velocity, acceleration;
};

inline orbit_motion orbit_motion_at(const orbit &o, double t) noexcept {
    const orbit_span s = orbit_window(o, t);
    return with_window_size(s.count, [&](auto n) {
        constexpr std::size_t N = decltype(n)::value;
        double w[N], dw[N];
        lagrange_weights<N>(o.times + s.first, t, w);
        lagrange_derivative_weights<N>(o.times + s.first, t, dw);
        return orbit_motion{combine<N>(w, o.positions + 3 * s.first),
                            combine<N>(w, o.velocities + 3 * s.first),
                            combine<N>(dw, o.velocities + 3 * s.first)};
    });
}

inline vec3 orbit_position_at(const orbit &o, double t) noexcept {
    const orbit_span s = orbit_window(o, t);
    return with_window_size(s.count, [&](auto n) {
        constexpr std::size_t N = decltype(n)::value;
        double w[N];
        lagrange_weights<N>(o.times + s.first, t, w);
        return combine<N>(w, o.positions + 3 * s.first);
    });
}

} // namespace geolocate::detail

#endif // GEOLOCATE_ORBIT_HPP
