// SPDX-License-Identifier: MIT
//
// geolocate_doppler_image_fast against geolocate_doppler_image: the same
// status for every pixel (NaN results where it is not success), results
// within the header's bounds where it is, on a realistic image with
// invalid pixels and lines outside the orbit; and the same bits however the
// image is split into blocks.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace rdtest;

namespace {

constexpr std::size_t lines = 120, samples = 301;
// Slant ranges in metres: column j lies at r0 + j * dr, so the last one, j = 300, is at 1,060 km.
constexpr double r0 = 760e3, dr = 1000.0;

struct image {
    std::vector<double> lat, lon, h, inc, look;
    std::vector<int32_t> status;
    std::size_t failed = 0;
    // lon, h, inc and look copy lat, so lat must stay declared first. All elements start at zero,
    // and a pixel that no call writes keeps that zero.
    image() : lat(lines * samples), lon(lat), h(lat), inc(lat), look(lat), status(lat.size()) {}
};

struct scene {
    std::vector<double> times, doppler, terrain;
    explicit scene(bool awkward) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The last line gets 3.0 + 1.9 * 119 = 229.1 s.
        for (std::size_t i = 0; i < lines; ++i)
            times.push_back(3.0 + 1.9 * double(i)); // within the orbit's 240 s
        if (awkward) {
            times[0] = -50.0; // outside the orbit
            times[lines - 1] = 1e4;
        }
        for (std::size_t i = 0; i < lines; ++i)
            for (std::size_t j = 0; j < samples; ++j) {
                // The remainder runs from 0 to 96, so the Doppler spans -200 to 300 and, in the
                // same way, the terrain -400 to 8000 m. Neighbouring pixels jump between distant
                // values instead of varying smoothly.
                doppler.push_back(-200.0 + 500.0 * double((i * 31 + j * 17) % 97) / 96.0);
                terrain.push_back(-400.0 + 8400.0 * double((i * 7 + j * 13) % 89) / 88.0);
            }
        if (awkward) {
            const double bad_doppler[] = {nan, std::numeric_limits<double>::infinity(), 3e6, -0.0};
            const double bad_terrain[] = {nan, -std::numeric_limits<double>::infinity(), 2e6, -7e6};
            // Skips the first and last lines, whose times are already outside the orbit, so these
            // bad values meet a usable platform state.
            for (std::size_t i = 1; i < lines - 1; i += 5)
                for (std::size_t q = 0; q < 4; ++q) {
                    doppler[i * samples + 3 * q + i % 3] = bad_doppler[q];
                    // Columns 300, 298, 296 and 294, clear of the bad Doppler columns, so here the
                    // height alone is at fault.
                    terrain[i * samples + samples - 1 - 2 * q] = bad_terrain[q];
                }
        }
    }
};

std::vector<double> ranges(bool awkward) {
    std::vector<double> r;
    for (std::size_t j = 0; j < samples; ++j)
        r.push_back(r0 + dr * double(j));
    // All lines share the range vector, so each of these values affects a whole column.
    if (awkward) {
        r[5] = std::numeric_limits<double>::quiet_NaN();
        r[6] = 0.0;
        r[7] = -1.0;
        r[8] = 1e3;     // shorter than the height: no solution
        r[9] = 1e8;     // beyond the far side
        r[10] = 5e-324; // subnormal
        r[11] = 700e3;  // about the nadir
    }
    return r;
}

// Processes lines l0 to l0 + nl - 1 and columns s0 to s0 + ns - 1, giving the exact and the fast
// routine identical arguments. The results go where a whole-image call would put them, and failed
// adds up over calls, so several blocks can fill one image.
void run(bool fast, const synthetic::orbit &o, const scene &sc, const std::vector<double> &rng,
         int32_t side, std::size_t l0, std::size_t nl, std::size_t s0, std::size_t ns, image &out) {
    // The block's first pixel in the full arrays: l0 = 13, s0 = 7 gives 13 * 301 + 7 = 3920. The
    // line stride stays samples, however narrow the block.
    const std::size_t e = l0 * samples + s0;
    out.failed += (fast ? geolocate_doppler_image_fast : geolocate_doppler_image)(
        o.vtime.size(), o.vtime.data(), o.vposition.data(), o.vvelocity.data(), l0, nl,
        &sc.times[l0], 0.0, 0.0, s0, ns, &rng[s0], 0.0, 0.0, &sc.doppler[e], samples, 1, c_band,
        side, &sc.terrain[e], samples, 1, &wgs84, &out.lat[e], &out.lon[e], &out.h[e], &out.inc[e],
        &out.look[e], &out.status[e], samples);
}

