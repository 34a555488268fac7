/* SPDX-License-Identifier: MIT */
/*
 * A C99 caller: compiled with -std=c99 -pedantic -Werror against the public
 * header, it calls every routine the way a C program does and checks the
 * results against closed forms (the range-Doppler and terrain routines on an
 * orbit and DEMs it builds itself).
 */
#include <geolocate.h>

#include <math.h>
#include <string.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(const char *what, double want, double got, double tol) {
    if (!(fabs(got - want) <= tol)) {
        printf("FAIL %s: want %.17g, got %.17g, tolerance %.17g\n", what, want, got, tol);
        ++failures;
    }
}

/* A circular orbit of radius r about the Earth's centre, inclined 98 deg,
 * sampled at t: position and velocity in closed form (this orbit's frame is
 * the caller's ECEF; the range-Doppler routines need no more). */
static void circular_state(double r, double t, double *p, double *v) {
    const double gm = 3.986004418e14, w = sqrt(gm / (r * r * r));
    const double inc = 98.0 * 3.14159265358979323846 / 180.0, u = 0.3 + w * t;
    const double ci = cos(inc), si = sin(inc);
    p[0] = r * cos(u);
    p[1] = r * sin(u) * ci;
    p[2] = r * sin(u) * si;
    v[0] = -r * w * sin(u);
    v[1] = r * w * cos(u) * ci;
    v[2] = r * w * cos(u) * si;
}

static double distance(const double *a, const double *b) {
    return sqrt(pow(a[0] - b[0], 2) + pow(a[1] - b[1], 2) + pow(a[2] - b[2], 2));
}

/* The range-Doppler routines on 9 state vectors 10 s apart of a 700 km
 * circular orbit, checked against the closed form and the defining
 * equations: |T - P| = R, V . (T - P) = 0 at zero Doppler, the height asked
 * for, and the round trip ground -> pixel. */
