/* SPDX-License-Identifier: MIT */
/*
 * Geolocate a swath across the range for a low-Earth-orbit pass, looking
 * right and then left, and print a table of the ground points.
 *
 * The platform flies at 700 km over 40 N 10 E on an ascending pass of a
 * sun-synchronous orbit (heading 12 degrees west of north, 7.5 km/s), like
 * a C-band SAR of the Sentinel-1 class. Slant ranges span 800 to 1000 km.
 */
#include <geolocate.h>

#include <math.h>
#include <stdio.h>

static const double deg = 3.14159265358979323846 / 180.0;

int main(void) {
    const ellipsoid_params wgs84 = geolocate_wgs84; /* defined in geolocate.h */
    double llh[3], position[3], velocity[3], enu[9], v_enu[3];
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    const double heading = -12.0 * deg, speed = 7500.0;
    int side;

    llh[0] = 40.0 * deg;
    llh[1] = 10.0 * deg;
    llh[2] = 700e3;
    latlon_(&wgs84, position, llh, &to_xyz);

    /* Horizontal velocity along the heading, from east-north-up to ECEF. */
    enubasis_(&llh[0], &llh[1], enu);
    v_enu[0] = speed * sin(heading);
    v_enu[1] = speed * cos(heading);
    v_enu[2] = 0.0;
    matvec_(enu, v_enu, velocity);

    printf("Platform: latitude %.4f deg, longitude %.4f deg, height %.1f km, heading %.1f deg\n",
           llh[0] / deg, llh[1] / deg, llh[2] / 1e3, heading / deg);
    printf("Ellipsoid: WGS84, squint 0\n");

    for (side = 0; side < 2; ++side) {
        const int32_t look_side = side == 0 ? GEOLOCATE_LOOK_RIGHT : GEOLOCATE_LOOK_LEFT;
        int k;
        printf("\nLooking %s\n", side == 0 ? "right" : "left");
        printf("%12s %13s %13s %10s %10s %10s\n", "range (km)", "latitude", "longitude",
               "height (m)", "look", "incidence");
        printf("%12s %13s %13s %10s %10s %10s\n", "", "(deg)", "(deg)", "", "(deg)", "(deg)");
        for (k = 0; k <= 10; ++k) {
            const double range = 800e3 + 20e3 * k;
            double target[3], look, incidence;
            geolocate_wrapper(position, velocity, range, 0.0, look_side, wgs84.semi_major_axis,
                              wgs84.eccentricity_squared, target, &look, &incidence);
            printf("%12.1f %13.6f %13.6f %10.3f %10.4f %10.4f\n", range / 1e3, target[0] / deg,
                   target[1] / deg, target[2], look / deg, incidence / deg);
        }
    }
    return 0;
}
