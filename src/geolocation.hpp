// SPDX-License-Identifier: MIT
//
// Geolocation of a range sample on the local sphere of the SCH frame: the
// platform's shared steps, the per-sample triangle, the batch's platform
// cache (platform_cache.hpp) and the ellipsoid_ record's writer.
//
// Equations, labelled at the lines that use them:
//   (L1) cos(look) = (R^2 + rho^2 - rc^2) / (2 R rho), the law of cosines in
//        the triangle sphere centre (C), platform (P), target (T), with
//        |CP| = R, |PT| = rho (the slant range), |CT| = rc (the radius)
//   (L2) s = rc atan((r_h / z) (t_s / r_h)), c = rc asin((r_h / d) (t_c / r_h)), the
//        target's arcs on the sphere from its position t in the frame
//   (L3) n = grad F / |grad F|, F = (x^2 + y^2) / a^2 + z^2 / b^2, the
//        outward unit normal of the ellipsoid through the target
// References: (L1) the law of cosines of plane trigonometry (Euclid,
// Elements II.12-13); the sphere's radius is Euler's (E1) in geodesy.hpp.
#ifndef GEOLOCATE_GEOLOCATION_HPP
#define GEOLOCATE_GEOLOCATION_HPP

#include "geodesy.hpp"
#include "geolocate.h"
#include "platform_cache.hpp"
#include "sch.hpp"
#include "vectors.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace geolocate::detail {

// Everything a geolocation needs that depends only on the platform state
// (position, velocity, squint, look side) and the ellipsoid: steps that a
// range line shares across all its samples.
struct platform {
    double a, e2, b, rc, big_r;
    double a2, b2; // a^2 and b^2 of the target's normal
    inverse_consts inv;
    vec3 p; // the platform in the frame: (s, c, h)
    sch_frame frame;
};

// Whether a velocity's east and north components at the nadir (enu_v) are
// large enough against the velocity itself to define a flight heading: the
// larger of them must exceed GEOLOCATE_HORIZONTAL_VELOCITY_MIN times the
// largest ECEF component (maxima, not norms, so that nothing overflows).
inline bool has_heading(const double *velocity, const double *enu_v) noexcept {
    const double horizontal = std::max(std::fabs(enu_v[0]), std::fabs(enu_v[1]));
    const double size =
        std::max(std::max(std::fabs(velocity[0]), std::fabs(velocity[1])), std::fabs(velocity[2]));
    return horizontal > GEOLOCATE_HORIZONTAL_VELOCITY_MIN * size;
}

inline void platform_setup(const double *position, const double *velocity, double squint,
                           int32_t look_side, double a, double e2, platform &pf) noexcept {
    pf.a = a;
    pf.e2 = e2;
    pf.b = std::sqrt((1.0 - e2) * (a * a));
    pf.a2 = a * a;
    pf.b2 = pf.b * pf.b;
    pf.inv = inverse_setup(a, e2);
    const double turn = (half_pi - squint) * -static_cast<double>(look_side);

    const vec3 llh = latlon_inverse(pf.inv, position);
    const double lat = llh[0], lon = llh[1];
    double enu[9], ent[9];
    enubasis(std::sin(lat), std::cos(lat), std::sin(lon), std::cos(lon), enu);
    tranmat(enu, ent);
    vec3 v;
    matvec(ent, velocity, v.data());
    double heading = std::atan2(v[0], v[1]) + turn;
    // A velocity with no horizontal part at the nadir (zero, or along the
    // normal) has no flight direction: its heading would be that of
    // rounding noise. A NaN heading makes every output of the platform NaN.
    if (!has_heading(velocity, v.data()))
        heading = std::nan("");

    pf.rc = rdir(a, e2, heading, lat);
    const double origin[3] = {lat, lon, heading};
    radar_to_xyz(a, e2, origin, &pf.frame);
    pf.p = xyz_to_sch(pf.frame, position);
    pf.big_r = pf.p[2] + pf.rc;
}

