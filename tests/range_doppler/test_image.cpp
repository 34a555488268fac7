// SPDX-License-Identifier: MIT
//
// geolocate_doppler_image: bit for bit the orbit interpolation followed by
// geolocate_doppler_batch of each line, whatever the split of the image
// into blocks, with the regular laws or given arrays; lines outside the
// orbit and an unusable orbit are reported per sample.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace rdtest;

namespace {

// Checks that locating a whole range-Doppler image gives the same bits as locating it piece by
// piece. The block helper turns a line and sample offset into pointers into the shared Doppler,
// terrain and output arrays, so several calls can fill one image. A single full call is compared
// with a line-by-line reference, with split and threaded calls, and with time and range arrays in
// place of the regular laws. The last test covers failures, which come back as a count, a status
// per sample and NaN outputs.
constexpr std::size_t lines = 40, samples = 64;
// Line i is at 12.3 + 2.5 i seconds, so the last line, 39, is at 109.8 s; sample j is at 800 km +
// 2.5 km j, so the last sample, 63, is at 957.5 km.
constexpr double t0 = 12.3, dt = 2.5, r0 = 800e3, dr = 2500.0;

struct image {
    std::vector<double> lat, lon, h, inc, look;
    std::vector<int32_t> status;
    // The other vectors copy lat, which works because lat is declared first and so initialised
    // first. All values start at zero, so a sample that a call fails to write shows up as a
    // difference.
    image() : lat(lines * samples), lon(lat), h(lat), inc(lat), look(lat), status(lat.size()) {}
    bool operator==(const image &o) const {
        auto same = [](const auto &a, const auto &b) {
            // Comparing bytes makes equal NaNs match and tells 0.0 from -0.0, unlike == on
            // doubles. Only a's size is used, which holds because the constructor gives each image
            // the same sizes.
            return std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
        };
        return same(lat, o.lat) && same(lon, o.lon) && same(h, o.h) && same(inc, o.inc) &&
               same(look, o.look) && same(status, o.status);
    }
};

// Per-sample Doppler and terrain over the whole image, line by line.
struct fields {
    std::vector<double> doppler, terrain;
    fields() {
        for (std::size_t i = 0; i < lines; ++i)
            for (std::size_t j = 0; j < samples; ++j) {
                doppler.push_back(-150.0 + 7.0 * double(j) - 3.0 * double(i));
                terrain.push_back(250.0 * double((i * 7 + j * 3) % 13));
            }
    }
};

// One call over the block [l0, l0 + nl) x [s0, s0 + ns) of the image.
std::size_t block(const synthetic::orbit &o, const fields &f, std::size_t l0, std::size_t nl,
                  std::size_t s0, std::size_t ns, const double *line_times, const double *ranges,
                  image &out, double first_time = t0) {
    // Index of the block's first sample. The line stride stays the full image width even for a
    // narrow block: l0 = 7, s0 = 20 starts at 468 and its next line at 532.
    const std::size_t e = l0 * samples + s0;
    return geolocate_doppler_image(
        o.vtime.size(), o.vtime.data(), o.vposition.data(), o.vvelocity.data(), l0, nl, line_times,
        first_time, dt, s0, ns, ranges, r0, dr, &f.doppler[e], samples, 1, c_band,
        GEOLOCATE_LOOK_RIGHT, &f.terrain[e], samples, 1, &wgs84, &out.lat[e], &out.lon[e],
        &out.h[e], &out.inc[e], &out.look[e], &out.status[e], samples);
}

TEST(DopplerImage, EqualsInterpolationAndBatchForAnySplit) {
    const synthetic::orbit &o = satellite();
    const fields f;
    image whole;
    // The return value counts the samples without a solution, so 0 means that each one was
    // located.
    EXPECT_EQ(block(o, f, 0, lines, 0, samples, nullptr, nullptr, whole), 0u);

    // The reference: each line's state from geolocate_orbit_interpolate,
    // then geolocate_doppler_batch over the line.
    image ref;
    for (std::size_t i = 0; i < lines; ++i) {
        // The same expression as the regular law; another way of summing, such as adding dt
        // repeatedly, could round differently and break the bitwise comparison.
        const double t = t0 + double(i) * dt;
        double p[3], v[3];
        ASSERT_EQ(geolocate_orbit_interpolate(o.vtime.size(), o.vtime.data(), o.vposition.data(),
                                              o.vvelocity.data(), t, p, v),
                  GEOLOCATE_ORBIT_OK);
        std::vector<double> range(samples), target(3 * samples);
        std::vector<int32_t> it(samples);
        for (std::size_t j = 0; j < samples; ++j)
            range[j] = r0 + double(j) * dr;
        const int32_t side = GEOLOCATE_LOOK_RIGHT;
        const double lambda = c_band;
        const std::size_t e = i * samples;
        // Stride 0 repeats the line's one position, velocity, wavelength and side for all its
        // samples, while targets are packed three by three.
        geolocate_doppler_batch(samples, p, 0, v, 0, range.data(), 1, &f.doppler[e], 1, &lambda, 0,
                                &side, 0, &f.terrain[e], 1, &wgs84, target.data(), 3, &ref.look[e],
                                1, &ref.inc[e], 1, it.data(), 1, &ref.status[e], 1);
        for (std::size_t j = 0; j < samples; ++j) {
            ref.lat[e + j] = target[3 * j];
            ref.lon[e + j] = target[3 * j + 1];
            ref.h[e + j] = target[3 * j + 2];
        }
    }
    EXPECT_TRUE(whole == ref);

    // Blocks of lines, and one block split across samples too.
    image split;
    block(o, f, 0, 7, 0, samples, nullptr, nullptr, split);
    block(o, f, 7, 23, 0, 20, nullptr, nullptr, split);
    block(o, f, 7, 23, 20, samples - 20, nullptr, nullptr, split);
    block(o, f, 30, lines - 30, 0, samples, nullptr, nullptr, split);
    EXPECT_TRUE(split == whole);

    // The same grid given as arrays of times and ranges.
    std::vector<double> times(lines), ranges(samples);
    for (std::size_t i = 0; i < lines; ++i)
        times[i] = t0 + double(i) * dt;
    for (std::size_t j = 0; j < samples; ++j)
        ranges[j] = r0 + double(j) * dr;
    image given;
    block(o, f, 0, lines, 0, samples, times.data(), ranges.data(), given);
    EXPECT_TRUE(given == whole);
}

TEST(DopplerImage, LinesSplitOverThreadsGiveTheSameBits) {
    const synthetic::orbit &o = satellite();
    const fields f;
    image whole, threaded;
    block(o, f, 0, lines, 0, samples, nullptr, nullptr, whole);
    // Four threads, each a block of 10 lines written into the shared image.
    std::vector<std::thread> pool;
    // The blocks of 10 lines do not overlap and the vectors are never resized, so the threads need
    // no lock. The index b is captured by value because the loop changes it while threads run.
    for (std::size_t b = 0; b < 4; ++b)
        pool.emplace_back(
            [&, b] { block(o, f, 10 * b, 10, 0, samples, nullptr, nullptr, threaded); });
    // All threads must finish before the image is read, and before the pool is destroyed, since
    // destroying a joinable thread ends the program.
    for (std::thread &t : pool)
        t.join();
    EXPECT_TRUE(threaded == whole);
}

TEST(DopplerImage, ConstantDopplerAndTerrainByZeroStrides) {
    const synthetic::orbit &o = satellite();
    fields f;
    std::fill(f.doppler.begin(), f.doppler.end(), 0.0);
    std::fill(f.terrain.begin(), f.terrain.end(), 800.0);
    image full, constant;
    block(o, f, 0, lines, 0, samples, nullptr, nullptr, full);
    // One value each with both strides 0 must match full arrays of that value. The wavelength is
    // also passed as 0.0 here, against c_band in the full call, because it has no effect at zero
    // Doppler.
    const double zero = 0.0, h = 800.0;
    geolocate_doppler_image(o.vtime.size(), o.vtime.data(), o.vposition.data(), o.vvelocity.data(),
                            0, lines, nullptr, t0, dt, 0, samples, nullptr, r0, dr, &zero, 0, 0,
                            0.0, GEOLOCATE_LOOK_RIGHT, &h, 0, 0, &wgs84, constant.lat.data(),
                            constant.lon.data(), constant.h.data(), constant.inc.data(),
                            constant.look.data(), constant.status.data(), samples);
    EXPECT_TRUE(constant == full);
}

TEST(DopplerImage, LinesOutsideTheOrbitAndABadOrbit) {
    const synthetic::orbit &o = satellite();
    const fields f;
    // Starting at 150 s, lines from 150 + 36 * 2.5 = 240 s on are inside
    // (240 is the last vector), 241 s and later outside: 3 lines.
    image out;
    EXPECT_EQ(block(o, f, 0, lines, 0, samples, nullptr, nullptr, out, 150.0), 3 * samples);
    for (std::size_t i = 0; i < lines; ++i)
        for (std::size_t j = 0; j < samples; ++j) {
            const std::size_t e = i * samples + j;
            if (i <= 36) {
                EXPECT_EQ(out.status[e], GEOLOCATE_HEIGHT_OK) << i;
                continue;
            }
            EXPECT_EQ(out.status[e], GEOLOCATE_IMAGE_OUTSIDE_ORBIT) << i;
            EXPECT_TRUE(std::isnan(out.lat[e]) && std::isnan(out.lon[e]) && std::isnan(out.h[e]) &&
                        std::isnan(out.inc[e]) && std::isnan(out.look[e]));
        }
    std::vector<double> unsorted = o.vtime;
    // Two swapped times make the whole orbit unusable, so all 2560 samples must report it, not
    // just the lines near the swapped vectors.
    std::swap(unsorted[10], unsorted[11]);
    image bad;
    EXPECT_EQ(geolocate_doppler_image(unsorted.size(), unsorted.data(), o.vposition.data(),
                                      o.vvelocity.data(), 0, lines, nullptr, t0, dt, 0, samples,
                                      nullptr, r0, dr, f.doppler.data(), samples, 1, c_band,
                                      GEOLOCATE_LOOK_RIGHT, f.terrain.data(), samples, 1, &wgs84,
                                      bad.lat.data(), bad.lon.data(), bad.h.data(), bad.inc.data(),
                                      bad.look.data(), bad.status.data(), samples),
              lines * samples);
    for (const int32_t s : bad.status)
        EXPECT_EQ(s, GEOLOCATE_IMAGE_BAD_ORBIT);
    for (const double x : bad.lat)
        EXPECT_TRUE(std::isnan(x));
}

} // namespace
