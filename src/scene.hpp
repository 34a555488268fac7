// SPDX-License-Identifier: MIT
//
// The scene: a product's timing laws, written once. A line's azimuth time
// (stripmap or bursts), a sample's slant range (slant-range timing or a
// ground-range polynomial picked by the nearest-record rule, either sample
// order), their inverse with the burst-by-centre rule, the Doppler model,
// the look-side test of a ground point, and the check of the record. Every
// front end (the tool, the Python package, a caller's reader) reaches these
// through src/api_scene.cpp.
#ifndef GEOLOCATE_SCENE_HPP
#define GEOLOCATE_SCENE_HPP

#include "geolocate.h"
#include "orbit.hpp"
#include "vectors.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace geolocate::detail {

// Half the speed of light: a two-way time times this is a range.
constexpr double half_c = GEOLOCATE_SPEED_OF_LIGHT / 2.0;

inline bool finite_positive(double x) noexcept { return std::isfinite(x) && x > 0.0; }

// A double as the shortest of %.15g, %.16g, %.17g that reads back to it
// ("-0.002", not "-0.0020000000000000000"), for the check's messages.
struct shortest_text {
    char text[32];
};

inline shortest_text shortest(double x) noexcept {
    shortest_text t{};
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(t.text, sizeof t.text, "%.*g", digits, x);
        if (!std::isfinite(x) || std::strtod(t.text, nullptr) == x)
            break;
    }
    return t;
}

// --- the check ------------------------------------------------------------------

// Writes the formatted sentence into message (cut to size - 1 bytes) and
// returns status.
__attribute__((format(printf, 4, 5))) inline int32_t
scene_fault(char *message, std::size_t size, int32_t status, const char *format, ...) noexcept {
    if (message != nullptr && size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, size, format, args);
        va_end(args);
    }
    return status;
}

