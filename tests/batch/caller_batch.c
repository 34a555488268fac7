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

/* Bitwise equality of two doubles. */
static int same(double x, double y) { return memcmp(&x, &y, sizeof x) == 0; }

static int fail(const char *what, int k) {
    printf("%s: sample %d differs from the single-sample routine\n", what, k);
    return 1;
}

/*
 * The radii, basis and SCH batches against their single-sample routines, bit
 * for bit, over the targets' latitudes and longitudes; inputs read with a
 * stride of 3 (the geodetic triples) and outputs written with other strides,
 * padding left alone; convert_sch_to_xyz_batch with an unknown direction
 * writes nothing.
 */
static int check_other_batches(const ellipsoid_params *e, double *llh) {
    static double east[2 * N], north[2 * N], dir[N], m[10 * N], sch[4 * N], back[5 * N], xyz[3 * N];
    const double pad = -12345.0;
    const int32_t to_xyz = 0, to_sch = 1;
    const double origin[3] = {0.6981317007977318, 0.17453292519943295, 1.2};
    sch_frame frame;
    int k, i;

    for (k = 0; k < 10 * N; ++k)
        m[k] = pad;
    for (k = 0; k < 2 * N; ++k)
        east[k] = north[k] = pad;
    reast_batch(e, N, &llh[0], 3, east, 2);
    rnorth_batch(e, N, &llh[0], 3, north, 2);
    /* heading from the longitudes, latitude read backwards */
    rdir_batch(e, N, &llh[1], 3, &llh[3 * (N - 1)], -3, dir, 1);
    enubasis_batch(N, &llh[0], 3, &llh[1], 3, m, 10);
    for (k = 0; k < N; ++k) {
        double mk[9];
        if (!same(east[2 * k],
                  reast_(&e->semi_major_axis, &e->eccentricity_squared, &llh[3 * k])) ||
            !same(east[2 * k + 1], pad))
            return fail("reast_batch", k);
        if (!same(north[2 * k],
                  rnorth_(&e->semi_major_axis, &e->eccentricity_squared, &llh[3 * k])) ||
            !same(north[2 * k + 1], pad))
            return fail("rnorth_batch", k);
        if (!same(dir[k], rdir_(&e->semi_major_axis, &e->eccentricity_squared, &llh[3 * k + 1],
                                &llh[3 * (N - 1 - k)])))
            return fail("rdir_batch", k);
        enubasis_(&llh[3 * k], &llh[3 * k + 1], mk);
        for (i = 0; i < 9; ++i)
            if (!same(m[10 * k + i], mk[i]))
                return fail("enubasis_batch", k);
        if (!same(m[10 * k + 9], pad))
            return fail("enubasis_batch (padding)", k);
    }

    /* SCH: the targets' ECEF points, packed, to (s, c, h) with stride 4,
     * and back to ECEF with stride 5. */
    radar_to_xyz_(e, origin, &frame);
    latlon_batch(e, N, xyz, 3, llh, 3, 1);
    for (k = 0; k < 4 * N; ++k)
        sch[k] = pad;
    for (k = 0; k < 5 * N; ++k)
        back[k] = pad;
    convert_sch_to_xyz_batch(&frame, N, sch, 4, xyz, 3, to_sch);
    convert_sch_to_xyz_batch(&frame, N, sch, 4, back, 5, to_xyz);
    for (k = 0; k < N; ++k) {
        double s1[3], x1[3], p[3];
        memcpy(p, &xyz[3 * k], sizeof p);
        convert_sch_to_xyz_(&frame, s1, p, &to_sch);
        convert_sch_to_xyz_(&frame, s1, x1, &to_xyz);
        for (i = 0; i < 3; ++i)
            if (!same(sch[4 * k + i], s1[i]) || !same(back[5 * k + i], x1[i]))
                return fail("convert_sch_to_xyz_batch", k);
        if (!same(sch[4 * k + 3], pad) || !same(back[5 * k + 3], pad) ||
            !same(back[5 * k + 4], pad))
            return fail("convert_sch_to_xyz_batch (padding)", k);
    }
    for (k = 0; k < 5 * N; ++k)
        back[k] = pad;
    for (k = 0; k < 4 * N; ++k)
        sch[k] = pad;
    convert_sch_to_xyz_batch(&frame, N, sch, 4, back, 5, 2);
    convert_sch_to_xyz_batch(&frame, N, sch, 4, back, 5, -1);
    for (k = 0; k < 5 * N; ++k)
        if (!same(back[k], pad))
            return fail("convert_sch_to_xyz_batch (unknown direction wrote xyz)", k / 5);
    for (k = 0; k < 4 * N; ++k)
        if (!same(sch[k], pad))
            return fail("convert_sch_to_xyz_batch (unknown direction wrote sch)", k / 4);
    printf("radii, basis and SCH batches equal per-sample, bit for bit\n");
    return 0;
}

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
    return check_other_batches(&wgs84, target);
}
