// SPDX-License-Identifier: MIT
//
// geolocate_height_ against GeographicLib's exact geodetic conversion: the
// located point must be at the terrain height, at the slant range and in
// geolocate_'s look plane.
#include "height_cases.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace height_cases;

namespace {

struct geometry {
    const char *name;
    double platform_height;                // metres
    std::vector<double> slant_over_height; // slant range / (platform height - h_t)
};

struct worst {
    double height = 0, range = 0, plane = 0, frame_plane = 0, look = 0, incidence = 0;
    int max_iterations = 0;
    long samples = 0, iteration_sum = 0;
    long histogram[GEOLOCATE_HEIGHT_MAX_ITERATIONS + 1] = {};
};

// One sample: solve, then measure the point with GeographicLib.
void check_sample(const platform_state &s, double heading_deg, double squint, int32_t side,
                  double rho, double h_t, worst &w) {
    double target[3], look, incidence;
    int32_t iterations = -1;
    const int32_t status =
        geolocate_height_(s.position.data(), s.velocity.data(), &rho, &squint, &side, &wgs84_a,
                          &wgs84_e2, &h_t, target, &look, &incidence, &iterations);
    ASSERT_EQ(status, GEOLOCATE_HEIGHT_OK)
        << "lat " << s.lat / deg << " heading " << heading_deg << " rho " << rho << " h_t " << h_t;
    const vec3 x = to_ecef(target);
    vec3 d;
    for (std::size_t i = 0; i < 3; ++i)
        d[i] = x[i] - s.position[i];
    // The look plane: through the platform, spanned by the up vector at its
    // nadir and the horizontal look heading there; its normal is C, 90
    // degrees to the left of the look heading.
    const double eta = heading_deg * deg + (1.5707963267948966 - squint) * -double(side);
    const enu b = enu_at(s.lat, s.lon);
    vec3 c, down;
    for (std::size_t i = 0; i < 3; ++i) {
        c[i] = std::sin(eta) * b.n[i] - std::cos(eta) * b.e[i];
        down[i] = -b.u[i];
    }
    // geolocate_'s own plane: the C axis of the call's SCH frame, built
    // through the public routines as geolocate_ builds it.
    const ellipsoid_params ell = {wgs84_a, wgs84_e2};
    double llh[3], m[9];
    const int32_t to_geodetic = GEOLOCATE_XYZ_TO_LLH;
    vec3 pos = s.position;
    latlon_(&ell, pos.data(), llh, &to_geodetic);
    enubasis_(&llh[0], &llh[1], m);
    const double v_e = (m[0] * s.velocity[0] + m[1] * s.velocity[1]) + m[2] * s.velocity[2];
    const double v_n = (m[3] * s.velocity[0] + m[4] * s.velocity[1]) + m[5] * s.velocity[2];
    const double origin[3] = {llh[0], llh[1],
                              std::atan2(v_e, v_n) + (1.5707963267948966 - squint) * -double(side)};
    sch_frame frame;
    radar_to_xyz_(&ell, origin, &frame);
    const vec3 c_frame = {frame.sch_to_xyz[6], frame.sch_to_xyz[7], frame.sch_to_xyz[8]};
    const double err_f = std::fabs(dot(d, c_frame));
    const double err_h = std::fabs(height_of(x) - h_t);
    const double err_r = std::fabs(length(d) - rho);
    const double err_p = std::fabs(dot(d, c));
    // Look angle from the downward normal at the nadir, which passes through
    // the sphere's centre; incidence from the exact normal through the point.
    const double want_look = std::acos(dot(d, down) / length(d));
    const enu bt = enu_at(target[0], target[1]);
    const double want_inc = std::acos(-dot(d, bt.u) / length(d));
    const double tol = 1e-3; // metres, from the targets of the routine
    EXPECT_LE(err_h, tol) << "height: want " << h_t << " got " << height_of(x);
    EXPECT_LE(err_r, tol) << "range: want " << rho << " got " << length(d);
    EXPECT_LE(err_p, tol) << "plane offset: want 0 got " << dot(d, c);
    EXPECT_LE(err_f, 1e-5) << "offset from the frame's plane: want 0 got " << dot(d, c_frame);
    EXPECT_NEAR(look, want_look, 1e-8);
    EXPECT_NEAR(incidence, want_inc, 1e-8);
    w.height = std::fmax(w.height, err_h);
    w.range = std::fmax(w.range, err_r);
    w.plane = std::fmax(w.plane, err_p);
    w.frame_plane = std::fmax(w.frame_plane, err_f);
    w.look = std::fmax(w.look, std::fabs(look - want_look));
    w.incidence = std::fmax(w.incidence, std::fabs(incidence - want_inc));
    w.max_iterations = std::max(w.max_iterations, int(iterations));
    ++w.samples;
    w.iteration_sum += iterations;
    if (iterations >= 0 && iterations <= GEOLOCATE_HEIGHT_MAX_ITERATIONS)
        ++w.histogram[iterations];
}

void sweep(const geometry &g) {
    worst w;
    const double terrain[] = {-500.0, 0.0, 3000.0, 9000.0};
    const double squints[] = {-4.0 * deg, 0.0, 3.0 * deg};
    for (double lat = -89.5; lat <= 89.5; lat += 14.9)
        for (double heading = 0.0; heading < 360.0; heading += 30.0) {
            const platform_state s = platform_at(lat, 10.0 + lat, g.platform_height, heading);
            for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
                for (double squint : squints)
                    for (double h_t : terrain) {
                        if (g.platform_height - h_t < 1000.0)
                            continue; // terrain at or above the aircraft
                        for (double k : g.slant_over_height)
                            check_sample(s, heading, squint, side, k * (g.platform_height - h_t),
                                         h_t, w);
                    }
        }
    std::printf("%s %.0f km: %ld samples; largest errors: height %.3g m, range %.3g m, "
                "plane at the exact nadir %.3g m, frame's plane %.3g m, look %.3g rad, "
                "incidence %.3g rad; iterations mean %.2f max %d;",
                g.name, g.platform_height / 1e3, w.samples, w.height, w.range, w.plane,
                w.frame_plane, w.look, w.incidence, double(w.iteration_sum) / double(w.samples),
                w.max_iterations);
    for (int i = 0; i <= GEOLOCATE_HEIGHT_MAX_ITERATIONS; ++i)
        if (w.histogram[i] != 0)
            std::printf(" %d:%ld", i, w.histogram[i]);
    std::printf("\n");
    // Newton from the sphere's start converges quadratically: a handful of
    // steps, far from the cap.
    EXPECT_LE(w.max_iterations, 4);
}

} // namespace