static void range_doppler(void) {
    const ellipsoid_params wgs84 = geolocate_wgs84;
    const double r = wgs84.semi_major_axis + 700e3, t = 35.0, wavelength = 0.0555;
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    double times[9], positions[27], velocities[27], p[3], v[3], pe[3], ve[3];
    double range = 850e3, doppler = 0.0, height = 100.0, target[3], xyz[3], look, incidence;
    double target2[3], look2, incidence2, az, rg, ranges[3], fd = 0.0, lat[6], lon[6], hgt[6];
    double inc6[6], look6[6];
    int32_t side = GEOLOCATE_LOOK_RIGHT, it, it2, st, st6[6];
    size_t failed;
    int k, j;

    for (k = 0; k < 9; ++k) {
        times[k] = 10.0 * k;
        circular_state(r, times[k], positions + 3 * k, velocities + 3 * k);
    }
    st = geolocate_orbit_interpolate(9, times, positions, velocities, t, p, v);
    expect("orbit interpolate status", GEOLOCATE_ORBIT_OK, st, 0.0);
    circular_state(r, t, pe, ve);
    /* A degree-7 fit to a circle over 80 s: well under a millimetre. */
    expect("interpolated position", 0.0, distance(p, pe), 1e-3);
    expect("interpolated velocity", 0.0, distance(v, ve), 1e-6);
    expect("outside the span refused", GEOLOCATE_ORBIT_OUTSIDE_SPAN,
           geolocate_orbit_interpolate(9, times, positions, velocities, 80.5, p, v), 0.0);
    expect("3 vectors refused", GEOLOCATE_ORBIT_TOO_FEW_VECTORS,
           geolocate_orbit_interpolate(3, times, positions, velocities, t, p, v), 0.0);
    {
        /* Half an interval past the last vector: extrapolated, within a
         * millimetre of the circle; a whole interval past: refused. */
        const geolocate_orbit orb = {9, times, positions, velocities};
        int64_t gps = 0;
        expect("extrapolated", GEOLOCATE_STATUS_EXTRAPOLATED,
               geolocate_orbit_extrapolate(&orb, 85.0, 10.0, p, v), 0.0);
        circular_state(r, 85.0, pe, ve);
        expect("extrapolated position", 0.0, distance(p, pe), 1e-3);
        expect("beyond half an interval", GEOLOCATE_STATUS_OUTSIDE_ORBIT,
               geolocate_orbit_extrapolate(&orb, 90.0, 10.0, p, v), 0.0);
        /* 2021-01-01T00:00:00 UTC is 18 s earlier than the same GPS label. */
        expect("UTC to GPS", GEOLOCATE_STATUS_OK,
               geolocate_time_convert((int64_t)1609459200 * 1000000000, GEOLOCATE_TIME_UTC,
                                      GEOLOCATE_TIME_GPS, &gps),
               0.0);
        expect("GPS - UTC", 18e9, (double)(gps - (int64_t)1609459200 * 1000000000), 0.0);
        expect("time offset", GEOLOCATE_STATUS_OK,
               geolocate_time_offset(0, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_GPS, &gps), 0.0);
        expect("TAI to GPS", -19e9, (double)gps, 0.0);
    }
    geolocate_orbit_interpolate(9, times, positions, velocities, t, p, v);

    st = geolocate_doppler_(p, v, &range, &doppler, &wavelength, &side, &wgs84.semi_major_axis,
                            &wgs84.eccentricity_squared, &height, target, &look, &incidence, &it);
    expect("doppler_ status", GEOLOCATE_HEIGHT_OK, st, 0.0);
    latlon_(&wgs84, xyz, target, &to_xyz);
    /* Stated: 33 nm in range, 6.3 um in height; checked to 1 um and 10 um. */
    expect("|T - P| = R", range, distance(xyz, p), 1e-6);
    expect("height", height, target[2], 1e-5);
    expect("zero Doppler: V . (T - P) / (|V| R)", 0.0,
           (v[0] * (xyz[0] - p[0]) + v[1] * (xyz[1] - p[1]) + v[2] * (xyz[2] - p[2])) /
               (sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * range),
           1e-12);
    st = geolocate_doppler_wrapper(p, v, range, doppler, wavelength, side, wgs84.semi_major_axis,
                                   wgs84.eccentricity_squared, height, target2, &look2, &incidence2,
                                   &it2);
    expect("wrapper status", GEOLOCATE_HEIGHT_OK, st, 0.0);
    for (k = 0; k < 3; ++k)
        expect("wrapper target = doppler_", target[k], target2[k], 0.0);
    expect("wrapper look = doppler_", look, look2, 0.0);

    /* Ground to pixel: back to the time and range (stated 16 ps, 33 nm;
     * checked to 1 ns and 1 um). */
    st = geolocate_radar_coordinates(9, times, positions, velocities, &wgs84, target, 0.0,
                                     wavelength, &az, &rg, &it);
    expect("radar coordinates status", GEOLOCATE_RADAR_OK, st, 0.0);
    expect("round-trip azimuth time", t, az, 1e-9);
    expect("round-trip slant range", range, rg, 1e-6);

    /* A 2 x 3 block of the image at regular times and ranges: each pixel at
     * its range from the interpolated platform, at its height. */
    for (j = 0; j < 3; ++j)
        ranges[j] = 800e3 + 25e3 * j;
    failed = geolocate_doppler_image(9, times, positions, velocities, 0, 2, NULL, 30.0, 20.0, 0, 3,
                                     ranges, 0.0, 0.0, &fd, 0, 0, wavelength, side, &height, 0, 0,
                                     &wgs84, lat, lon, hgt, inc6, look6, st6, 3);
    expect("image failures", 0.0, (double)failed, 0.0);
    for (k = 0; k < 2; ++k) {
        geolocate_orbit_interpolate(9, times, positions, velocities, 30.0 + 20.0 * k, p, v);
        for (j = 0; j < 3; ++j) {
            double llh[3];
            llh[0] = lat[3 * k + j];
            llh[1] = lon[3 * k + j];
            llh[2] = hgt[3 * k + j];
            latlon_(&wgs84, xyz, llh, &to_xyz);
            expect("image pixel at its range", ranges[j], distance(xyz, p), 1e-6);
            expect("image pixel at its height", height, llh[2], 1e-5);
        }
    }
}

/* The terrain routines on the same orbit: a DEM between its nodes is the
 * bilinear value (to rounding: 1e-9 m checked), a point outside or on a
 * hole is refused, never 0; over a flat DEM at 250 m the layers put each
 * pixel at its range (stated 1 um) and at 250 m (stated 1 mm), where
 * geolocate_doppler_ at 250 m puts it (1 cm checked), with layers left
 * out as NULL; and the map-to-radar lookup takes those points back to
 * their line times and ranges (1 ns and 1 um). */
