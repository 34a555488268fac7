// SPDX-License-Identifier: MIT
//
// geolocate_dem_height, geolocate_terrain_layers and
// geolocate_terrain_radar_coordinates through the C ABI: every status a
// user can reach, nothing but NaN where a pixel fails, null layers skipped,
// and the same bits for any split at line (row) boundaries. The geometry's
// accuracy is checked in python/tests/test_terrain.py against closed forms.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using rdtest::deg;
using rdtest::wgs84;

struct scene {
    std::vector<double> times, pos, vel, heights;
    geolocate_orbit orbit;
    geolocate_dem dem;
    double t_mid, r_mid, lat, lon;
};

// A 0.2 x 0.2 degree DEM of a hill around the zero-Doppler point of the mid
// state vector at 850 km.
scene make_scene() {
    scene s;
    const auto &o = rdtest::satellite();
    s.times = o.vtime;
    s.pos = o.vposition;
    s.vel = o.vvelocity;
    s.orbit = {s.times.size(), s.times.data(), s.pos.data(), s.vel.data()};
    const size_t mid = s.times.size() / 2;
    s.t_mid = s.times[mid];
    s.r_mid = 850e3;
    double target[3], look, inc;
    int32_t it;
    EXPECT_EQ(geolocate_doppler_wrapper(&s.pos[3 * mid], &s.vel[3 * mid], s.r_mid, 0.0, 0.0,
                                        GEOLOCATE_LOOK_RIGHT, wgs84.semi_major_axis,
                                        wgs84.eccentricity_squared, 0.0, target, &look, &inc, &it),
              0);
    s.lat = target[0] / deg;
    s.lon = target[1] / deg;
    const size_t n = 201;
    const double d = 0.001;
    s.heights.resize(n * n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c) {
            const double y = (static_cast<double>(r) - 100.0) * d,
                         x = (static_cast<double>(c) - 100.0) * d;
            s.heights[r * n + c] = 100.0 + 400.0 * std::exp(-(x * x + y * y) / 0.002);
        }
    s.dem = {n,        n,       (s.lat + 0.1) * deg, (s.lon - 0.1) * deg,
             -d * deg, d * deg, s.heights.data(),    static_cast<ptrdiff_t>(n),
             -32768.0};
    return s;
}

