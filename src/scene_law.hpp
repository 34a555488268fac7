// SPDX-License-Identifier: MIT
//
// The scene's pixel laws as the RTC and InSAR kernels read them: a line's
// azimuth time, a sample's slant range, and back. Until the scene routines
// are in the library this holds the laws of the header's scene section the
// kernels need (bursts and their rule, ground-range records, nearest in
// time) for zero-Doppler images in increasing range order; the scene's own
// routines take its place when they land, and other scenes are refused.
#ifndef GEOLOCATE_SCENE_LAW_HPP
#define GEOLOCATE_SCENE_LAW_HPP

#include "geolocate.h"
#include "orbit.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace geolocate::detail {

constexpr double law_half_c = 0.5 * GEOLOCATE_SPEED_OF_LIGHT;

// The range record of a ground-range image for a line seen at time t: the
// nearest in time, the earlier of two at the same distance (the header's
// rule for geolocate_range_polynomial).
inline const geolocate_range_polynomial &law_record(const geolocate_scene &s, double t) noexcept {
    std::size_t best = 0;
    for (std::size_t k = 1; k < s.range_polynomial_count; ++k)
        if (std::fabs(t - s.range_polynomials[k].azimuth_time) <
            std::fabs(t - s.range_polynomials[best].azimuth_time))
            best = k;
    return s.range_polynomials[best];
}

// R(g) by Horner's rule from the highest term, and dR/dg.
inline double law_horner(const geolocate_range_polynomial &p, double x) noexcept {
    double y = 0.0;
    for (std::size_t k = p.terms; k-- > 0;)
        y = y * x + p.coefficients[k];
    return y;
}

inline double law_horner_slope(const geolocate_range_polynomial &p, double x) noexcept {
    double y = 0.0;
    for (std::size_t k = p.terms; k-- > 1;)
        y = y * x + static_cast<double>(k) * p.coefficients[k];
    return y;
}

// GEOLOCATE_STATUS_OK when the kernels can use the scene.
inline int32_t law_check(const geolocate_scene &s) noexcept {
    const orbit o{s.orbit.n, s.orbit.times, s.orbit.positions, s.orbit.velocities};
    if (orbit_check(o) != GEOLOCATE_ORBIT_OK)
        return GEOLOCATE_STATUS_BAD_ORBIT;
    const bool usable = s.lines >= 1 && s.samples >= 1 && std::isfinite(s.line_interval) &&
                        s.line_interval > 0.0 && std::isfinite(s.range_sampling_rate) &&
                        s.range_sampling_rate > 0.0 && std::isfinite(s.first_range_time) &&
                        std::isfinite(s.first_line_time) && std::isfinite(s.wavelength) &&
                        s.wavelength > 0.0 &&
                        (s.look_side == GEOLOCATE_LOOK_LEFT || s.look_side == GEOLOCATE_LOOK_RIGHT);
    bool records = s.ground_range_spacing == 0.0;
    if (s.ground_range_spacing > 0.0 && std::isfinite(s.ground_range_spacing) &&
        s.range_polynomial_count >= 1 && s.range_polynomials) {
        records = true;
        for (std::size_t k = 0; k < s.range_polynomial_count; ++k) {
            const geolocate_range_polynomial &p = s.range_polynomials[k];
            records = records && p.terms >= 1 && p.terms <= GEOLOCATE_RANGE_TERMS &&
                      std::isfinite(p.azimuth_time) &&
                      (k == 0 || p.azimuth_time > s.range_polynomials[k - 1].azimuth_time);
        }
    }
    bool bursts = s.burst_count == 0 || s.ground_range_spacing == 0.0;
    if (s.burst_count > 0) {
        bursts = bursts && s.bursts != nullptr;
        for (std::size_t k = 0; bursts && k < s.burst_count; ++k)
            bursts = s.bursts[k].lines >= 1 && std::isfinite(s.bursts[k].first_line_time) &&
                     (k == 0 || (s.bursts[k].first_line >=
                                     s.bursts[k - 1].first_line + s.bursts[k - 1].lines &&
                                 s.bursts[k].first_line_time > s.bursts[k - 1].first_line_time));
    }
    const bool supported = bursts && records &&
                           (s.doppler.azimuth_terms == 0 || s.doppler.range_terms == 0) &&
                           s.sample_order == GEOLOCATE_SAMPLES_INCREASING;
    return usable && supported ? GEOLOCATE_STATUS_OK : GEOLOCATE_STATUS_BAD_SCENE;
}

