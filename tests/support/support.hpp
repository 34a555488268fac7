// SPDX-License-Identifier: MIT
//
// Shared helpers of the C++ tests: the reference ellipsoids, in their
// defining form, and comparisons that print want, got and tolerance at full
// precision.
#ifndef GEOLOCATE_TESTS_SUPPORT_HPP
#define GEOLOCATE_TESTS_SUPPORT_HPP

#include <geolocate.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace geotest {

constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;
constexpr double deg = pi / 180.0;

// WGS84 as geolocate.h defines it: a, f = 1 / (1/f), e2 = f (2 - f).
constexpr double wgs84_a = GEOLOCATE_WGS84_A;
constexpr double wgs84_f = 1.0 / GEOLOCATE_WGS84_INV_F;
constexpr double wgs84_e2 = GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F);
inline const ellipsoid_params wgs84 = {wgs84_a, wgs84_e2};
// A sphere of the Earth's equatorial radius.
inline const ellipsoid_params sphere = {wgs84_a, 0.0};

inline std::string fmt(const char *what, double want, double got, double tol) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: want %.17g, got %.17g, |diff| %.17g, tolerance %.17g", what,
                  want, got, std::fabs(want - got), tol);
    return buf;
}

// |got - want| <= tol; NaN never passes.
inline ::testing::AssertionResult near(const char *what, double want, double got, double tol) {
    if (std::fabs(got - want) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fmt(what, want, got, tol);
}

inline std::uint64_t bits(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// The same double, bit for bit (so +0 and -0 differ, and a NaN equals itself).
inline ::testing::AssertionResult same(const char *what, double want, double got) {
    if (bits(want) == bits(got))
        return ::testing::AssertionSuccess();
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: want %.17g (0x%016llx), got %.17g (0x%016llx)", what, want,
                  static_cast<unsigned long long>(bits(want)), got,
                  static_cast<unsigned long long>(bits(got)));
    return ::testing::AssertionFailure() << buf;
}

inline double distance(const double *u, const double *v) {
    const double d[3] = {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

} // namespace geotest

#endif
