// SPDX-License-Identifier: MIT
//
// Geolocation on the true ellipsoid at a given terrain height: geolocate_'s
// look plane and start point, refined by Newton's method on the look angle.
//
// Equations, labelled at the lines that use them:
//   (H1) X(t) = P + rho (sin t S - cos t up), the point of the look plane at
//        the slant range rho and the angle t from straight down
//   (H2) t0 = acos((R^2 + rho^2 - (rc + h_t)^2) / (2 R rho)), the law of
//        cosines (L1) on the sphere raised by h_t
//   (H3) h(X), the height of X by projection on the normal, (G5) in
//        geodesy.hpp (geodetic_of), phi from Bowring's (B1), (B2)
//   (H4) t_{k+1} = t_k - (h(X(t_k)) - h_t) / h'(t_k), Newton's method
//   (H5) h'(t) = n . dX/dt = rho n . (cos t S + sin t up), since the gradient
//        of the geodetic height is the unit normal n through the point
// References: (H4) Newton's method, e.g. J. Stoer and R. Bulirsch,
// Introduction to Numerical Analysis, 3rd ed., Springer (2002), ch. 5.
#ifndef GEOLOCATE_HEIGHT_HPP
#define GEOLOCATE_HEIGHT_HPP

#include "geodesy.hpp"
#include "geolocate.h"
#include "geolocation.hpp"
#include "vectors.hpp"

#include <cmath>
#include <cstdint>

namespace geolocate::detail {

inline int32_t height_sample(const platform &pf, const double *position, double rho, double h_t,
                             double *target, double *look_angle, double *incidence_angle,
                             int32_t *iterations) noexcept {
    const double nan = std::nan("");
    target[0] = target[1] = target[2] = nan;
    *look_angle = nan;
    *incidence_angle = nan;
    *iterations = 0;
    // A range that is not positive points away from the look side. (A
    // platform without a heading has a NaN frame and ends below as
    // GEOLOCATE_HEIGHT_DEGENERATE.)
    if (rho <= 0.0)
        return GEOLOCATE_HEIGHT_NO_SOLUTION;

    // The look plane: through the platform, spanned by the frame's up and S
    // axes (the columns of sch_to_xyz), as in geolocate_. A point at look
    // angle th from straight down is P + rho (sin th S - cos th up).
    const double *up = pf.frame.sch_to_xyz;
    const double *s_axis = pf.frame.sch_to_xyz + 3;

    // Start: geolocate_'s triangle on its sphere raised by h_t.
    const double rt = pf.rc + h_t, big_r = pf.big_r;
    const double c0 = ((big_r * big_r + rho * rho) - rt * rt) / (rho * (2.0 * big_r)); // (H2)
    if (std::isnan(c0))
        return GEOLOCATE_HEIGHT_DEGENERATE;
    if (!(std::fabs(c0) <= 1.0))
        return GEOLOCATE_HEIGHT_NO_SOLUTION;
    double th = std::acos(c0);

    // 1e-12 a: about 6 um on the Earth, far below the 1 mm the routine
    // promises and far above the rounding of a height (about 1e-16 a).
    const double tol = 1e-12 * pf.a;
    vec3 x;
    geodetic g;
    int32_t k = 0;
    for (;;) {
        const double st = std::sin(th), ct = std::cos(th);
        for (std::size_t i = 0; i < 3; ++i)
            x[i] = position[i] + rho * (st * s_axis[i] - ct * up[i]); // (H1)
        g = geodetic_of(pf.a, pf.e2, pf.b, x);                        // (H3)
        const double f = g.h - h_t;
        if (std::fabs(f) <= tol)
            break;
        if (!std::isfinite(f))
            return *iterations = k, GEOLOCATE_HEIGHT_DEGENERATE;
        if (k == GEOLOCATE_HEIGHT_MAX_ITERATIONS)
            return *iterations = k, GEOLOCATE_HEIGHT_NOT_CONVERGED;
        // dh/dth = n . dX/dth: the gradient of the geodetic height is the
        // unit normal through the point, n = (cos lat cos lon, cos lat sin
        // lon, sin lat), and dX/dth = rho (cos th S + sin th up).
        const vec3 n = geodetic_normal(g, x);
        double df = 0.0;
        for (std::size_t i = 0; i < 3; ++i)
            df = df + n[i] * (ct * s_axis[i] + st * up[i]);
        df = rho * df; // (H5)
        // A line of sight tangent to the surface at h_t (or a look straight
        // down off the root) gives no Newton step.
        if (!(std::fabs(df) > 0.0) || !std::isfinite(df))
            return *iterations = k, GEOLOCATE_HEIGHT_DEGENERATE;
        th = th - f / df; // (H4)
        ++k;
    }
    *iterations = k;

    target[0] = std::atan2(g.sin_lat, g.cos_lat);
    target[1] = std::atan2(x[1], x[0]);
    target[2] = g.h;

    // As geolocate_ defines them: the look angle at the platform between the
    // direction to the sphere's centre and the line of sight; the incidence
    // angle at the point between the ellipsoid's outward normal through it
    // and the direction back to the platform.
    vec3 to_centre, back, n;
    for (std::size_t i = 0; i < 3; ++i) {
        to_centre[i] = pf.frame.sphere_center[i] - position[i];
        back[i] = position[i] - x[i];
    }
    const double cl = std::cos(target[1]), sl = std::sin(target[1]);
    n = {g.cos_lat * cl, g.cos_lat * sl, g.sin_lat};
    vec3 los;
    for (std::size_t i = 0; i < 3; ++i)
        los[i] = -back[i];
    *look_angle = angle_between(to_centre, los);
    *incidence_angle = angle_between(n, back);
    return GEOLOCATE_HEIGHT_OK;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_HEIGHT_HPP