// GEOLOCATE_STATUS_OK when the scene can be used; else the status and a
// sentence naming the first field at fault. The fields are checked in the
// record's order, so the sentence names the first one.
inline int32_t scene_check(const geolocate_scene &s, char *message, std::size_t size) noexcept {
    if (message != nullptr && size > 0)
        message[0] = '\0';
    constexpr int32_t bad = GEOLOCATE_STATUS_BAD_SCENE, bad_orbit = GEOLOCATE_STATUS_BAD_ORBIT;
    const geolocate_orbit &o = s.orbit;
    if (o.n < GEOLOCATE_ORBIT_MIN_POINTS)
        return scene_fault(message, size, bad_orbit,
                           "orbit.n is %zu: at least %d state vectors are needed", o.n,
                           GEOLOCATE_ORBIT_MIN_POINTS);
    if (o.times == nullptr || o.positions == nullptr || o.velocities == nullptr)
        return scene_fault(message, size, bad_orbit,
                           "the orbit's times, positions or velocities "
                           "are null");
    for (std::size_t k = 0; k < o.n; ++k) {
        if (!std::isfinite(o.times[k]) || (k > 0 && !(o.times[k] > o.times[k - 1])))
            return scene_fault(message, size, bad_orbit,
                               "orbit.times[%zu] is %s: the times must be finite and strictly "
                               "increasing",
                               k, shortest(o.times[k]).text);
        for (std::size_t i = 0; i < 3; ++i) {
            if (!std::isfinite(o.positions[3 * k + i]))
                return scene_fault(message, size, bad_orbit,
                                   "orbit.positions[%zu] is %s: it must be finite", 3 * k + i,
                                   shortest(o.positions[3 * k + i]).text);
            if (!std::isfinite(o.velocities[3 * k + i]))
                return scene_fault(message, size, bad_orbit,
                                   "orbit.velocities[%zu] is %s: it must be finite", 3 * k + i,
                                   shortest(o.velocities[3 * k + i]).text);
        }
    }
    if (s.look_side != GEOLOCATE_LOOK_RIGHT && s.look_side != GEOLOCATE_LOOK_LEFT)
        return scene_fault(message, size, bad, "look_side is %d: it must be -1 (right) or 1 (left)",
                           static_cast<int>(s.look_side));
    if (!finite_positive(s.wavelength))
        return scene_fault(message, size, bad, "wavelength is %s: it must be finite and > 0",
                           shortest(s.wavelength).text);
    const geolocate_doppler_model &d = s.doppler;
    if ((d.azimuth_terms == 0) != (d.range_terms == 0))
        return scene_fault(message, size, bad,
                           "doppler has %zu azimuth and %zu range terms: both must be 0 (zero "
                           "Doppler) or both at least 1",
                           d.azimuth_terms, d.range_terms);
    if (d.azimuth_terms > GEOLOCATE_DOPPLER_TERMS || d.range_terms > GEOLOCATE_DOPPLER_TERMS ||
        d.azimuth_terms * d.range_terms > GEOLOCATE_DOPPLER_TERMS)
        return scene_fault(message, size, bad, "doppler has %zu x %zu terms: at most %d in all",
                           d.azimuth_terms, d.range_terms, GEOLOCATE_DOPPLER_TERMS);
    if (d.azimuth_terms > 0) {
        if (!std::isfinite(d.reference_time) || !std::isfinite(d.reference_range_time))
            return scene_fault(message, size, bad,
                               "doppler's reference times are %s and %s: they must be "
                               "finite",
                               shortest(d.reference_time).text,
                               shortest(d.reference_range_time).text);
        for (std::size_t k = 0; k < d.azimuth_terms * d.range_terms; ++k)
            if (!std::isfinite(d.coefficients[k]))
                return scene_fault(message, size, bad,
                                   "doppler.coefficients[%zu] is %s: it must be finite", k,
                                   shortest(d.coefficients[k]).text);
    }
    if (s.lines == 0 || s.samples == 0)
        return scene_fault(message, size, bad,
                           "the image is %zu x %zu (lines x samples): both "
                           "must be at least 1",
                           s.lines, s.samples);
    if (!finite_positive(s.line_interval))
        return scene_fault(message, size, bad, "line_interval is %s: it must be finite and > 0",
                           shortest(s.line_interval).text);
    if (s.burst_count == 0) {
        if (!std::isfinite(s.first_line_time))
            return scene_fault(message, size, bad, "first_line_time is %s: it must be finite",
                               shortest(s.first_line_time).text);
    } else {
        if (s.bursts == nullptr)
            return scene_fault(message, size, bad, "burst_count is %zu but bursts is null",
                               s.burst_count);
        for (std::size_t k = 0; k < s.burst_count; ++k) {
            const geolocate_burst &b = s.bursts[k];
            if (!std::isfinite(b.first_line_time))
                return scene_fault(message, size, bad,
                                   "bursts[%zu].first_line_time is %s: it must be finite", k,
                                   shortest(b.first_line_time).text);
            if (b.lines == 0)
                return scene_fault(message, size, bad,
                                   "bursts[%zu].lines is 0: it must be at "
                                   "least 1",
                                   k);
            if (b.first_line > s.lines || b.lines > s.lines - b.first_line)
                return scene_fault(message, size, bad,
                                   "bursts[%zu] holds lines %zu .. %zu: the image has %zu", k,
                                   b.first_line, b.first_line + b.lines - 1, s.lines);
            if (k > 0) {
                const geolocate_burst &p = s.bursts[k - 1];
                if (!(b.first_line_time > p.first_line_time))
                    return scene_fault(message, size, bad,
                                       "bursts[%zu].first_line_time is %s, not after "
                                       "bursts[%zu]'s %s: bursts must be in increasing time",
                                       k, shortest(b.first_line_time).text, k - 1,
                                       shortest(p.first_line_time).text);
                if (b.first_line < p.first_line + p.lines)
                    return scene_fault(message, size, bad,
                                       "bursts[%zu].first_line is %zu, inside bursts[%zu] (lines "
                                       "%zu .. %zu): bursts' lines must increase and not overlap",
                                       k, b.first_line, k - 1, p.first_line,
                                       p.first_line + p.lines - 1);
            }
        }
    }
    if (!(s.ground_range_spacing >= 0.0) || !std::isfinite(s.ground_range_spacing))
        return scene_fault(message, size, bad,
                           "ground_range_spacing is %s: it must be finite and >= 0 (0 for a "
                           "slant-range image)",
                           shortest(s.ground_range_spacing).text);
    if (s.ground_range_spacing == 0.0) {
        if (!finite_positive(s.first_range_time))
            return scene_fault(message, size, bad,
                               "first_range_time is %s: it must be finite and > 0",
                               shortest(s.first_range_time).text);
        if (!finite_positive(s.range_sampling_rate))
            return scene_fault(message, size, bad,
                               "range_sampling_rate is %s: it must be finite and > 0",
                               shortest(s.range_sampling_rate).text);
    } else {
        if (s.range_polynomial_count == 0 || s.range_polynomials == nullptr)
            return scene_fault(message, size, bad,
                               "a ground-range image (ground_range_spacing %s) needs at least "
                               "one range polynomial",
                               shortest(s.ground_range_spacing).text);
        for (std::size_t k = 0; k < s.range_polynomial_count; ++k) {
            const geolocate_range_polynomial &p = s.range_polynomials[k];
            if (!std::isfinite(p.azimuth_time) ||
                (k > 0 && !(p.azimuth_time > s.range_polynomials[k - 1].azimuth_time)))
                return scene_fault(message, size, bad,
                                   "range_polynomials[%zu].azimuth_time is %s: the times must "
                                   "be finite and strictly increasing",
                                   k, shortest(p.azimuth_time).text);
            if (!std::isfinite(p.ground_range_origin))
                return scene_fault(message, size, bad,
                                   "range_polynomials[%zu].ground_range_origin is %s: it must "
                                   "be finite",
                                   k, shortest(p.ground_range_origin).text);
            if (p.terms < 1 || p.terms > GEOLOCATE_RANGE_TERMS)
                return scene_fault(message, size, bad,
                                   "range_polynomials[%zu].terms is %zu: it must be 1 .. %d", k,
                                   p.terms, GEOLOCATE_RANGE_TERMS);
            for (std::size_t j = 0; j < p.terms; ++j)
                if (!std::isfinite(p.coefficients[j]))
                    return scene_fault(message, size, bad,
                                       "range_polynomials[%zu].coefficients[%zu] is %s: it "
                                       "must be finite",
                                       k, j, shortest(p.coefficients[j]).text);
        }
    }
    if (s.sample_order != GEOLOCATE_SAMPLES_INCREASING &&
        s.sample_order != GEOLOCATE_SAMPLES_DECREASING)
        return scene_fault(message, size, bad,
                           "sample_order is %d: it must be 1 (increasing) or -1 (decreasing)",
                           static_cast<int>(s.sample_order));
    return GEOLOCATE_STATUS_OK;
}

