/* SPDX-License-Identifier: MIT */
/*
 * A C99 caller: compiled with -std=c99 -pedantic -Werror against the public
 * header, it calls every routine the way a C program does and checks the
 * results against closed forms.
 */
#include <geolocate.h>

#include <math.h>
#include <stdio.h>

static int failures = 0;

static void expect(const char *what, double want, double got, double tol) {
    if (!(fabs(got - want) <= tol)) {
        printf("FAIL %s: want %.17g, got %.17g, tolerance %.17g\n", what, want, got, tol);
        ++failures;
    }
}

int main(void) {
    const double pi = 3.14159265358979323846, deg = pi / 180.0;
    const ellipsoid_params wgs84 = geolocate_wgs84;
    double m[9], mt[9], v[3], w[3], n, llh[3], xyz[3], back[3], vel[3], v_enu[3];
    double target[3], look, incidence, k1 = 1.0, k2 = -1.0, lat, hdg, equator = 0.0;
    double look_deg, incidence_deg;
    double origin[3], sch[3], range = 850e3, squint = 0.0;
    sch_frame frame;
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ, to_llh = GEOLOCATE_XYZ_TO_LLH,
                  sch_dir = GEOLOCATE_SCH_TO_XYZ;
    int32_t side = GEOLOCATE_LOOK_RIGHT;
    int i;

    if (geolocate_version() / 10000 != GEOLOCATE_VERSION_MAJOR) {
        printf("FAIL library version %d, header %d\n", (int)geolocate_version(), GEOLOCATE_VERSION);
        return 1;
    }

    v[0] = 3.0;
    v[1] = 4.0;
    v[2] = 0.0;
    norm_(v, &n);
    expect("norm (3, 4, 0)", 5.0, n, 0.0);
    lincomb_(&k1, v, &k2, v, w);
    expect("u - u", 0.0, w[0] + w[1] + w[2], 0.0);

    lat = 40.0 * deg;
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    llh[0] = lat;
    llh[1] = 10.0 * deg;
    llh[2] = 700e3;
    latlon_(&wgs84, xyz, llh, &to_xyz);
    latlon_(&wgs84, xyz, back, &to_llh);
    expect("round-trip longitude", llh[1], back[1], 1e-15);
    expect("round-trip height", llh[2], back[2], 1e-2);

    enubasis_(&llh[0], &llh[1], m);
    tranmat_(m, mt);
    for (i = 0; i < 3; ++i)
        v[i] = m[6 + i]; /* up */
    matvec_(mt, v, w);
    expect("up in ENU", 1.0, w[2], 1e-15);

    hdg = 0.0;
    expect("rdir north = M", rnorth_(&wgs84.semi_major_axis, &wgs84.eccentricity_squared, &lat),
           rdir_(&wgs84.semi_major_axis, &wgs84.eccentricity_squared, &hdg, &lat), 1e-8);
    expect("reast at the equator = a", wgs84.semi_major_axis,
           reast_(&wgs84.semi_major_axis, &wgs84.eccentricity_squared, &equator), 0.0);

    origin[0] = lat;
    origin[1] = llh[1];
    origin[2] = 0.3;
    radar_to_xyz_(&wgs84, origin, &frame);
    sch[0] = sch[1] = sch[2] = 0.0;
    convert_sch_to_xyz_(&frame, sch, back, &sch_dir);
    expect("SCH origin on the surface", 0.0,
           frame.sphere_radius - sqrt(pow(back[0] - frame.sphere_center[0], 2) +
                                      pow(back[1] - frame.sphere_center[1], 2) +
                                      pow(back[2] - frame.sphere_center[2], 2)),
           1e-8);

    v_enu[0] = 0.0;
    v_enu[1] = 7500.0;
    v_enu[2] = 0.0;
    matvec_(m, v_enu, vel);
    geolocate_(xyz, vel, &range, &squint, &side, &wgs84.semi_major_axis,
               &wgs84.eccentricity_squared, target, &look, &incidence);
    look_deg = look / deg;
    incidence_deg = incidence / deg;
    for (i = 0; i < 3; ++i)
        back[i] = 0.0;
    llh[0] = target[0];
    llh[1] = target[1];
    llh[2] = target[2];
    latlon_(&wgs84, back, llh, &to_xyz);
    expect("target at the slant range", range,
           sqrt(pow(back[0] - xyz[0], 2) + pow(back[1] - xyz[1], 2) + pow(back[2] - xyz[2], 2)),
           5e-3);
    expect("right of a northbound track is east", 1.0, target[1] > 10.0 * deg ? 1.0 : 0.0, 0.0);
    expect("ellipsoid_ a", wgs84.semi_major_axis, ellipsoid_.semi_major_axis, 0.0);
    expect("ellipsoid_ e2", wgs84.eccentricity_squared, ellipsoid_.eccentricity_squared, 0.0);
    {
        ellipsoid_params last = {0.0, 0.0};
        geolocate_last_ellipsoid(&last);
        expect("last ellipsoid a", wgs84.semi_major_axis, last.semi_major_axis, 0.0);
        expect("last ellipsoid e2", wgs84.eccentricity_squared, last.eccentricity_squared, 0.0);
    }
    expect("wrapper returns 1", 1.0,
           (double)geolocate_wrapper(xyz, vel, 1.0, 0.0, GEOLOCATE_LOOK_LEFT, wgs84.semi_major_axis,
                                     wgs84.eccentricity_squared, target, &look, &incidence),
           0.0);
    expect("a range of 1 m is NaN", 1.0, isnan(look) ? 1.0 : 0.0, 0.0);

    printf("caller_c99: %s (target %.6f N %.6f E, look %.4f deg, incidence %.4f deg)\n",
           failures ? "FAILED" : "ok", llh[0] / deg, llh[1] / deg, look_deg, incidence_deg);
    return failures ? 1 : 0;
}
