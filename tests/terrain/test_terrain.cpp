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
    few.n = GEOLOCATE_ORBIT_MIN_POINTS - 1;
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

// The statistics computed once and passed in give the very bits of the
// routine that computes them itself; a DEM padded with no data far beyond
// its data has the same statistics but for the box, and the same layers.
TEST(TerrainLayers, StatisticsOncePerDemAndPaddingWithNoData) {
    scene s = make_scene();
    const size_t nl = 3, ns = 60;
    std::vector<double> t(nl), r(ns);
    for (size_t i = 0; i < nl; ++i)
        t[i] = s.t_mid + (static_cast<double>(i) - 1.0) * 0.5;
    for (size_t j = 0; j < ns; ++j)
        r[j] = s.r_mid - 6e3 + 200.0 * static_cast<double>(j);
    const geolocate_radar_grid g = {nl, ns, t.data(), r.data(), 0, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT};
    geolocate_dem_stats st;
    ASSERT_EQ(geolocate_dem_statistics(&s.dem, &st), GEOLOCATE_DEM_OK);
    double lo = 1e300, hi = -1e300;
    for (double h : s.heights)
        lo = std::fmin(lo, h), hi = std::fmax(hi, h);
    EXPECT_EQ(st.lowest, lo);
    EXPECT_EQ(st.highest, hi);
    EXPECT_EQ(st.valid, s.heights.size());
    EXPECT_EQ(st.first_row, 0u);
    EXPECT_EQ(st.last_row, 200u);
    EXPECT_EQ(st.first_col, 0u);
    EXPECT_EQ(st.last_col, 200u);
    layers_buf own(nl * ns), given(nl * ns);
    auto ro = own.rec(), rg = given.rec();
    geolocate_terrain_layers(&s.orbit, &wgs84, &s.dem, &g, 0, nl, &ro);
    geolocate_terrain_layers_stats(&s.orbit, &wgs84, &s.dem, &st, &g, 0, nl, &rg);
    for (auto [a, b] : {std::pair{&own.lat, &given.lat},
                        {&own.lon, &given.lon},
                        {&own.h, &given.h},
                        {&own.loc, &given.loc},
                        {&own.los, &given.los}})
        EXPECT_TRUE(same_bits(*a, *b));
    EXPECT_EQ(own.mask, given.mask);
    EXPECT_EQ(own.status, given.status);
    EXPECT_EQ(own.iters, given.iters);

    // 150 nodes of no data on every side (0.15 degrees).
    const size_t pad = 150, n = 201 + 2 * pad;
    std::vector<double> padded(n * n, -32768.0);
    for (size_t i = 0; i < 201; ++i)
        for (size_t j = 0; j < 201; ++j)
            padded[(i + pad) * n + j + pad] = s.heights[i * 201 + j];
    geolocate_dem wide = s.dem;
    wide.rows = wide.cols = n;
    wide.first_latitude = s.dem.first_latitude - 150.0 * s.dem.latitude_spacing;
    wide.first_longitude = s.dem.first_longitude - 150.0 * s.dem.longitude_spacing;
    wide.heights = padded.data();
    wide.row_stride = static_cast<ptrdiff_t>(n);
    geolocate_dem_stats sw;
    ASSERT_EQ(geolocate_dem_statistics(&wide, &sw), GEOLOCATE_DEM_OK);
    EXPECT_EQ(sw.mean, st.mean);
    EXPECT_EQ(sw.valid, st.valid);
    EXPECT_EQ(sw.first_row, pad);
    EXPECT_EQ(sw.last_row, pad + 200);
    EXPECT_EQ(sw.first_col, pad);
    EXPECT_EQ(sw.last_col, pad + 200);
    layers_buf w(nl * ns);
    auto rw = w.rec();
    geolocate_terrain_layers_stats(&s.orbit, &wgs84, &wide, &sw, &g, 0, nl, &rw);
    EXPECT_EQ(w.mask, own.mask);
    for (size_t k = 0; k < nl * ns; ++k) // no data around it in place of outside it
        EXPECT_EQ(w.status[k] == 0, own.status[k] == 0) << k;
    for (size_t k = 0; k < nl * ns; ++k)
        if (own.status[k] == GEOLOCATE_TERRAIN_OK) {
            EXPECT_NEAR(w.h[k], own.h[k], 1e-6) << k; // the nodes' positions round apart
        }

    // No node with data.
    std::vector<double> none(s.heights.size(), -32768.0);
    geolocate_dem empty = s.dem;
    empty.heights = none.data();
    EXPECT_EQ(geolocate_dem_statistics(&empty, &sw), GEOLOCATE_DEM_NO_DATA);
    EXPECT_EQ(sw.valid, 0u);
}

