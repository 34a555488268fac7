// SPDX-License-Identifier: MIT
//
// Geodetic <-> ECEF, radii of curvature and the east-north-up basis:
// closed-form cases, the axis and near-axis decisions, and GeographicLib
// (an independent, exact implementation) as the oracle.
#include "support.hpp"

#include <GeographicLib/Ellipsoid.hpp>
#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace geotest;

namespace {

const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ, to_llh = GEOLOCATE_XYZ_TO_LLH;
const GeographicLib::Geocentric glib_wgs84(wgs84_a, wgs84_f);
const GeographicLib::Ellipsoid glib_wgs84_ell(wgs84_a, wgs84_f);
const double wgs84_b = wgs84_a * (1.0 - wgs84_f); // semi-minor axis

void to_geodetic(const ellipsoid_params &e, const double (&xyz)[3], double (&llh)[3]) {
    double x[3] = {xyz[0], xyz[1], xyz[2]};
    latlon_(&e, x, llh, &to_llh);
}

TEST(Latlon, UnknownDirectionWritesNothing) {
    const double guard = 12345.678;
    for (int32_t code : {0, 3, -1, 1 << 30}) {
        double xyz[3] = {guard, guard, guard}, llh[3] = {guard, guard, guard};
        latlon_(&wgs84, xyz, llh, &code);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(same("xyz untouched", guard, xyz[i])) << "direction " << code;
            EXPECT_TRUE(same("llh untouched", guard, llh[i])) << "direction " << code;
        }
    }
}

TEST(Latlon, ForwardClosedForms) {
    // Equator: N = a exactly, so z = 0 and x^2 + y^2 = (a + h)^2.
    double llh[3] = {0.0, 0.7, 1234.5}, xyz[3];
    latlon_(&wgs84, xyz, llh, &to_xyz);
    EXPECT_TRUE(same("equator z", 0.0, xyz[2]));
    EXPECT_TRUE(near("equator radius", wgs84_a + 1234.5, std::hypot(xyz[0], xyz[1]), 2e-9));
    // North pole at h = 0: z = (1 - e2) a / sqrt(1 - e2) = b, x = y = 0 up to
    // rounding (cos of the double nearest pi/2 is 6.1e-17).
    double pole[3] = {half_pi, 0.3, 0.0};
    latlon_(&wgs84, xyz, pole, &to_xyz);
    EXPECT_TRUE(near("pole z = b", wgs84_b, xyz[2], 2e-9));
    EXPECT_TRUE(near("pole x", 0.0, xyz[0], 1e-9));
    EXPECT_TRUE(near("pole y", 0.0, xyz[1], 1e-9));
}

TEST(Latlon, LongitudeOfTheNegativeXAxis) {
    // atan2 of a signed zero: x < 0 gives +pi for y = +0 and -pi for y = -0.
    struct Case {
        double y, want;
    } cases[] = {{0.0, pi}, {-0.0, -pi}};
    for (const Case &c : cases) {
        double llh[3];
        to_geodetic(wgs84, {-wgs84_a, c.y, 0.0}, llh);
        EXPECT_TRUE(same("longitude", c.want, llh[1]));
        EXPECT_TRUE(same("latitude", 0.0, llh[0]));
        EXPECT_TRUE(near("height", 0.0, llh[2], 1e-9));
    }
}

TEST(Latlon, SphereRoundTripIsExactToRounding) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> lat(-half_pi, half_pi), lon(-pi, pi), h(-1e4, 4e7);
    for (int k = 0; k < 2000; ++k) {
        double in[3] = {lat(rng), lon(rng), h(rng)}, xyz[3], out[3];
        latlon_(&sphere, xyz, in, &to_xyz);
        latlon_(&sphere, xyz, out, &to_llh);
        const double r = wgs84_a + in[2];
        EXPECT_TRUE(near("latitude", in[0], out[0], 2e-15));
        EXPECT_TRUE(near("longitude", in[1], out[1], 2e-15));
        EXPECT_TRUE(near("height", in[2], out[2], 1e-15 * r));
    }
}

TEST(Latlon, LongitudeOutsideRangeComesBackReduced) {
    double in[3] = {0.5, 3 * pi / 2, 100.0}, xyz[3], out[3];
    latlon_(&wgs84, xyz, in, &to_xyz);
    latlon_(&wgs84, xyz, out, &to_llh);
    EXPECT_TRUE(near("longitude reduced into [-pi, pi]", -pi / 2, out[1], 1e-15));
}

