// SPDX-License-Identifier: MIT
//
// Orbits of 4 to 7 state vectors and extrapolation past an orbit's ends,
// measured against the integrator that made the vectors, at the spacings
// real products use (ICEYE 0.1 s is finer than any here; KOMPSAT-5, SAOCOM
// and Gaofen-3 1 s; TerraSAR-X 2 s; RCM 4 s; Sentinel-1 10 s; 60 s for the
// coarsest).
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace rdtest;

namespace {

struct worst {
    double position = 0.0, velocity = 0.0;
};

// Worst errors of geolocate_orbit_extrapolate over the integrator's samples
// k0 .. k1 of `truth`, given the orbit of its vectors v0 .. v0 + n - 1.
worst measure(const synthetic::orbit &truth, std::size_t v0, std::size_t n, std::size_t k0,
              std::size_t k1, double allowance, int32_t expected) {
    const geolocate_orbit orb = {n, truth.vtime.data() + v0, truth.vposition.data() + 3 * v0,
                                 truth.vvelocity.data() + 3 * v0};
    worst w;
    for (std::size_t k = k0; k <= k1; ++k) {
        double p[3], v[3];
        const int32_t st = geolocate_orbit_extrapolate(&orb, truth.time[k], allowance, p, v);
        if (st != expected && !(k % truth.per_vector == 0 && st == GEOLOCATE_STATUS_OK)) {
            ADD_FAILURE() << "status " << st << " at t " << truth.time[k];
            return w;
        }
        vec3 dp, dv;
        for (std::size_t i = 0; i < 3; ++i) {
            dp[i] = p[i] - truth.position[3 * k + i];
            dv[i] = v[i] - truth.velocity[3 * k + i];
        }
        w.position = std::max(w.position, len(dp));
        w.velocity = std::max(w.velocity, len(dv));
    }
    return w;
}

constexpr double spacings[] = {1.0, 2.0, 4.0, 10.0, 60.0};

TEST(OrbitOrder, FourToSevenVectorsInterpolateWithTheirOwnOrder) {
    // The whole span, every 1/200 of a vector interval, ends included, on a
    // 700 km and a 400 km orbit; the bound for each (n, spacing) is the
    // worst of the two (printed) rounded up to the next 1, 2 or 5, and 2e-8 m
    // (2e-11 m/s) where it is the rounding of the vectors themselves.
    struct limit {
        std::size_t n;
        double spacing, position, velocity; // m, m/s
    } limits[] = {
        {4, 1.0, 1e-6, 1e-9},  {4, 2.0, 1e-5, 1e-8},  {4, 4.0, 2e-4, 2e-7},   {4, 10.0, 1e-2, 1e-5},
        {4, 60.0, 10.0, 1e-2}, {5, 1.0, 2e-8, 2e-11}, {5, 2.0, 2e-8, 2e-11},  {5, 4.0, 1e-6, 1e-9},
        {5, 10.0, 1e-4, 1e-7}, {5, 60.0, 0.5, 5e-4},  {6, 1.0, 2e-8, 2e-11},  {6, 2.0, 2e-8, 2e-11},
        {6, 4.0, 2e-8, 2e-11}, {6, 10.0, 1e-6, 1e-9}, {6, 60.0, 2e-2, 5e-5},  {7, 1.0, 2e-8, 2e-11},
        {7, 2.0, 2e-8, 2e-11}, {7, 4.0, 2e-8, 2e-11}, {7, 10.0, 2e-8, 2e-11}, {7, 60.0, 2e-3, 5e-6},
        {8, 60.0, 2e-4, 5e-7},
    };
    for (const limit &l : limits)
        for (const double altitude : {700e3, 400e3}) {
            const synthetic::orbit o = synthetic::make_orbit(altitude, 20.0, 200.0, l.n, l.spacing);
            const worst w = measure(o, 0, l.n, 0, o.time.size() - 1, 0.0, GEOLOCATE_STATUS_OK);
            std::printf("%zu vectors %4.0f s apart, %.0f km: position %.3g m, velocity %.3g m/s\n",
                        l.n, l.spacing, altitude / 1e3, w.position, w.velocity);
            EXPECT_LE(w.position, l.position) << l.n << " vectors " << l.spacing << " s";
            EXPECT_LE(w.velocity, l.velocity) << l.n << " vectors " << l.spacing << " s";
        }
}

TEST(OrbitOrder, EveryVectorIsItselfBitForBitWhateverTheWindow) {
    const synthetic::orbit &o = satellite();
    for (std::size_t n = GEOLOCATE_ORBIT_MIN_POINTS; n <= 9; ++n)
        for (std::size_t k = 0; k < n; ++k) {
            double p[3], v[3];
            ASSERT_EQ(geolocate_orbit_interpolate(n, o.vtime.data(), o.vposition.data(),
                                                  o.vvelocity.data(), o.vtime[k], p, v),
                      GEOLOCATE_ORBIT_OK);
            EXPECT_EQ(std::memcmp(p, &o.vposition[3 * k], sizeof p), 0) << n << " " << k;
            EXPECT_EQ(std::memcmp(v, &o.vvelocity[3 * k], sizeof v), 0) << n << " " << k;
        }
}

TEST(OrbitOrder, ExtrapolationErrorGrowsWithTheDistancePastTheEnd) {
    // An orbit of n vectors taken from a longer integration, extrapolated
    // past its last vector and before its first up to the limit (half the
    // end interval), and compared with the integration there. Printed: the
    // worst position error within each tenth of the interval.
    for (const double spacing : spacings)
        for (const std::size_t n : {std::size_t{4}, std::size_t{7}, std::size_t{8}}) {
            const synthetic::orbit o = synthetic::make_orbit(700e3, 20.0, 200.0, n + 2, spacing);
            const std::size_t per = o.per_vector, first = per, last = n * per;
            std::printf("%zu vectors %4.0f s apart, past an end by tenths of the interval:", n,
                        spacing);
            worst all;
            for (std::size_t tenth = 1; tenth <= 5; ++tenth) {
                const std::size_t a = (tenth - 1) * per / 10, b = tenth * per / 10;
                const worst after = measure(o, 1, n, last + a + 1, last + b, spacing,
                                            GEOLOCATE_STATUS_EXTRAPOLATED);
                const worst before = measure(o, 1, n, first - b, first - a - 1, spacing,
                                             GEOLOCATE_STATUS_EXTRAPOLATED);
                const double p = std::max(after.position, before.position);
                std::printf(" %.2g", p);
                all.position = std::max(all.position, p);
                all.velocity = std::max({all.velocity, after.velocity, before.velocity});
            }
            std::printf(" m; velocity %.2g m/s\n", all.velocity);
            // Within 10 times the interpolation's own bound above, and the
            // rounding floor (2e-7 m) for the dense orbits.
            const double bound = n == 4 ? (spacing <= 1   ? 1e-5
                                           : spacing <= 4 ? 2e-3
                                                          : 50.0)
                                        : (spacing <= 10 ? 2e-7 : 5e-2);
            EXPECT_LE(all.position, bound) << n << " vectors " << spacing << " s";
        }
}

TEST(OrbitOrder, ExtrapolationAmplifiesTheVectorsNoiseByTheLebesgueFunction) {
    // Each vector moved by +-1 mm along x, alternating: past the last vector
    // every Lagrange weight alternates in sign too, so the error is the
    // Lebesgue function's value there times 1 mm, sum_j |l_j(t)|: for 8
    // equally spaced vectors 6.93 at worst inside, 19.80 a quarter of an
    // interval past, 59.5 half an interval past (computed from the weights'
    // closed form), against a J2 model error below 1e-7 m here.
    const synthetic::orbit o = synthetic::make_orbit(700e3, 20.0, 200.0, 8, 10.0);
    std::vector<double> noisy = o.vposition;
    for (std::size_t j = 0; j < 8; ++j)
        noisy[3 * j] += j % 2 == 0 ? 1e-3 : -1e-3;
    const geolocate_orbit orb = {8, o.vtime.data(), noisy.data(), o.vvelocity.data()};
    struct lebesgue {
        double fraction, value;
    } cases[] = {{0.25, 19.80126953125}, {0.5, 59.5}};
    for (const lebesgue &c : cases) {
        const double t = o.vtime.back() + c.fraction * 10.0;
        double p[3], v[3];
        ASSERT_EQ(geolocate_orbit_extrapolate(&orb, t, 10.0, p, v), GEOLOCATE_STATUS_EXTRAPOLATED);
        // The truth past the end: the 8 exact vectors extrapolated (the model
        // error, < 1e-7 m, is far inside the tolerance).
        const geolocate_orbit exact = {8, o.vtime.data(), o.vposition.data(), o.vvelocity.data()};
        double q[3], w[3];
        ASSERT_EQ(geolocate_orbit_extrapolate(&exact, t, 10.0, q, w),
                  GEOLOCATE_STATUS_EXTRAPOLATED);
        EXPECT_NEAR(std::fabs(p[0] - q[0]), c.value * 1e-3, 1e-6) << c.fraction;
    }
}

TEST(OrbitOrder, ExtrapolationStopsAtTheAllowanceAndAtHalfTheEndInterval) {
    const synthetic::orbit &o = satellite(); // 10 s apart
    const geolocate_orbit orb = {o.vtime.size(), o.vtime.data(), o.vposition.data(),
                                 o.vvelocity.data()};
    const double first = o.vtime.front(), last = o.vtime.back();
    struct reach_case {
        const char *what;
        double t, allowance;
        int32_t status;
    } cases[] = {
        {"inside", first + 1.0, 0.0, GEOLOCATE_STATUS_OK},
        {"the last vector, no allowance", last, 0.0, GEOLOCATE_STATUS_OK},
        {"past the end, no allowance", last + 1e-9, 0.0, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {"past the end, within", last + 0.46, 1.0, GEOLOCATE_STATUS_EXTRAPOLATED},
        {"before the start, within", first - 1.0, 1.0, GEOLOCATE_STATUS_EXTRAPOLATED},
        {"at the allowance", last + 1.0, 1.0, GEOLOCATE_STATUS_EXTRAPOLATED},
        {"past the allowance", last + 1.0 + 1e-9, 1.0, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {"a negative allowance", last + 0.1, -1.0, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {"a NaN allowance", last + 0.1, std::nan(""), GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {"an infinite allowance, at the limit", last + 5.0, HUGE_VAL,
         GEOLOCATE_STATUS_EXTRAPOLATED},
        {"an infinite allowance, past the limit", last + 5.0 + 1e-9, HUGE_VAL,
         GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {"before the start, past the limit", first - 5.0 - 1e-9, 60.0,
         GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {"a NaN time", std::nan(""), 5.0, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
    };
    for (const reach_case &c : cases) {
        double p[3] = {-7, -7, -7}, v[3] = {-7, -7, -7};
        EXPECT_EQ(geolocate_orbit_extrapolate(&orb, c.t, c.allowance, p, v), c.status) << c.what;
        EXPECT_EQ(p[0] == -7.0, c.status == GEOLOCATE_STATUS_OUTSIDE_ORBIT) << c.what;
        if (c.status == GEOLOCATE_STATUS_OK) { // the same bits as the older entry point
            double q[3], w[3];
            ASSERT_EQ(geolocate_orbit_interpolate(orb.n, orb.times, orb.positions, orb.velocities,
                                                  c.t, q, w),
                      GEOLOCATE_ORBIT_OK);
            EXPECT_EQ(std::memcmp(p, q, sizeof p), 0) << c.what;
            EXPECT_EQ(std::memcmp(v, w, sizeof v), 0) << c.what;
        }
    }
    // The limit follows each end's own interval: 60 s, then 20 s apart.
    const synthetic::orbit sparse = synthetic::make_orbit(700e3, 20.0, 200.0, 8, 20.0);
    std::vector<double> times = sparse.vtime;
    times[0] -= 40.0; // the first interval 60 s
    const geolocate_orbit so = {8, times.data(), sparse.vposition.data(), sparse.vvelocity.data()};
    double p[3], v[3];
    EXPECT_EQ(geolocate_orbit_extrapolate(&so, times[0] - 30.0, 100.0, p, v),
              GEOLOCATE_STATUS_EXTRAPOLATED);
    EXPECT_EQ(geolocate_orbit_extrapolate(&so, times[7] + 10.0, 100.0, p, v),
              GEOLOCATE_STATUS_EXTRAPOLATED);
    EXPECT_EQ(geolocate_orbit_extrapolate(&so, times[7] + 10.5, 100.0, p, v),
              GEOLOCATE_STATUS_OUTSIDE_ORBIT);
    // A bad orbit says so first.
    const geolocate_orbit few = {3, o.vtime.data(), o.vposition.data(), o.vvelocity.data()};
    EXPECT_EQ(geolocate_orbit_extrapolate(&few, first, 1.0, p, v), GEOLOCATE_STATUS_BAD_ORBIT);
}

} // namespace

namespace {

TEST(OrbitSelect, EightVectorsEitherSideCutAtTheEndsAndRefusedOutside) {
    std::vector<int64_t> t(40);
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = 1000 + 10 * static_cast<int64_t>(k); // 1000 .. 1390
    struct select_case {
        const char *what;
        int64_t first, last;
        int32_t status;
        std::size_t start, count;
    } cases[] = {
        {"inside", 1201, 1249, GEOLOCATE_STATUS_OK, 12, 22}, // 1200-80 .. 1250+80
        {"on vectors", 1200, 1250, GEOLOCATE_STATUS_OK, 12, 22},
        {"one instant", 1205, 1205, GEOLOCATE_STATUS_OK, 12, 18},
        {"near the start", 1015, 1100, GEOLOCATE_STATUS_OK, 0, 19}, // cut: 1000 .. 1180
        {"the whole file", 1000, 1390, GEOLOCATE_STATUS_OK, 0, 40},
        {"before the start", 999, 1100, GEOLOCATE_STATUS_OUTSIDE_ORBIT, 0, 0},
        {"past the end", 1300, 1391, GEOLOCATE_STATUS_OUTSIDE_ORBIT, 0, 0},
        {"first after last", 1300, 1200, GEOLOCATE_STATUS_OUTSIDE_ORBIT, 0, 0},
    };
    for (const select_case &c : cases) {
        std::size_t s = 777, n = 777;
        EXPECT_EQ(geolocate_orbit_select(t.size(), t.data(), c.first, c.last, &s, &n), c.status)
            << c.what;
        if (c.status == GEOLOCATE_STATUS_OK) {
            EXPECT_EQ(s, c.start) << c.what;
            EXPECT_EQ(n, c.count) << c.what;
        } else {
            EXPECT_EQ(s, 777u) << c.what;
        }
    }
    std::size_t s = 0, n = 0;
    EXPECT_EQ(geolocate_orbit_select(0, t.data(), 0, 0, &s, &n), GEOLOCATE_STATUS_OUTSIDE_ORBIT);
}

} // namespace

namespace {

TEST(OrbitOrder, GroundToPixelOnSevenVectors) {
    // A 7-vector orbit 4 s apart (an RCM spotlight product's count): a
    // target placed 850 km from the integrated state at time t, square to
    // its velocity, is found at t and 850 km, through the ground-to-pixel
    // solver's own weights over the 7-point window (the interpolation's
    // error there is 6 nm: the bounds are the solver's tolerance).
    const synthetic::orbit o = synthetic::make_orbit(700e3, 20.0, 200.0, 7, 4.0);
    for (const std::size_t k :
         {std::size_t{1}, std::size_t{333}, std::size_t{600}, std::size_t{1199}}) {
        const vec3 p = {o.position[3 * k], o.position[3 * k + 1], o.position[3 * k + 2]};
        const vec3 v = {o.velocity[3 * k], o.velocity[3 * k + 1], o.velocity[3 * k + 2]};
        // Down and to the right of the track, square to v.
        const vec3 down = {-p[0] / len(p), -p[1] / len(p), -p[2] / len(p)};
        const vec3 right = cross(v, down);
        vec3 u;
        for (std::size_t i = 0; i < 3; ++i)
            u[i] = 0.8 * down[i] + 0.6 * right[i] / len(right);
        const double vu = dot(v, u) / dot(v, v);
        for (std::size_t i = 0; i < 3; ++i)
            u[i] -= vu * v[i];
        const double un = len(u);
        vec3 x;
        for (std::size_t i = 0; i < 3; ++i)
            x[i] = p[i] + 850e3 * u[i] / un;
        double llh[3];
        earth().Reverse(x[0], x[1], x[2], llh[0], llh[1], llh[2]);
        llh[0] *= deg;
        llh[1] *= deg;
        double t = 0, r = 0;
        int32_t it = 0;
        ASSERT_EQ(geolocate_radar_coordinates(7, o.vtime.data(), o.vposition.data(),
                                              o.vvelocity.data(), &wgs84, llh, 0.0, c_band, &t, &r,
                                              &it),
                  GEOLOCATE_RADAR_OK)
            << k;
        EXPECT_NEAR(t, o.time[k], 1e-9) << k;
        EXPECT_NEAR(r, 850e3, 1e-5) << k;
    }
}

} // namespace