static void terrain(void) {
    const ellipsoid_params wgs84 = geolocate_wgs84;
    const double pi = 3.14159265358979323846, r = wgs84.semi_major_axis + 700e3;
    const double wavelength = 0.0555, flat_h = 250.0;
    const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
    double times[9], positions[27], velocities[27], p[3], v[3], xyz[3], want_xyz[3];
    double hill[9], flat[12], h, lines[2], ranges[3], lat[6], lon[6], hgt[6], inc[6], los[18];
    double targets[18], az[6], rg[6], want[3], look, incidence, fd = 0.0, want_h;
    int32_t st[6], st2[6], it, side = GEOLOCATE_LOOK_RIGHT;
    geolocate_dem dem;
    geolocate_orbit orbit;
    geolocate_radar_grid grid;
    geolocate_layers out = {0};
    size_t failed;
    int k, j;

    for (k = 0; k < 9; ++k) {
        times[k] = 10.0 * k;
        circular_state(r, times[k], positions + 3 * k, velocities + 3 * k);
    }
    orbit.n = 9;
    orbit.times = times;
    orbit.positions = positions;
    orbit.velocities = velocities;

    /* 3 x 3 nodes, 0.001 rad apart, north-up. */
    for (k = 0; k < 9; ++k)
        hill[k] = 100.0 + 10.0 * k;
    dem.rows = 3;
    dem.cols = 3;
    dem.first_latitude = 0.7;
    dem.first_longitude = 0.2;
    dem.latitude_spacing = -0.001;
    dem.longitude_spacing = 0.001;
    dem.heights = hill;
    dem.row_stride = 3;
    dem.no_data = -32768.0;
    /* Cell (0, 0) at u = 0.25 (rows), v = 0.5 (columns):
     * top 105, bottom 135, 105 + 0.25 * 30 = 112.5. */
    expect("DEM inside a cell: status", GEOLOCATE_DEM_OK,
           geolocate_dem_height(&dem, 0.7 - 0.00025, 0.2005, &h), 0.0);
    expect("DEM inside a cell: bilinear", 112.5, h, 1e-9);
    expect("DEM outside: status", GEOLOCATE_DEM_OUTSIDE,
           geolocate_dem_height(&dem, 0.7 + 0.0001, 0.2005, &h), 0.0);
    expect("DEM outside: NaN", 1.0, isnan(h) ? 1.0 : 0.0, 0.0);
    hill[0] = -32768.0;
    expect("DEM on a hole: status", GEOLOCATE_DEM_NO_DATA,
           geolocate_dem_height(&dem, 0.7 - 0.00025, 0.2005, &h), 0.0);
    expect("DEM on a hole: NaN", 1.0, isnan(h) ? 1.0 : 0.0, 0.0);

    /* The whole globe at 250 m: 3 x 4 nodes, the columns spanning 6.3 rad. */
    for (k = 0; k < 12; ++k)
        flat[k] = flat_h;
    dem.rows = 3;
    dem.cols = 4;
    dem.first_latitude = -pi / 2;
    dem.latitude_spacing = pi / 2;
    dem.first_longitude = -pi;
    dem.longitude_spacing = 2.1;
    dem.heights = flat;
    dem.row_stride = 4;
    lines[0] = 30.0;
    lines[1] = 50.0;
    for (j = 0; j < 3; ++j)
        ranges[j] = 800e3 + 25e3 * j;
    grid.lines = 2;
    grid.samples = 3;
    grid.azimuth_times = lines;
    grid.slant_ranges = ranges;
    grid.slant_range_line_stride = 0;
    grid.doppler = 0.0;
    grid.wavelength = wavelength;
    grid.look_side = GEOLOCATE_LOOK_RIGHT;
    out.latitude = lat;
    out.longitude = lon;
    out.height = hgt;
    out.incidence_angle = inc;
    out.line_of_sight = los;
    out.status = st; /* local incidence, look angle, mask, iterations: NULL */
    failed = geolocate_terrain_layers(&orbit, &wgs84, &dem, &grid, 0, 2, &out);
    expect("layers failures", 0.0, (double)failed, 0.0);
    for (k = 0; k < 2; ++k) {
        geolocate_orbit_interpolate(9, times, positions, velocities, lines[k], p, v);
        for (j = 0; j < 3; ++j) {
            const int i = 3 * k + j;
            double llh[3];
            expect("layers status", GEOLOCATE_TERRAIN_OK, st[i], 0.0);
            llh[0] = lat[i];
            llh[1] = lon[i];
            llh[2] = hgt[i];
            latlon_(&wgs84, xyz, llh, &to_xyz);
            expect("layers pixel at its range", ranges[j], distance(xyz, p), 1e-6);
            expect("layers pixel at the flat DEM's height", flat_h, hgt[i], 1e-3);
            geolocate_doppler_(p, v, &ranges[j], &fd, &wavelength, &side, &wgs84.semi_major_axis,
                               &wgs84.eccentricity_squared, &flat_h, want, &look, &incidence, &it);
            latlon_(&wgs84, want_xyz, want, &to_xyz);
            expect("layers pixel = constant-height solution", 0.0, distance(xyz, want_xyz), 1e-2);
            expect("layers incidence = constant-height one", incidence, inc[i], 1e-6);
            targets[3 * i] = lat[i];
            targets[3 * i + 1] = lon[i];
            targets[3 * i + 2] = hgt[i];
        }
    }
    /* The second line alone: the same bits. */
    out.latitude = az;
    out.status = st2;
    geolocate_terrain_layers(&orbit, &wgs84, &dem, &grid, 1, 1, &out);
    for (j = 0; j < 3; ++j)
        expect("a line alone = the same line of the whole", lat[3 + j], az[j], 0.0);
    /* Outside the orbit: refused, NaN. */
    lines[1] = 90.0;
    expect("a line outside the orbit: 3 failures", 3.0,
           (double)geolocate_terrain_layers(&orbit, &wgs84, &dem, &grid, 1, 1, &out), 0.0);
    expect("a line outside the orbit: status", GEOLOCATE_TERRAIN_OUTSIDE_ORBIT, st2[0], 0.0);
    expect("a line outside the orbit: NaN", 1.0, isnan(az[0]) ? 1.0 : 0.0, 0.0);
    lines[1] = 50.0;

    /* Map to radar: two rows of three, back to the lines and ranges. */
    failed = geolocate_terrain_radar_coordinates(&orbit, &wgs84, 6, 3, targets, 0.0, wavelength, az,
                                                 rg, st);
    expect("radar coordinates failures", 0.0, (double)failed, 0.0);
    for (k = 0; k < 6; ++k) {
        expect("radar coordinates status", GEOLOCATE_TERRAIN_OK, st[k], 0.0);
        expect("radar coordinates: the line's time", lines[k / 3], az[k], 1e-9);
        expect("radar coordinates: the pixel's range", ranges[k % 3], rg[k], 1e-6);
    }
    want_h = targets[2];
    targets[2] = NAN;
    geolocate_terrain_radar_coordinates(&orbit, &wgs84, 1, 0, targets, 0.0, wavelength, az, rg, st);
    expect("a NaN target: NO_SOLUTION", GEOLOCATE_TERRAIN_NO_SOLUTION, st[0], 0.0);
    expect("a NaN target: NaN time", 1.0, isnan(az[0]) ? 1.0 : 0.0, 0.0);
    targets[2] = want_h;
}

