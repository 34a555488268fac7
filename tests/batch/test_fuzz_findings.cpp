// SPDX-License-Identifier: MIT
//
// Faults found by the fuzz target (fuzz/), each pinned by the input that
// showed it.
#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// latlon_ direction 2 gave NaN latitude and height for a finite point in the
// equatorial plane at distance e2 a from the axis (the centre of curvature
// of the equator, some 43 km from the Earth's centre): Bowring's quotient is
// 0 / 0 there. Expected: latitude 0, the longitude of the point, and height
// p - N = e2 a - a (closed form: the nearest surface point is on the equator,
// (1 - e2) a away, inwards).
TEST(FuzzFindings, LatlonInverseAtTheEquatorsCentreOfCurvatureIsNotNaN) {
    const ellipsoid_params e = geolocate_wgs84;
    const double a = e.semi_major_axis, e2 = e.eccentricity_squared;
    struct {
        double xyz[3], lon;
    } cases[] = {
        {{e2 * a, 0.0, 0.0}, 0.0},
        {{0.0, e2 * a, -0.0}, 1.5707963267948966},
        {{-e2 * a, 0.0, 0.0}, 3.141592653589793},
    };
    const double tol = 1e-6; // m and rad; the closed form is exact here
    for (auto &c : cases) {
        double llh[3];
        const int32_t dir = GEOLOCATE_XYZ_TO_LLH;
        latlon_(&e, c.xyz, llh, &dir);
        const double want[3] = {0.0, c.lon, e2 * a - a};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(llh[i], want[i], tol) << "point (" << c.xyz[0] << ", " << c.xyz[1] << ", "
                                              << c.xyz[2] << ") component " << i;
    }
}

// The state vectors of a 7,500 km circular orbit seen from the rotating
// Earth, 11 of them 8.12 s apart, as the fuzz target builds them.
struct vectors {
    std::vector<double> t, p, v;
};

vectors circular_orbit() {
    const double r = 7.2e6, w = std::sqrt(3.986004418e14 / (r * r * r)), we = 7.292115e-5;
    const double inc = 1.7, node = 0.3;
    vectors o;
    for (int k = 0; k < 11; ++k) {
        const double t = -48950.8 + 8.12 * k, u = 0.4 + w * t, th = we * t;
        const double xo = r * std::cos(u), yo = r * std::sin(u), vxo = -r * w * std::sin(u),
                     vyo = r * w * std::cos(u);
        const double ci = std::cos(inc), si = std::sin(inc), cn = std::cos(node),
                     sn = std::sin(node);
        const double pi[3] = {cn * xo - sn * ci * yo, sn * xo + cn * ci * yo, si * yo};
        const double vi[3] = {cn * vxo - sn * ci * vyo, sn * vxo + cn * ci * vyo, si * vyo};
        const double ve[3] = {vi[0] + we * pi[1], vi[1] - we * pi[0], vi[2]};
        const double c = std::cos(th), s = std::sin(th);
        o.t.push_back(t);
        o.p.insert(o.p.end(), {c * pi[0] + s * pi[1], -s * pi[0] + c * pi[1], pi[2]});
        o.v.insert(o.v.end(), {c * ve[0] + s * ve[1], -s * ve[0] + c * ve[1], ve[2]});
    }
    return o;
}

// The ground point that the orbit's own state at time t sees.
bool seen_at(const vectors &o, double t, double range, double doppler, double wavelength,
             int32_t side, double *llh) {
    double p[3], v[3];
    if (geolocate_orbit_interpolate(o.t.size(), o.t.data(), o.p.data(), o.v.data(), t, p, v) !=
        GEOLOCATE_ORBIT_OK)
        return false;
    const ellipsoid_params e = geolocate_wgs84;
    const double h = 0.0;
    double look, inc;
    int32_t it;
    return geolocate_doppler_(p, v, &range, &doppler, &wavelength, &side, &e.semi_major_axis,
                              &e.eccentricity_squared, &h, llh, &look, &inc,
                              &it) == GEOLOCATE_HEIGHT_OK;
}

