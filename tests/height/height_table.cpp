// SPDX-License-Identifier: MIT
//
// The README's table: how far geolocate_'s located point sits off the
// ellipsoid, beside geolocate_height_'s error at h_t = 0, by platform
// latitude and flight heading. Platform at 700 km on WGS84, zero squint,
// slant ranges 0.9 to 1.5 times the height in steps of 0.01 (those short of
// the ground give NaN and are skipped), both look sides. Heights are those
// of the reported geodetic triples, taken through GeographicLib's exact
// conversion. Prints Markdown; exits 1 if the new routine misses 1 mm.
//
//   build-test/tests/height/height_table
#include "height_cases.hpp"

#include <geolocate.h>

#include <cmath>
#include <cstdio>

using namespace height_cases;

int main() {
    const double lats[] = {0.0, 20.0, 40.0, 60.0, 80.0};
    const double headings[] = {0.0, 45.0, 90.0};
    const double platform_height = 700e3, squint = 0.0, h_t = 0.0;
    double sphere[5][3] = {}, refined[5][3] = {}, ground[5][3] = {};
    int max_iterations = 0;
    bool ok = true;
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const platform_state s = platform_at(lats[i], 0.0, platform_height, headings[j]);
            for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
                for (int k = 90; k <= 150; ++k) {
                    const double rho = 0.01 * k * platform_height;
                    double t0[3], l0, i0, t1[3], l1, i1;
                    int32_t it;
                    geolocate_(s.position.data(), s.velocity.data(), &rho, &squint, &side, &wgs84_a,
                               &wgs84_e2, t0, &l0, &i0);
                    if (std::isnan(t0[0]))
                        continue; // short of the ground
                    const int32_t st =
                        geolocate_height_(s.position.data(), s.velocity.data(), &rho, &squint,
                                          &side, &wgs84_a, &wgs84_e2, &h_t, t1, &l1, &i1, &it);
                    if (st != GEOLOCATE_HEIGHT_OK) {
                        std::printf("status %d at lat %g heading %g rho %.17g\n", int(st), lats[i],
                                    headings[j], rho);
                        ok = false;
                        continue;
                    }
                    const vec3 x0 = to_ecef(t0), x1 = to_ecef(t1);
                    const vec3 d = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
                    const enu b = enu_at(t1[0], t1[1]);
                    const double up = dot(d, b.u);
                    const double horizontal = std::sqrt(std::fmax(dot(d, d) - up * up, 0.0));
                    sphere[i][j] = std::fmax(sphere[i][j], std::fabs(height_of(x0)));
                    refined[i][j] = std::fmax(refined[i][j], std::fabs(height_of(x1) - h_t));
                    ground[i][j] = std::fmax(ground[i][j], horizontal);
                    max_iterations = std::max(max_iterations, int(it));
                    ok = ok && refined[i][j] <= 1e-3;
                }
        }
    const char *title[] = {"largest |height above the ellipsoid| of geolocate_'s point",
                           "largest |height - h_t| of geolocate_height_'s point",
                           "largest horizontal distance between the two points"};
    const double(*tables[])[3] = {sphere, refined, ground};
    const char *unit[] = {"m", "um", "m"};
    const double scale[] = {1.0, 1e6, 1.0};
    for (int t = 0; t < 3; ++t) {
        std::printf("\n%s (%s)\n\n", title[t], unit[t]);
        std::printf("| platform latitude | heading 0 (looking east/west) | heading 45 | heading "
                    "90 (looking north/south) |\n|---|---|---|---|\n");
        for (std::size_t i = 0; i < 5; ++i)
            std::printf("| %g | %.2f | %.2f | %.2f |\n", lats[i], scale[t] * tables[t][i][0],
                        scale[t] * tables[t][i][1], scale[t] * tables[t][i][2]);
    }
    std::printf("\ngeolocate_height_: at most %d Newton steps\n", max_iterations);
    return ok ? 0 : 1;
}
