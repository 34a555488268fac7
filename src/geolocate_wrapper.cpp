// SPDX-License-Identifier: MIT
//
// The by-value entry: geolocate_ for callers that pass numbers by value.

#include "geolocate.h"

extern "C" int32_t geolocate_wrapper(const double *position, const double *velocity,
                                     double slant_range, double squint, int32_t look_side,
                                     double semi_major_axis, double eccentricity_squared,
                                     double *target, double *look_angle, double *incidence_angle) {
    geolocate_(position, velocity, &slant_range, &squint, &look_side, &semi_major_axis,
               &eccentricity_squared, target, look_angle, incidence_angle);
    return 1;
}