// geolocate_radar_coordinates_batch gave GEOLOCATE_RADAR_NOT_CONVERGED for a
// pixel at a state vector's own time t_j when the previous target had
// converged at t_j+1: Newton, started there, overshot t_j by a hair, the
// secant through the bracket rounded onto t_j, and the bracket was halved
// instead, keeping the far end, until the cap. Expected: every such pixel
// found at its own time (the round trip is stated within 16 ps; 1 ns here).
TEST(FuzzFindings, RadarCoordinatesBatchFindsAPixelAtAVectorsTimeAfterAWarmStart) {
    const vectors o = circular_orbit();
    const ellipsoid_params e = geolocate_wgs84;
    const double wavelength = 0.25;
    int cases = 0;
    for (std::size_t j = 0; j + 1 < o.t.size(); ++j)
        for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
            for (double fd : {-2000.0, -1000.0, 0.0, 1000.0, 2000.0})
                for (double range : {1.0e6, 2.0e6, 2.8e6}) {
                    double llh[6];
                    if (!seen_at(o, o.t[j + 1], 1.5e6, 0.0, wavelength, side, llh) ||
                        !seen_at(o, o.t[j], range, fd, wavelength, side, llh + 3))
                        continue;
                    const double fds[2] = {0.0, fd};
                    double az[2], rg[2];
                    int32_t it[2], st[2];
                    geolocate_radar_coordinates_batch(o.t.size(), o.t.data(), o.p.data(),
                                                      o.v.data(), &e, 2, llh, 3, fds, 1, wavelength,
                                                      az, 1, rg, 1, it, 1, st, 1);
                    ++cases;
                    ASSERT_EQ(st[1], GEOLOCATE_RADAR_OK) << "vector " << j << " side " << side
                                                         << " f_D " << fd << " range " << range;
                    EXPECT_NEAR(az[1], o.t[j], 1e-9) << "vector " << j;
                    EXPECT_NEAR(rg[1], range, 1e-6) << "vector " << j;
                }
    EXPECT_GT(cases, 200);
}

// geolocate_radar_coordinates returned GEOLOCATE_RADAR_OK with a NaN slant
// range when a state vector's position was not finite (only the times are
// checked): the bracket had been found from the other vectors, the range
// at the root interpolated through the bad one. Expected: refused as
// GEOLOCATE_RADAR_BAD_INPUT, time and range NaN; with every vector finite
// the same point is found.
TEST(FuzzFindings, RadarCoordinatesRefusesANonFiniteRange) {
    vectors o = circular_orbit();
    o.t.resize(8), o.p.resize(24), o.v.resize(24);
    const ellipsoid_params e = geolocate_wgs84;
    double llh[3];
    ASSERT_TRUE(seen_at(o, o.t[3] + 2.0, 1.5e6, 0.0, 0.25, GEOLOCATE_LOOK_RIGHT, llh));
    double t, r;
    int32_t it;
    ASSERT_EQ(geolocate_radar_coordinates(8, o.t.data(), o.p.data(), o.v.data(), &e, llh, 0.0, 0.25,
                                          &t, &r, &it),
              GEOLOCATE_RADAR_OK);
    EXPECT_NEAR(t, o.t[3] + 2.0, 1e-9);
    for (double bad :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        vectors b = o;
        b.p[3 * 6 + 1] = bad;
        const int32_t st = geolocate_radar_coordinates(8, b.t.data(), b.p.data(), b.v.data(), &e,
                                                       llh, 0.0, 0.25, &t, &r, &it);
        EXPECT_NE(st, GEOLOCATE_RADAR_OK) << "position component " << bad;
        EXPECT_TRUE(std::isnan(t) && std::isnan(r)) << "position component " << bad;
    }
    // The fuzz target's input: eight vectors 3 s apart, the first and last
    // two positions with an infinite or an enormous component, the last
    // four velocities zero (so that F is 0 at a vector and the root is that
    // vector's time), the target at the origin of a zero ellipsoid.
    const double big = 7078137.0, inf = std::numeric_limits<double>::infinity();
    const double times[8] = {0.00047679227941176469, 3.0004767922794118, 6.0004767922794118,
                             9.0004767922794109,     12.000476792279411, 15.000476792279411,
                             18.000476792279411,     21.000476792279411};
    const double pos[24] = {-6.6769851410310702e+153,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            0.0,
                            inf,
                            inf,
                            2.6242505211214203e-120,
                            big,
                            big};
    const double vel[24] = {big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            big,
                            7.4901960784313171e-06,
                            -9.9999999999269307e-06,
                            0.0};
    const ellipsoid_params zero = {0.0, 0.0};
    const double origin[3] = {0.0, 0.0, 0.0};
    const int32_t st =
        geolocate_radar_coordinates(8, times, pos, vel, &zero, origin, 0.0, 0.0, &t, &r, &it);
    EXPECT_EQ(st, GEOLOCATE_RADAR_BAD_INPUT);
    EXPECT_TRUE(std::isnan(t) && std::isnan(r));
}

