// SPDX-License-Identifier: MIT
//
// The near-axis switch of the inverse geodetic conversion, on its own so
// that the fast path's vector translation units read the same value
// without taking in the exact kernels (whose inline functions must not be
// compiled for AVX2 there).
#ifndef GEOLOCATE_NEAR_AXIS_HPP
#define GEOLOCATE_NEAR_AXIS_HPP

namespace geolocate::detail {

// Below this cos(latitude) the inverse conversion takes its height from z
// (see latlon_inverse); about 6.4 km from the axis on the Earth. Measured
// against GeographicLib on WGS84 from -10 km to 10 km, the height just
// outside a switch at 1e-5 was 71 um off (the rounding of p / cos(lat));
// at 1e-3 the worst on either side is 0.7 um, below the 1.1 um of the rest
// of the globe, and no height band gets worse.
constexpr double near_axis_cos = 1e-3;

} // namespace geolocate::detail

#endif // GEOLOCATE_NEAR_AXIS_HPP
