// SPDX-License-Identifier: MIT
//
// The C entry points of a pair's InSAR geometry (src/insar.hpp): reference
// pixels at given heights, and reference lines over a DEM.
#include "geolocate.h"
#include "insar.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

using namespace geolocate::detail;

namespace {

// Both scenes usable, or the status that fails every output.
int32_t pair_check(const geolocate_scene &ref, const geolocate_scene &sec) noexcept {
    // The reference is checked first, so when both scenes are unusable its status is the one
    // reported.
    const int32_t a = scene_kernel_check(ref);
    return a != GEOLOCATE_STATUS_OK ? a : scene_kernel_check(sec);
}

// Gives n pixels the same status and NaN values, so a caller that ignores the status cannot take
// old buffer contents for results.
void fail_all(const insar_outputs &o, std::size_t n, int32_t status) noexcept {
    const double nan = std::nan("");
    insar_result r{status, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    for (std::size_t k = 0; k < n; ++k)
        insar_write(o, k, r);
}

// The initialiser is positional: its order must follow the members of insar_outputs, and two
// exchanged pointers of the same type would still compile. Only pointers are copied; the arrays
// stay the caller's.
insar_outputs outputs_of(const geolocate_insar_layers &l) noexcept {
    return {l.secondary_line,       l.secondary_sample,       l.secondary_time,
            l.secondary_range,      l.perpendicular_baseline, l.parallel_baseline,
            l.along_track_baseline, l.flat_earth_phase,       l.topographic_phase,
            l.vertical_wavenumber,  l.height_of_ambiguity,    l.status};
}

// The reference pixel at range rho at height h, its ground point and
// upward normal; false where it has no ground point.
bool pixel_at(const look &lk, double rho, double h, const ellipsoid_k &e, vec3 &x,
              vec3 &up) noexcept {
    double g[3], look_angle, inc;
    int32_t it;
    // The Doppler argument is 0.0, and the angles and iteration count are filled only because the
    // kernel requires somewhere to put them. On failure x and up are left as they were, so callers
    // must test the result before using them.
    if (doppler_sample(lk.pf, lk.s.p.data(), rho, 0.0, lk.wavelength, h, g, &look_angle, &inc,
                       &it) != GEOLOCATE_HEIGHT_OK)
        return false;
    insar_ground(e, g, x, up);
    return true;
}

// Pixel k failed before its secondary solve: written, and the row's
// carried starts dropped. 1, for the count of failures.
std::size_t put_failed(const insar_outputs &o, std::size_t k, const insar_result &bad,
                       insar_starts &starts) noexcept {
    // The next pixel of the row then begins as a first pixel does, not from values carried across
    // the gap.
    insar_write(o, k, bad);
    starts = insar_restart;
    return 1;
}

// Pixel k's pair solved from the reference side and written; 1 where its
// status is not OK.
std::size_t put_pair(const insar_outputs &o, std::size_t k, const geolocate_scene &secondary,
                     insar_secondary &on, double wavelength, const insar_reference &ref,
                     insar_starts &starts) noexcept {
    // starts is passed by reference, so what one pixel's solve leaves there is available to the
    // next pixel of the row.
    const insar_result r = insar_at(secondary, on, wavelength, ref, starts);
    insar_write(o, k, r);
    return r.status != GEOLOCATE_STATUS_OK;
}

// The pair over a DEM's lines, with the DEM's statistics given (null:
// computed here, once a call).
std::size_t insar_lines(const geolocate_scene *reference, const geolocate_scene *secondary,
                        const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
                        const geolocate_dem_stats *stats, std::size_t first_line,
                        std::size_t line_count, const geolocate_insar_layers *out) {
    const insar_outputs o = outputs_of(*out);
    const std::size_t ns = reference->samples;
    const int32_t check = pair_check(*reference, *secondary);
    if (check != GEOLOCATE_STATUS_OK) {
        // Every requested output is still written: 3 lines of 100 samples fill 300 pixels and
        // return 300. This happens before the DEM is touched.
        fail_all(o, line_count * ns, check);
        return line_count * ns;
    }
    // Declared outside the branch because stats may point at it until the function returns.
    geolocate_dem_stats own{};
    if (!stats) {
        geolocate_dem_statistics(dem, &own);
        stats = &own;
    }
    const double nan = std::nan("");
    const ellipsoid_k e = ellipsoid_of(*ellipsoid);
    const orbit ob1 = orbit_of(reference->orbit), ob2 = orbit_of(secondary->orbit);
    insar_secondary on(ob2);
    // The ground points of up to insar_block lines at a time (one terrain
    // call, its setup paid once a block).
    constexpr std::size_t insar_block = 64;
    // The buffers hold one block and are reused. A call for 10 lines allocates 10 rows; one for
    // 150 allocates 64 and runs blocks of 64, 64 and 22, the last using only the first 22 rows.
    // With no lines the loop is skipped and 0 is returned.
    const std::size_t rows = std::min(line_count, insar_block);
    std::vector<double> times(rows), ranges(rows * ns), lat(rows * ns), lon(rows * ns),
        hgt(rows * ns);
    std::vector<int32_t> st(rows * ns);
    std::size_t failed = 0;
    for (std::size_t b0 = 0; b0 < line_count; b0 += insar_block) {
        const std::size_t nb = std::min(insar_block, line_count - b0);
        for (std::size_t i = 0; i < nb; ++i)
            times[i] = line_time(*reference, static_cast<double>(first_line + b0 + i));
        // Each line's own ranges (a ground-range image's records change
        // from line to line).
        for (std::size_t i = 0; i < nb; ++i)
            for (std::size_t j = 0; j < ns; ++j)
                ranges[i * ns + j] = sample_range(*reference, static_cast<double>(j), times[i]);
        // The grid describes only this block and points into the buffers above, so times and
        // ranges must be filled first. Its range stride of ns matches the i * ns + j indexing.
        const geolocate_radar_grid grid{nb,
                                        ns,
                                        times.data(),
                                        ranges.data(),
                                        static_cast<ptrdiff_t>(ns),
                                        0.0,
                                        reference->wavelength,
                                        reference->look_side};
        // Value initialisation leaves the other layer pointers null; only the four that the pair
        // solve reads are set.
        geolocate_layers layers{};
        layers.latitude = lat.data();
        layers.longitude = lon.data();
        layers.height = hgt.data();
        layers.status = st.data();
        // The line range 0 to nb counts within the block's grid, not within the image. Success is
        // then judged pixel by pixel from st.
        geolocate_terrain_layers_stats(&reference->orbit, ellipsoid, dem, stats, &grid, 0, nb,
                                       &layers);
        for (std::size_t i = 0; i < nb; ++i) {
            state s{};
            look lk{};
            // The order matters: look_of needs the state that platform_at fills, and lk is
            // assigned inside the condition. If platform_at fails, lk stays empty and the test of
            // line_ok below keeps it from being used.
            const bool line_ok =
                platform_at(ob1, times[i], s) == GEOLOCATE_TERRAIN_OK &&
                (lk = look_of(e, s, reference->look_side, 0.0, reference->wavelength)).status ==
                    GEOLOCATE_TERRAIN_OK;
            // Starts and height-0 points are renewed for each line, so nothing is carried from the
            // end of one line to the beginning of the next.
            insar_starts starts = insar_restart;
            insar_flat flat;
            for (std::size_t j = 0; j < ns; ++j) {
                // k indexes the outputs of the whole call and q the block's buffers: with ns 100,
                // b0 64, i 2 and j 5, k is 6605 and q is 205.
                const std::size_t k = (b0 + i) * ns + j, q = i * ns + j;
                // Begins with the terrain status, so a terrain failure reaches the output
                // unchanged; while it remains OK the pixel goes on to the pair solve.
                insar_result bad{st[q], nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
                insar_reference ref{s.p, s.v, {}, {}, {}};
                if (st[q] == GEOLOCATE_STATUS_OK) {
                    const double llh[3] = {lat[q], lon[q], hgt[q]};
                    insar_ground(e, llh, ref.ground, ref.up);
                    if (!line_ok || !flat_point(e, lk, ranges[q], flat, ref.flat))
                        bad.status = GEOLOCATE_STATUS_NO_SOLUTION;
                }
                // Exactly one branch runs, and either one writes pixel k and returns 0 or 1 for
                // the count.
                failed += bad.status != GEOLOCATE_STATUS_OK
                              ? put_failed(o, k, bad, starts)
                              : put_pair(o, k, *secondary, on, reference->wavelength, ref, starts);
            }
        }
    }
    return failed;
}

} // namespace

extern "C" {

// Takes pixels in any order, each with its own line, sample and height, and writes results in
// input order. Consecutive pixels with the same line time share one reference frame, so grouping
// pixels by line saves work.
size_t geolocate_insar_pixels(const geolocate_scene *reference, const geolocate_scene *secondary,
                              const ellipsoid_params *ellipsoid, size_t n, size_t row_length,
                              const double *lines, const double *samples, const double *heights,
                              const geolocate_insar_layers *out) {
    const insar_outputs o = outputs_of(*out);
    const int32_t check = pair_check(*reference, *secondary);
    if (check != GEOLOCATE_STATUS_OK) {
        fail_all(o, n, check);
        return n;
    }
    const double nan = std::nan("");
    const ellipsoid_k e = ellipsoid_of(*ellipsoid);
    const orbit ob1 = orbit_of(reference->orbit), ob2 = orbit_of(secondary->orbit);
    insar_secondary on(ob2);
    // A row_length of 0 treats all pixels as one row. If n is 0 as well, row is 0, but the loop
    // never runs and so never divides by it.
    const std::size_t row = row_length == 0 ? n : row_length;
    insar_starts starts = insar_restart;
    insar_flat flat;
    // NaN equals nothing, so the first valid pixel always builds its frame.
    double last_t = nan;
    look lk{};
    std::size_t failed = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // With a row_length of 100 this happens at pixels 0, 100 and 200. The frame in lk is kept,
        // because it depends on the line time and not on the row.
        if (k % row == 0)
            starts = insar_restart, flat = insar_flat{};
        insar_result bad{
            GEOLOCATE_STATUS_BAD_INPUT, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
        // Tested before any geometry. last_t and lk are untouched, so a following pixel on the
        // same line can still reuse the frame.
        if (!std::isfinite(lines[k]) || !std::isfinite(samples[k]) || !std::isfinite(heights[k])) {
            failed += put_failed(o, k, bad, starts);
            continue;
        }
        const double t = line_time(*reference, lines[k]);
        // Compares times, not line numbers, and is written as a negated equality so that a NaN on
        // either side counts as a new line. The starts are not reset here: within a row they
        // survive a change of line.
        if (!(t == last_t)) {
            // A new line: its frame, and its height-0 points afresh.
            flat = insar_flat{};
            state s{};
            if (platform_at(ob1, t, s) != GEOLOCATE_TERRAIN_OK) {
                bad.status = GEOLOCATE_STATUS_OUTSIDE_ORBIT;
                // lk still belongs to an earlier line, so the next pixel is made to build its
                // frame again.
                last_t = nan;
                failed += put_failed(o, k, bad, starts);
                continue;
            }
            lk = look_of(e, s, reference->look_side, 0.0, reference->wavelength);
            // Recorded even when the look failed: later pixels of this line then skip the setup
            // and are rejected by the status test below.
            last_t = t;
        }
        const double rho = sample_range(*reference, samples[k], t);
        insar_reference ref{lk.s.p, lk.s.v, {}, {}, {}};
        // Evaluated left to right: the frame must be usable before pixel_at solves the ground
        // point at the given height, and flat_point runs only if that succeeds. All three failures
        // report the same status.
        if (lk.status != GEOLOCATE_TERRAIN_OK ||
            !pixel_at(lk, rho, heights[k], e, ref.ground, ref.up) ||
            !flat_point(e, lk, rho, flat, ref.flat)) {
            bad.status = GEOLOCATE_STATUS_NO_SOLUTION;
            failed += put_failed(o, k, bad, starts);
            continue;
        }
        failed += put_pair(o, k, *secondary, on, reference->wavelength, ref, starts);
    }
    return failed;
}

size_t geolocate_insar_lines(const geolocate_scene *reference, const geolocate_scene *secondary,
                             const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
                             size_t first_line, size_t line_count,
                             const geolocate_insar_layers *out) {
    return insar_lines(reference, secondary, ellipsoid, dem, nullptr, first_line, line_count, out);
}

// Lets a caller that processes a DEM in several calls compute its statistics once. They must
// describe the same dem, which is not checked here; a null stats has them computed in the call, as
// in geolocate_insar_lines.
size_t geolocate_insar_lines_stats(const geolocate_scene *reference,
                                   const geolocate_scene *secondary,
                                   const ellipsoid_params *ellipsoid, const geolocate_dem *dem,
                                   const geolocate_dem_stats *stats, size_t first_line,
                                   size_t line_count, const geolocate_insar_layers *out) {
    return insar_lines(reference, secondary, ellipsoid, dem, stats, first_line, line_count, out);
}

} // extern "C"
