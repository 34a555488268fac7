// SPDX-License-Identifier: MIT
//
// A satellite orbit made by the tests themselves: Newtonian gravity with
// the J2 term, integrated in an inertial frame by the classical fourth-order
// Runge-Kutta method in long double with a step of 1/20 s, then rotated with
// the Earth into ECEF. The integrator's states at every step are the truth
// against which the interpolation is measured; every 200th of them is a
// state vector, 10 s apart as Sentinel-1 ships them (or `spacing` apart:
// the step is spacing / 200).
#ifndef GEOLOCATE_TESTS_SYNTHETIC_ORBIT_HPP
#define GEOLOCATE_TESTS_SYNTHETIC_ORBIT_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace synthetic {

using lvec = std::array<long double, 3>;

// EGM96 / WGS84 constants.
constexpr long double gm = 3.986004418e14L; // m^3 / s^2
constexpr long double j2 = 1.08262668e-3L;  // dimensionless
constexpr long double re = 6378137.0L;      // m
constexpr long double omega = 7.292115e-5L; // Earth's rotation, rad / s

inline lvec gravity(const lvec &r) {
    const long double x = r[0], y = r[1], z = r[2];
    const long double r2 = x * x + y * y + z * z, rr = std::sqrt(r2);
    const long double k = -gm / (r2 * rr);
    const long double zr2 = z * z / r2;
    const long double f = 1.5L * j2 * (re * re) / r2;
    return {k * x * (1.0L + f * (1.0L - 5.0L * zr2)), k * y * (1.0L + f * (1.0L - 5.0L * zr2)),
            k * z * (1.0L + f * (3.0L - 5.0L * zr2))};
}

struct orbit {
    double step;                                     // s between samples
    std::size_t per_vector;                          // samples per state vector
    std::vector<double> time, position, velocity;    // every sample, ECEF
    std::vector<double> vtime, vposition, vvelocity; // the state vectors
};

// A near-circular sun-synchronous-like orbit at `altitude`, inclination
// 98.2 deg, starting at argument of latitude u0 over longitude of the
// ascending node raan (inertial), with `vectors` state vectors `spacing`
// seconds apart.
inline orbit make_orbit(double altitude, double u0_deg, double raan_deg, std::size_t vectors,
                        double spacing = 10.0) {
    orbit o;
    o.per_vector = 200;
    const long double h =
        static_cast<long double>(spacing) / static_cast<long double>(o.per_vector);
    o.step = static_cast<double>(h);
    const long double d = 3.14159265358979323846264338327950288L / 180.0L;
    const long double inc = 98.2L * d, u0 = static_cast<long double>(u0_deg) * d,
                      raan = static_cast<long double>(raan_deg) * d;
    const long double r0 = re + static_cast<long double>(altitude), v0 = std::sqrt(gm / r0);
    // Position and velocity in the orbit plane, then to the inertial frame.
    const long double cu = std::cos(u0), su = std::sin(u0);
    const long double ci = std::cos(inc), si = std::sin(inc);
    const long double co = std::cos(raan), so = std::sin(raan);
    const lvec px = {co, so, 0.0L}, py = {-so * ci, co * ci, si};
    lvec r, v;
    for (std::size_t i = 0; i < 3; ++i) {
        r[i] = r0 * (cu * px[i] + su * py[i]);
        v[i] = v0 * (-su * px[i] + cu * py[i]);
    }
    const std::size_t samples = (vectors - 1) * o.per_vector + 1;
    for (std::size_t k = 0; k < samples; ++k) {
        const long double t = static_cast<long double>(k) * h;
        // Inertial to Earth-fixed: rotate by -omega t about z; the
        // Earth-fixed velocity loses omega x r.
        const long double c = std::cos(omega * t), s = std::sin(omega * t);
        const lvec w = {v[0] + omega * r[1], v[1] - omega * r[0], v[2]};
        const double pe[3] = {static_cast<double>(c * r[0] + s * r[1]),
                              static_cast<double>(-s * r[0] + c * r[1]), static_cast<double>(r[2])};
        const double ve[3] = {static_cast<double>(c * w[0] + s * w[1]),
                              static_cast<double>(-s * w[0] + c * w[1]), static_cast<double>(w[2])};
        o.time.push_back(static_cast<double>(t));
        o.position.insert(o.position.end(), pe, pe + 3);
        o.velocity.insert(o.velocity.end(), ve, ve + 3);
        if (k % o.per_vector == 0) {
            o.vtime.push_back(static_cast<double>(t));
            o.vposition.insert(o.vposition.end(), pe, pe + 3);
            o.vvelocity.insert(o.vvelocity.end(), ve, ve + 3);
        }
        // One RK4 step of (r, v).
        auto add = [](const lvec &a, const lvec &b, long double f) {
            return lvec{a[0] + f * b[0], a[1] + f * b[1], a[2] + f * b[2]};
        };
        const lvec k1r = v, k1v = gravity(r);
        const lvec k2r = add(v, k1v, h / 2), k2v = gravity(add(r, k1r, h / 2));
        const lvec k3r = add(v, k2v, h / 2), k3v = gravity(add(r, k2r, h / 2));
        const lvec k4r = add(v, k3v, h), k4v = gravity(add(r, k3r, h));
        for (std::size_t i = 0; i < 3; ++i) {
            r[i] += h / 6 * (k1r[i] + 2 * k2r[i] + 2 * k3r[i] + k4r[i]);
            v[i] += h / 6 * (k1v[i] + 2 * k2v[i] + 2 * k3v[i] + k4v[i]);
        }
    }
    return o;
}

} // namespace synthetic

#endif // GEOLOCATE_TESTS_SYNTHETIC_ORBIT_HPP