// Satellite: 500 to 800 km, slant ranges up to 1.5 times the height.
TEST(GeolocateHeight, SatelliteAgainstGeographicLib) {
    for (double h : {500e3, 700e3, 800e3})
        sweep({"satellite", h, {1.05, 1.2, 1.35, 1.5}});
}

// Airborne: 8 to 12 km, look angles about 20 to 75 degrees.
TEST(GeolocateHeight, AirborneAgainstGeographicLib) {
    for (double h : {8e3, 12e3})
        sweep({"airborne", h, {1.07, 1.5, 2.5, 4.0}});
}

// On a sphere with h_t = 0 the start is geolocate_'s exact solution.
TEST(GeolocateHeight, SphereAgreesWithGeolocate) {
    const double a = 6371000.0, e2 = 0.0, h_t = 0.0, squint = 2.0 * deg;
    for (double lat : {-60.0, 0.0, 35.0})
        for (double heading : {10.0, 100.0})
            for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT}) {
                // A sphere platform: the WGS84 helper's position would do as
                // well, the geometry need only be realistic.
                const platform_state s = platform_at(lat, 20.0, 700e3, heading);
                const double rho = 900e3;
                double t0[3], l0, i0, t1[3], l1, i1;
                int32_t it = -1;
                geolocate_(s.position.data(), s.velocity.data(), &rho, &squint, &side, &a, &e2, t0,
                           &l0, &i0);
                const int32_t st =
                    geolocate_height_(s.position.data(), s.velocity.data(), &rho, &squint, &side,
                                      &a, &e2, &h_t, t1, &l1, &i1, &it);
                ASSERT_EQ(st, GEOLOCATE_HEIGHT_OK);
                EXPECT_EQ(it, 0);
                // Rounding: a few ulps of the angles, of a for the height.
                EXPECT_NEAR(t1[0], t0[0], 1e-14) << "latitude";
                EXPECT_NEAR(t1[1], t0[1], 1e-14) << "longitude";
                EXPECT_NEAR(t1[2], t0[2], 1e-8) << "height";
                EXPECT_NEAR(l1, l0, 1e-14) << "look angle";
                EXPECT_NEAR(i1, i0, 1e-14) << "incidence angle";
            }
}