TEST(FastImage, StatusesAsExactResultsWithinBounds) {
    const synthetic::orbit &o = satellite();
    double worst_h = 0, worst_xy = 0, worst_angle = 0;
    long ok_pixels = 0;
    for (bool awkward : {false, true})
        for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT}) {
            const scene sc(awkward);
            const std::vector<double> rng = ranges(awkward);
            image x, f;
            run(false, o, sc, rng, side, 0, lines, 0, samples, x);
            run(true, o, sc, rng, side, 0, lines, 0, samples, f);
            EXPECT_EQ(x.failed, f.failed);
            for (std::size_t k = 0; k < x.lat.size(); ++k) {
                // Stops at the first mismatch, since the checks below choose their branch from the
                // exact status alone.
                ASSERT_EQ(x.status[k], f.status[k]) << "pixel " << k;
                if (x.status[k] != GEOLOCATE_HEIGHT_OK) {
                    EXPECT_TRUE(std::isnan(f.lat[k]) && std::isnan(f.h[k]) &&
                                std::isnan(f.look[k]) && std::isnan(f.inc[k]))
                        << "pixel " << k;
                    continue;
                }
                ++ok_pixels;
                const double dh = std::fabs(f.h[k] - x.h[k]);
                // Angle differences in radians become metres on the ground, with longitude shrunk
                // by the cosine of latitude. The 20e-9 m limit is thus about 3e-15 rad of
                // latitude.
                const double dxy = wgs84_a * std::hypot(f.lat[k] - x.lat[k],
                                                        std::cos(x.lat[k]) * (f.lon[k] - x.lon[k]));
                const double da =
                    std::max(std::fabs(f.look[k] - x.look[k]), std::fabs(f.inc[k] - x.inc[k]));
                worst_h = std::max(worst_h, dh);
                worst_xy = std::max(worst_xy, dxy);
                worst_angle = std::max(worst_angle, da);
                EXPECT_LE(dh, 20e-9) << "pixel " << k;
                EXPECT_LE(dxy, 20e-9) << "pixel " << k;
                EXPECT_LE(da, 1e-13) << "pixel " << k;
            }
        }
    if (geolocate_fast_level() != GEOLOCATE_FAST_AVX2) {
        // Below the AVX2 level the fast form is the exact routine.
        EXPECT_EQ(worst_h, 0.0);
        EXPECT_EQ(worst_xy, 0.0);
        EXPECT_EQ(worst_angle, 0.0);
    }
    std::printf("fast level %d: %ld pixels; largest height %.3g m, horizontal %.3g m, angle "
                "%.3g rad\n",
                geolocate_fast_level(), ok_pixels, worst_h, worst_xy, worst_angle);
}

TEST(FastImage, BlocksGiveTheBitsOfOneCall) {
    const synthetic::orbit &o = satellite();
    const scene sc(true);
    const std::vector<double> rng = ranges(true);
    image whole, split;
    run(true, o, sc, rng, GEOLOCATE_LOOK_RIGHT, 0, lines, 0, samples, whole);
    run(true, o, sc, rng, GEOLOCATE_LOOK_RIGHT, 0, 13, 0, samples, split);
    run(true, o, sc, rng, GEOLOCATE_LOOK_RIGHT, 13, lines - 13, 0, 7, split);
    run(true, o, sc, rng, GEOLOCATE_LOOK_RIGHT, 13, lines - 13, 7, 3, split);
    run(true, o, sc, rng, GEOLOCATE_LOOK_RIGHT, 13, lines - 13, 10, samples - 10, split);
    auto same = [](const auto &a, const auto &b) {
        // Compares bytes because == would reject the NaN of failed pixels and accept 0.0 for -0.0.
        return std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    };
    EXPECT_TRUE(same(whole.lat, split.lat) && same(whole.lon, split.lon) &&
                same(whole.h, split.h) && same(whole.look, split.look) &&
                same(whole.inc, split.inc) && same(whole.status, split.status));
    EXPECT_EQ(whole.failed, split.failed);
}

} // namespace
