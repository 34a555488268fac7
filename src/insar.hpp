// SPDX-License-Identifier: MIT
//
// The geometry of an interferometric pair at one ground point: where the
// secondary sees it (its line and sample: the coregistration), the
// baseline in the reference's line-of-sight frame, the flat-earth and
// topographic phases and the vertical wavenumber.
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
// ground point on the terrain and the one at height 0 (ECEF).
struct insar_reference {
    vec3 p, v;
    vec3 ground, flat;
};

// The secondary's solves carried along a row: each starts from the line
// through the previous two pixels' times (the previous one's after a
// restart; NaN: from the bracket), within 1e-11 s of the root between
// neighbouring pixels, so that Newton's first step already meets its
// tolerance.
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

constexpr insar_starts insar_restart = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::quiet_NaN()};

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
// The solver (on the secondary's orbit) carries its window and bracket
// from pixel to pixel; a pixel's result does not depend on them.
inline insar_result insar_at(const geolocate_scene &sec, radar_solver &solver,
                             const ellipsoid_k &e, double wavelength,
                             const insar_reference &ref, insar_starts &starts) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    insar_result r{GEOLOCATE_STATUS_OK, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    const radar_solution s = solver.solve(ref.ground, 0.0, sec.wavelength, starts.next_ground());
    const radar_solution s0 = solver.solve(ref.flat, 0.0, sec.wavelength, starts.next_flat());
    if (s.status != GEOLOCATE_RADAR_OK || s0.status != GEOLOCATE_RADAR_OK) {
        starts = insar_restart;
        const int32_t bad = s.status != GEOLOCATE_RADAR_OK ? s.status : s0.status;
        r.status = bad == GEOLOCATE_RADAR_OUTSIDE_SPAN ? GEOLOCATE_STATUS_OUTSIDE_ORBIT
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
    const geodetic g = geodetic_of(e.a, e.e2, e.b, ref.ground);
    const vec3 n = geodetic_normal(g, ref.ground);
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