namespace {

bool all_nan(const double *t, double look, double incidence) {
    return std::isnan(t[0]) && std::isnan(t[1]) && std::isnan(t[2]) && std::isnan(look) &&
           std::isnan(incidence);
}

struct failure_case {
    const char *why;
    double a, e2; // ellipsoid
    double lat, heading, platform_height, slant_range, terrain_height;
    int32_t status;     // expected
    int32_t iterations; // expected
    enum { flying, still, vertical } velocity = flying;
};

} // namespace

// Failures: NaN outputs and a status, by address and by value alike.
TEST(GeolocateHeight, FailuresGiveNaNAndStatus) {
    const double nan = std::nan("");
    const failure_case cases[] = {
        // The range sphere stops above the terrain: 600 km below a 700 km
        // platform cannot reach h_t = 0 (closed form: the nadir distance).
        {"short of the surface", wgs84_a, wgs84_e2, 30, 0, 700e3, 600e3, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION, 0},
        // Just short of a 9 km mountain top under the nadir.
        {"short of a summit", wgs84_a, wgs84_e2, 30, 0, 700e3, 690e3, 9000.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION, 0},
        // Beyond the far side of the Earth (R + rc is about 13,800 km).
        {"beyond the far side", wgs84_a, wgs84_e2, 30, 0, 700e3, 15000e3, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION, 0},
        // Behind the platform: the formulas would give the mirror point
        // across the track.
        {"negative slant range", wgs84_a, wgs84_e2, 30, 0, 700e3, -800e3, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION, 0},
        {"zero slant range", wgs84_a, wgs84_e2, 30, 0, 700e3, 0.0, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION, 0},
        // No horizontal velocity, no flight heading.
        {"zero velocity", wgs84_a, wgs84_e2, 30, 0, 700e3, 800e3, 0.0, GEOLOCATE_HEIGHT_DEGENERATE,
         0, failure_case::still},
        {"velocity along the normal", wgs84_a, wgs84_e2, 30, 0, 700e3, 800e3, 0.0,
         GEOLOCATE_HEIGHT_DEGENERATE, 0, failure_case::vertical},
        {"NaN slant range", wgs84_a, wgs84_e2, 30, 0, 700e3, nan, 0.0, GEOLOCATE_HEIGHT_DEGENERATE,
         0},
        {"NaN terrain height", wgs84_a, wgs84_e2, 30, 0, 700e3, 800e3, nan,
         GEOLOCATE_HEIGHT_DEGENERATE, 0},
        // Contrived: a strongly flattened ellipsoid seen from one semi-major
        // axis up, at a range beyond the horizon where the line of sight in
        // the look plane passes outside the surface that the raised sphere
        // still reaches. Newton wanders and stops at the cap.
        {"iteration cap", 1.0, 0.3, -80, 0, 1.0, 2.86, 0.0, GEOLOCATE_HEIGHT_NOT_CONVERGED,
         GEOLOCATE_HEIGHT_MAX_ITERATIONS},
    };
    for (const failure_case &c : cases) {
        // Platform on the case's ellipsoid, flying along the heading.
        const double la = c.lat * deg, h = c.heading * deg;
        const double n = c.a / std::sqrt(1.0 - c.e2 * (std::sin(la) * std::sin(la)));
        const double pos[3] = {(n + c.platform_height) * std::cos(la), 0.0,
                               ((1.0 - c.e2) * n + c.platform_height) * std::sin(la)};
        double vel[3] = {-std::sin(la) * std::cos(h), std::sin(h), std::cos(la) * std::cos(h)};
        if (c.velocity == failure_case::still)
            vel[0] = vel[1] = vel[2] = 0.0;
        if (c.velocity == failure_case::vertical) {
            vel[0] = 7500.0 * std::cos(la);
            vel[1] = 0.0;
            vel[2] = 7500.0 * std::sin(la);
        }
        const double squint = 0.0;
        const int32_t side = GEOLOCATE_LOOK_RIGHT;
        double t[3], look, inc, tw[3], lookw, incw;
        int32_t it = -1, itw = -1;
        const int32_t st = geolocate_height_(pos, vel, &c.slant_range, &squint, &side, &c.a, &c.e2,
                                             &c.terrain_height, t, &look, &inc, &it);
        const int32_t stw =
            geolocate_height_wrapper(pos, vel, c.slant_range, squint, side, c.a, c.e2,
                                     c.terrain_height, tw, &lookw, &incw, &itw);
        EXPECT_EQ(st, c.status) << c.why;
        EXPECT_EQ(stw, c.status) << c.why << " (wrapper)";
        EXPECT_EQ(it, c.iterations) << c.why;
        EXPECT_EQ(itw, c.iterations) << c.why << " (wrapper)";
        EXPECT_TRUE(all_nan(t, look, inc)) << c.why;
        EXPECT_TRUE(all_nan(tw, lookw, incw)) << c.why << " (wrapper)";
        EXPECT_EQ(ellipsoid_.semi_major_axis, c.a) << c.why;
        EXPECT_EQ(ellipsoid_.eccentricity_squared, c.e2) << c.why;
    }
}

