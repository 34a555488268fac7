// SPDX-License-Identifier: MIT
//
// The fast kernels' copies of the exact path's platform records: the
// fields they read, laid out for the lane code of fast_geolocation.hpp,
// which must not take in the exact kernels itself. Shared by the entry
// points and the kernel tests, so that both hand the kernels the same
// platform.
#ifndef GEOLOCATE_FAST_PLATFORM_HPP
#define GEOLOCATE_FAST_PLATFORM_HPP

#include "fast_geolocation.hpp"
#include "geodesy.hpp"
#include "geolocation.hpp"
#include "range_doppler.hpp"

#include <cmath>
#include <cstring>

namespace geolocate::detail {

inline fast::inverse_consts fast_consts(const inverse_consts &c) noexcept {
    return {c.a, c.e2, c.q, c.ep2b, c.e2a};
}

// The fast kernel's copy of a platform. The shortcut through the frame
// (fast_geolocation.hpp, (4)) needs the frame's radius to be the triangle's:
// both come from rdir with the same arguments, and usable says that they are
// equal, bit for bit.
struct fast_platform {
    fast::platform pf;
    bool usable;
};

inline fast_platform fast_copy(const platform &pf, const double *position) noexcept {
    fast_platform f{};
    f.pf.rc = pf.rc;
    f.pf.big_r = pf.big_r;
    std::memcpy(f.pf.p, pf.p.data(), sizeof f.pf.p);
    std::memcpy(f.pf.m, pf.frame.sch_to_xyz, sizeof f.pf.m);
    std::memcpy(f.pf.centre, pf.frame.sphere_center, sizeof f.pf.centre);
    std::memcpy(f.pf.position, position, sizeof f.pf.position);
    f.pf.inv_a2 = 1.0 / pf.a2;
    f.pf.inv_b2 = 1.0 / pf.b2;
    f.pf.inv = fast_consts(pf.inv);
    f.pf.nadir_cos = std::cos(GEOLOCATE_FAST_NADIR_LOOK);
    f.usable = std::memcmp(&pf.rc, &pf.frame.sphere_radius, sizeof pf.rc) == 0;
    return f;
}

inline fast::doppler_platform fast_copy(const doppler_platform &pf, const double *position,
                                        double wavelength) noexcept {
    fast::doppler_platform f{};
    std::memcpy(f.position, position, sizeof f.position);
    std::memcpy(f.down, pf.down.data(), sizeof f.down);
    std::memcpy(f.v, pf.v.data(), sizeof f.v);
    std::memcpy(f.d, pf.d.data(), sizeof f.d);
    std::memcpy(f.c, pf.c.data(), sizeof f.c);
    f.speed = pf.speed;
    f.down_v = pf.down_v;
    f.down_d = pf.down_d;
    f.rc = pf.rc;
    f.big_r = pf.big_r;
    f.a = pf.a;
    f.e2 = pf.e2;
    f.b = pf.b;
    f.wavelength = wavelength;
    return f;
}

} // namespace geolocate::detail

#endif // GEOLOCATE_FAST_PLATFORM_HPP
