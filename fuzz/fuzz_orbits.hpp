// SPDX-License-Identifier: MIT
//
// The orbits and pixels the range-Doppler and terrain areas share: state
// vectors of any count and any times, or a circular orbit built from a few
// bytes, and a pixel seen from one of them.
#pragma once

#include "fuzz_support.hpp"

namespace fuzz {

// ---- Range-Doppler routines -------------------------------------------------

// State vectors as a caller passes them, with copies to prove them unwritten.
struct orbit_in {
    std::vector<double> t, p, v;
    bool realistic = false; // a circular orbit generated below
    double radius = 0.0;    // its radius
    std::size_t n() const { return t.size(); }
    // No pointer passed may be null, n = 0 included.
    const double *times() const { return t.empty() ? none : t.data(); }
    const double *pos() const { return p.empty() ? none : p.data(); }
    const double *vel() const { return v.empty() ? none : v.data(); }
    static constexpr double none[3] = {0.0, 0.0, 0.0};
};

// An Earth-sized circular orbit seen from the rotating Earth: radius a +
// 300 to 900 km, any inclination, node and phase, vectors 1 to 30 s apart,
// 8 to 14 of them, the epoch anywhere within +-1e5 s. Position and velocity
// are exact closed forms (inertial circle rotated by the Earth's angle), so
// the 8-point interpolation of them is within millimetres.
constexpr double earth_rotation = 7.292115e-5; // rad/s
constexpr double gm_earth = 3.986004418e14;    // m^3/s^2

struct circle {
    double r, w, inc, node, phase;
    void state(double t, double *p, double *v) const {
        const double u = phase + w * t;
        const double xo = r * std::cos(u), yo = r * std::sin(u);
        const double vxo = -r * w * std::sin(u), vyo = r * w * std::cos(u);
        const double ci = std::cos(inc), si = std::sin(inc), cn = std::cos(node),
                     sn = std::sin(node);
        // Inertial: rotate the orbital plane by the inclination, then the node.
        const double pi[3] = {cn * xo - sn * ci * yo, sn * xo + cn * ci * yo, si * yo};
        const double vi[3] = {cn * vxo - sn * ci * vyo, sn * vxo + cn * ci * vyo, si * vyo};
        const double th = earth_rotation * t, c = std::cos(th), s = std::sin(th);
        // ECEF = Rz(-th) inertial; Earth-fixed velocity subtracts w x r.
        p[0] = c * pi[0] + s * pi[1];
        p[1] = -s * pi[0] + c * pi[1];
        p[2] = pi[2];
        const double ve[3] = {vi[0] + earth_rotation * pi[1], vi[1] - earth_rotation * pi[0],
                              vi[2]};
        v[0] = c * ve[0] + s * ve[1];
        v[1] = -s * ve[0] + c * ve[1];
        v[2] = ve[2];
    }
};

inline circle make_circle(FuzzedDataProvider &p) {
    circle c;
    c.r = GEOLOCATE_WGS84_A + p.ConsumeFloatingPointInRange(300e3, 900e3);
    c.w = std::sqrt(gm_earth / (c.r * c.r * c.r));
    c.inc = p.ConsumeFloatingPointInRange(0.0, 3.14159);
    c.node = p.ConsumeFloatingPointInRange(-3.2, 3.2);
    c.phase = p.ConsumeFloatingPointInRange(-3.2, 3.2);
    return c;
}

// Either the circular orbit (returned in c) or arbitrary vectors: any count
// from 0 to 12 (below, at and above GEOLOCATE_ORBIT_MIN_POINTS and 8), times sorted,
// unsorted, with duplicates or NaN, positions and velocities any doubles.
inline orbit_in make_orbit(input &in, circle &c) {
    orbit_in o;
    FuzzedDataProvider &p = in.fdp;
    if (p.ConsumeBool()) {
        c = make_circle(p);
        const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(GEOLOCATE_ORBIT_POINTS, 14);
        const double dt = p.ConsumeFloatingPointInRange(1.0, 30.0);
        const double t0 = p.ConsumeFloatingPointInRange(-1e5, 1e5);
        o.t.resize(n);
        o.p.resize(3 * n);
        o.v.resize(3 * n);
        for (std::size_t k = 0; k < n; ++k) {
            o.t[k] = t0 + static_cast<double>(k) * dt;
            c.state(o.t[k], &o.p[3 * k], &o.v[3 * k]);
        }
        o.realistic = true;
        o.radius = c.r;
        return o;
    }
    const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(0, 12);
    o.t.resize(n);
    o.p.resize(3 * n);
    o.v.resize(3 * n);
    const uint8_t mode = p.ConsumeIntegral<uint8_t>() % 3;
    double t = in.real();
    for (std::size_t k = 0; k < n; ++k) {
        if (mode == 0) // any values
            o.t[k] = in.real();
        else { // increasing by fuzzed steps (0 gives a duplicate)
            o.t[k] = t;
            t = t + (mode == 1 ? std::fabs(in.real())
                               : static_cast<double>(p.ConsumeIntegral<uint8_t>() % 4));
        }
    }
    in.reals(o.p.data(), 3 * n);
    in.reals(o.v.data(), 3 * n);
    return o;
}

// What orbit_check must say, from the header's words alone.
inline int32_t orbit_status(const orbit_in &o) {
    if (o.n() < GEOLOCATE_ORBIT_MIN_POINTS)
        return GEOLOCATE_ORBIT_TOO_FEW_VECTORS;
    for (std::size_t k = 0; k < o.n(); ++k)
        if (!std::isfinite(o.t[k]) || (k > 0 && !(o.t[k] > o.t[k - 1])))
            return GEOLOCATE_ORBIT_BAD_TIMES;
    return GEOLOCATE_ORBIT_OK;
}

// A time for the orbit: inside its span (a node, an end, or between), or
// any double.
inline double orbit_time(input &in, const orbit_in &o, bool inside = false) {
    FuzzedDataProvider &p = in.fdp;
    if (o.n() == 0 || (!inside && p.ConsumeBool()))
        return in.real();
    const double lo = o.t.front(), hi = o.t.back();
    switch (p.ConsumeIntegral<uint8_t>() % 3) {
    case 0:
        return o.t[p.ConsumeIntegralInRange<std::size_t>(0, o.n() - 1)];
    case 1:
        return p.ConsumeBool() ? lo : hi;
    default: {
        const double f = p.ConsumeProbability<double>();
        const double t = lo + f * (hi - lo);
        return std::isfinite(t) ? std::fmin(std::fmax(t, lo), hi) : lo;
    }
    }
}

// Bitwise equality of two arrays of doubles (NaNs included).
inline bool same_array(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), 8 * a.size()) == 0);
}