// The batch form equals the single call bit for bit, with a shared platform
// (stride 0), a reversed array (negative stride) and a failing sample, and
// counts the failures.
TEST(GeolocateHeight, BatchEqualsSingleCalls) {
    const platform_state s = platform_at(47.0, 8.0, 690e3, 350.0);
    constexpr std::size_t n = 6;
    const double rho[n] = {700e3, 800e3, 100e3, 900e3, 950e3, 1000e3}; // third: too short
    const double h_t[n] = {0.0, 9000.0, 0.0, -400.0, 2000.0, 4500.0};  // read backwards
    const double squint = 1.5 * deg;
    const int32_t side = GEOLOCATE_LOOK_LEFT;
    const ellipsoid_params ell = {wgs84_a, wgs84_e2};
    double target[3 * n], look[n], inc[n];
    int32_t iterations[n], status[n];
    const std::size_t failed = geolocate_height_batch(
        n, s.position.data(), 0, s.velocity.data(), 0, rho, 1, &squint, 0, &side, 0, h_t + (n - 1),
        -1, &ell, target, 3, look, 1, inc, 1, iterations, 1, status, 1);
    EXPECT_EQ(failed, 1u);
    for (std::size_t k = 0; k < n; ++k) {
        double t1[3], l1, i1;
        int32_t it1;
        const int32_t st1 =
            geolocate_height_(s.position.data(), s.velocity.data(), &rho[k], &squint, &side,
                              &wgs84_a, &wgs84_e2, &h_t[n - 1 - k], t1, &l1, &i1, &it1);
        EXPECT_EQ(status[k], st1) << k;
        EXPECT_EQ(iterations[k], it1) << k;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(std::memcmp(&target[3 * k + i], &t1[i], sizeof(double)), 0) << k;
        EXPECT_EQ(std::memcmp(&look[k], &l1, sizeof(double)), 0) << k;
        EXPECT_EQ(std::memcmp(&inc[k], &i1, sizeof(double)), 0) << k;
    }
    EXPECT_EQ(status[2], GEOLOCATE_HEIGHT_NO_SOLUTION);
    EXPECT_EQ(geolocate_height_batch(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                     nullptr, 0, &ell, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                     0, nullptr, 0),
              0u);
}