TEST(Latlon, ForwardAgreesWithGeographicLib) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> lat(-half_pi, half_pi), lon(-pi, pi), h(-1e4, 4e7);
    for (int k = 0; k < 5000; ++k) {
        double llh[3] = {lat(rng), lon(rng), h(rng)}, xyz[3], want[3];
        latlon_(&wgs84, xyz, llh, &to_xyz);
        glib_wgs84.Forward(llh[0] / deg, llh[1] / deg, llh[2], want[0], want[1], want[2]);
        // Converting the angles to degrees for GeographicLib costs an ulp.
        const double tol = 2e-15 * (wgs84_a + std::fabs(llh[2]));
        EXPECT_TRUE(near("x", want[0], xyz[0], tol));
        EXPECT_TRUE(near("y", want[1], xyz[1], tol));
        EXPECT_TRUE(near("z", want[2], xyz[2], tol));
    }
}

// Points exactly on the axis: the pole on z's side, longitude atan2(y, x)
// of the signed zeros, height |z| - b (GeographicLib gives the same pole,
// and its height is exact).
TEST(Latlon, OnTheAxisGivesThePoleOnTheSideOfZ) {
    struct Case {
        double x, y, z, lat, lon;
        const char *name;
    } cases[] = {
        {0.0, 0.0, wgs84_b + 700e3, half_pi, 0.0, "north, 700 km up"},
        {0.0, 0.0, -(wgs84_b + 700e3), -half_pi, 0.0, "south, 700 km up"},
        {0.0, 0.0, wgs84_b - 5e3, half_pi, 0.0, "north, 5 km below"},
        {-0.0, 0.0, wgs84_b, half_pi, pi, "x = -0"},
        {0.0, -0.0, wgs84_b, half_pi, -0.0, "y = -0"},
        {-0.0, -0.0, -wgs84_b, -half_pi, -pi, "x = y = -0, south"},
        {0.0, 0.0, 0.0, half_pi, 0.0, "centre, z = +0"},
        {0.0, 0.0, -0.0, -half_pi, 0.0, "centre, z = -0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double llh[3];
        to_geodetic(wgs84, {c.x, c.y, c.z}, llh);
        EXPECT_TRUE(same("latitude", c.lat, llh[0]));
        EXPECT_TRUE(same("longitude", c.lon, llh[1]));
        EXPECT_TRUE(near("height |z| - b", std::fabs(c.z) - wgs84_b, llh[2], 1e-8));
        if (c.z != 0.0) {
            double glat, glon, gh;
            glib_wgs84.Reverse(c.x, c.y, c.z, glat, glon, gh);
            EXPECT_TRUE(near("height, GeographicLib", gh, llh[2], 1e-8));
            EXPECT_TRUE(near("latitude, GeographicLib", glat * deg, llh[0], 1e-15));
        }
    }
    // On a sphere the axis gives |z| - a.
    double llh[3];
    to_geodetic(sphere, {0.0, 0.0, -(wgs84_a + 1.0)}, llh);
    EXPECT_TRUE(same("sphere latitude", -half_pi, llh[0]));
    EXPECT_TRUE(near("sphere height", 1.0, llh[2], 1e-9));
}

// Near the axis p / cos(lat) - N cancels catastrophically (1.4 m wrong at
// 1 mm from the axis); the height is taken from z where cos(lat) < 1e-3,
// about 6.4 km from the axis on the Earth. GeographicLib's Reverse is exact
// to rounding and is the reference on both sides of that switch. Beyond it
// the written formula stands and its cancellation costs up to 0.7 um at the
// switch, falling off with the distance from the axis.
TEST(Latlon, NearTheAxisHeightAgreesWithGeographicLib) {
    struct Offset {
        double d, tol; // distance from the axis and height tolerance, m
    } offsets[] = {{1e-9, 1e-6},  {1e-6, 1e-6},  {1e-3, 1e-6}, {1.0, 1e-6},
                   {30.0, 1e-6},  {63.0, 1e-6},  {65.0, 1e-6}, {1e3, 1e-6},
                   {6.3e3, 1e-6}, {6.5e3, 1e-6}, {1e4, 1e-6}};
    const double heights[] = {-10e3, 0.0, 8e3, 700e3, 20000e3};
    for (const Offset &o : offsets) {
        double worst_h = 0, worst_lat = 0;
        for (double h : heights)
            for (double side : {1.0, -1.0})
                for (double azimuth : {0.3, 2.0, -2.6}) {
                    const double xyz[3] = {o.d * std::cos(azimuth), o.d * std::sin(azimuth),
                                           side * (wgs84_b + h)};
                    double llh[3], glat, glon, gh;
                    to_geodetic(wgs84, xyz, llh);
                    glib_wgs84.Reverse(xyz[0], xyz[1], xyz[2], glat, glon, gh);
                    char what[96];
                    std::snprintf(what, sizeof what, "height at %g m from the axis, h %g, z %+g",
                                  o.d, h, side);
                    EXPECT_TRUE(near(what, gh, llh[2], o.tol));
                    // Latitude as a distance along the meridian.
                    EXPECT_TRUE(near("latitude * a", glat * deg * wgs84_a, llh[0] * wgs84_a, 1e-6))
                        << what;
                    worst_h = std::fmax(worst_h, std::fabs(gh - llh[2]));
                    worst_lat = std::fmax(worst_lat, std::fabs(glat * deg - llh[0]) * wgs84_a);
                }
        std::printf("%7g m from the axis: worst error against GeographicLib: height %.3g m, "
                    "latitude %.3g m\n",
                    o.d, worst_h, worst_lat);
    }
}

TEST(Radii, ClosedForms) {
    const double a = wgs84_a, e2 = wgs84_e2, zero = 0.0;
    double lat = 0.0;
    // Equator: N = a exactly, M = (1 - e2) a exactly.
    EXPECT_TRUE(same("N at the equator", a, reast_(&a, &e2, &lat)));
    EXPECT_TRUE(same("M at the equator", (1.0 - e2) * a, rnorth_(&a, &e2, &lat)));
    // Sphere: N = M = a exactly, R = a to rounding, at any latitude and heading.
    for (double l : {0.0, 0.4, -1.2, half_pi}) {
        lat = l;
        EXPECT_TRUE(same("sphere N", a, reast_(&a, &zero, &lat)));
        EXPECT_TRUE(same("sphere M", a, rnorth_(&a, &zero, &lat)));
        for (double hdg : {0.0, 0.7, 2.0, -3.0}) {
            EXPECT_TRUE(near("sphere R", a, rdir_(&a, &zero, &hdg, &lat), 4 * 9.3e-10));
        }
    }
    // Euler's formula at any latitude: heading 0 or pi gives M, +-pi/2 gives
    // N, pi/4 the harmonic mean 2NM / (N + M).
    for (double l : {0.0, 0.5, -1.0, 1.5}) {
        lat = l;
        const double n = reast_(&a, &e2, &lat), m = rnorth_(&a, &e2, &lat);
        const double tol = 4e-16 * n;
        struct Case {
            double heading, want;
            const char *name;
        } cases[] = {{0.0, m, "heading 0"},
                     {pi, m, "heading pi"},
                     {half_pi, n, "heading pi/2"},
                     {-half_pi, n, "heading -pi/2"},
                     {pi / 4, 2 * n * m / (n + m), "heading pi/4"}};
        for (const Case &c : cases)
            EXPECT_TRUE(near(c.name, c.want, rdir_(&a, &e2, &c.heading, &lat), tol))
                << "latitude " << l;
    }
}

TEST(Radii, AgreeWithGeographicLib) {
    const double a = wgs84_a, e2 = wgs84_e2;
    for (double lat_deg = -90; lat_deg <= 90; lat_deg += 7.5)
        for (double hdg_deg = -180; hdg_deg <= 180; hdg_deg += 22.5) {
            const double lat = lat_deg * deg, hdg = hdg_deg * deg;
            // Relative 1e-15 covers rounding on both sides and the
            // degree-radian conversion.
            const double n = glib_wgs84_ell.TransverseCurvatureRadius(lat_deg);
            const double m = glib_wgs84_ell.MeridionalCurvatureRadius(lat_deg);
            const double r = glib_wgs84_ell.NormalCurvatureRadius(lat_deg, hdg_deg);
            EXPECT_TRUE(near("N", n, reast_(&a, &e2, &lat), 1e-15 * n)) << lat_deg;
            EXPECT_TRUE(near("M", m, rnorth_(&a, &e2, &lat), 1e-15 * m)) << lat_deg;
            EXPECT_TRUE(near("R", r, rdir_(&a, &e2, &hdg, &lat), 1e-15 * r))
                << lat_deg << " " << hdg_deg;
        }
}

TEST(Enubasis, AtTheOriginOfLatitudeAndLongitude) {
    const double zero = 0.0;
    double m[9];
    enubasis_(&zero, &zero, m);
    // East (0, 1, 0), north (0, 0, 1), up (1, 0, 0), column by column.
    const double want[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(want[k], m[k]) << "element " << k;
}

TEST(Enubasis, OrthonormalAndAgreesWithGeographicLib) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> ulat(-half_pi, half_pi), ulon(-pi, pi);
    for (int k = 0; k < 500; ++k) {
        const double lat = ulat(rng), lon = ulon(rng);
        double m[9], mt[9];
        enubasis_(&lat, &lon, m);
        tranmat_(m, mt);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // (m^T m)(i, j): dot product of columns i and j.
                const double dot =
                    m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
                EXPECT_TRUE(near("m^T m", i == j ? 1.0 : 0.0, dot, 5e-16));
            }
        // GeographicLib's M (row by row) has the east, north and up unit
        // vectors as its columns; up is the normal along which height is
        // measured.
        double x, y, z;
        std::vector<double> g(9);
        glib_wgs84.Forward(lat / deg, lon / deg, 0.0, x, y, z, g);
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                EXPECT_TRUE(near("basis element", g[static_cast<std::size_t>(3 * row + col)],
                                 m[row + 3 * col], 1e-15))
                    << "column " << col << " row " << row;
    }
}

} // namespace