// The layover/shadow mask: pixels whose range does not meet the DEM get 0
// (not shadow); relief nearer than the first pixel's range still shadows the
// first pixels; on a rough DEM the height secant takes over where Newton in
// the angle does not settle.
TEST(TerrainLayers, MaskAtTheDemsEdgesAndTheHeightSecant) {
    scene s = make_scene();
    const size_t mid = s.times.size() / 2;
    const double *p = &s.pos[3 * mid];
    auto range_to = [&](double la, double lo, double h) {
        double x[3], llh[3] = {la, lo, h};
        int32_t dir = GEOLOCATE_LLH_TO_XYZ;
        latlon_(&wgs84, x, llh, &dir);
        return std::sqrt((x[0] - p[0]) * (x[0] - p[0]) + (x[1] - p[1]) * (x[1] - p[1]) +
                         (x[2] - p[2]) * (x[2] - p[2]));
    };
    // A ridge 1500 m high along the circle of range r_mid - 3 km .. - 2 km
    // from the mid vector, on flat ground at 100 m.
    std::vector<double> ridge(s.heights.size());
    const size_t n = 201;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const double la = s.dem.first_latitude + static_cast<double>(i) * s.dem.latitude_spacing;
            const double lo =
                s.dem.first_longitude + static_cast<double>(j) * s.dem.longitude_spacing;
            const double rr = range_to(la, lo, 100.0);
            ridge[i * n + j] = rr > s.r_mid - 3e3 && rr < s.r_mid - 2e3 ? 1600.0 : 100.0;
        }
    geolocate_dem d = s.dem;
    d.heights = ridge.data();
    const size_t ns = 400;
    std::vector<double> r(ns);
    for (size_t j = 0; j < ns; ++j)
        r[j] = s.r_mid - 20e3 + 100.0 * static_cast<double>(j); // to 20 km: past both edges
    const geolocate_radar_grid g = {1, ns, &s.t_mid, r.data(), 0, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT};
    layers_buf b(ns);
    auto rec = b.rec();
    geolocate_terrain_layers(&s.orbit, &wgs84, &d, &g, 0, 1, &rec);
    size_t off = 0, shadow_after = ns;
    for (size_t j = 0; j < ns; ++j) {
        if (b.status[j] == GEOLOCATE_TERRAIN_OUTSIDE_DEM) {
            ++off;
            EXPECT_EQ(b.mask[j], 0) << j;
        }
        if (shadow_after == ns && r[j] > s.r_mid - 1.8e3 && (b.mask[j] & GEOLOCATE_MASK_SHADOW))
            shadow_after = j;
    }
    EXPECT_GT(off, 50u);
    ASSERT_LT(shadow_after, ns);
    // The ridge's shadow reaches past its far foot (and the cells that slope
    // down from it); the same pixels from the first of them on, with the
    // ridge nearer than every pixel's range.
    const size_t j0 = shadow_after;
    const geolocate_radar_grid g2 = {1, ns - j0, &s.t_mid, r.data() + j0, 0, 0.0, 0.0,
                                     GEOLOCATE_LOOK_RIGHT};
    layers_buf c(ns - j0);
    auto rc = c.rec();
    geolocate_terrain_layers(&s.orbit, &wgs84, &d, &g2, 0, 1, &rc);
    EXPECT_TRUE(c.mask[0] & GEOLOCATE_MASK_SHADOW) << r[j0] - (s.r_mid - 2e3);

    // Rough ground: +-150 m from node to node (111 m apart), slopes beyond
    // the incidence. Newton in the angle leaves pixels unconverged; the
    // height secant solves them after its ten steps, so some pixel that is
    // solved counts more steps than Newton may take.
    std::vector<double> rough(s.heights.size());
    uint32_t seed = 12345u;
    for (double &h : rough) {
        seed = seed * 1664525u + 1013904223u;
        h = 300.0 + 300.0 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
    }
    d.heights = rough.data();
    const size_t nr = 100;
    std::vector<double> rr(nr);
    for (size_t j = 0; j < nr; ++j)
        rr[j] = s.r_mid - 5e3 + 100.0 * static_cast<double>(j);
    const geolocate_radar_grid g3 = {1, nr, &s.t_mid, rr.data(), 0, 0.0, 0.0,
                                     GEOLOCATE_LOOK_RIGHT};
    layers_buf q(nr);
    auto rq = q.rec();
    geolocate_terrain_layers(&s.orbit, &wgs84, &d, &g3, 0, 1, &rq);
    size_t ok = 0, by_secant = 0;
    for (size_t j = 0; j < nr; ++j)
        if (q.status[j] == GEOLOCATE_TERRAIN_OK) {
            ++ok;
            by_secant += q.iters[j] > 10 ? 1u : 0u;
        }
    EXPECT_GT(by_secant, 0u);
    EXPECT_GE(ok, nr - nr / 10) << by_secant;
}