inline bool orbit_unchanged(const orbit_in &o, const orbit_in &o0) {
    return same_array(o.t, o0.t) && same_array(o.p, o0.p) && same_array(o.v, o0.v);
}

inline bool finite_vectors(const orbit_in &o) {
    return all_finite(o.p.data(), o.p.size()) && all_finite(o.v.data(), o.v.size());
}


struct pixel {
    double position[3], velocity[3], range, doppler, wavelength, height;
    int32_t side;
    ellipsoid_params e;
};

inline bool make_pixel(input &in, pixel &px, const double *state_p = nullptr,
                const double *state_v = nullptr, bool arbitrary_allowed = true) {
    FuzzedDataProvider &p = in.fdp;
    if (arbitrary_allowed && p.ConsumeBool()) {
        in.reals(px.position, 3);
        in.reals(px.velocity, 3);
        px.range = in.real();
        px.doppler = in.real();
        px.wavelength = in.real();
        px.side = in.code();
        px.height = in.real();
        px.e = in.ellipsoid();
        return false;
    }
    if (state_p != nullptr) {
        std::memcpy(px.position, state_p, sizeof px.position);
        std::memcpy(px.velocity, state_v, sizeof px.velocity);
    } else {
        const circle c = make_circle(p);
        c.state(p.ConsumeFloatingPointInRange(-1e5, 1e5), px.position, px.velocity);
    }
    const double r = std::sqrt(px.position[0] * px.position[0] + px.position[1] * px.position[1] +
                               px.position[2] * px.position[2]);
    const double b = 6356752.314245179, h = r - GEOLOCATE_WGS84_A;
    const double tangent = std::sqrt(r * r - b * b);
    px.e = geolocate_wgs84;
    if (!(h > 100e3 && 1.15 * h < 0.8 * tangent && std::isfinite(tangent))) {
        // A state given that is no satellite's: arbitrary pixel values.
        px.range = in.real();
        px.doppler = in.real();
        px.wavelength = in.real();
        px.side = in.code();
        px.height = in.real();
        return false;
    }
    px.range = p.ConsumeFloatingPointInRange(1.15 * h, 0.8 * tangent);
    px.wavelength = p.ConsumeFloatingPointInRange(0.03, 0.25);
    px.doppler = p.ConsumeBool() ? 0.0 : p.ConsumeFloatingPointInRange(-2000.0, 2000.0);
    px.height = p.ConsumeFloatingPointInRange(-100.0, 3000.0);
    px.side = p.ConsumeBool() ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    return true;
}


} // namespace fuzz
