// SPDX-License-Identifier: MIT
//
// Faults found by the fuzz target (fuzz/), each pinned by the input that
// showed it.
#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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

} // namespace
