// SPDX-License-Identifier: MIT
//
// The layover/shadow mask found clear without its profile walk: on rough
// DEMs the masks equal those of the walk on every line, bit for bit, and the
// walk is left out on the mild ones. The scene is bench/terrain's: a
// circular orbit held fixed in the Earth frame, crossing the equator
// northwards and looking east, 6 m pixels over a 1" DEM.
#include "terrain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

namespace d = geolocate::detail;

constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;

struct run {
    std::vector<double> lat, lon, h, inc, loc, look, los;
    std::vector<uint8_t> mask;
    std::vector<int32_t> status, iters;
    std::size_t skipped = 0;
    explicit run(std::size_t m)
        : lat(m), lon(m), h(m), inc(m), loc(m), look(m), los(3 * m), mask(m), status(m), iters(m) {}
    geolocate_layers layers() {
        return {lat.data(),  lon.data(), h.data(),    inc.data(),    loc.data(),
                look.data(), los.data(), mask.data(), status.data(), iters.data()};
    }
};

template <class T> bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

struct masked {
    std::size_t lines, skipped, layover, shadow;
};

// The lines' masks with and without the skip: every layer the same bits.
masked compare(const std::function<double(double, double)> &height, std::size_t nl,
               std::size_t ns) {
    const double radius = GEOLOCATE_WGS84_A + 700e3, speed = 7500.0, w = speed / radius;
    std::vector<double> times, pos, vel;
    for (double t = -100.0; t <= 100.0; t += 10.0) {
        times.push_back(t);
        pos.insert(pos.end(), {radius * std::cos(w * t), 0.0, radius * std::sin(w * t)});
        vel.insert(vel.end(), {-speed * std::sin(w * t), 0.0, speed * std::cos(w * t)});
    }
    // 1" nodes over 0.14 x 0.6 degrees around the swath (lon 4.29 .. 4.38).
    const std::size_t rows = 504, cols = 2160;
    const double sp = 1.0 / 3600.0, lat0 = 0.07, lon0 = 4.0;
    std::vector<double> hs(rows * cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            hs[r * cols + c] =
                height(lat0 - static_cast<double>(r) * sp, lon0 + static_cast<double>(c) * sp);
    const geolocate_dem dem{rows,        cols,     lat0 * deg, lon0 * deg,
                            -sp * deg,   sp * deg, hs.data(),  static_cast<std::ptrdiff_t>(cols),
                            std::nan("")};
    const geolocate_orbit orbit{times.size(), times.data(), pos.data(), vel.data()};
    std::vector<double> lt(nl), rg(ns);
    for (std::size_t i = 0; i < nl; ++i)
        lt[i] = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(nl);
    for (std::size_t j = 0; j < ns; ++j)
        rg[j] = 862e3 + 6e3 * static_cast<double>(j) / static_cast<double>(ns);
    const geolocate_radar_grid grid{nl, ns,  lt.data(), rg.data(),
                                    0,  0.0, 0.0555,    GEOLOCATE_LOOK_RIGHT};
    const d::dem_range hr = d::dem_statistics(dem);
    run skip(nl * ns), walk(nl * ns);
    d::terrain_layers(orbit, geolocate_wgs84, dem, hr, grid, 0, nl, skip.layers(),
                      {true, &skip.skipped});
    d::terrain_layers(orbit, geolocate_wgs84, dem, hr, grid, 0, nl, walk.layers(),
                      {false, &walk.skipped});
    EXPECT_EQ(walk.skipped, 0u);
    EXPECT_TRUE(same_bits(skip.mask, walk.mask));
    EXPECT_TRUE(same_bits(skip.lat, walk.lat) && same_bits(skip.lon, walk.lon) &&
                same_bits(skip.h, walk.h) && same_bits(skip.loc, walk.loc) &&
                same_bits(skip.status, walk.status));
    // The public call is the skipping one.
    run api(nl * ns);
    const geolocate_layers al = api.layers();
    geolocate_terrain_layers(&orbit, &geolocate_wgs84, &dem, &grid, 0, nl, &al);
    EXPECT_TRUE(same_bits(api.mask, skip.mask));
    masked out{nl, skip.skipped, 0, 0};
    for (std::size_t k = 0; k < nl * ns; ++k) {
        out.layover += (walk.mask[k] & GEOLOCATE_MASK_LAYOVER) != 0;
        out.shadow += (walk.mask[k] & GEOLOCATE_MASK_SHADOW) != 0;
    }
    return out;
}

// A triangle wave in longitude (period 2 km on the ground), slope +-s.
double ridges(double lon, double s) {
    const double x = lon * deg * GEOLOCATE_WGS84_A, p = 2000.0;
    const double f = x / p - std::floor(x / p);
    return 500.0 + s * p * (f < 0.5 ? f : 1.0 - f);
}

TEST(TerrainMask, TheSkipLeavesEveryBit) {
    struct dem_case {
        const char *name;
        std::function<double(double, double)> height;
        bool all_skipped, none_skipped, marked;
    };
    const dem_case cases[] = {
        // bench/terrain's hills: slopes to 0.26, the walk nowhere.
        {"hills",
         [](double la, double lo) {
             return 300.0 + 250.0 * std::sin(la * 90.0) * std::cos(lo * 70.0);
         },
         true, false, false},
        // Twelve times their relief: layover and shadow on many pixels.
        {"hills x12",
         [](double la, double lo) {
             return 300.0 + 3000.0 * std::sin(la * 90.0) * std::cos(lo * 70.0);
         },
         false, true, true},
        // A flat plain with a plateau 300 m high (cliffs over one cell) under half the
        // lines: those away from it are skipped.
        {"cliff",
         [](double la, double lo) {
             return 100.0 + (la > 0.0 && lo > 4.33 && lo < 4.36 ? 300.0 : 0.0);
         },
         false, false, true},
        // Slopes of 0.5 (under the bound), 0.65 (over it, under the
        // incidence's tangent: walked, nothing marked) and 0.9 (layover).
        {"ridges 0.5", [](double, double lo) { return ridges(lo, 0.5); }, true, false, false},
        {"ridges 0.65", [](double, double lo) { return ridges(lo, 0.65); }, false, true, false},
        {"ridges 0.9", [](double, double lo) { return ridges(lo, 0.9); }, false, true, true},
    };
    for (const dem_case &c : cases) {
        SCOPED_TRACE(c.name);
        const masked m = compare(c.height, 24, 600);
        std::printf("%-12s lines %zu skipped %zu layover %zu shadow %zu\n", c.name, m.lines,
                    m.skipped, m.layover, m.shadow);
        if (c.all_skipped)
            EXPECT_EQ(m.skipped, m.lines);
        else if (c.none_skipped)
            EXPECT_EQ(m.skipped, 0u);
        else
            EXPECT_TRUE(m.skipped > 0 && m.skipped < m.lines);
        EXPECT_EQ(m.layover + m.shadow > 0, c.marked);
    }
}

} // namespace
