// SPDX-License-Identifier: MIT
//
// A frozen copy of the geometry kernels as they were before the speed work:
// the bit-exactness check compares the library against it. Do not edit,
// except for the near-axis switch, moved with the library's to 1e-3,
// and the two guards the library added for inputs that have no
// ground point (a range not > 0, a velocity without a heading).
// (Original header comment follows.)
//
// The library's internal geometry kernels, shared by its translation units.
// Nothing here is exported: the build hides every symbol that the version
// script does not list. Every formula is written in the order and
// association that fixes its rounding; values needed twice (the sine of a
// latitude, say) are computed once, since the bits are the same.
#ifndef GEOLOCATE_REFERENCE_GEOMETRY_HPP
#define GEOLOCATE_REFERENCE_GEOMETRY_HPP

#include "geolocate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

static_assert(sizeof(double) == 8, "binary64 doubles");

namespace geolocate::reference {

using vec3 = std::array<double, 3>;
using mat3 = std::array<double, 9>; // column by column: (i, j) at i + 3 j

constexpr double half_pi = 1.5707963267948966;

// Below this cos(latitude) the inverse conversion takes its height from z
// (see latlon_inverse); about 6.4 km from the axis on the Earth. Measured
// against GeographicLib on WGS84 from -10 km to 10 km, the height just
// outside a switch at 1e-5 was 71 um off (the rounding of p / cos(lat));
// at 1e-3 the worst on either side is 0.7 um, below the 1.1 um of the rest
// of the globe, and no height band gets worse.
constexpr double near_axis_cos = 1e-3;

// --- vectors and matrices -------------------------------------------------

// w(i) = (m(i,1) v(1) + m(i,2) v(2)) + m(i,3) v(3), w(i) stored before
// w(i + 1) is formed and v read afresh each time.
inline void matvec(const double *m, const double *v, double *w) noexcept {
    for (std::size_t i = 0; i < 3; ++i)
        w[i] = (m[i] * v[0] + m[i + 3] * v[1]) + m[i + 6] * v[2];
}

inline void lincomb(const double *k1, const double *u, const double *k2, const double *v,
                    double *w) noexcept {
    for (std::size_t i = 0; i < 3; ++i)
        w[i] = *k1 * u[i] + *k2 * v[i];
}

inline void tranmat(const double *a, double *b) noexcept {
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            b[i + 3 * j] = a[j + 3 * i];
}

inline double norm(const double *v) noexcept {
    return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
}

// --- geodetic and ECEF ------------------------------------------------------

// Geodetic (lat, lon, h) to ECEF, given sin and cos of both angles.
inline vec3 latlon_forward(double a, double e2, double sin_lat, double cos_lat, double sin_lon,
                           double cos_lon, double h) noexcept {
    const double n = a / std::sqrt(1.0 - e2 * (sin_lat * sin_lat));
    return {((h + n) * cos_lat) * cos_lon, ((h + n) * cos_lat) * sin_lon,
            (h + (1.0 - e2) * n) * sin_lat};
}

inline vec3 latlon_forward(double a, double e2, const double *llh) noexcept {
    return latlon_forward(a, e2, std::sin(llh[0]), std::cos(llh[0]), std::sin(llh[1]),
                          std::cos(llh[1]), llh[2]);
}

// ECEF to geodetic (lat, lon, h): Bowring's closed form, one pass.
inline vec3 latlon_inverse(double a, double e2, const double *xyz) noexcept {
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    const double q2 = 1.0 / (1.0 - e2);
    const double q = std::sqrt(q2);
    const double ep2 = q2 - 1.0;              // second eccentricity squared
    const double b = a * std::sqrt(1.0 - e2); // semi-minor axis
    const double lon = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y); // distance from the axis
    double lat;
    if (p == 0.0 && !std::isnan(z)) {
        // On the axis z / p is infinite and the denominator below tends to
        // -0, which would put the point on the opposite pole at height -N.
        // Take the pole on z's side.
        lat = std::copysign(half_pi, z);
    } else {
        const double theta = std::atan(q * (z / p));
        const double st = std::sin(theta), ct = std::cos(theta);
        const double num = z + ep2 * b * (st * st * st);
        const double den = p - e2 * a * (ct * ct * ct);
        // 0 / 0 at the equator's centre of curvature (p = e2 a, z = 0).
        lat = num == 0.0 && den == 0.0 ? num : std::atan(num / den);
    }
    const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);
    const double n = a / std::sqrt(1.0 - e2 * (sin_lat * sin_lat));
    // p / cos(lat) - N cancels catastrophically as cos(lat) -> 0; near the
    // axis the height along the normal is taken from z instead, which is
    // well conditioned there (and |z| - b on the axis itself).
    const double h = cos_lat < near_axis_cos ? z / sin_lat - (1.0 - e2) * n : p / cos_lat - n;
    return {lat, lon, h};
}

