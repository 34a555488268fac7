// SPDX-License-Identifier: MIT
//
// Three-vectors and 3 x 3 matrices (column by column), and the strided
// access of the batch routines: the bottom layer, which every other kernel
// uses. Nothing here is exported: the build hides every symbol that the
// version script does not list. Every formula is written in the order and
// association that fixes its rounding.
#ifndef GEOLOCATE_VECTORS_HPP
#define GEOLOCATE_VECTORS_HPP

#include <array>
#include <cmath>
#include <cstddef>

static_assert(sizeof(double) == 8, "binary64 doubles");

namespace geolocate::detail {

using vec3 = std::array<double, 3>;

inline void store(const vec3 &r, double *out) noexcept {
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// Sample k of a strided batch argument; strides count elements.
template <class T> inline T *at(T *base, std::size_t k, std::ptrdiff_t stride) noexcept {
    return base + static_cast<std::ptrdiff_t>(k) * stride;
}

constexpr double half_pi = 1.5707963267948966;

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

inline vec3 sub(const vec3 &u, const vec3 &v) noexcept {
    return {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
}

inline double dot(const vec3 &u, const vec3 &v) noexcept {
    return (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2];
}

inline vec3 cross(const vec3 &u, const vec3 &v) noexcept {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Angle between two vectors, well conditioned everywhere (acos of a dot
// product loses half the digits near 0 and pi): atan2(|u x v|, u . v).
inline double angle_between(const vec3 &u, const vec3 &v) noexcept {
    const vec3 w = cross(u, v);
    return std::atan2(norm(w.data()), dot(u, v));
}

} // namespace geolocate::detail

#endif // GEOLOCATE_VECTORS_HPP
