// SPDX-License-Identifier: MIT
//
// Geodesy on an ellipsoid of revolution: geodetic <-> ECEF, the radii of
// curvature and the east-north-up basis. Values needed twice (the sine of a
// latitude, say) are computed once, since the bits are the same.
//
// Equations, labelled at the lines that use them (phi latitude, lambda
// longitude, p = sqrt(x^2 + y^2), b = a sqrt(1 - e2), e'2 = e2 / (1 - e2)):
//   (G1) N = a / sqrt(1 - e2 sin^2 phi), the prime-vertical radius
//   (G2) x = (N + h) cos phi cos lambda, y = (N + h) cos phi sin lambda,
//        z = ((1 - e2) N + h) sin phi
//   (G3) M = (1 - e2) a / (1 - e2 sin^2 phi)^(3/2), the meridional radius
//   (G4) h = p / cos phi - N, and near the axis h = z / sin phi - (1 - e2) N
//        (both are (G2) solved for h)
//   (B1) tan theta = z a / (p b), the parametric latitude of the start
//   (B2) tan phi = (z + e'2 b sin^3 theta) / (p - e2 a cos^3 theta)
//   (E1) 1 / R = cos^2 alpha / M + sin^2 alpha / N along the heading alpha
//   (G5) h = p cos phi + z sin phi - a sqrt(1 - e2 sin^2 phi), the height by
//        projection on the normal, stationary in phi
// References:
//   (G1)-(G5): the geometry of the ellipsoid of revolution, e.g. W. Torge and
//     J. Mueller, Geodesy, 4th ed., de Gruyter (2012).
//   (B1), (B2): B. R. Bowring, "Transformation from spatial to geographical
//     coordinates", Survey Review 23(181) (1976) 323-327.
//   (E1): Euler's theorem on the normal curvatures of a surface, L. Euler,
//     "Recherches sur la courbure des surfaces", Memoires de l'Academie des
//     Sciences de Berlin 16 (1767) 119-143.
#ifndef GEOLOCATE_GEODESY_HPP
#define GEOLOCATE_GEODESY_HPP

#include "near_axis.hpp"
#include "vectors.hpp"

#include <cmath>

namespace geolocate::detail {

// Geodetic (lat, lon, h) to ECEF, given sin and cos of both angles.
// The prime vertical radius of curvature at a latitude (its sine).
inline double prime_vertical_radius(double a, double e2, double sin_lat) noexcept {
    return a / std::sqrt(1.0 - e2 * (sin_lat * sin_lat)); // (G1)
}

// The conversion with the radius n of the latitude given, for callers that
// convert many points of one latitude.
inline vec3 latlon_forward_at(double e2, double n, double sin_lat, double cos_lat, double sin_lon,
                              double cos_lon, double h) noexcept {
    return {((h + n) * cos_lat) * cos_lon, ((h + n) * cos_lat) * sin_lon, // (G2)
            (h + (1.0 - e2) * n) * sin_lat};
}

inline vec3 latlon_forward(double a, double e2, double sin_lat, double cos_lat, double sin_lon,
                           double cos_lon, double h) noexcept {
    return latlon_forward_at(e2, prime_vertical_radius(a, e2, sin_lat), sin_lat, cos_lat, sin_lon,
                             cos_lon, h);
}

inline vec3 latlon_forward(double a, double e2, const double *llh) noexcept {
    return latlon_forward(a, e2, std::sin(llh[0]), std::cos(llh[0]), std::sin(llh[1]),
                          std::cos(llh[1]), llh[2]);
}

// The parts of the inverse conversion that depend on the ellipsoid only,
// computed once per ellipsoid by callers that convert many points.
struct inverse_consts {
    double a, e2;
    double q;    // sqrt(1 / (1 - e2))
    double ep2b; // (second eccentricity squared) b
    double e2a;  // e2 a
};

inline inverse_consts inverse_setup(double a, double e2) noexcept {
    const double q2 = 1.0 / (1.0 - e2);
    const double ep2 = q2 - 1.0;              // second eccentricity squared
    const double b = a * std::sqrt(1.0 - e2); // semi-minor axis
    return {a, e2, std::sqrt(q2), ep2 * b, e2 * a};
}

// ECEF to geodetic (lat, lon, h): Bowring's closed form, one pass.
inline vec3 latlon_inverse(const inverse_consts &k, const double *xyz) noexcept {
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double a = k.a, e2 = k.e2;
    const double lon = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y); // distance from the axis
    double lat;
    if (p == 0.0 && !std::isnan(z)) {
        // On the axis z / p is infinite and the denominator below tends to
        // -0, which would put the point on the opposite pole at height -N.
        // Take the pole on z's side.
        lat = std::copysign(half_pi, z);
    } else {
        const double theta = std::atan(k.q * (z / p)); // (B1): q = a / b
        const double st = std::sin(theta), ct = std::cos(theta);
        const double num = z + k.ep2b * (st * st * st); // (B2)
        const double den = p - k.e2a * (ct * ct * ct);
        // In the equatorial plane (z = +-0, so num = +-0) at p = e2 a, the
        // centre of curvature of the equator, the quotient is 0 / 0. The
        // equator's normal runs through every point of that plane: latitude
        // 0, as on either side of it.
        lat = num == 0.0 && den == 0.0 ? num : std::atan(num / den);
    }
    const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);
    const double n = a / std::sqrt(1.0 - e2 * (sin_lat * sin_lat));
    // p / cos(lat) - N cancels catastrophically as cos(lat) -> 0; near the
    // axis the height along the normal is taken from z instead, which is
    // well conditioned there (and |z| - b on the axis itself).
    const double h =
        cos_lat < near_axis_cos ? z / sin_lat - (1.0 - e2) * n : p / cos_lat - n; // (G4)
    return {lat, lon, h};
}

