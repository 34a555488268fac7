// SPDX-License-Identifier: MIT
//
// Measured accuracy, against GeographicLib's exact conversion on WGS84:
//   - the one-pass inverse conversion (latlon_ direction 2), by height band;
//   - how far geolocate_'s target sits off the ellipsoid (its height above
//     it) for realistic geometries.
// Each test prints its figures and asserts a bound a little above them; the
// figures are quoted in the header and the README.
#include "platforms.hpp"

#include <GeographicLib/Geocentric.hpp>

#include <random>

using namespace geotest;

namespace {

const GeographicLib::Geocentric glib_wgs84(wgs84_a, wgs84_f);

struct Band {
    double low, high;          // height, m
    double lat_bound, h_bound; // asserted: latitude error times a, height error, m
};

TEST(Accuracy, InverseConversionByHeightBand) {
    const Band bands[] = {
        {-10e3, 10e3, 2e-6, 2e-6},
        {10e3, 100e3, 2e-4, 2e-4},
        {100e3, 1000e3, 1e-2, 1.5e-2},
        {1000e3, 40000e3, 0.1, 0.6},
    };
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> lat(-90.0, 90.0), lon(-180.0, 180.0);
    const int32_t to_llh = GEOLOCATE_XYZ_TO_LLH;
    std::printf("%-22s %-26s %-26s %s\n", "height band (km)", "max latitude error (m)",
                "max height error (m)", "(|lat| < 89.9)");
    for (const Band &b : bands) {
        std::uniform_real_distribution<double> h(b.low, b.high);
        double worst_lat = 0, worst_h = 0, at_lat = 0, at_h = 0, worst_h_off_pole = 0;
        for (int k = 0; k < 200000; ++k) {
            double xyz[3], glat, glon, gh, llh[3];
            glib_wgs84.Forward(lat(rng), lon(rng), h(rng), xyz[0], xyz[1], xyz[2]);
            // The reference is GeographicLib's exact inverse of the same point.
            glib_wgs84.Reverse(xyz[0], xyz[1], xyz[2], glat, glon, gh);
            latlon_(&wgs84, xyz, llh, &to_llh);
            const double dlat = std::fabs(llh[0] - glat * deg) * wgs84_a;
            const double dh = std::fabs(llh[2] - gh);
            if (dlat > worst_lat) {
                worst_lat = dlat;
                at_lat = glat;
            }
            if (std::fabs(glat) < 89.9) // the written height formula's own cancellation aside
                worst_h_off_pole = std::fmax(worst_h_off_pole, dh);
            if (dh > worst_h) {
                worst_h = dh;
                at_h = glat;
            }
        }
        std::printf("%8.0f .. %-8.0f   %-10.3g (at lat %6.2f)   %-10.3g (at lat %6.2f)   %.3g\n",
                    b.low / 1e3, b.high / 1e3, worst_lat, at_lat, worst_h, at_h, worst_h_off_pole);
        EXPECT_LE(worst_lat, b.lat_bound) << "band " << b.low << " .. " << b.high;
        EXPECT_LE(worst_h, b.h_bound) << "band " << b.low << " .. " << b.high;
    }
}

// The same near the axis, where the sampling above is thin: cos(latitude)
// log-uniform from 1e-7 to 0.1, on both sides of the near-axis switch
// (cos lat = 1e-3). Just outside a switch at 1e-5 the written formula's
// rounding cost 71 um near the surface; the bounds hold the moved switch.
TEST(Accuracy, InverseConversionNearTheAxisByHeightBand) {
    const Band bands[] = {
        {-10e3, 10e3, 1e-6, 1.5e-6},
        {10e3, 100e3, 1e-5, 1e-5},
        {100e3, 1000e3, 1e-3, 1e-3},
        {1000e3, 40000e3, 0.05, 0.05},
    };
    std::mt19937_64 rng(37);
    std::uniform_real_distribution<double> u(0.0, 1.0), lon(-180.0, 180.0);
    const int32_t to_llh = 2;
    for (const Band &b : bands) {
        std::uniform_real_distribution<double> h(b.low, b.high);
        double worst_lat = 0, worst_h = 0;
        for (int k = 0; k < 200000; ++k) {
            const double c = 1e-7 * std::pow(1e6, u(rng));
            const double glat0 = (u(rng) < 0.5 ? -1.0 : 1.0) * std::acos(c) / deg;
            double xyz[3], glat, glon, gh, llh[3];
            glib_wgs84.Forward(glat0, lon(rng), h(rng), xyz[0], xyz[1], xyz[2]);
            glib_wgs84.Reverse(xyz[0], xyz[1], xyz[2], glat, glon, gh);
            latlon_(&wgs84, xyz, llh, &to_llh);
            worst_lat = std::fmax(worst_lat, std::fabs(llh[0] - glat * deg) * wgs84_a);
            worst_h = std::fmax(worst_h, std::fabs(llh[2] - gh));
        }
        std::printf("near the axis, %8.0f .. %-8.0f km: latitude %.3g m, height %.3g m\n",
                    b.low / 1e3, b.high / 1e3, worst_lat, worst_h);
        EXPECT_LE(worst_lat, b.lat_bound) << "band " << b.low << " .. " << b.high;
        EXPECT_LE(worst_h, b.h_bound) << "band " << b.low << " .. " << b.high;
    }
}

struct Geometry {
    const char *name;
    double height, range_near, range_far, bound;
};

TEST(Accuracy, GeolocatedTargetHeightAboveTheEllipsoid) {
    const Geometry geometries[] = {
        {"aircraft 8 km, ranges 10-30 km", 8e3, 10e3, 30e3, 0.01},
        {"aircraft 12 km, ranges 14-40 km", 12e3, 14e3, 40e3, 0.01},
        {"satellite 500 km, look 20-45 deg", 500e3, 540e3, 720e3, 30.0},
        {"satellite 700 km, look 20-45 deg", 700e3, 750e3, 1000e3, 30.0},
        {"satellite 800 km, look 20-45 deg", 800e3, 860e3, 1150e3, 30.0},
    };
    std::printf("%-34s %s\n", "geometry (WGS84, squint -3..5 deg)", "max |height| (m)");
    for (const Geometry &g : geometries) {
        double worst = 0;
        for (double lat = -85.0; lat <= 85.0; lat += 5.0)
            for (double hdg = -180.0; hdg < 180.0; hdg += 15.0)
                for (double squint : {-3.0, 0.0, 5.0})
                    for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
                        for (int k = 0; k <= 4; ++k) {
                            const double range =
                                g.range_near + (g.range_far - g.range_near) * k / 4.0;
                            const State s =
                                platform(wgs84, lat * deg, 40 * deg, g.height, hdg * deg);
                            const Fix f = locate(s, wgs84, range, squint * deg, side);
                            double glat, glon, gh;
                            glib_wgs84.Reverse(f.xyz[0], f.xyz[1], f.xyz[2], glat, glon, gh);
                            worst = std::fmax(worst, std::fabs(gh));
                        }
        std::printf("%-34s %.3g\n", g.name, worst);
        EXPECT_LE(worst, g.bound) << g.name;
    }
}

} // namespace