// --- image lines and azimuth time -------------------------------------------------

// The burst of an image line: the last whose first line is not above it
// (lines before the first burst go to the first).
inline std::size_t burst_of_line(const geolocate_scene &s, double line) noexcept {
    std::size_t lo = 0, hi = s.burst_count; // first burst starting above the line in [lo, hi]
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(s.bursts[mid].first_line) <= line)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? 0 : lo - 1;
}

inline double line_time(const geolocate_scene &s, double line) noexcept {
    if (s.burst_count == 0)
        return s.first_line_time + line * s.line_interval;
    const geolocate_burst &b = s.bursts[burst_of_line(s, line)];
    return b.first_line_time + (line - static_cast<double>(b.first_line)) * s.line_interval;
}

// A burst's centre time: the middle of its first and last lines' times.
inline double burst_centre(const geolocate_scene &s, const geolocate_burst &b) noexcept {
    return b.first_line_time + 0.5 * (static_cast<double>(b.lines) - 1.0) * s.line_interval;
}

// The image line (and the other burst's, or NaN) of an azimuth time; false
// when no burst's lines -0.5 .. lines - 0.5 span it. The burst rule: of those
// that span it, the one with the nearest centre time, the earlier on a tie.
inline bool burst_line_of_time(const geolocate_scene &s, double t, double &line,
                               double &other) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    line = other = nan;
    double best = std::numeric_limits<double>::infinity(), second = best;
    for (std::size_t k = 0; k < s.burst_count; ++k) {
        const geolocate_burst &b = s.bursts[k];
        const double within = (t - b.first_line_time) / s.line_interval;
        if (!(within >= -0.5 && within <= static_cast<double>(b.lines) - 0.5))
            continue;
        const double l = static_cast<double>(b.first_line) + within;
        const double d = std::fabs(t - burst_centre(s, b));
        if (d < best) {
            second = best, other = line;
            best = d, line = l;
        } else if (d < second) {
            second = d, other = l;
        }
    }
    return !std::isnan(line);
}

