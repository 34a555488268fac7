// SPDX-License-Identifier: MIT
//
// Orbit interpolation against the integrator that made the state vectors,
// and every status of geolocate_orbit_interpolate.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace rdtest;

namespace {

// Compares interpolated positions and velocities with the integrated orbit the state vectors were
// taken from, then walks through the inputs the interpolator must refuse. At a state vector the
// result must be exact to the bit; between vectors a small error is allowed. A refused call must
// return its status and leave the caller's arrays as they were.
TEST(OrbitInterpolate, ReproducesTheIntegratedOrbitEverywhereInTheSpan) {
    // Every integrator step (1/20 s) from the first vector to the last,
    // ends included, on a satellite and on a lower, faster orbit.
    for (const double altitude : {700e3, 400e3}) {
        const synthetic::orbit o = synthetic::make_orbit(altitude, 20.0, 200.0, 20);
        // Reset for each altitude, so that each orbit is held to the limits on its own.
        double worst_p = 0.0, worst_v = 0.0;
        for (std::size_t k = 0; k < o.time.size(); ++k) {
            double p[3], v[3];
            ASSERT_EQ(geolocate_orbit_interpolate(o.vtime.size(), o.vtime.data(),
                                                  o.vposition.data(), o.vvelocity.data(), o.time[k],
                                                  p, v),
                      GEOLOCATE_ORBIT_OK);
            vec3 dp, dv;
            for (std::size_t i = 0; i < 3; ++i) {
                dp[i] = p[i] - o.position[3 * k + i];
                dv[i] = v[i] - o.velocity[3 * k + i];
            }
            // The error is the length of the difference vector, not the largest single axis.
            worst_p = std::max(worst_p, len(dp));
            worst_v = std::max(worst_v, len(dv));
            // Every per_vector-th integrator step is a state vector, where the small limits below
            // would hide a lost last bit.
            if (k % o.per_vector == 0) { // a state vector: itself, bit for bit
                ASSERT_EQ(std::memcmp(p, &o.position[3 * k], sizeof p), 0) << "t " << o.time[k];
                ASSERT_EQ(std::memcmp(v, &o.velocity[3 * k], sizeof v), 0) << "t " << o.time[k];
            }
        }
        std::printf("orbit %.0f km: worst position %.3g m, velocity %.3g m/s\n", altitude / 1e3,
                    worst_p, worst_v);
        EXPECT_LE(worst_p, 1e-6);
        EXPECT_LE(worst_v, 1e-7);
    }
}

TEST(OrbitInterpolate, EveryErrorWritesNothing) {
    const synthetic::orbit &o = satellite();
    std::vector<double> unsorted = o.vtime, repeated = o.vtime, nan_time = o.vtime,
                        inf_time = o.vtime;
    std::swap(unsorted[3], unsorted[4]);
    // Equal neighbours are refused as well as reversed ones: the times must strictly increase.
    repeated[6] = repeated[5];
    nan_time[0] = std::nan("");
    // An infinite last time still keeps the times in ascending order, so an order check alone
    // would accept it.
    inf_time.back() = HUGE_VAL;
    const double first = o.vtime.front(), last = o.vtime.back();
    // The count is kept apart from the array, so too few vectors can be tested with good data. The
    // two ends are probed from just outside: the nearest double below the first time, and 1e-9 s
    // after the last.
    struct error_case {
        const char *what;
        std::size_t n;
        const double *times;
        double t;
        int32_t status;
    } cases[] = {
        {"three vectors", 3, o.vtime.data(), first + 1.0, GEOLOCATE_ORBIT_TOO_FEW_VECTORS},
        {"no vectors", 0, o.vtime.data(), first, GEOLOCATE_ORBIT_TOO_FEW_VECTORS},
        {"two times swapped", o.vtime.size(), unsorted.data(), first + 1.0,
         GEOLOCATE_ORBIT_BAD_TIMES},
        {"a repeated time", o.vtime.size(), repeated.data(), first + 1.0,
         GEOLOCATE_ORBIT_BAD_TIMES},
        {"a NaN time", o.vtime.size(), nan_time.data(), first + 1.0, GEOLOCATE_ORBIT_BAD_TIMES},
        {"an infinite time", o.vtime.size(), inf_time.data(), first + 1.0,
         GEOLOCATE_ORBIT_BAD_TIMES},
        {"before the first vector", o.vtime.size(), o.vtime.data(), std::nextafter(first, -1.0),
         GEOLOCATE_ORBIT_OUTSIDE_SPAN},
        {"after the last vector", o.vtime.size(), o.vtime.data(), last + 1e-9,
         GEOLOCATE_ORBIT_OUTSIDE_SPAN},
        {"a NaN time asked", o.vtime.size(), o.vtime.data(), std::nan(""),
         GEOLOCATE_ORBIT_OUTSIDE_SPAN},
    };
    for (const error_case &c : cases) {
        // The -7 marks are values the orbit would not give, so any write by a refused call is
        // seen.
        double p[3] = {-7, -7, -7}, v[3] = {-7, -7, -7};
        EXPECT_EQ(geolocate_orbit_interpolate(c.n, c.times, o.vposition.data(), o.vvelocity.data(),
                                              c.t, p, v),
                  c.status)
            << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(p[i], -7.0) << c.what;
            EXPECT_EQ(v[i], -7.0) << c.what;
        }
    }
    // Exactly four vectors are enough, and both ends are inside.
    double p[3], v[3];
    // With n = 4 the span ends at vector 3, although the arrays go on; asking for that time must
    // return its position, which starts at element 3 * 3 = 9.
    EXPECT_EQ(geolocate_orbit_interpolate(4, o.vtime.data(), o.vposition.data(), o.vvelocity.data(),
                                          o.vtime[3], p, v),
              GEOLOCATE_ORBIT_OK);
    EXPECT_EQ(std::memcmp(p, &o.vposition[9], sizeof p), 0);
}

} // namespace