inline void geolocate_sample(const platform &pf, const double *position, double rho, double *target,
                             double *look_angle, double *incidence_angle) noexcept {
    if (!(rho > 0.0)) {
        // A range that is not positive would place the target behind the
        // platform, on the mirror side of the track: no ground point.
        target[0] = target[1] = target[2] = std::nan("");
        *look_angle = *incidence_angle = std::nan("");
        return;
    }
    const double rc = pf.rc, big_r = pf.big_r;
    // Law of cosines in the triangle sphere centre, platform, target. (L1)
    *look_angle = std::acos(((big_r * big_r + rho * rho) - rc * rc) / (rho * (2.0 * big_r)));
    const double look = *look_angle;
    // Look vector along (S, C, up): outwards along the heading and down.
    const vec3 ell = {std::sin(look), 0.0, -std::cos(look)};
    vec3 t;
    for (std::size_t i = 0; i < 3; ++i)
        t[i] = rho * ell[i] + pf.p[i];

    const double r_h = std::sqrt(t[0] * t[0] + t[1] * t[1]);
    const double z = t[2] + rc;
    const double d = std::sqrt(r_h * r_h + z * z);
    double sch[3];
    if (r_h == 0.0) {
        // Straight down from a platform exactly on the frame's axis: both
        // factors below are 0/0, and their limit is the nadir, s = c = 0.
        sch[0] = 0.0;
        sch[1] = 0.0;
    } else {
        sch[0] = rc * std::atan((r_h / z) * (t[0] / r_h)); // (L2)
        sch[1] = rc * std::asin((r_h / d) * (t[1] / r_h));
    }
    sch[2] = d - rc;

    const vec3 xyz = sch_to_xyz(pf.frame, sch);
    const vec3 llh = latlon_inverse(pf.inv, xyz.data());
    target[0] = llh[0];
    target[1] = llh[1];
    target[2] = llh[2];

    // Unit outward normal of x^2/a^2 + y^2/a^2 + z^2/b^2 = const at the target. (L3)
    const double a2 = pf.a2, b2 = pf.b2;
    const double g[3] = {2.0 * xyz[0] / a2, 2.0 * xyz[1] / a2, 2.0 * xyz[2] / b2};
    const double gx = xyz[0] / a2, gy = xyz[1] / a2, gz = xyz[2] / b2;
    const double g_len = 2.0 * std::sqrt((gx * gx + gy * gy) + gz * gz);
    vec3 n;
    for (std::size_t i = 0; i < 3; ++i)
        n[i] = g[i] / g_len;
    // Unit line of sight from the platform.
    vec3 u;
    for (std::size_t i = 0; i < 3; ++i)
        u[i] = xyz[i] - position[i];
    const double u_len = std::sqrt((u[0] * u[0] + u[1] * u[1]) + u[2] * u[2]);
    for (std::size_t i = 0; i < 3; ++i)
        u[i] = u[i] / u_len;
    // Two unit vectors' cosine may round just past 1 when the line of sight
    // runs along the normal (a look straight down): the angle is then 0, not
    // NaN. Only an argument beyond [-1, 1] is moved; a NaN stays NaN.
    double cos_inc = (-(u[0] * n[0]) - u[1] * n[1]) - u[2] * n[2];
    if (cos_inc > 1.0)
        cos_inc = 1.0;
    else if (cos_inc < -1.0)
        cos_inc = -1.0;
    *incidence_angle = std::acos(cos_inc);
}

// The platform part of a batch's geolocations, kept while the state is the
// same bit for bit.
inline void platform_setup_of(const platform_state &s, double a, double e2, platform &pf) noexcept {
    platform_setup(s.position, s.velocity, s.squint, s.look_side, a, e2, pf);
}

using platform_cache = platform_cache_of<platform, platform_setup_of>;

inline void store_ellipsoid(double a, double e2) noexcept {
    // Two plain doubles for C and Fortran readers; relaxed atomic stores so
    // that concurrent calls do not race on them.
    std::atomic_ref<double>(ellipsoid_.semi_major_axis).store(a, std::memory_order_relaxed);
    std::atomic_ref<double>(ellipsoid_.eccentricity_squared).store(e2, std::memory_order_relaxed);
}

inline ellipsoid_params load_ellipsoid() noexcept {
    // Relaxed atomic loads, the counterpart of store_ellipsoid's stores.
    return {
        std::atomic_ref<double>(ellipsoid_.semi_major_axis).load(std::memory_order_relaxed),
        std::atomic_ref<double>(ellipsoid_.eccentricity_squared).load(std::memory_order_relaxed)};
}

} // namespace geolocate::detail

#endif // GEOLOCATE_GEOLOCATION_HPP
