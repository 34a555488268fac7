// SPDX-License-Identifier: MIT
//
// geolocate_batch_fast near the nadir, with look angles sampled densely
// (log-uniform) from 1e-5 to 1e-2 rad over satellite, airborne and lunar
// platforms: within GEOLOCATE_FAST_NADIR_LOOK of the nadir the fast form
// must give the exact routine's bits; beyond it the incidence angle must be
// within the header's 1e-12 rad. Pins the fault where the fast incidence,
// acos of a cosine near 1 formed differently from the exact one, was 4e-12
// to 5e-11 rad off below a look of 1e-3 rad (and the header's zone, 1e-4
// rad, too narrow for its bound).

#include "geolocation.hpp"
#include "platform_state.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

TEST(FastNadir, ExactWithinTheZoneAndWithinTheBoundBeyond) {
    const double f = 1.0 / 298.257223563;
    const ellipsoid_params earth{6378137.0, f * (2.0 - f)}, moon{1737400.0, 0.0};
    const double zone = GEOLOCATE_FAST_NADIR_LOOK, bound = 1e-12;
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The largest incidence difference in each tenth of a decade of look.
    constexpr int bins = 30;
    double worst[bins] = {};
    long in_zone = 0, beyond = 0;
    for (int line = 0; line < 240; ++line) {
        const int kind = line % 3; // satellite, airborne, lunar
        const ellipsoid_params &e = kind == 2 ? moon : earth;
        const double height = kind == 0 ? 450e3 + 400e3 * u(rng) : kind == 1 ? 8e3 : 50e3;
        const platform_state s = make_platform(e, std::asin(2 * u(rng) - 1), pi * (2 * u(rng) - 1),
                                               height, 2 * pi * u(rng));
        const double squint = line % 2 ? 0.0 : 0.05 * (u(rng) - 0.5);
        const int32_t side = line % 4 < 2 ? GEOLOCATE_LOOK_RIGHT : GEOLOCATE_LOOK_LEFT;
        // The range of each look angle in the exact routine's triangle (L1).
        geolocate::detail::platform pf;
        geolocate::detail::platform_setup(s.position, s.velocity, squint, side, e.semi_major_axis,
                                          e.eccentricity_squared, pf);
        const size_t n = 2000;
        std::vector<double> rho(n);
        for (size_t j = 0; j < n; ++j) {
            const double look = std::pow(10.0, -5.0 + 3.0 * (static_cast<double>(j) + u(rng)) /
                                                       static_cast<double>(n));
            const double sl = pf.big_r * std::sin(look);
            rho[j] = pf.big_r * std::cos(look) - std::sqrt(pf.rc * pf.rc - sl * sl);
        }
        std::vector<double> tx(3 * n), tf(3 * n), lx(n), lf(n), ix(n), iff(n);
        geolocate_batch(n, s.position, 0, s.velocity, 0, rho.data(), 1, &squint, 0, &side, 0, &e,
                        tx.data(), 3, lx.data(), 1, ix.data(), 1);
        geolocate_batch_fast(n, s.position, 0, s.velocity, 0, rho.data(), 1, &squint, 0, &side, 0,
                             &e, tf.data(), 3, lf.data(), 1, iff.data(), 1);
        for (size_t j = 0; j < n; ++j) {
            ASSERT_TRUE(lx[j] > 0.9e-5 && lx[j] < 1.1e-2) << "look " << lx[j] << " from " << rho[j];
            if (lx[j] < zone * (1.0 - 1e-9)) {
                ++in_zone;
                EXPECT_EQ(std::memcmp(&tx[3 * j], &tf[3 * j], 3 * sizeof(double)), 0)
                    << "target at look " << lx[j];
                EXPECT_EQ(std::memcmp(&ix[j], &iff[j], sizeof(double)), 0)
                    << "incidence at look " << lx[j] << ": exact " << ix[j] << " fast " << iff[j];
                EXPECT_EQ(std::memcmp(&lx[j], &lf[j], sizeof(double)), 0) << "look " << lx[j];
            } else if (lx[j] > zone * (1.0 + 1e-9)) {
                ++beyond;
                const double d = std::fabs(iff[j] - ix[j]);
                EXPECT_LE(d, bound) << "incidence at look " << lx[j] << ": exact " << ix[j]
                                    << " fast " << iff[j];
            }
            const int b = static_cast<int>((std::log10(lx[j]) + 5.0) * 10.0);
            if (b >= 0 && b < bins)
                worst[b] = std::fmax(worst[b], std::fabs(iff[j] - ix[j]));
        }
    }
    EXPECT_GT(in_zone, 100000);
    EXPECT_GT(beyond, 100000);
    std::printf("fast level %d: largest |fast - exact| incidence (rad) by look (rad)\n",
                geolocate_fast_level());
    for (int b = 0; b < bins; b += 3)
        std::printf("  look %.2g .. %.2g  %.3g %.3g %.3g\n", std::pow(10.0, -5.0 + b / 10.0),
                    std::pow(10.0, -5.0 + (b + 3) / 10.0), worst[b], worst[b + 1], worst[b + 2]);
}

} // namespace