// geolocate_orbit_interpolate gave NaN, not the state vector, at a vector's
// own time when the times' gaps differed by hundreds of orders of magnitude
// (subnormal steps next to one of 7e6 s): a factor (t - t_m) / (t_j - t_m)
// overflowed and met the zero factor of another vector (0 inf = NaN).
// Expected: the vector, as a value, at each vector's own time.
TEST(FuzzFindings, OrbitInterpolationIsTheVectorAtItsOwnTimeForAnySpacing) {
    const double tiny = std::numeric_limits<double>::min();
    const double times[9] = {-tiny,    0.0,      tiny,     2 * tiny,
                             3 * tiny, 4 * tiny, 5 * tiny, 7.711979224634898e-159,
                             7078137.0};
    double pos[27], vel[27];
    for (int k = 0; k < 27; ++k) {
        pos[k] = 1e6 * (k + 1);
        vel[k] = -1e3 * (k + 1);
    }
    for (int k = 0; k < 9; ++k) {
        double p[3], v[3];
        ASSERT_EQ(geolocate_orbit_interpolate(9, times, pos, vel, times[k], p, v),
                  GEOLOCATE_ORBIT_OK);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p[i], pos[3 * k + i]) << "vector " << k << " component " << i;
            EXPECT_EQ(v[i], vel[3 * k + i]) << "vector " << k << " component " << i;
        }
    }
}

// geolocate_dem_height read before the heights (row or column -1 of the
// grid) for a DEM of one row or one column, and past them for a DEM of no
// rows (rows - 1 wrapped around): the last cell was taken as the one
// before the last node. Expected: such a grid holds no cell, so every
// point, its one node included, is GEOLOCATE_DEM_OUTSIDE with height NaN.
TEST(FuzzFindings, DemOfFewerThanTwoRowsOrColumnsIsOutsideEverywhere) {
    const double heights[3] = {10.0, 20.0, 30.0};
    struct {
        std::size_t rows, cols;
    } shapes[] = {{1, 3}, {3, 1}, {1, 1}, {0, 3}, {3, 0}, {0, 0}};
    for (auto &s : shapes) {
        geolocate_dem d{};
        d.rows = s.rows, d.cols = s.cols;
        d.first_latitude = 0.5, d.first_longitude = 0.2;
        d.latitude_spacing = 1e-3, d.longitude_spacing = 1e-3;
        d.heights = heights;
        d.row_stride = 1;
        d.no_data = -32768.0;
        for (double f : {0.0, 0.5, 1.0}) {
            double h = 0.0;
            const int32_t st = geolocate_dem_height(&d, 0.5 + f * 1e-3, 0.2 + f * 1e-3, &h);
            EXPECT_EQ(st, GEOLOCATE_DEM_OUTSIDE) << s.rows << " x " << s.cols << " at " << f;
            EXPECT_TRUE(std::isnan(h)) << s.rows << " x " << s.cols << " at " << f;
        }
    }
}

// geolocate_terrain_layers converted a NaN profile length to an integer
// (undefined behaviour) when the DEM's relief overflowed the doubles
// (heights of -1e308 and 1e308): the mask's range span was infinite and its
// step too. Expected: no profile and a mask of 0, every pixel's status a
// GEOLOCATE_TERRAIN_ code and NaN layers where it is not OK.
TEST(FuzzFindings, LayersMaskOverAnOverflowingReliefIsZero) {
    const vectors o = circular_orbit();
    const geolocate_orbit ob{o.t.size(), o.t.data(), o.p.data(), o.v.data()};
    const ellipsoid_params e = geolocate_wgs84;
    const double pi = 3.141592653589793;
    const double heights[4] = {-1e308, 1e308, 1e308, -1e308};
    geolocate_dem d{};
    d.rows = 2, d.cols = 2;
    d.first_latitude = -pi / 2, d.latitude_spacing = pi;
    d.first_longitude = -pi, d.longitude_spacing = 6.3;
    d.heights = heights, d.row_stride = 2, d.no_data = -32768.0;
    const double times[1] = {o.t[5]}, ranges[3] = {9e5, 1e6, 1.1e6};
    geolocate_radar_grid g{1, 3, times, ranges, 0, 0.0, 0.0555, GEOLOCATE_LOOK_RIGHT};
    double lat[3];
    uint8_t mask[3] = {7, 7, 7};
    int32_t st[3];
    geolocate_layers out{};
    out.latitude = lat, out.mask = mask, out.status = st;
    const std::size_t failed = geolocate_terrain_layers(&ob, &e, &d, &g, 0, 1, &out);
    std::size_t want = 0;
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(mask[j], 0) << "pixel " << j;
        EXPECT_GE(st[j], GEOLOCATE_TERRAIN_OK) << "pixel " << j;
        EXPECT_LE(st[j], GEOLOCATE_TERRAIN_BAD_ORBIT) << "pixel " << j;
        if (st[j] != GEOLOCATE_TERRAIN_OK) {
            ++want;
            EXPECT_TRUE(std::isnan(lat[j])) << "pixel " << j;
        }
    }
    EXPECT_EQ(failed, want);
}

} // namespace