struct layers_buf {
    std::vector<double> lat, lon, h, inc, loc, look, los;
    std::vector<uint8_t> mask;
    std::vector<int32_t> status, iters;
    explicit layers_buf(size_t m)
        : lat(m), lon(m), h(m), inc(m), loc(m), look(m), los(3 * m), mask(m), status(m), iters(m) {}
    geolocate_layers rec(size_t offset = 0) {
        return {lat.data() + offset,     lon.data() + offset,  h.data() + offset,
                inc.data() + offset,     loc.data() + offset,  look.data() + offset,
                los.data() + 3 * offset, mask.data() + offset, status.data() + offset,
                iters.data() + offset};
    }
};

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(DemHeight, BilinearWithAStatusOutsideAndOnNoData) {
    // Rows at latitudes 1, 0, -1 degrees; columns at longitudes 2, 3, 4.
    std::vector<double> z = {0.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, -9999.0};
    const geolocate_dem d = {3,         3,        1.0 * deg, 2.0 * deg, -1.0 * deg,
                             1.0 * deg, z.data(), 3,         -9999.0};
    struct point_case {
        double lat, lon;
        int32_t status;
        double h;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const point_case cases[] = {
        {1.0, 2.0, GEOLOCATE_DEM_OK, 0.0},       // a node
        {0.5, 2.5, GEOLOCATE_DEM_OK, 20.0},      // a cell's centre
        {1.0, 4.0, GEOLOCATE_DEM_OK, 20.0},      // the grid's corner is inside
        {-0.5, 3.5, GEOLOCATE_DEM_NO_DATA, nan}, // a cell with a node without data
        {1.5, 2.5, GEOLOCATE_DEM_OUTSIDE, nan},  {0.5, 4.5, GEOLOCATE_DEM_OUTSIDE, nan},
        {nan, 2.5, GEOLOCATE_DEM_OUTSIDE, nan},
    };
    for (const auto &c : cases) {
        double h = 0.0;
        EXPECT_EQ(geolocate_dem_height(&d, c.lat * deg, c.lon * deg, &h), c.status)
            << c.lat << " " << c.lon;
        if (std::isnan(c.h))
            EXPECT_TRUE(std::isnan(h));
        else
            EXPECT_NEAR(h, c.h, 1e-12);
    }
    // Longitudes are taken modulo 2 pi: a grid across the antimeridian.
    const geolocate_dem w = {3,         3,        1.0 * deg, 179.0 * deg, -1.0 * deg,
                             1.0 * deg, z.data(), 3,         -9999.0};
    double h = 0.0;
    EXPECT_EQ(geolocate_dem_height(&w, 1.0 * deg, -179.5 * deg, &h), GEOLOCATE_DEM_OK);
    EXPECT_NEAR(h, 15.0, 1e-9);
}

TEST(TerrainLayers, AnySplitOfTheLinesGivesTheSameBits) {
    scene s = make_scene();
    const size_t nl = 9, ns = 40;
    std::vector<double> t(nl), r(ns);
    for (size_t i = 0; i < nl; ++i)
        t[i] = s.t_mid + (static_cast<double>(i) - 4.0) * 0.25;
    for (size_t j = 0; j < ns; ++j)
        r[j] = s.r_mid - 4e3 + 200.0 * static_cast<double>(j);
    const geolocate_radar_grid g = {nl, ns, t.data(), r.data(), 0, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT};
    layers_buf one(nl * ns), parts(nl * ns);
    auto rec = one.rec();
    EXPECT_EQ(geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &g, 0, nl, &rec), 0u);
    for (size_t first : {size_t{0}, size_t{2}, size_t{7}}) {
        const size_t count = first == 0 ? 2 : first == 2 ? 5 : 2;
        auto p = parts.rec(first * ns);
        geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &g, first, count, &p);
    }
    for (auto [a, b] : {std::pair{&one.lat, &parts.lat},
                        {&one.h, &parts.h},
                        {&one.loc, &parts.loc},
                        {&one.los, &parts.los}})
        EXPECT_TRUE(same_bits(*a, *b));
    EXPECT_EQ(one.mask, parts.mask);
    // A null layer is skipped; the others are written as before.
    layers_buf few(nl * ns);
    geolocate_layers sparse = {few.lat.data(), nullptr, nullptr, nullptr, nullptr,
                               nullptr,        nullptr, nullptr, nullptr, nullptr};
    geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &g, 0, nl, &sparse);
    EXPECT_TRUE(same_bits(few.lat, one.lat));
    // A pixel without a range in the middle of a line fails alone: the next
    // pixels carry on from the solved ones before it, to within the 1 um
    // height tolerance of the whole line's points.
    std::vector<double> holed = r;
    holed[ns / 2] = std::numeric_limits<double>::quiet_NaN();
    const geolocate_radar_grid gh = {1, ns,  t.data() + 4, holed.data(),
                                     0, 0.0, 0.0,          GEOLOCATE_LOOK_RIGHT};
    layers_buf h(ns);
    auto hr = h.rec();
    EXPECT_EQ(geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &gh, 0, 1, &hr), 1u);
    EXPECT_EQ(h.status[ns / 2], GEOLOCATE_TERRAIN_NO_SOLUTION);
    for (size_t j = 0; j < ns; ++j)
        if (j != ns / 2) {
            EXPECT_EQ(h.status[j], GEOLOCATE_TERRAIN_OK) << j;
            EXPECT_NEAR(h.h[j], one.h[4 * ns + j], 1e-5) << j;
            EXPECT_EQ(h.mask[j], one.mask[4 * ns + j]) << j;
        }
}