// --- radii and basis ----------------------------------------------------------

inline double reast(double a, double e2, double lat) noexcept {
    const double s = std::sin(lat);
    return a / std::sqrt(1.0 - e2 * (s * s));
}

inline double rnorth(double a, double e2, double lat) noexcept {
    const double s = std::sin(lat);
    return ((1.0 - e2) * a) / std::pow(1.0 - e2 * (s * s), 1.5);
}

// Euler's formula for the normal curvature along a heading.
inline double rdir(double a, double e2, double heading, double lat) noexcept {
    const double n = reast(a, e2, lat);
    const double m = rnorth(a, e2, lat);
    const double sh = std::sin(heading), ch = std::cos(heading);
    return (n * m) / (m * (sh * sh) + n * (ch * ch));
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

// --- SCH frame ------------------------------------------------------------------

inline void radar_to_xyz(double a, double e2, const double *origin, sch_frame *f) noexcept {
    const double lat = origin[0], lon = origin[1], hdg = origin[2];
    const double sp = std::sin(lat), cp = std::cos(lat);
    const double sl = std::sin(lon), cl = std::cos(lon);
    const double se = std::sin(hdg), ce = std::cos(hdg);
    double *r = f->sch_to_xyz;
    r[0] = cp * cl; // up
    r[1] = cp * sl;
    r[2] = sp;
    r[3] = -(se * sl) - sp * cl * ce; // S: cos(heading) north + sin(heading) east
    r[4] = cl * se - sp * sl * ce;
    r[5] = cp * ce;
    r[6] = sl * ce - sp * cl * se; // C: sin(heading) north - cos(heading) east
    r[7] = -(cl * ce) - sp * sl * se;
    r[8] = cp * se;
    tranmat(r, f->xyz_to_sch);
    const double radius = rdir(a, e2, hdg, lat);
    f->sphere_radius = radius;
    // The origin on the ellipsoid, and the centre one radius below it along
    // the up vector (the first column), so the sphere touches it there.
    const vec3 surface = latlon_forward(a, e2, sp, cp, sl, cl, 0.0);
    for (std::size_t i = 0; i < 3; ++i)
        f->sphere_center[i] = surface[i] - radius * r[i];
}

// SCH to ECEF: latlon_ on the sphere, c as its latitude and s as its
// longitude, then rotated and shifted to the sphere's centre.
inline vec3 sch_to_xyz(const sch_frame &f, const double *sch) noexcept {
    const double r = f.sphere_radius;
    const double llh[3] = {sch[1] / r, sch[0] / r, sch[2]};
    const vec3 v = latlon_forward(r, 0.0, llh);
    vec3 xyz;
    matvec(f.sch_to_xyz, v.data(), xyz.data());
    for (std::size_t i = 0; i < 3; ++i)
        xyz[i] = 1.0 * xyz[i] + 1.0 * f.sphere_center[i];
    return xyz;
}

inline vec3 xyz_to_sch(const sch_frame &f, const double *xyz) noexcept {
    vec3 t, w;
    for (std::size_t i = 0; i < 3; ++i)
        t[i] = 1.0 * xyz[i] + -1.0 * f.sphere_center[i];
    matvec(f.xyz_to_sch, t.data(), w.data());
    const double r = f.sphere_radius;
    const vec3 llh = latlon_inverse(r, 0.0, w.data());
    return {llh[1] * r, llh[0] * r, llh[2]};
}

// --- geolocation ----------------------------------------------------------------

// Everything a geolocation needs that depends only on the platform state
// (position, velocity, squint, look side) and the ellipsoid: steps that a
// range line shares across all its samples.
struct platform {
    double a, e2, b, rc, big_r;
    vec3 p; // the platform in the frame: (s, c, h)
    sch_frame frame;
};

inline void platform_setup(const double *position, const double *velocity, double squint,
                           int32_t look_side, double a, double e2, platform &pf) noexcept {
    pf.a = a;
    pf.e2 = e2;
    pf.b = std::sqrt((1.0 - e2) * (a * a));
    const double turn = (half_pi - squint) * -static_cast<double>(look_side);

    const vec3 llh = latlon_inverse(a, e2, position);
    const double lat = llh[0], lon = llh[1];
    double enu[9], ent[9];
    enubasis(std::sin(lat), std::cos(lat), std::sin(lon), std::cos(lon), enu);
    tranmat(enu, ent);
    vec3 v;
    matvec(ent, velocity, v.data());
    double heading = std::atan2(v[0], v[1]) + turn;
    // Guard added with the library's: no flight heading without a
    // horizontal velocity.
    const double horizontal = std::max(std::fabs(v[0]), std::fabs(v[1]));
    const double size =
        std::max(std::max(std::fabs(velocity[0]), std::fabs(velocity[1])), std::fabs(velocity[2]));
    if (!(horizontal > GEOLOCATE_HORIZONTAL_VELOCITY_MIN * size))
        heading = std::nan("");

    pf.rc = rdir(a, e2, heading, lat);
    const double origin[3] = {lat, lon, heading};
    radar_to_xyz(a, e2, origin, &pf.frame);
    pf.p = xyz_to_sch(pf.frame, position);
    pf.big_r = pf.p[2] + pf.rc;
}

inline void geolocate_sample(const platform &pf, const double *position, double rho, double *target,
                             double *look_angle, double *incidence_angle) noexcept {
    if (!(rho > 0.0)) { // guard added with the library's: no range behind the platform
        target[0] = target[1] = target[2] = std::nan("");
        *look_angle = *incidence_angle = std::nan("");
        return;
    }
    const double rc = pf.rc, big_r = pf.big_r;
    // Law of cosines in the triangle sphere centre, platform, target.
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
        sch[0] = rc * std::atan((r_h / z) * (t[0] / r_h));
        sch[1] = rc * std::asin((r_h / d) * (t[1] / r_h));
    }
    sch[2] = d - rc;

    const vec3 xyz = sch_to_xyz(pf.frame, sch);
    const vec3 llh = latlon_inverse(pf.a, pf.e2, xyz.data());
    target[0] = llh[0];
    target[1] = llh[1];
    target[2] = llh[2];

    // Unit outward normal of x^2/a^2 + y^2/a^2 + z^2/b^2 = const at the target.
    const double a2 = pf.a * pf.a, b2 = pf.b * pf.b;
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
    *incidence_angle = std::acos((-(u[0] * n[0]) - u[1] * n[1]) - u[2] * n[2]);
}

// The platform state a geolocation depends on, compared bit for bit so
// that a batch reuses the shared steps only where they would come out the
// same.
struct platform_key {
    double position[3], velocity[3], squint;
    int32_t look_side;
};

inline bool same_key(const platform_key &k, const double *position, const double *velocity,
                     double squint, int32_t look_side) noexcept {
    return std::memcmp(k.position, position, sizeof k.position) == 0 &&
           std::memcmp(k.velocity, velocity, sizeof k.velocity) == 0 &&
           std::memcmp(&k.squint, &squint, sizeof squint) == 0 && k.look_side == look_side;
}

inline void store_ellipsoid(double a, double e2) noexcept {
    // Two plain doubles for C and Fortran readers; relaxed atomic stores so
    // that concurrent calls do not race on them.
    std::atomic_ref<double>(ellipsoid_.semi_major_axis).store(a, std::memory_order_relaxed);
    std::atomic_ref<double>(ellipsoid_.eccentricity_squared).store(e2, std::memory_order_relaxed);
}

} // namespace geolocate::reference

#endif // GEOLOCATE_REFERENCE_GEOMETRY_HPP