inline vec3 latlon_inverse(double a, double e2, const double *xyz) noexcept {
    return latlon_inverse(inverse_setup(a, e2), xyz);
}

// latlon_inverse(r, 0, xyz) on a sphere, with the terms that vanish there
// dropped. For 0 <= r < infinity they are exact zeros: e2 a and ep2 b are
// +0, the correction (ep2 b) sin^3(theta) is a zero of the sign of z / p
// and so of z, (e2 a) cos^3(theta) is +0 since cos(theta) >= 0, and N is
// r / sqrt(1) = r. So the latitude is atan(z / p) and theta is not needed;
// the sine of the latitude only near the axis. For any other r (where
// 0 r is NaN or -0) it takes the general path.
inline vec3 sphere_inverse(double r, const double *xyz) noexcept {
    if (!(std::isfinite(r) && !std::signbit(r)))
        return latlon_inverse(r, 0.0, xyz);
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double lon = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y);
    const double lat = (p == 0.0 && !std::isnan(z)) ? std::copysign(half_pi, z) : std::atan(z / p);
    const double cos_lat = std::cos(lat);
    // A NaN latitude gives a NaN cos_lat and so a NaN height on either side.
    const double h = cos_lat < near_axis_cos ? z / std::sin(lat) - r : p / cos_lat - r; // (G4)
    return {lat, lon, h};
}

// Geodetic latitude (as its sine and cosine) and height of an ECEF point.
// The latitude is Bowring's one-pass closed form, written with unit vectors
// in place of tangents so that no quotient overflows near the axis; the
// height is the projection formula
//     h = p cos(lat) + z sin(lat) - a sqrt(1 - e2 sin^2 lat),
// which is stationary in the latitude: a latitude error d costs only about
// (N + h) d^2 / 2 in height, where p / cos(lat) - N costs (N + h) tan(lat) d.
// Measured on WGS84 from -500 m to 9.5 km against GeographicLib: latitude
// within 1.2e-13 rad (0.7 um on the ground), height within 5 nm.
struct geodetic {
    double sin_lat, cos_lat, h;
};

// The same with the ellipsoid's constants given: ep2 = 1 / (1 - e2) - 1, the
// second eccentricity squared, and q = sqrt(1 - e2) (a loop over many points
// computes them once; the bits are geodetic_of's).
inline geodetic geodetic_of(double a, double e2, double b, double ep2, double q,
                            const vec3 &x) noexcept {
    const double p = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    // Parametric latitude: tan(beta) = z / (p sqrt(1 - e2)). (B1)
    double cb = p * q, sb = x[2];
    const double lb = std::sqrt(cb * cb + sb * sb);
    cb = cb / lb;
    sb = sb / lb;
    const double num = x[2] + ep2 * b * (sb * sb * sb); // (B2)
    const double den = p - e2 * a * (cb * cb * cb);
    // Inside the evolute (den < 0, thousands of km deep on the Earth) the
    // quotient's angle would lie beyond a pole; the latitude is the one its
    // arctangent gives, as latlon_ takes it, within (-pi/2, pi/2).
    const double lf = std::copysign(std::sqrt(num * num + den * den), den);
    const double s = num / lf, c = den / lf;
    return {s, c, (p * c + x[2] * s) - a * std::sqrt(1.0 - e2 * (s * s))}; // (G5)
}

inline geodetic geodetic_of(double a, double e2, double b, const vec3 &x) noexcept {
    return geodetic_of(a, e2, b, 1.0 / (1.0 - e2) - 1.0, std::sqrt(1.0 - e2), x);
}

// The ellipsoid's unit outward normal through x, of geodetic latitude g:
// (cos lat cos lon, cos lat sin lon, sin lat), the longitude's cosine and
// sine taken from x itself; on the axis, the axis.
inline vec3 geodetic_normal(const geodetic &g, const vec3 &x) noexcept {
    const double p = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    if (p == 0.0)
        return {0.0, 0.0, g.sin_lat};
    return {g.cos_lat * (x[0] / p), g.cos_lat * (x[1] / p), g.sin_lat};
}

// --- radii and basis ----------------------------------------------------------

inline double reast(double a, double e2, double lat) noexcept {
    const double s = std::sin(lat);
    return a / std::sqrt(1.0 - e2 * (s * s)); // (G1)
}

inline double rnorth(double a, double e2, double lat) noexcept {
    const double s = std::sin(lat);
    return ((1.0 - e2) * a) / std::pow(1.0 - e2 * (s * s), 1.5); // (G3)
}

// Euler's formula (E1) for the normal curvature along a heading, solved for
// the radius: R = N M / (M sin^2 alpha + N cos^2 alpha).
inline double rdir(double a, double e2, double heading, double lat) noexcept {
    const double n = reast(a, e2, lat);
    const double m = rnorth(a, e2, lat);
    const double sh = std::sin(heading), ch = std::cos(heading);
    return (n * m) / (m * (sh * sh) + n * (ch * ch)); // (E1)
}

inline void enubasis(double sin_lat, double cos_lat, double sin_lon, double cos_lon,
                     double *m) noexcept {
    m[0] = -sin_lon; // east
    m[1] = cos_lon;
    m[2] = 0.0;
    m[3] = -sin_lat * cos_lon; // north
    m[4] = -sin_lat * sin_lon;
    m[5] = cos_lat;
    m[6] = cos_lat * cos_lon; // up
    m[7] = cos_lat * sin_lon;
    m[8] = sin_lat;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_GEODESY_HPP