/* RTC and the InSAR pair from C: the records as C declares them, and a
 * scene without state vectors failing every pixel with BAD_ORBIT, NaN. */
static void rtc_insar(void) {
    const ellipsoid_params wgs84 = geolocate_wgs84;
    geolocate_scene scene;
    geolocate_dem dem;
    double heights[4] = {0.0, 0.0, 0.0, 0.0};
    double ag[2], bg[2], line = 0.0, sample = 0.0, h = 0.0, x[11];
    int32_t st[2], st1 = 0;
    geolocate_rtc_layers r;
    geolocate_insar_layers l;
    memset(&scene, 0, sizeof scene);
    scene.look_side = GEOLOCATE_LOOK_RIGHT;
    scene.wavelength = 0.0555;
    scene.lines = 1;
    scene.samples = 2;
    scene.line_interval = 0.002;
    scene.range_sampling_rate = 64e6;
    scene.sample_order = GEOLOCATE_SAMPLES_INCREASING;
    dem.rows = 2;
    dem.cols = 2;
    dem.first_latitude = 0.0;
    dem.first_longitude = 0.0;
    dem.latitude_spacing = -1e-4;
    dem.longitude_spacing = 1e-4;
    dem.heights = heights;
    dem.row_stride = 2;
    dem.no_data = -32768.0;
    r.area_gamma = ag;
    r.area_beta = NULL;
    r.beta_to_gamma = bg;
    r.sigma_to_gamma = NULL;
    r.status = st;
    expect("rtc: a scene without an orbit fails both pixels", 2.0,
           (double)geolocate_scene_rtc(&scene, &wgs84, &dem, 0, 1, &r), 0.0);
    expect("rtc: BAD_ORBIT", GEOLOCATE_STATUS_BAD_ORBIT, st[1], 0.0);
    expect("rtc: NaN", 1.0, isnan(bg[0]) ? 1.0 : 0.0, 0.0);
    l.secondary_line = x;
    l.secondary_sample = x + 1;
    l.secondary_time = x + 2;
    l.secondary_range = x + 3;
    l.perpendicular_baseline = x + 4;
    l.parallel_baseline = x + 5;
    l.along_track_baseline = x + 6;
    l.flat_earth_phase = x + 7;
    l.topographic_phase = x + 8;
    l.vertical_wavenumber = x + 9;
    l.height_of_ambiguity = x + 10;
    l.status = &st1;
    expect("insar: a pair without orbits fails the pixel", 1.0,
           (double)geolocate_insar_pixels(&scene, &scene, &wgs84, 1, 0, &line, &sample, &h, &l),
           0.0);
    expect("insar: BAD_ORBIT", GEOLOCATE_STATUS_BAD_ORBIT, st1, 0.0);
    expect("insar: NaN", 1.0, isnan(x[4]) ? 1.0 : 0.0, 0.0);
    scene.samples = 1; /* one pixel a line: the layers above hold one */
    expect("insar lines: a pair without orbits fails the line's pixel", 1.0,
           (double)geolocate_insar_lines(&scene, &scene, &wgs84, &dem, 0, 1, &l), 0.0);
}