// --- samples and slant range ------------------------------------------------------

// The range polynomial of a time: the record nearest in time, the earlier
// of two at the same distance (records in increasing time).
inline const geolocate_range_polynomial &polynomial_at(const geolocate_scene &s,
                                                       double t) noexcept {
    const geolocate_range_polynomial *p = s.range_polynomials;
    std::size_t lo = 0, hi = s.range_polynomial_count; // first record after t
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (p[mid].azimuth_time <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return p[0];
    if (lo == s.range_polynomial_count)
        return p[lo - 1];
    return std::fabs(t - p[lo].azimuth_time) < std::fabs(t - p[lo - 1].azimuth_time) ? p[lo]
                                                                                     : p[lo - 1];
}

// Horner's rule from the highest term, and the derivative's.
inline double horner(const geolocate_range_polynomial &p, double x) noexcept {
    double y = 0.0;
    for (std::size_t k = p.terms; k-- > 0;)
        y = y * x + p.coefficients[k];
    return y;
}

inline double horner_derivative(const geolocate_range_polynomial &p, double x) noexcept {
    double y = 0.0;
    for (std::size_t k = p.terms; k-- > 1;)
        y = y * x + static_cast<double>(k) * p.coefficients[k];
    return y;
}

// An image sample in range order (decreasing order counts from the far end),
// and back: the map is its own inverse.
inline double range_order(const geolocate_scene &s, double sample) noexcept {
    return s.sample_order == GEOLOCATE_SAMPLES_DECREASING
               ? (static_cast<double>(s.samples) - 1.0) - sample
               : sample;
}

// The slant range (m) of an image sample of the line seen at time t.
inline double sample_range(const geolocate_scene &s, double sample, double t) noexcept {
    const double j = range_order(s, sample);
    if (s.ground_range_spacing > 0.0) {
        const geolocate_range_polynomial &p = polynomial_at(s, t);
        return horner(p, j * s.ground_range_spacing - p.ground_range_origin);
    }
    return (s.first_range_time + j / s.range_sampling_rate) * half_c;
}

// Newton steps on a ground-range polynomial at most (quadratic convergence
// from the image's middle takes 3 to 4 on Sentinel-1's).
constexpr int ground_range_max_steps = 30;
constexpr double ground_range_tolerance = 1e-9; // m

// A neighbouring pixel's ground range for range_sample to start from: the
// polynomial it was found on, its ground range x, slant range, the
// polynomial's derivative (slope) at the ground range where its last step
// began (at), and the derivative's difference quotient between that and the
// pixel before it (curvature: 0 until there are two). polynomial null: no
// neighbour.
struct ground_range_start {
    const geolocate_range_polynomial *polynomial = nullptr;
    double x = 0.0, range = 0.0, slope = 0.0, at = 0.0, curvature = 0.0;
};

// The image sample (fractional) of a slant range at time t; NaN where
// Newton's method on the polynomial leaves the finite numbers. Newton's
// method runs to 1e-9 m of ground range from the middle of the image, or,
// given a neighbour on the same polynomial (from, which is then set to this
// pixel's), from the neighbour's ground range moved to second order: with
// d = (range - its range) / slope, x + (d - ((curvature / 2) / slope) d^2).
// Between cells metres apart that leaves far less than the tolerance, so
// one step finishes where four do from the middle. The sample is the root
// to the same tolerance either way; its bits are those of another start.
inline double range_sample(const geolocate_scene &s, double range, double t,
                           ground_range_start *from = nullptr) noexcept {
    double j;
    if (s.ground_range_spacing > 0.0) {
        const geolocate_range_polynomial &p = polynomial_at(s, t);
        double x =
            0.5 * static_cast<double>(s.samples) * s.ground_range_spacing - p.ground_range_origin;
        const bool near = from != nullptr && from->polynomial == &p;
        if (near) {
            const double d = (range - from->range) / from->slope;
            const double guess = from->x + (d - (0.5 * from->curvature / from->slope) * (d * d));
            if (std::isfinite(guess))
                x = guess;
        }
        double slope = 0.0, at = x;
        for (int k = 0; k < ground_range_max_steps; ++k) {
            at = x;
            slope = horner_derivative(p, x);
            const double step = (horner(p, x) - range) / slope;
            x -= step;
            if (!std::isfinite(x)) {
                if (from != nullptr)
                    from->polynomial = nullptr;
                return std::numeric_limits<double>::quiet_NaN();
            }
            if (std::fabs(step) < ground_range_tolerance)
                break;
        }
        if (from != nullptr) {
            const double c = near ? (slope - from->slope) / (at - from->at) : 0.0;
            *from = {&p, x, range, slope, at, std::isfinite(c) ? c : 0.0};
        }
        j = (x + p.ground_range_origin) / s.ground_range_spacing;
    } else {
        j = (range * (2.0 / GEOLOCATE_SPEED_OF_LIGHT) - s.first_range_time) * s.range_sampling_rate;
    }
    return range_order(s, j);
}

inline bool inside_span(double x, std::size_t n) noexcept {
    return x >= -0.5 && x <= static_cast<double>(n) - 0.5;
}

// The line of an azimuth time (finite): OK, or OUTSIDE_IMAGE where no
// line of the image (no burst) has it; other the other burst's line (NaN
// where none). line and other are set only when OK.
inline int32_t scene_line_of(const geolocate_scene &s, double t, double &line,
                             double &other) noexcept {
    double l, o = std::numeric_limits<double>::quiet_NaN();
    if (s.burst_count == 0) {
        l = (t - s.first_line_time) / s.line_interval;
    } else if (!burst_line_of_time(s, t, l, o)) {
        return GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    }
    if (!inside_span(l, s.lines))
        return GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    line = l;
    other = o;
    return GEOLOCATE_STATUS_OK;
}

// The pixel of radar coordinates: a GEOLOCATE_STATUS_ code, line, sample
// and the other burst's line (NaN where none), all NaN unless OK. The line
// first: a time outside the image needs no sample (for a ground-range
// image an iteration).
inline int32_t scene_pixel_of(const geolocate_scene &s, double t, double range, double &line,
                              double &sample, double &other,
                              ground_range_start *from = nullptr) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    line = sample = other = nan;
    if (!std::isfinite(t) || !std::isfinite(range))
        return GEOLOCATE_STATUS_BAD_INPUT;
    double l, o;
    if (scene_line_of(s, t, l, o) != GEOLOCATE_STATUS_OK)
        return GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    const double j = range_sample(s, range, t, from);
    if (!inside_span(j, s.samples))
        return GEOLOCATE_STATUS_OUTSIDE_IMAGE;
    line = l;
    sample = j;
    other = o;
    return GEOLOCATE_STATUS_OK;
}

