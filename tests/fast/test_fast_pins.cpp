// SPDX-License-Identifier: MIT
//
// Behaviours of geolocate_batch_fast that single-line faults once got past
// the suite with; the ctest entries run this at every fast level
// (GEOLOCATE_FAST_LEVEL):
//  - the level asked for in the environment is the level that runs (its
//    kernels' bits, not another level's);
//  - a lane the kernel does not vouch for is refilled by the exact kernel
//    even when the other lanes of its group hold;
//  - a batch with one platform but a look side per sample keeps each
//    sample's side.
#include "fast_geolocation.hpp"
#include "fast_platform.hpp"
#include "geolocation.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace f = geolocate::detail::fast;

ellipsoid_params wgs84() {
    const double fl = 1.0 / 298.257223563;
    return {6378137.0, fl * (2.0 - fl)};
}

// A 700 km platform at 40 N 11 E flying north-north-east.
struct platform_state {
    double position[3], velocity[3];
};

platform_state platform() {
    const ellipsoid_params e = wgs84();
    platform_state s{};
    double lat = 0.7, lon = 0.2, llh[3] = {lat, lon, 700e3}, enu[9];
    const int32_t to_xyz = 1;
    latlon_(&e, s.position, llh, &to_xyz);
    enubasis_(&lat, &lon, enu);
    const double v[3] = {1000.0, 7400.0, 3.0};
    matvec_(enu, v, s.velocity);
    return s;
}

// The kernels of a level, as the entry point chooses them.
const f::kernels *kernels_of(int32_t level) {
#ifdef GEOLOCATE_HAVE_AVX2_KERNELS
    if (level == GEOLOCATE_FAST_AVX2)
        return f::avx2_kernels();
#endif
    return f::scalar_kernels(level);
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FastPins, TheLevelAskedForIsTheLevelThatRuns) {
    const char *asked = std::getenv("GEOLOCATE_FAST_LEVEL");
    if (!asked)
        GTEST_SKIP() << "GEOLOCATE_FAST_LEVEL is not set";
    const int32_t want = static_cast<int32_t>(std::stol(asked)), got = geolocate_fast_level();
    EXPECT_LE(got, want);
    // The C library's level is always there: asked for, it is obeyed.
    if (want == GEOLOCATE_FAST_SCALAR_LIBM) {
        EXPECT_EQ(got, GEOLOCATE_FAST_SCALAR_LIBM);
    }
    // The entry point gives the bits of that level's kernels (16 ordinary
    // ranges, every lane vouched for).
    const ellipsoid_params e = wgs84();
    const platform_state s = platform();
    double rho[f::block];
    for (int i = 0; i < f::block; ++i)
        rho[i] = 800e3 + 10e3 * i;
    geolocate::detail::platform pf;
    geolocate::detail::platform_setup(s.position, s.velocity, 0.0, GEOLOCATE_LOOK_RIGHT,
                                      e.semi_major_axis, e.eccentricity_squared, pf);
    const geolocate::detail::fast_platform fp = geolocate::detail::fast_copy(pf, s.position);
    const f::kernels *k = kernels_of(got);
    ASSERT_NE(k, nullptr);
    double o[5][f::block];
    ASSERT_EQ(k->geolocate(fp.pf, f::block, rho, 1, o[0], o[1], o[2], o[3], o[4]),
              (1u << f::block) - 1u);
    double t[3 * f::block], look[f::block], inc[f::block], squint = 0.0;
    int32_t side = GEOLOCATE_LOOK_RIGHT;
    geolocate_batch_fast(f::block, s.position, 0, s.velocity, 0, rho, 1, &squint, 0, &side, 0, &e,
                         t, 3, look, 1, inc, 1);
    for (int i = 0; i < f::block; ++i) {
        EXPECT_TRUE(same(t[3 * i], o[0][i]) && same(t[3 * i + 1], o[1][i]) &&
                    same(t[3 * i + 2], o[2][i]) && same(look[i], o[3][i]) && same(inc[i], o[4][i]))
            << "level " << got << ", range " << rho[i];
    }
}

TEST(FastPins, ALaneThatFailsIsRefilledWhileTheOthersHold) {
    // 10,000 km passes through the plane of the sphere's centre (z <= 0):
    // the shortcut folds it elsewhere, the exact kernel decides.
    const ellipsoid_params e = wgs84();
    const platform_state s = platform();
    double rho[4] = {850e3, 10000e3, 850e3, 900e3};
    geolocate::detail::platform pf;
    geolocate::detail::platform_setup(s.position, s.velocity, 0.0, GEOLOCATE_LOOK_RIGHT,
                                      e.semi_major_axis, e.eccentricity_squared, pf);
    const geolocate::detail::fast_platform fp = geolocate::detail::fast_copy(pf, s.position);
    double o[5][f::block];
    EXPECT_EQ(kernels_of(geolocate_fast_level())
                  ->geolocate(fp.pf, 4, rho, 1, o[0], o[1], o[2], o[3], o[4]),
              0xdu)
        << "the case needs lane 1 alone to fail the shortcut";
    double tf[12], lf[4], inf[4], tx[12], lx[4], inx[4], squint = 0.0;
    int32_t side = GEOLOCATE_LOOK_RIGHT;
    geolocate_batch_fast(4, s.position, 0, s.velocity, 0, rho, 1, &squint, 0, &side, 0, &e, tf, 3,
                         lf, 1, inf, 1);
    geolocate_batch(4, s.position, 0, s.velocity, 0, rho, 1, &squint, 0, &side, 0, &e, tx, 3, lx,
                    1, inx, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(same(tf[3 + c], tx[3 + c])) << "target[" << c << "]: exact " << tx[3 + c]
                                                << " fast " << tf[3 + c];
    EXPECT_TRUE(same(lf[1], lx[1]) && same(inf[1], inx[1]));
    for (int i : {0, 2, 3}) { // the header's bounds
        EXPECT_NEAR(tf[3 * i], tx[3 * i], 1e-15);
        EXPECT_NEAR(tf[3 * i + 2], tx[3 * i + 2], 10e-9 * (1.0 + std::tan(0.7)));
        EXPECT_NEAR(inf[i], inx[i], 1e-12);
    }
}

TEST(FastPins, OnePlatformWithALookSidePerSampleKeepsEachSide) {
    const ellipsoid_params e = wgs84();
    const platform_state s = platform();
    double rho[2] = {850e3, 850e3}, squint = 0.0;
    int32_t sides[2] = {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT};
    double t[6], look[2], inc[2];
    // Position, velocity and squint shared (strides 0), the side per sample.
    geolocate_batch_fast(2, s.position, 0, s.velocity, 0, rho, 1, &squint, 0, sides, 1, &e, t, 3,
                         look, 1, inc, 1);
    for (int i = 0; i < 2; ++i) {
        double alone[3], la, ia;
        geolocate_batch_fast(1, s.position, 0, s.velocity, 0, &rho[i], 0, &squint, 0, &sides[i], 0,
                             &e, alone, 3, &la, 1, &ia, 1);
        EXPECT_TRUE(same(t[3 * i], alone[0]) && same(t[3 * i + 1], alone[1]) &&
                    same(t[3 * i + 2], alone[2]))
            << "side " << sides[i];
    }
    // Flying north-north-east, right is east-south-east of the track and
    // left west-north-west: the two points are some 1,000 km apart.
    EXPECT_GT(t[1], 0.2);
    EXPECT_LT(t[4], 0.2);
}

} // namespace