/* The scene routines on the same circular orbit, a stripmap scene of 4 x 5
 * pixels: pixel -> radar is the header's law to the bit, and back within
 * 1e-9 pixels; the status texts; the check's message; the footprint, the
 * coverage of a flat DEM, the layers and map-to-radar over it, and the
 * image. */
static void scene(void) {
    const ellipsoid_params wgs84 = geolocate_wgs84;
    const double pi = 3.14159265358979323846, r = wgs84.semi_major_axis + 700e3;
    const double c = GEOLOCATE_SPEED_OF_LIGHT;
    double times[9], positions[27], velocities[27], p[3], v[3], flat[64 * 64];
    double lines[2] = {1.0, 2.5}, samples[2] = {0.0, 3.25}, at[2], sr[2], l2[2], s2[2], o2[2];
    double corners[12], lat[20], lon[20], hgt[20], target[3], ml[1], ms[1], h = 50.0;
    geolocate_scene sc;
    geolocate_dem dem;
    geolocate_layers out;
    char message[96];
    int32_t st[20], iters;
    int k;

    for (k = 0; k < 9; ++k) {
        times[k] = 10.0 * k;
        circular_state(r, times[k], positions + 3 * k, velocities + 3 * k);
    }
    memset(&sc, 0, sizeof sc);
    sc.orbit.n = 9;
    sc.orbit.times = times;
    sc.orbit.positions = positions;
    sc.orbit.velocities = velocities;
    sc.look_side = GEOLOCATE_LOOK_RIGHT;
    sc.wavelength = 0.0555;
    sc.lines = 4;
    sc.samples = 5;
    sc.first_line_time = 40.0;
    sc.line_interval = 0.5;
    sc.first_range_time = 2.0 * 850e3 / c;
    sc.range_sampling_rate = 1e4;
    sc.sample_order = GEOLOCATE_SAMPLES_INCREASING;

    expect("scene check", GEOLOCATE_STATUS_OK, geolocate_scene_check(&sc, message, sizeof message),
           0.0);
    expect("scene radar failures", 0.0,
           (double)geolocate_scene_radar(&sc, 2, lines, samples, at, sr, st), 0.0);
    expect("scene line time", 40.0 + 2.5 * 0.5, at[1], 0.0);
    expect("scene slant range", (sc.first_range_time + 3.25 / 1e4) * (c / 2.0), sr[1], 0.0);
    geolocate_scene_pixel(&sc, 2, at, sr, l2, s2, o2, st);
    expect("scene pixel line", 2.5, l2[1], 1e-9);
    expect("scene pixel sample", 3.25, s2[1], 1e-9);
    expect("no other burst", 1.0, isnan(o2[1]) ? 1.0 : 0.0, 0.0);
    expect("zero Doppler", 0.0, geolocate_scene_doppler(&sc, 41.0, 850e3), 0.0);
    expect("status text", 0.0,
           (double)strcmp(geolocate_status_text(GEOLOCATE_STATUS_UNLOOKED_SIDE),
                          "the point is on the side the radar does not look at"),
           0.0);
    expect("status of a radar code", GEOLOCATE_STATUS_NOT_CONVERGED,
           geolocate_status_of(GEOLOCATE_FAMILY_RADAR, GEOLOCATE_RADAR_NOT_CONVERGED), 0.0);
    expect("orbit state", GEOLOCATE_ORBIT_OK, geolocate_orbit_state(&sc.orbit, 41.0, p, v), 0.0);
    expect("footprint failures", 0.0,
           (double)geolocate_scene_footprint(&sc, &wgs84, 0.0, corners, st), 0.0);

    /* A flat DEM at 50 m, 0.06 rad around the first corner. */
    for (k = 0; k < 64 * 64; ++k)
        flat[k] = 50.0;
    dem.rows = dem.cols = 64;
    dem.first_latitude = corners[0] + 0.03;
    dem.first_longitude = corners[1] - 0.03;
    dem.latitude_spacing = -0.06 / 63;
    dem.longitude_spacing = 0.06 / 63;
    dem.heights = flat;
    dem.row_stride = 64;
    dem.no_data = -32768.0;
    expect("the DEM covers the scene", GEOLOCATE_STATUS_OK,
           geolocate_scene_covers(&sc, &wgs84, &dem), 0.0);
    memset(&out, 0, sizeof out);
    out.latitude = lat;
    out.longitude = lon;
    out.height = hgt;
    out.status = st;
    expect("layers failures", 0.0,
           (double)geolocate_scene_layers(&sc, &wgs84, &dem, 1, 1, 0, 4, &out), 0.0);
    expect("layers on the flat DEM", 50.0, hgt[7], 1e-3);
    target[0] = lat[7];
    target[1] = lon[7];
    target[2] = hgt[7];
    expect("map to radar failures", 0.0,
           (double)geolocate_scene_map_to_radar(&sc, &wgs84, 1, 0, target, ml, ms, NULL, NULL,
                                                st),
           0.0);
    expect("map to radar line", 1.0, ml[0], 1e-6);
    expect("map to radar sample", 2.0, ms[0], 1e-4);
    expect("orbit radar coordinates", GEOLOCATE_RADAR_OK,
           geolocate_orbit_radar_coordinates(&sc.orbit, &wgs84, target, 0.0, 0.0, at, sr, &iters),
           0.0);
    expect("image failures", 0.0,
           (double)geolocate_scene_image(&sc, &wgs84, 0, 4, &h, 0, 0, lat, lon, hgt, NULL, NULL,
                                         st),
           0.0);
    expect("image height", 50.0, hgt[19], 1e-5);
    sc.line_interval = -0.5;
    expect("a bad scene", GEOLOCATE_STATUS_BAD_SCENE,
           geolocate_scene_check(&sc, message, sizeof message), 0.0);
    expect("its message", 0.0,
           (double)strcmp(message, "line_interval is -0.5: it must be finite and > 0"), 0.0);
    (void)pi;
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

    range_doppler();
    terrain();
    rtc_insar();
    scene();

    printf("caller_c99: %s (target %.6f N %.6f E, look %.4f deg, incidence %.4f deg)\n",
           failures ? "FAILED" : "ok", llh[0] / deg, llh[1] / deg, look_deg, incidence_deg);
    return failures ? 1 : 0;
}
