/* SPDX-License-Identifier: MIT */
/*
 * A C99 caller of the batch entry points: geolocate one range line of a
 * satellite pass with geolocate_batch (the platform given once, stride 0)
 * and check every sample against geolocate_, bit for bit; convert the
 * targets back to ECEF with latlon_batch and check them against latlon_.
 * Exits 1 on the first difference.
 */
#include <geolocate.h>

#include <stdio.h>
#include <string.h>

#define N 256

int main(void) {
    const ellipsoid_params wgs84 = geolocate_wgs84;
    /* 700 km above 40 N 10 E, flying north-north-west at 7.5 km/s. */
    double llh0[3] = {0.6981317007977318, 0.17453292519943295, 700e3};
    double position[3], velocity[3], enu[9];
    const double v_enu[3] = {-1559.3, 7336.1, 0.0};
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ, side = GEOLOCATE_LOOK_RIGHT;
    const double squint = 0.0;
    static double range[N], target[3 * N], look[N], incidence[N], xyz[3 * N];
    int k;

    latlon_(&wgs84, position, llh0, &to_xyz);
    enubasis_(&llh0[0], &llh0[1], enu);
    matvec_(enu, v_enu, velocity);

    for (k = 0; k < N; ++k)
        range[k] = 800e3 + 200e3 * k / (N - 1);
    geolocate_batch(N, position, 0, velocity, 0, range, 1, &squint, 0, &side, 0, &wgs84, target, 3,
                    look, 1, incidence, 1);
    latlon_batch(&wgs84, N, xyz, 3, target, 3, GEOLOCATE_LLH_TO_XYZ);

    for (k = 0; k < N; ++k) {
        double t[3], l, inc, x[3];
        geolocate_(position, velocity, &range[k], &squint, &side, &wgs84.semi_major_axis,
                   &wgs84.eccentricity_squared, t, &l, &inc);
        latlon_(&wgs84, x, t, &to_xyz);
        if (memcmp(t, &target[3 * k], sizeof t) != 0 || memcmp(&l, &look[k], sizeof l) != 0 ||
            memcmp(&inc, &incidence[k], sizeof inc) != 0 || memcmp(x, &xyz[3 * k], sizeof x) != 0) {
            printf("sample %d: want latitude %.17g look %.17g incidence %.17g, got %.17g %.17g "
                   "%.17g (bitwise)\n",
                   k, t[0], l, inc, target[3 * k], look[k], incidence[k]);
            return 1;
        }
    }
    printf("%d samples: batch equals per-sample, bit for bit\n", N);
    return 0;
}
