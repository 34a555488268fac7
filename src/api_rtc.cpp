// SPDX-License-Identifier: MIT
//
// The C entry point of radiometric terrain correction: a block of a scene's
// lines over a DEM (src/rtc.hpp).
#include "geolocate.h"
#include "rtc.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

using namespace geolocate::detail;

extern "C" {

size_t geolocate_scene_rtc(const geolocate_scene *scene, const ellipsoid_params *ellipsoid,
                           const geolocate_dem *dem, size_t first_line, size_t line_count,
                           const geolocate_rtc_layers *out) {
    const double nan = std::nan("");
    const rtc_outputs o{out->area_gamma, out->area_beta, out->beta_to_gamma, out->sigma_to_gamma,
                        out->status};
    const std::size_t ns = scene->samples;
    // A burst image is refused: a facet whose corners fall on either side
    // of the time where the burst rule switches bursts has no one image
    // triangle.
    const int32_t law = scene_kernel_check(*scene);
    const int32_t check =
        law == GEOLOCATE_STATUS_OK && scene->burst_count > 0 ? GEOLOCATE_STATUS_BAD_SCENE : law;
    if (check != GEOLOCATE_STATUS_OK || line_count == 0) {
        for (std::size_t k = 0; k < line_count * ns; ++k)
            rtc_put(o, k, check, nan, nan, nan, nan);
        return check == GEOLOCATE_STATUS_OK ? 0 : line_count * ns;
    }
    const ellipsoid_k e = ellipsoid_of(*ellipsoid);
    const orbit ob = orbit_of(scene->orbit);
    // Lines past the image's end take no facet.
    const std::size_t inside =
        first_line >= scene->lines ? 0 : std::min(line_count, scene->lines - first_line);
    std::vector<double> sums(inside * ns, 0.0);
    if (inside > 0)
        rtc_sum(*scene, e, *dem, {first_line, inside, scene->lines, ns, sums.data()});
    const dem_range hr = dem_statistics(*dem);
    std::size_t failed = 0;
    for (std::size_t k = 0; k < line_count; ++k) {
        double *row = nullptr;
        if (k >= inside) {
            for (std::size_t j = 0; j < ns; ++j)
                rtc_put(o, k * ns + j, GEOLOCATE_STATUS_OUTSIDE_IMAGE, nan, nan, nan, nan);
            failed += ns;
            continue;
        }
        row = sums.data() + k * ns;
        const double t = line_time(*scene, static_cast<double>(first_line + k));
        const line_states ls = rtc_line_states(*scene, ob, e, t);
        for (std::size_t j = 0; j < ns; ++j) {
            const pixel_reference pr = rtc_reference(*scene, e, ls, t, static_cast<double>(j));
            const double ag = row[j];
            int32_t st = pr.status;
            if (st == GEOLOCATE_STATUS_OK && !(ag > 0.0))
                st = rtc_empty_status(*scene, ob, e, *dem, hr.mean, t, static_cast<double>(j));
            if (st != GEOLOCATE_STATUS_OK) {
                rtc_put(o, k * ns + j, st, ag, pr.area_beta, nan, nan);
                ++failed;
                continue;
            }
            const double bg = pr.area_beta / ag;
            rtc_put(o, k * ns + j, st, ag, pr.area_beta, bg, bg / std::sin(pr.incidence));
        }
    }
    return failed;
}

} // extern "C"