// --- the Doppler model ------------------------------------------------------------

inline bool zero_doppler(const geolocate_scene &s) noexcept { return s.doppler.azimuth_terms == 0; }

// One Doppler for the whole scene: a model of one term (or zero Doppler).
inline bool constant_doppler(const geolocate_scene &s) noexcept {
    return s.doppler.azimuth_terms * s.doppler.range_terms <= 1;
}

// f_D (Hz) at azimuth time t and slant range R: Horner's rule in the
// two-way range time within each azimuth power, then in azimuth time.
inline double doppler_at(const geolocate_scene &s, double t, double range) noexcept {
    const geolocate_doppler_model &d = s.doppler;
    if (d.azimuth_terms == 0)
        return 0.0;
    const double x = t - d.reference_time;
    const double y = range * (2.0 / GEOLOCATE_SPEED_OF_LIGHT) - d.reference_range_time;
    double f = 0.0;
    for (std::size_t i = d.azimuth_terms; i-- > 0;) {
        double g = 0.0;
        for (std::size_t j = d.range_terms; j-- > 0;)
            g = g * y + d.coefficients[i * d.range_terms + j];
        f = f * x + g;
    }
    return f;
}

// --- the look side ----------------------------------------------------------------

// Whether ground point T (ECEF) lies on the look side of a platform at P
// moving with V: the sign of ((T - P) x V) . n, n the outward ellipsoid
// normal at P's nadir (geodetic up at P). For a right-looking radar the line
// of sight points to the right of the velocity seen from above, so
// (T - P) x V points up: positive. Left looking: negative. A point on the
// track's vertical plane itself (the product zero) is on neither side and
// counts as unlooked: no radar images its own nadir line.
inline bool on_look_side(const vec3 &t, const vec3 &p, const vec3 &v, const vec3 &up,
                         int32_t look_side) noexcept {
    const double side = dot(cross(sub(t, p), v), up);
    return look_side == GEOLOCATE_LOOK_RIGHT ? side > 0.0 : side < 0.0;
}

