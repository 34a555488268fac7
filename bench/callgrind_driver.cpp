// SPDX-License-Identifier: MIT
//
// A driver for instruction counts under valgrind --tool=callgrind: calls one
// routine COUNT times over realistic inputs (points over the whole globe
// from -500 m to 1,000 km; a satellite geometry). scripts/bench.sh runs it
// with collection toggled on that routine only, so the count over COUNT is
// the instructions per call, the routine's elementary functions included.
//
// Usage: geolocate_callgrind_driver latlon1|latlon2|geolocate COUNT

#include "geolocate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s latlon1|latlon2|geolocate COUNT\n", argv[0]);
        return 2;
    }
    const long count = std::atol(argv[2]);
    const ellipsoid_params wgs84 = geolocate_wgs84;
    const double pi = 3.141592653589793;
    std::vector<double> llh(3 * static_cast<std::size_t>(count)),
        xyz(3 * static_cast<std::size_t>(count));
    // A deterministic spread of points: a low-discrepancy walk over the globe.
    for (long i = 0; i < count; ++i) {
        const double u = std::fmod(0.6180339887498949 * double(i), 1.0);
        const double v = std::fmod(0.7548776662466927 * double(i), 1.0);
        const double w = std::fmod(0.5698402909980532 * double(i), 1.0);
        double *l = &llh[3 * static_cast<std::size_t>(i)];
        l[0] = std::asin(2.0 * u - 1.0);
        l[1] = pi * (2.0 * v - 1.0);
        l[2] = -500.0 + 1000500.0 * w;
    }
    const int32_t one = GEOLOCATE_LLH_TO_XYZ, two = GEOLOCATE_XYZ_TO_LLH;
    // The inputs through latlon_batch, so that collection toggled on latlon_
    // sees only the measured calls.
    latlon_batch(&wgs84, static_cast<std::size_t>(count), xyz.data(), 3, llh.data(), 3,
                 GEOLOCATE_LLH_TO_XYZ);
    double sink = 0.0;
    if (std::strcmp(argv[1], "latlon1") == 0) {
        for (long i = 0; i < count; ++i) {
            double out[3];
            latlon_(&wgs84, out, &llh[3 * static_cast<std::size_t>(i)], &one);
            sink += out[0];
        }
    } else if (std::strcmp(argv[1], "latlon2") == 0) {
        for (long i = 0; i < count; ++i) {
            double out[3];
            latlon_(&wgs84, &xyz[3 * static_cast<std::size_t>(i)], out, &two);
            sink += out[2];
        }
    } else if (std::strcmp(argv[1], "geolocate") == 0) {
        // A satellite at 700 km flying north-east, looking 20 to 45 degrees off nadir.
        for (long i = 0; i < count; ++i) {
            const double lat = llh[3 * static_cast<std::size_t>(i)] * 0.98;
            const double lon = llh[3 * static_cast<std::size_t>(i) + 1];
            const double p_llh[3] = {lat, lon, 7e5};
            double pos[3];
            latlon_batch(&wgs84, 1, pos, 3, const_cast<double *>(p_llh), 3, GEOLOCATE_LLH_TO_XYZ);
            const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon),
                         cl = std::cos(lon);
            const double vn = 5300.0, ve = 5300.0;
            const double vel[3] = {-sl * ve - sp * cl * vn, cl * ve - sp * sl * vn, cp * vn};
            const double range =
                7e5 / std::cos((20.0 + 25.0 * std::fmod(0.3 * double(i), 1.0)) * pi / 180.0);
            const double squint = 0.0;
            const int32_t side = (i & 1) ? 1 : -1;
            double target[3], look, inc;
            geolocate_(pos, vel, &range, &squint, &side, &wgs84.semi_major_axis,
                       &wgs84.eccentricity_squared, target, &look, &inc);
            sink += target[0] + look + inc;
        }
    } else {
        std::fprintf(stderr, "unknown routine %s\n", argv[1]);
        return 2;
    }
    std::printf("%.17g\n", sink);
    return 0;
}
