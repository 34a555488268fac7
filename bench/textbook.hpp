// SPDX-License-Identifier: MIT
//
// Plain textbook transcriptions of the formulas the exact routines use, for
// the floor that measures the code rather than the method: each written
// straight from its textbook form, every quantity computed where it is
// needed, nothing shared or cached, no special cases beyond what the
// formula itself needs to be defined. Compiled with the library's flags.
#ifndef GEOLOCATE_BENCH_TEXTBOOK_HPP
#define GEOLOCATE_BENCH_TEXTBOOK_HPP

#include <cmath>

namespace textbook {

// Geodetic to ECEF: N = a / sqrt(1 - e2 sin^2 lat), x = (N + h) cos lat cos lon, ...
inline void geodetic_to_ecef(double a, double e2, const double *llh, double *xyz) {
    const double lat = llh[0], lon = llh[1], h = llh[2];
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1.0 - e2) + h) * std::sin(lat);
}

// Bowring (1976), one pass: theta = atan(z a / (p b)),
// lat = atan((z + e'^2 b sin^3 theta) / (p - e2 a cos^3 theta)), h = p / cos lat - N.
inline void ecef_to_geodetic(double a, double e2, const double *xyz, double *llh) {
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double b = a * std::sqrt(1.0 - e2);
    const double ep2 = (a * a - b * b) / (b * b);
    const double p = std::sqrt(x * x + y * y);
    const double theta = std::atan(z * a / (p * b));
    const double lat =
        std::atan((z + ep2 * b * std::sin(theta) * std::sin(theta) * std::sin(theta)) /
                  (p - e2 * a * std::cos(theta) * std::cos(theta) * std::cos(theta)));
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    llh[0] = lat;
    llh[1] = std::atan2(y, x);
    llh[2] = std::fabs(std::cos(lat)) < 1e-5 ? z / std::sin(lat) - n * (1.0 - e2)
                                             : p / std::cos(lat) - n;
}

// Radius of curvature along a heading (Euler): R = N M / (N cos^2 hdg + M sin^2 hdg).
inline double radius_along(double a, double e2, double lat, double hdg) {
    const double w = 1.0 - e2 * std::sin(lat) * std::sin(lat);
    const double n = a / std::sqrt(w);
    const double m = a * (1.0 - e2) / std::pow(w, 1.5);
    return n * m / (n * std::cos(hdg) * std::cos(hdg) + m * std::sin(hdg) * std::sin(hdg));
}

// A side-looking radar's target on the local sphere of curvature: the SCH
// frame at the platform's nadir along the look heading, the law of cosines
// in the triangle centre-platform-target, the target back through the
// sphere's (s, c, h) to ECEF and geodetic, and the incidence angle against
// the ellipsoid's normal.
inline void geolocate(const double *pos, const double *vel, double rho, double squint, int side,
                      double a, double e2, double *target, double *look, double *incidence) {
    const double pi = 3.14159265358979323846;
    double llh[3];
    ecef_to_geodetic(a, e2, pos, llh);
    const double lat = llh[0], lon = llh[1];
    // East-north-up at the nadir, the flight heading, and the look heading.
    const double east[3] = {-std::sin(lon), std::cos(lon), 0.0};
    const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                             std::cos(lat)};
    const double ve = vel[0] * east[0] + vel[1] * east[1] + vel[2] * east[2];
    const double vn = vel[0] * north[0] + vel[1] * north[1] + vel[2] * north[2];
    const double hdg = std::atan2(ve, vn) - side * (pi / 2 - squint);
    // The frame: up, S along the heading, C to its left; the sphere's centre.
    const double up[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon),
                          std::sin(lat)};
    double s_ax[3], c_ax[3];
    for (int i = 0; i < 3; ++i) {
        s_ax[i] = std::cos(hdg) * north[i] + std::sin(hdg) * east[i];
        c_ax[i] = std::sin(hdg) * north[i] - std::cos(hdg) * east[i];
    }
    const double rc = radius_along(a, e2, lat, hdg);
    const double origin[3] = {lat, lon, 0.0};
    double surface[3], centre[3];
    geodetic_to_ecef(a, e2, origin, surface);
    for (int i = 0; i < 3; ++i)
        centre[i] = surface[i] - rc * up[i];
    // The platform in (s, c, h) on the sphere.
    double w[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        w[0] += up[i] * (pos[i] - centre[i]);
        w[1] += s_ax[i] * (pos[i] - centre[i]);
        w[2] += c_ax[i] * (pos[i] - centre[i]);
    }
    const double plat = std::atan(w[2] / std::sqrt(w[0] * w[0] + w[1] * w[1]));
    const double plon = std::atan2(w[1], w[0]);
    const double ph = std::sqrt(w[0] * w[0] + w[1] * w[1]) / std::cos(plat) - rc;
    const double p[3] = {plon * rc, plat * rc, ph};
    // Law of cosines.
    const double big_r = ph + rc;
    *look = std::acos((big_r * big_r + rho * rho - rc * rc) / (2.0 * big_r * rho));
    const double t[3] = {p[0] + rho * std::sin(*look), p[1], p[2] - rho * std::cos(*look)};
    const double r_h = std::sqrt(t[0] * t[0] + t[1] * t[1]);
    const double z = t[2] + rc;
    const double d = std::sqrt(r_h * r_h + z * z);
    const double s = rc * std::atan(t[0] / z), c = rc * std::asin(t[1] / d), h = d - rc;
    // Back to ECEF through the sphere.
    const double v[3] = {(h + rc) * std::cos(c / rc) * std::cos(s / rc),
                         (h + rc) * std::cos(c / rc) * std::sin(s / rc),
                         (h + rc) * std::sin(c / rc)};
    double xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = centre[i] + up[i] * v[0] + s_ax[i] * v[1] + c_ax[i] * v[2];
    ecef_to_geodetic(a, e2, xyz, target);
    // Incidence: the ellipsoid's unit normal against the unit line of sight.
    const double b2 = a * a * (1.0 - e2);
    const double g[3] = {xyz[0] / (a * a), xyz[1] / (a * a), xyz[2] / b2};
    const double g_len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const double u[3] = {xyz[0] - pos[0], xyz[1] - pos[1], xyz[2] - pos[2]};
    const double u_len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    *incidence = std::acos(-(u[0] * g[0] + u[1] * g[1] + u[2] * g[2]) / (u_len * g_len));
}

} // namespace textbook

#endif // GEOLOCATE_BENCH_TEXTBOOK_HPP
