// SPDX-License-Identifier: MIT
//
// What every area of the fuzz target shares: the input that hands out
// arguments, guarded output buffers, the checks and their failure report.
#pragma once

// constant-height range-Doppler solution within the header's 1 mm.
#include <geolocate.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz {


using lim = std::numeric_limits<double>;

[[noreturn]] inline void fail(const char *routine, const char *what) {
    std::fprintf(stderr, "%s: %s\n", routine, what);
    std::abort();
}

inline void check(bool ok, const char *routine, const char *what) {
    if (!ok)
        fail(routine, what);
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same_value(double a, double b) { return same_bits(a, b) || (std::isnan(a) && std::isnan(b)); }
inline bool all_finite(const double *v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
inline bool bounded(const double *v, std::size_t n, double lo, double hi) {
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(v[i]) <= hi) || (v[i] != 0.0 && std::fabs(v[i]) < lo))
            return false;
    return true;
}

inline double guard_value() {
    const std::uint64_t bits = 0x7ff4dead0000beefULL; // a NaN no routine produces
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// An output of n doubles inside guards; data() is where the routine writes.
struct guarded {
    static constexpr std::size_t pad = 8;
    std::vector<double> buf;
    explicit guarded(std::size_t n) : buf(n + 2 * pad, guard_value()) {}
    double *data() { return buf.data() + pad; }
    std::size_t size() const { return buf.size() - 2 * pad; }
    bool guards_intact() const {
        for (std::size_t i = 0; i < pad; ++i)
            if (!same_bits(buf[i], guard_value()) ||
                !same_bits(buf[buf.size() - 1 - i], guard_value()))
                return false;
        return true;
    }
    bool untouched() const {
        for (double d : buf)
            if (!same_bits(d, guard_value()))
                return false;
        return true;
    }
};

struct input {
    FuzzedDataProvider fdp;
    input(const uint8_t *data, size_t size) : fdp(data, size) {}

    double real() {
        static const double table[] = {
            0.0,
            -0.0,
            lim::quiet_NaN(),
            -lim::quiet_NaN(),
            lim::infinity(),
            -lim::infinity(),
            lim::min(),
            -lim::min(),
            lim::denorm_min(),
            -lim::denorm_min(),
            lim::max(),
            -lim::max(),
            1e-300,
            1e300,
            1e154,
            1.0,
            -1.0,
            1.0 - lim::epsilon() / 2, // the largest e2 below 1
            1.0 + lim::epsilon(),
            2.0,
            1.5707963267948966,
            3.141592653589793,
            -1.5707963267948966,
            GEOLOCATE_WGS84_A,
            6356752.314245179,
            GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F), // WGS84 e2
            // e2 a: the equator's centre of curvature
            GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F) * GEOLOCATE_WGS84_A,
            7078137.0,
            -7078137.0,
            700e3,
            850e3,
            7500.0,
            -7500.0,
            1e-5,
        };
        constexpr std::size_t n_table = sizeof table / sizeof table[0];
        const uint8_t tag = fdp.ConsumeIntegral<uint8_t>();
        if (tag < n_table)
            return table[tag];
        if (tag < 192) { // raw bits
            const std::uint64_t bits = fdp.ConsumeIntegral<std::uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        // A value of ordinary size, scaled by a power of ten.
        return fdp.ConsumeFloatingPointInRange(-10.0, 10.0) *
               std::pow(10.0, fdp.ConsumeIntegralInRange(-6, 8));
    }
    void reals(double *v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            v[i] = real();
    }
    int32_t code() {
        // Mostly the meaningful codes, sometimes any integer.
        const uint8_t tag = fdp.ConsumeIntegral<uint8_t>();
        if (tag < 200)
            return static_cast<int32_t>(tag % 5) - 1; // -1, 0, 1, 2, 3
        return fdp.ConsumeIntegral<int32_t>();
    }
    ellipsoid_params ellipsoid() { return {real(), real()}; }
};

// The ellipsoid is inside the domain where a routine promises finite
// results, with a kept away from overflow and underflow.
inline bool in_domain(const ellipsoid_params &e, double lo = 1e-100, double hi = 1e100) {
    const double a = e.semi_major_axis, e2 = e.eccentricity_squared;
    return a >= lo && a <= hi && e2 >= 0.0 && e2 < 1.0;
}

// Strides for n samples of a given width: 0 (inputs only) or any small
// value, keeping output samples apart.
inline ptrdiff_t stride(input &in, std::size_t width, bool output, std::size_t n) {
    const auto w = static_cast<ptrdiff_t>(width);
    ptrdiff_t s = in.fdp.ConsumeIntegralInRange<ptrdiff_t>(-2 * w - 1, 2 * w + 1);
    if (output && n > 1 && s > -w && s < w)
        s = s < 0 ? -w : w;
    return s;
}

// A strided array of n samples of the given width, guarded around.
struct strided {
    guarded g;
    ptrdiff_t s;
    std::size_t width, n;
    static std::size_t span(ptrdiff_t s, std::size_t width, std::size_t n) {
        return n == 0 ? width : static_cast<std::size_t>(s < 0 ? -s : s) * (n - 1) + width;
    }
    strided(ptrdiff_t s_, std::size_t width_, std::size_t n_)
        : g(span(s_, width_, n_)), s(s_), width(width_), n(n_) {}
    // Pointer passed to the routine: sample 0 at the far end for s < 0.
    double *base() {
        return g.data() + (s < 0 ? static_cast<std::size_t>(-s) * (n == 0 ? 0 : n - 1) : 0);
    }
    double *at(std::size_t k) { return base() + static_cast<ptrdiff_t>(k) * s; }
    // Every element that is no sample's still holds the guard.
    bool only_samples_written() {
        std::vector<bool> mine(g.size(), false);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t c = 0; c < width; ++c)
                mine[static_cast<std::size_t>(at(k) - g.data()) + c] = true;
        for (std::size_t i = 0; i < g.size(); ++i)
            if (!mine[i] && !same_bits(g.data()[i], guard_value()))
                return false;
        return g.guards_intact();
    }
};


} // namespace fuzz
