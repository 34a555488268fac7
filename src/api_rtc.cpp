// SPDX-License-Identifier: MIT
//
// The C entry point of radiometric terrain correction: a block of a scene's
// lines over a DEM (src/rtc.hpp).
#include "geolocate.h"
#include "rtc.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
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
    // The DEM's mean height, for the status of a pixel no facet reaches:
    // read (one pass over the DEM) at the first such pixel.
    double mean = nan;
    bool have_mean = false;
    const bool want_incidence = out->sigma_to_gamma != nullptr;
    std::vector<double> ranges(ns), previous(ns), edges(ns + 1);
    rtc_edge before, after; // the line's earlier and later edges
    std::size_t failed = 0;
    for (std::size_t k = 0; k < line_count; ++k) {
        if (k >= inside) {
            for (std::size_t j = 0; j < ns; ++j)
                rtc_put(o, k * ns + j, GEOLOCATE_STATUS_OUTSIDE_IMAGE, nan, nan, nan, nan);
            failed += ns;
            continue;
        }
        const double *row = sums.data() + k * ns;
        const double line = static_cast<double>(first_line + k);
        const double t = line_time(*scene, line);
        for (std::size_t j = 0; j < ns; ++j)
            ranges[j] = sample_range(*scene, static_cast<double>(j), t);
        for (std::size_t j = 0; j <= ns; ++j)
            edges[j] = sample_range(*scene, static_cast<double>(j) - 0.5, t);
        // The previous line's later edge is this one's earlier (the same
        // time, line_time(l - 1/2)) where it holds the same ranges.
        if (k > 0 && ranges == previous)
            std::swap(before, after);
        else
            rtc_edge_points(*scene, ob, e, line_time(*scene, line - 0.5), ranges, want_incidence,
                            before);
        rtc_edge_points(*scene, ob, e, line_time(*scene, line + 0.5), ranges, want_incidence,
                        after);
        previous = ranges;
        for (std::size_t j = 0; j < ns; ++j) {
            const double ag = row[j];
            int32_t st = before.status != GEOLOCATE_STATUS_OK ? before.status : after.status;
            double ab = nan, incidence = nan;
            if (st == GEOLOCATE_STATUS_OK) {
                if (std::isnan(before.incidence[j]) || std::isnan(after.incidence[j])) {
                    st = GEOLOCATE_STATUS_NO_SOLUTION;
                } else {
                    const vec3 dx = sub(after.x[j], before.x[j]);
                    ab = std::fabs(edges[j + 1] - edges[j]) * norm(dx.data());
                    incidence = 0.5 * (before.incidence[j] + after.incidence[j]);
                }
            }
            if (st == GEOLOCATE_STATUS_OK && !(ag > 0.0)) {
                if (!have_mean)
                    mean = dem_statistics(*dem).mean, have_mean = true;
                st = rtc_empty_status(*scene, ob, e, *dem, mean, t, static_cast<double>(j));
            }
            if (st != GEOLOCATE_STATUS_OK) {
                rtc_put(o, k * ns + j, st, ag, ab, nan, nan);
                ++failed;
                continue;
            }
            const double bg = ab / ag;
            rtc_put(o, k * ns + j, st, ag, ab, bg, bg / std::sin(incidence));
        }
    }
    return failed;
}

} // extern "C"