// --- past the image: the RTC and InSAR kernels --------------------------------------

// The fractional line of an azimuth time by the line law extended past the
// image (a DEM facet, a secondary's ground point may lie beyond it). For a
// burst image the burst rule's line where a burst spans the time; where
// none does, the line of the burst whose centre time is nearest (the
// earlier on a tie), which then lies outside that burst.
inline double line_of_time_past(const geolocate_scene &s, double t) noexcept {
    if (s.burst_count == 0)
        return (t - s.first_line_time) / s.line_interval;
    double line, other;
    if (burst_line_of_time(s, t, line, other))
        return line;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < s.burst_count; ++k) {
        const geolocate_burst &b = s.bursts[k];
        const double d = std::fabs(t - burst_centre(s, b));
        if (d < best)
            best = d,
            line = static_cast<double>(b.first_line) + (t - b.first_line_time) / s.line_interval;
    }
    return line;
}

// GEOLOCATE_STATUS_OK when the RTC and InSAR kernels can use the scene: a
// usable record (scene_check) of a zero-Doppler image with samples in
// increasing range (their zero-Doppler solves and their facets' and
// coregistration's sample axis).
inline int32_t scene_kernel_check(const geolocate_scene &s) noexcept {
    const int32_t status = scene_check(s, nullptr, 0);
    if (status != GEOLOCATE_STATUS_OK)
        return status;
    return zero_doppler(s) && s.sample_order == GEOLOCATE_SAMPLES_INCREASING
               ? GEOLOCATE_STATUS_OK
               : GEOLOCATE_STATUS_BAD_SCENE;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_SCENE_HPP