TEST(TerrainLayers, EveryStatusFromAUserMistake) {
    scene s = make_scene();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct pixel_case {
        const char *what;
        double time, range;
        int32_t status;
    };
    const pixel_case cases[] = {
        {"solved", s.t_mid, s.r_mid, GEOLOCATE_TERRAIN_OK},
        {"time before the orbit", s.times.front() - 1.0, s.r_mid, GEOLOCATE_TERRAIN_OUTSIDE_ORBIT},
        {"range shorter than the height", s.t_mid, 300e3, GEOLOCATE_TERRAIN_NO_SOLUTION},
        {"range beyond the DEM", s.t_mid, 1000e3, GEOLOCATE_TERRAIN_OUTSIDE_DEM},
        {"NaN range", s.t_mid, nan, GEOLOCATE_TERRAIN_NO_SOLUTION},
    };
    for (const auto &c : cases) {
        const geolocate_radar_grid g = {1, 1, &c.time, &c.range, 0, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT};
        layers_buf b(1);
        auto rec = b.rec();
        EXPECT_EQ(geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &g, 0, 1, &rec),
                  c.status == 0 ? 0u : 1u)
            << c.what;
        EXPECT_EQ(b.status[0], c.status) << c.what;
        if (c.status != GEOLOCATE_TERRAIN_OK) {
            EXPECT_TRUE(std::isnan(b.lat[0]) && std::isnan(b.h[0]) && std::isnan(b.los[2]))
                << c.what;
        }
    }
    // A hole of no data under the solution.
    std::vector<double> holed = s.heights;
    std::fill(holed.begin(), holed.end(), -32768.0);
    geolocate_dem hole = s.dem;
    hole.heights = holed.data();
    holed[0] = 100.0; // one node with data: statistics exist, the cell has none
    const geolocate_radar_grid g = {1, 1, &s.t_mid, &s.r_mid, 0, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT};
    layers_buf b(1);
    auto rec = b.rec();
    geolocate_terrain_layers(&s.orbit, &wgs84, &hole, &g, 0, 1, &rec);
    EXPECT_EQ(b.status[0], GEOLOCATE_TERRAIN_NO_DATA);
    // Fewer state vectors than the interpolation needs.
    geolocate_orbit few = s.orbit;
    few.n = GEOLOCATE_ORBIT_POINTS - 1;
    geolocate_terrain_layers(&few, &wgs84, &s.dem, &g, 0, 1, &rec);
    EXPECT_EQ(b.status[0], GEOLOCATE_TERRAIN_BAD_ORBIT);
}

TEST(TerrainRadarCoordinates, RowsAreIndependentAndStatusesAreReached) {
    scene s = make_scene();
    const size_t rows = 6, cols = 30;
    std::vector<double> cells;
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            const double la = (s.lat + 0.05 - 0.02 * static_cast<double>(i)) * deg;
            const double lo = (s.lon - 0.05 + 0.003 * static_cast<double>(j)) * deg;
            double h;
            geolocate_dem_height(&s.dem, la, lo, &h);
            cells.insert(cells.end(), {la, lo, h});
        }
    const size_t n = rows * cols;
    std::vector<double> t(n), r(n), t2(n), r2(n);
    std::vector<int32_t> st(n), st2(n);
    EXPECT_EQ(geolocate_terrain_radar_coordinates(&s.orbit, &wgs84, n, cols, cells.data(), 0.0, 0.0,
                                                  t.data(), r.data(), st.data()),
              0u);
    for (size_t i = 0; i < rows; i += 2)
        geolocate_terrain_radar_coordinates(
            &s.orbit, &wgs84, 2 * cols, cols, cells.data() + 3 * i * cols, 0.0, 0.0,
            t2.data() + i * cols, r2.data() + i * cols, st2.data() + i * cols);
    EXPECT_TRUE(same_bits(t, t2));
    EXPECT_TRUE(same_bits(r, r2));
    // Back to the ground over the DEM: the cell itself.
    const geolocate_radar_grid g = {n, 1, t.data(), r.data(), 1, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT};
    layers_buf b(n);
    auto rec = b.rec();
    EXPECT_EQ(geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &g, 0, n, &rec), 0u);
    for (size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(b.lat[k], cells[3 * k], 1e-11);
        EXPECT_NEAR(b.h[k], cells[3 * k + 2], 1e-3);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct target_case {
        const char *what;
        double llh[3];
        int32_t status;
    };
    const target_case cases[] = {
        {"far along track",
         {(s.lat + 30.0) * deg, s.lon * deg, 0.0},
         GEOLOCATE_TERRAIN_OUTSIDE_ORBIT},
        {"NaN height", {s.lat * deg, s.lon * deg, nan}, GEOLOCATE_TERRAIN_NO_SOLUTION},
    };
    for (const auto &c : cases) {
        double tt, rr;
        int32_t ss;
        EXPECT_EQ(geolocate_terrain_radar_coordinates(&s.orbit, &wgs84, 1, 0, c.llh, 0.0, 0.0, &tt,
                                                      &rr, &ss),
                  1u)
            << c.what;
        EXPECT_EQ(ss, c.status) << c.what;
        EXPECT_TRUE(std::isnan(tt) && std::isnan(rr)) << c.what;
    }
}

} // namespace
