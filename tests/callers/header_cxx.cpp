// SPDX-License-Identifier: MIT
//
// The public header compiled as C++ (-Wall -Wextra -Werror -pedantic): the
// extern "C" guards, the record layouts and a call through each kind of
// argument.
#include <geolocate.h>

#include <cstdio>
#include <type_traits>

static_assert(std::is_standard_layout_v<sch_frame> && std::is_trivial_v<sch_frame>);
static_assert(std::is_same_v<decltype(&latlon_), void (*)(const ellipsoid_params *, double *,
                                                          double *, const int32_t *)>);

int main() {
    const ellipsoid_params sphere = {6371000.0, 0.0};
    double llh[3] = {0.5, 1.0, 100.0}, xyz[3];
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    latlon_(&sphere, xyz, llh, &to_xyz);
    double n = 0;
    norm_(xyz, &n);
    const int ok = n == 6371100.0 && geolocate_version() == GEOLOCATE_VERSION;
    std::printf("header_cxx: %s (|xyz| %.17g)\n", ok ? "ok" : "FAILED", n);
    return ok ? 0 : 1;
}
