// SPDX-License-Identifier: MIT
//
// DEM behaviours that single-line faults once got past the suite with:
//  - a DEM read at its last row and column (a bound written "< last" in
//    place of "<= last" loses them): geolocate_dem_height on the edges of a
//    3 x 2 DEM;
//  - the sign of the north slope on a north-up DEM (negative latitude
//    spacing): local incidence over a plane rising northward, against its
//    closed form from the line-of-sight layer.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using rdtest::deg;
using rdtest::wgs84;

TEST(DemPins, ThreeByTwoReadToItsLastRowAndColumn) {
    // Rows at latitudes 0.5, 0.25, 0 rad (north up), columns at longitudes
    // 0.25, 0.75 rad: every node and fraction below is exact in binary.
    const std::vector<double> z = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const geolocate_dem d = {3, 2, 0.5, 0.25, -0.25, 0.5, z.data(), 2, -9999.0};
    struct point_case {
        double lat, lon;
        int32_t status;
        double h; // bilinear, by hand
    };
    const point_case cases[] = {
        {0.0, 0.5, GEOLOCATE_DEM_OK, 5.5},     // the last row, between its nodes
        {0.0, 0.75, GEOLOCATE_DEM_OK, 6.0},    // the last node
        {0.125, 0.75, GEOLOCATE_DEM_OK, 5.0},  // the last column, between rows 1 and 2
        {0.5, 0.25, GEOLOCATE_DEM_OK, 1.0},    // the first node
        {0.375, 0.5, GEOLOCATE_DEM_OK, 2.5},   // inside
        {-1e-9, 0.5, GEOLOCATE_DEM_OUTSIDE, std::nan("")}, // just past the last row
        {0.0, 0.75 + 1e-9, GEOLOCATE_DEM_OUTSIDE, std::nan("")},
    };
    for (const point_case &c : cases) {
        double h = -1.0;
        EXPECT_EQ(geolocate_dem_height(&d, c.lat, c.lon, &h), c.status) << c.lat << " " << c.lon;
        if (c.status == GEOLOCATE_DEM_OK)
            EXPECT_EQ(h, c.h) << c.lat << " " << c.lon;
        else
            EXPECT_TRUE(std::isnan(h)) << c.lat << " " << c.lon;
    }
}

TEST(DemPins, LocalIncidenceOverAPlaneRisingNorthOnANorthUpDem) {
    // The scene of test_terrain: the zero-Doppler point at 850 km from the
    // mid state vector, and around it a north-up DEM whose heights rise
    // northward by k m per radian of latitude (about 9 % a metre).
    const auto &o = rdtest::satellite();
    const geolocate_orbit orbit = {o.vtime.size(), o.vtime.data(), o.vposition.data(),
                                   o.vvelocity.data()};
    const size_t mid = o.vtime.size() / 2;
    double target[3], look, inc;
    int32_t it;
    ASSERT_EQ(geolocate_doppler_wrapper(&o.vposition[3 * mid], &o.vvelocity[3 * mid], 850e3, 0.0,
                                        0.0, GEOLOCATE_LOOK_RIGHT, wgs84.semi_major_axis,
                                        wgs84.eccentricity_squared, 0.0, target, &look, &inc, &it),
              0);
    const size_t n = 201;
    const double spacing = 0.001 * deg, k = 5.8e5; // rad; m per rad (10 m a row)
    const double north = target[0] + 0.1 * deg, west = target[1] - 0.1 * deg;
    std::vector<double> z(n * n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            z[r * n + c] = 500.0 - k * spacing * static_cast<double>(r); // row 0 the highest
    const geolocate_dem dem = {n, n, north, west, -spacing, spacing, z.data(),
                               static_cast<ptrdiff_t>(n), -32768.0};
    const size_t nl = 5, ns = 30;
    std::vector<double> t(nl), rho(ns);
    for (size_t i = 0; i < nl; ++i)
        t[i] = o.vtime[mid] + (static_cast<double>(i) - 2.0) * 0.5;
    for (size_t j = 0; j < ns; ++j)
        rho[j] = 848e3 + 150.0 * static_cast<double>(j);
    const geolocate_radar_grid g = {nl, ns, t.data(), rho.data(), 0, 0.0, 0.0,
                                    GEOLOCATE_LOOK_RIGHT};
    const size_t m = nl * ns;
    std::vector<double> lat(m), lon(m), h(m), loc(m), los(3 * m);
    std::vector<int32_t> status(m);
    const geolocate_layers out = {lat.data(), lon.data(), h.data(), nullptr, loc.data(), nullptr,
                                  los.data(), nullptr,    status.data(), nullptr};
    ASSERT_EQ(geolocate_terrain_layers(&orbit, &wgs84, &dem, &g, 0, nl, &out), 0u);
    // Closed form: the plane's normal in east-north-up is (0, -s, 1), with
    // s = k / (M + h) its slope (m/m) northward, M the meridian radius of
    // curvature; the local incidence is its angle with the line of sight,
    // atan2(|n x u|, n . u) in long double.
    double worst = 0.0;
    for (size_t p = 0; p < m; ++p) {
        using ld = long double;
        const ld e2 = static_cast<ld>(wgs84.eccentricity_squared);
        const ld sl = std::sin(static_cast<ld>(lat[p]));
        const ld w = 1.0L - e2 * sl * sl;
        const ld mr = static_cast<ld>(wgs84.semi_major_axis) * (1.0L - e2) / (w * std::sqrt(w));
        const ld s = static_cast<ld>(k) / (mr + static_cast<ld>(h[p]));
        const ld u0 = static_cast<ld>(los[3 * p]), u1 = static_cast<ld>(los[3 * p + 1]),
                 u2 = static_cast<ld>(los[3 * p + 2]);
        // n x u with n = (0, -s, 1).
        const ld c0 = -s * u2 - u1, c1 = u0, c2 = s * u0;
        const ld want =
            std::atan2(std::sqrt(c0 * c0 + c1 * c1 + c2 * c2), -s * u1 + u2);
        const double d = std::fabs(loc[p] - static_cast<double>(want)) / deg;
        worst = std::fmax(worst, d);
        EXPECT_LE(d, 2e-13) << "pixel " << p << ": local incidence " << loc[p] / deg
                            << " deg, closed form " << static_cast<double>(want) / deg;
    }
    // The slope faces the radar's side or away: it changes the angle by some
    // degrees, so a flipped sign cannot pass.
    std::printf("largest |local incidence - closed form|: %.3g deg\n", worst);
}

} // namespace