// The batches share the platform's work only between samples whose whole
// state is equal: a second sample whose velocity differs only in z (a
// climbing pass) is a different platform, whose heading and frame differ,
// and must get the point geolocate_ and geolocate_height_ give it alone.
TEST(GeolocateHeight, BatchesRedoThePlatformWhenOnlyTheVerticalVelocityChanges) {
    const platform_state s = platform_at(47.0, 8.0, 690e3, 350.0);
    const double pos[6] = {s.position[0], s.position[1], s.position[2],
                           s.position[0], s.position[1], s.position[2]};
    const double vel[6] = {s.velocity[0], s.velocity[1], s.velocity[2],
                           s.velocity[0], s.velocity[1], s.velocity[2] + 2000.0};
    const double rho = 850e3, squint = 0.0, h_t = 0.0;
    const int32_t side = GEOLOCATE_LOOK_RIGHT;
    const ellipsoid_params ell = {wgs84_a, wgs84_e2};
    double t[6], look[2], inc[2], ht[6], hlook[2], hinc[2];
    int32_t it[2], st[2];
    geolocate_batch(2, pos, 3, vel, 3, &rho, 0, &squint, 0, &side, 0, &ell, t, 3, look, 1, inc, 1);
    geolocate_height_batch(2, pos, 3, vel, 3, &rho, 0, &squint, 0, &side, 0, &h_t, 0, &ell, ht, 3,
                           hlook, 1, hinc, 1, it, 1, st, 1);
    double t1[3], l1, i1, h1[3], hl1, hi1;
    int32_t it1;
    geolocate_(pos + 3, vel + 3, &rho, &squint, &side, &wgs84_a, &wgs84_e2, t1, &l1, &i1);
    geolocate_height_(pos + 3, vel + 3, &rho, &squint, &side, &wgs84_a, &wgs84_e2, &h_t, h1, &hl1,
                      &hi1, &it1);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(&t[3 + i], &t1[i], sizeof(double)), 0) << i;
        EXPECT_EQ(std::memcmp(&ht[3 + i], &h1[i], sizeof(double)), 0) << i;
    }
    // The two platforms' points are kilometres apart: the test can tell.
    EXPECT_GT(std::fabs(t[3] - t[0]) * wgs84_a, 1000.0);
    EXPECT_GT(std::fabs(ht[3] - ht[0]) * wgs84_a, 1000.0);
}

// The batch's return value counts every status other than OK, whichever it is.
TEST(GeolocateHeight, BatchCountsEveryFailureKind) {
    // The contrived geometry of the iteration cap above, on its ellipsoid.
    const double a = 1.0, e2 = 0.3, la = -80 * deg;
    const double n = a / std::sqrt(1.0 - e2 * (std::sin(la) * std::sin(la)));
    const double pos[3] = {(n + 1.0) * std::cos(la), 0.0, ((1.0 - e2) * n + 1.0) * std::sin(la)};
    const double vel[6] = {-std::sin(la), 0.0, std::cos(la), 0.0, 0.0, 0.0};
    const ellipsoid_params ell = {a, e2};
    const double nan = std::nan("");
    constexpr std::size_t k = 5;
    //                    capped, DEGENERATE x2, NO_SOLUTION, OK
    const double rho[k] = {2.86, 1.5, 1.5, 0.5, 1.5};
    const double h_t[k] = {0.0, nan, 0.0, 0.0, 0.0};
    const ptrdiff_t vel_of[k] = {0, 0, 3, 0, 0}; // the third has no velocity
    const int32_t want[k] = {GEOLOCATE_HEIGHT_NOT_CONVERGED, GEOLOCATE_HEIGHT_DEGENERATE,
                             GEOLOCATE_HEIGHT_DEGENERATE, GEOLOCATE_HEIGHT_NO_SOLUTION,
                             GEOLOCATE_HEIGHT_OK};
    for (std::size_t first = 0; first < k; ++first) {
        // Samples first..k-1 (the OK one last): every failure kind counts.
        const std::size_t m = k - first;
        double v[3 * k], t[3 * k], look[k], inc[k];
        int32_t it[k], st[k];
        for (std::size_t j = 0; j < m; ++j)
            std::memcpy(&v[3 * j], &vel[vel_of[first + j]], 3 * sizeof(double));
        const double squint = 0.0;
        const int32_t side = GEOLOCATE_LOOK_RIGHT;
        const std::size_t failed =
            geolocate_height_batch(m, pos, 0, v, 3, rho + first, 1, &squint, 0, &side, 0,
                                   h_t + first, 1, &ell, t, 3, look, 1, inc, 1, it, 1, st, 1);
        for (std::size_t j = 0; j < m; ++j)
            EXPECT_EQ(st[j], want[first + j]) << "sample " << first + j;
        EXPECT_EQ(failed, m - 1) << "from sample " << first;
    }
}
