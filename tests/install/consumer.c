/* SPDX-License-Identifier: MIT */
/* A program built against the installed library: a round trip through the
 * geodetic conversion and one geolocation. */
#include <geolocate.h>

#include <math.h>
#include <stdio.h>

int main(void) {
    const ellipsoid_params sphere = {6371000.0, 0.0};
    double llh[3] = {0.5, -1.0, 700e3}, xyz[3], back[3], vel[3] = {0.0, 0.0, 7500.0};
    double target[3], look, incidence;
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ, to_llh = GEOLOCATE_XYZ_TO_LLH;
    latlon_(&sphere, xyz, llh, &to_xyz);
    latlon_(&sphere, xyz, back, &to_llh);
    geolocate_wrapper(xyz, vel, 800e3, 0.0, GEOLOCATE_LOOK_LEFT, sphere.semi_major_axis,
                      sphere.eccentricity_squared, target, &look, &incidence);
    if (geolocate_version() != GEOLOCATE_VERSION || fabs(back[2] - llh[2]) > 1e-6 ||
        !(look > 0.0) || ellipsoid_.semi_major_axis != sphere.semi_major_axis) {
        printf("consumer: FAILED\n");
        return 1;
    }
    printf("consumer: ok (library %d, look %.6f rad)\n", (int)geolocate_version(), look);
    return 0;
}
