// SPDX-License-Identifier: MIT
//
// The SCH frame: a sphere touching the ellipsoid at an origin, with radius
// the curvature along a heading, and conversions between it and ECEF.
#ifndef GEOLOCATE_SCH_HPP
#define GEOLOCATE_SCH_HPP

#include "geodesy.hpp"
#include "geolocate.h"
#include "vectors.hpp"

#include <cmath>

namespace geolocate::detail {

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
    const double radius = rdir(a, e2, hdg, lat); // Euler's (E1) in geodesy.hpp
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
    const double lat = sch[1] / r, lon = sch[0] / r, h = sch[2];
    const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);
    const double sin_lon = std::sin(lon), cos_lon = std::cos(lon);
    // latlon_forward(r, 0, ...) with N = r / sqrt(1 - 0 sin^2) = r and
    // (1 - 0) N = r: exact unless sin_lat is NaN, and then cos_lat is NaN
    // too and every output is NaN either way.
    const double hn = h + r;
    const vec3 v = {(hn * cos_lat) * cos_lon, (hn * cos_lat) * sin_lon, hn * sin_lat};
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
    const vec3 llh = sphere_inverse(r, w.data());
    return {llh[1] * r, llh[0] * r, llh[2]};
}

} // namespace geolocate::detail

#endif // GEOLOCATE_SCH_HPP
