/* SPDX-License-Identifier: MIT */
/*
 * One range sample, from C: a platform 700 km above 40 N 10 E flying
 * level at 7.5 km/s on a heading of -12 degrees (clockwise from north),
 * looking right at a slant range of 850 km, on WGS84. Prints latitude and
 * longitude (degrees), height (m), look and incidence angles (degrees).
 *
 * The heading becomes an ECEF velocity as the geolocate tool forms it: the
 * horizontal vector (east, north, up) = speed (sin heading, cos heading, 0)
 * turned into ECEF by the east-north-up basis at the platform.
 *
 *   cc point.c $(pkg-config --cflags --libs geolocate) -lm -o point
 */
#include <geolocate.h>

#include <math.h>
#include <stdio.h>

int main(void) {
    const double deg = 3.141592653589793 / 180.0;
    const ellipsoid_params *wgs84 = &geolocate_wgs84;
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    const double heading = -12.0 * deg, speed = 7500.0;
    double llh[3], position[3], enu[9], v_enu[3], velocity[3];
    double target[3], look, incidence;

    llh[0] = 40.0 * deg;
    llh[1] = 10.0 * deg;
    llh[2] = 700e3;
    latlon_(wgs84, position, llh, &to_xyz);

    enubasis_(&llh[0], &llh[1], enu); /* columns: east, north, up in ECEF */
    v_enu[0] = speed * sin(heading);
    v_enu[1] = speed * cos(heading);
    v_enu[2] = 0.0;
    matvec_(enu, v_enu, velocity);

    geolocate_wrapper(position, velocity, 850e3, 0.0, GEOLOCATE_LOOK_RIGHT, wgs84->semi_major_axis,
                      wgs84->eccentricity_squared, target, &look, &incidence);
    printf("%.9f %.9f %.4f %.6f %.6f\n", target[0] / deg, target[1] / deg, target[2], look / deg,
           incidence / deg);
    return 0;
}