// The burst of an image line: the last whose first line is not above it
// (lines before the first burst go to the first).
inline const geolocate_burst &law_burst_of_line(const geolocate_scene &s, double line) noexcept {
    std::size_t k = 0;
    while (k + 1 < s.burst_count && static_cast<double>(s.bursts[k + 1].first_line) <= line)
        ++k;
    return s.bursts[k];
}

// The azimuth time of a (fractional) image line.
inline double law_line_time(const geolocate_scene &s, double line) noexcept {
    if (s.burst_count == 0)
        return s.first_line_time + line * s.line_interval;
    const geolocate_burst &b = law_burst_of_line(s, line);
    return b.first_line_time + (line - static_cast<double>(b.first_line)) * s.line_interval;
}

// The slant range of a (fractional) sample of the line seen at time t.
inline double law_sample_range(const geolocate_scene &s, double sample, double t) noexcept {
    if (s.ground_range_spacing > 0.0) {
        const geolocate_range_polynomial &p = law_record(s, t);
        return law_horner(p, sample * s.ground_range_spacing - p.ground_range_origin);
    }
    return (s.first_range_time + sample / s.range_sampling_rate) * law_half_c;
}

// The fractional line of an azimuth time, by the law extended past the
// image (a DEM facet may reach beyond it).
// For a burst image: of the bursts whose lines (-0.5 .. lines - 0.5) span the
// time, the one whose centre time is nearest, the earlier on a tie (the
// header's burst rule); where none spans it, the nearest by centre time, the
// line then lying outside that burst.
inline double law_time_line(const geolocate_scene &s, double t) noexcept {
    if (s.burst_count == 0)
        return (t - s.first_line_time) / s.line_interval;
    double best = std::numeric_limits<double>::infinity(), best_any = best;
    double line = std::numeric_limits<double>::quiet_NaN(), line_any = line;
    for (std::size_t k = 0; k < s.burst_count; ++k) {
        const geolocate_burst &b = s.bursts[k];
        const double within = (t - b.first_line_time) / s.line_interval;
        const double l = static_cast<double>(b.first_line) + within;
        const double centre =
            b.first_line_time + 0.5 * (static_cast<double>(b.lines) - 1.0) * s.line_interval;
        const double d = std::fabs(t - centre);
        if (d < best_any)
            best_any = d, line_any = l;
        if (within >= -0.5 && within <= static_cast<double>(b.lines) - 0.5 && d < best)
            best = d, line = l;
    }
    return std::isnan(line) ? line_any : line;
}

// The fractional sample of a slant range at time t, extended past the image.
inline double law_range_sample(const geolocate_scene &s, double range, double t) noexcept {
    if (s.ground_range_spacing > 0.0) {
        // Newton's method on the record's polynomial from the image's
        // middle, to 1e-9 m of ground range.
        const geolocate_range_polynomial &p = law_record(s, t);
        double x = 0.5 * static_cast<double>(s.samples) * s.ground_range_spacing -
                   p.ground_range_origin;
        for (int k = 0; k < 30; ++k) {
            const double step = (law_horner(p, x) - range) / law_horner_slope(p, x);
            x -= step;
            if (!std::isfinite(x))
                return std::numeric_limits<double>::quiet_NaN();
            if (std::fabs(step) < 1e-9)
                break;
        }
        return (x + p.ground_range_origin) / s.ground_range_spacing;
    }
    return (range * (2.0 / GEOLOCATE_SPEED_OF_LIGHT) - s.first_range_time) * s.range_sampling_rate;
}

// Whether a fractional pixel lies in the image (-0.5 .. lines - 0.5,
// -0.5 .. samples - 0.5).
inline bool law_inside(const geolocate_scene &s, double line, double sample) noexcept {
    return line >= -0.5 && line <= static_cast<double>(s.lines) - 0.5 && sample >= -0.5 &&
           sample <= static_cast<double>(s.samples) - 0.5;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_SCENE_LAW_HPP
