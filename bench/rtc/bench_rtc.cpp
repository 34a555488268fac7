// SPDX-License-Identifier: MIT
//
// Speed of radiometric terrain correction and of the InSAR pair's geometry
// beside the terrain layers, as ratios measured in one run, on the terrain
// benchmark's orbit and hills (a circular orbit fixed in the Earth frame,
// crossing the equator northwards and looking east; a 1" DEM):
//   1. geolocate_scene_rtc against geolocate_terrain_layers (no mask and
//      with it) over the same image, per DEM cell the image holds and per
//      pixel, for pixels coarser than the DEM (60 m: four cells a pixel)
//      and finer (10 m: nine pixels a cell);
//   2. geolocate_insar_lines against the layers, and both with the DEM's
//      statistics computed once outside the timing (_stats, as the tool
//      calls them), and geolocate_insar_pixels at one height against
//      geolocate_doppler_image, per pixel;
//   3. "memory": the peak resident size of a whole-scene RTC streamed in
//      blocks of 128 lines (only one block's outputs held).
//
//   geolocate_bench_rtc             the ratios
//   geolocate_bench_rtc memory L S  the peak memory of an L x S scene
//   geolocate_bench_rtc calls K N [FILE]  N calls of one contender, K one
//       of rtc60 layers60 rtc10 layers10 (the scenes above, for counting
//       instructions: perf stat over N calls less over 0 calls); FILE gets
//       the RTC's five layers (raw doubles, then the int32 statuses) for
//       comparing two builds
#include <geolocate.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double a_wgs84 = GEOLOCATE_WGS84_A;
constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;
constexpr double c_light = GEOLOCATE_SPEED_OF_LIGHT;

// Calls f three times and returns the fastest run's seconds, so f must be repeatable. Anything it
// writes or assigns, such as a failure count, is what the third call left behind.
double seconds_of(auto f) {
    double best = 1e300; // best of three
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. The figure is a high-water mark
// that does not fall when memory is freed, so two readings differ only if the work between them
// pushed the process past its earlier peak.
double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Owns both orbits, the heights and the DEM descriptor over them. dem, and each scene made from
// this object, carry raw pointers into its vectors, so the object must outlive them and the
// vectors must not be resized afterwards. A copy's dem would still point at the original's h,
// which is why the program builds one object and hands it on by const reference.
struct world {
    ellipsoid_params wgs84{};
    std::vector<double> times, pos, vel, times2, pos2, vel2, h;
    geolocate_dem dem{};
    world() {
        wgs84 = geolocate_wgs84;
        // The angular rate ties position to velocity: 7500 m/s over 7,078,137 m is about 0.00106
        // rad/s. The velocities below are the exact time derivatives of the positions, so a change
        // to one formula needs the matching change in the other.
        const double radius = a_wgs84 + 700e3, speed = 7500.0, w = speed / radius;
        // Steps of 10 s are exact in floating point, so the loop does reach t = 100 and yields 21
        // state vectors.
        for (double t = -100.0; t <= 100.0; t += 10.0) {
            times.push_back(t);
            pos.insert(pos.end(), {radius * std::cos(w * t), 0.0, radius * std::sin(w * t)});
            vel.insert(vel.end(), {-speed * std::sin(w * t), 0.0, speed * std::cos(w * t)});
            // The secondary: 150 m higher, its plane turned by 2e-5 rad.
            const double r2 = radius + 150.0, s2 = speed * r2 / radius, tilt = 2e-5;
            times2.push_back(t);
            // The y component is x times the tilt, about 141.6 m at t = 0 (7,078,287 m times
            // 2e-5). The speed s2 grows with the radius, which keeps the angular rate w, so the
            // two satellites stay abreast at every time.
            pos2.insert(pos2.end(),
                        {r2 * std::cos(w * t), r2 * std::cos(w * t) * tilt, r2 * std::sin(w * t)});
            vel2.insert(vel2.end(), {-s2 * std::sin(w * t), -s2 * std::sin(w * t) * tilt,
                                     s2 * std::cos(w * t)});
        }
        // At 1" spacing this spans a third of a degree in latitude and one degree in longitude:
        // 4.32 million doubles, about 33 MiB, which dominates the memory held before a run.
        const size_t rows = 1200, cols = 3600;
        const double d = 1.0 / 3600.0, lat0 = 0.15, lon0 = 4.0;
        h.resize(rows * cols);
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < cols; ++c) {
                const double la = lat0 - static_cast<double>(r) * d,
                             lo = lon0 + static_cast<double>(c) * d;
                // Heights run between 50 and 550 m. The degrees are scaled and then taken as
                // radians, so the hills repeat about every 0.07 degree of latitude (2 pi / 90) and
                // 0.09 degree of longitude (2 pi / 70).
                h[r * cols + c] = 300.0 + 250.0 * std::sin(la * 90.0) * std::cos(lo * 70.0);
            }
        // The latitude spacing is negative because row 0 is the northernmost, as h was filled. NaN
        // marks no data, and since every generated height is finite, the grid has no voids.
        dem = {rows,        cols,    lat0 * deg, lon0 * deg,
               -d * deg,    d * deg, h.data(),   static_cast<ptrdiff_t>(cols),
               std::nan("")};
    }
    geolocate_scene scene(size_t lines, size_t samples, double line_interval, double range_spacing,
                          bool secondary = false) const {
        geolocate_scene s{};
        s.orbit = secondary
                      ? geolocate_orbit{times2.size(), times2.data(), pos2.data(), vel2.data()}
                      : geolocate_orbit{times.size(), times.data(), pos.data(), vel.data()};
        s.look_side = GEOLOCATE_LOOK_RIGHT;
        s.wavelength = 0.0555;
        s.lines = lines;
        s.samples = samples;
        s.line_interval = line_interval;
        // Centres the image on t = 0, the equator crossing: 250 lines of 0.008 s start at -1 s.
        s.first_line_time = -0.5 * static_cast<double>(lines) * line_interval;
        // Range is sampled in two-way time, hence the factor 2: a 60 m slant spacing gives about
        // 2.5 MHz. The first sample lies at a slant range of 862 km.
        s.range_sampling_rate = c_light / (2.0 * range_spacing);
        s.first_range_time = 2.0 * 862e3 / c_light;
        s.sample_order = GEOLOCATE_SAMPLES_INCREASING;
        if (secondary) { // a wider image, so that it holds every reference pixel
            s.lines += 200, s.samples += 200;
            // Starting 100 lines and 100 samples earlier, with 200 more of each, leaves a margin
            // of 100 on every side. first_line_time was derived from the count before it grew, so
            // this shift keeps the image centred on t = 0.
            s.first_line_time -= 100.0 * line_interval;
            s.first_range_time -= 2.0 * 100.0 * range_spacing / c_light;
        }
        return s;
    }
};

// The DEM nodes that map inside the image: its cells, to the node.
size_t cells_in(const world &w, const geolocate_scene &s) {
    const geolocate_orbit &o = s.orbit;
    size_t inside = 0;
    std::vector<double> t(w.dem.cols), r(w.dem.cols), llh(3 * w.dem.cols);
    std::vector<int32_t> st(w.dem.cols);
    for (size_t i = 0; i < w.dem.rows; i += 4) { // every 4th row, times 4
        for (size_t c = 0; c < w.dem.cols; ++c) {
            llh[3 * c] = w.dem.first_latitude + static_cast<double>(i) * w.dem.latitude_spacing;
            llh[3 * c + 1] =
                w.dem.first_longitude + static_cast<double>(c) * w.dem.longitude_spacing;
            llh[3 * c + 2] = w.h[i * w.dem.cols + c];
        }
        geolocate_terrain_radar_coordinates(&o, &w.wgs84, w.dem.cols, 0, llh.data(), 0.0, 0.0,
                                            t.data(), r.data(), st.data());
        for (size_t c = 0; c < w.dem.cols; ++c) {
            // Fractional line and sample of the node; r is a one-way range in metres, so it is
            // doubled before becoming a time. A pixel reaches half a step either side of its
            // centre, so 250 lines accept -0.5 to 249.5. Nodes with a nonzero status are not
            // counted.
            const double l = (t[c] - s.first_line_time) / s.line_interval;
            const double m = (r[c] * 2.0 / c_light - s.first_range_time) * s.range_sampling_rate;
            inside += st[c] == 0 && l >= -0.5 && l <= static_cast<double>(s.lines) - 0.5 &&
                      m >= -0.5 && m <= static_cast<double>(s.samples) - 0.5;
        }
    }
    return 4 * inside;
}

// Times the contenders one after another on one scene. They write into the same buffers, so each
// overwrites the results of the one before, and only the times and the failure counts last until
// the report.
void compare(const world &w, const char *what, size_t nl, size_t ns, double dt, double dr) {
    const geolocate_scene s = w.scene(nl, ns, dt, dr), s2 = w.scene(nl, ns, dt, dr, true);
    const size_t m = nl * ns, cells = cells_in(w, s);
    // The layers take explicit axes where the RTC takes the scene, so both axes are derived from
    // the scene to describe the same pixels. Ranges are one-way metres: at 60 m spacing sample 1
    // lies at 862,060 m.
    std::vector<double> lt(nl), rg(ns);
    for (size_t i = 0; i < nl; ++i)
        lt[i] = s.first_line_time + static_cast<double>(i) * dt;
    for (size_t j = 0; j < ns; ++j)
        rg[j] =
            (s.first_range_time + static_cast<double>(j) / s.range_sampling_rate) * (0.5 * c_light);
    const geolocate_radar_grid grid{nl, ns,  lt.data(),    rg.data(),
                                    0,  0.0, s.wavelength, GEOLOCATE_LOOK_RIGHT};
    std::vector<double> a(m), b(m), c(m), d(m), e(m), f(m), los(3 * m), g(m), k(m), l(m), n(m);
    std::vector<uint8_t> mask(m);
    std::vector<int32_t> st(m), it(m);
    geolocate_layers no_mask{a.data(), b.data(),   c.data(), d.data(),  e.data(),
                             f.data(), los.data(), nullptr,  st.data(), it.data()};
    // Shares every buffer with no_mask and differs in the mask pointer alone, so the gap between
    // the two timings is the cost of the mask.
    geolocate_layers with_mask = no_mask;
    with_mask.mask = mask.data();
    const double t_layers = seconds_of(
        [&] { geolocate_terrain_layers(&s.orbit, &w.wgs84, &w.dem, &grid, 0, nl, &no_mask); });
    // The layers and the InSAR lines with the DEM's statistics computed
    // once, outside the timing (as the tool calls them).
    geolocate_dem_stats dem_stats{};
    geolocate_dem_statistics(&w.dem, &dem_stats);
    const double t_layers_stats = seconds_of([&] {
        geolocate_terrain_layers_stats(&s.orbit, &w.wgs84, &w.dem, &dem_stats, &grid, 0, nl,
                                       &no_mask);
    });
    const double t_mask = seconds_of(
        [&] { geolocate_terrain_layers(&s.orbit, &w.wgs84, &w.dem, &grid, 0, nl, &with_mask); });
    const geolocate_rtc_layers rl{a.data(), b.data(), c.data(), d.data(), st.data()};
    size_t failed = 0;
    const double t_rtc =
        seconds_of([&] { failed = geolocate_scene_rtc(&s, &w.wgs84, &w.dem, 0, nl, &rl); });
    const geolocate_insar_layers il{a.data(), b.data(), c.data(), d.data(), e.data(),   f.data(),
                                    g.data(), k.data(), l.data(), n.data(), los.data(), st.data()};
    size_t insar_failed = 0;
    const double t_insar = seconds_of(
        [&] { insar_failed = geolocate_insar_lines(&s, &s2, &w.wgs84, &w.dem, 0, nl, &il); });
    const double t_insar_stats = seconds_of(
        [&] { geolocate_insar_lines_stats(&s, &s2, &w.wgs84, &w.dem, &dem_stats, 0, nl, &il); });
    // Every pixel centre, row by row, at 300 m. The flat image batch below uses the same height,
    // lines and ranges, so the ratio of the two compares equal work per pixel.
    std::vector<double> pl(m), ps(m), ph(m, 300.0);
    for (size_t i = 0; i < nl; ++i)
        for (size_t j = 0; j < ns; ++j)
            pl[i * ns + j] = static_cast<double>(i), ps[i * ns + j] = static_cast<double>(j);
    const double t_pixels = seconds_of([&] {
        geolocate_insar_pixels(&s, &s2, &w.wgs84, m, ns, pl.data(), ps.data(), ph.data(), &il);
    });
    const double t_flat = seconds_of([&] {
        const double h0 = 300.0, zero = 0.0;
        geolocate_doppler_image(s.orbit.n, s.orbit.times, s.orbit.positions, s.orbit.velocities, 0,
                                nl, lt.data(), 0.0, 0.0, 0, ns, rg.data(), 0.0, 0.0, &zero, 0, 0,
                                s.wavelength, GEOLOCATE_LOOK_RIGHT, &h0, 0, 0, &w.wgs84, a.data(),
                                b.data(), c.data(), d.data(), e.data(), st.data(), ns);
    });
    // Turns seconds into microseconds per unit: 0.05 s over 50,000 pixels is 1 us/pixel. cells is
    // a divisor, so a scene that misses the DEM would print infinite times per cell.
    const double per_cell = 1e6 / static_cast<double>(cells), per_px = 1e6 / static_cast<double>(m);
    std::printf("\n%s: %zu x %zu pixels, %zu DEM cells in the image (%.2f a pixel); RTC failed "
                "%zu, InSAR failed %zu\n",
                what, nl, ns, cells, static_cast<double>(cells) / static_cast<double>(m), failed,
                insar_failed);
    std::printf("  layers, no mask            %8.3f us/cell %8.3f us/pixel\n", t_layers * per_cell,
                t_layers * per_px);
    std::printf("  layers, with mask          %8.3f us/cell %8.3f us/pixel\n", t_mask * per_cell,
                t_mask * per_px);
    std::printf("  RTC (geolocate_scene_rtc)  %8.3f us/cell %8.3f us/pixel  ratio %.2f to layers, "
                "%.2f to layers with mask\n",
                t_rtc * per_cell, t_rtc * per_px, t_rtc / t_layers, t_rtc / t_mask);
    // The first figure sets RTC time per cell against layers time per pixel: if the RTC takes
    // twice as long in total and there are four cells a pixel, it prints 0.50 while the second
    // prints 2.00.
    std::printf("  RTC a DEM cell / layers a pixel %.2f, RTC a pixel / layers a pixel %.2f\n",
                (t_rtc * per_cell) / (t_layers * per_px), t_rtc / t_layers);
    std::printf("  InSAR over the DEM (lines) %19s %8.3f us/pixel  ratio %.2f to layers\n", "",
                t_insar * per_px, t_insar / t_layers);
    std::printf("  layers, statistics given   %8.3f us/cell %8.3f us/pixel\n",
                t_layers_stats * per_cell, t_layers_stats * per_px);
    std::printf("  InSAR lines, stats given   %19s %8.3f us/pixel  ratio %.2f to layers with "
                "statistics given\n",
                "", t_insar_stats * per_px, t_insar_stats / t_layers_stats);
    std::printf("  InSAR at a height (pixels) %19s %8.3f us/pixel  ratio %.2f to the flat image "
                "batch (%.3f us/pixel), %.2f to layers\n",
                "", t_pixels * per_px, t_pixels / t_flat, t_flat * per_px, t_pixels / t_layers);
}

} // namespace

int main(int argc, char **argv) {
    const world w;
    if (argc > 1 && std::strcmp(argv[1], "memory") == 0) {
        const size_t nl = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4000;
        const size_t ns = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 3000;
        const geolocate_scene s = w.scene(nl, ns, 0.0015, 7.0);
        const size_t block = 128;
        // Sized for one block, not the scene: at 3000 samples each double layer takes about 2.9
        // MiB, where 4000 lines would take about 92 MiB.
        std::vector<double> ag(block * ns), bg(block * ns);
        std::vector<int32_t> st(block * ns);
        const geolocate_rtc_layers rl{ag.data(), nullptr, bg.data(), nullptr, st.data()};
        // Read after the vectors are zero-filled, so their pages already count and any later
        // growth comes from the run itself.
        const double before = peak_mib();
        const auto t0 = std::chrono::steady_clock::now();
        size_t failed = 0;
        // Each block overwrites the one before. The last may be short: 4000 lines make 31 full
        // blocks and one of 32 lines, hence the min.
        for (size_t first = 0; first < nl; first += block)
            failed +=
                geolocate_scene_rtc(&s, &w.wgs84, &w.dem, first, std::min(block, nl - first), &rl);
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("whole scene %zu x %zu (10 m pixels) over the %zu x %zu DEM in blocks of %zu "
                    "lines: %.1f s, %zu pixels not OK; peak resident %.1f MiB before the run "
                    "(DEM, outputs of one block), %.1f MiB after\n",
                    nl, ns, w.dem.rows, w.dem.cols, block, secs, failed, before, peak_mib());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "calls") == 0) {
        const char *kind = argc > 2 ? argv[2] : "rtc60";
        const int n = argc > 3 ? std::atoi(argv[3]) : 1;
        // "60" anywhere in the name selects the coarse scene, and a leading "rtc" selects the RTC
        // further down. Any other name falls through to the layers on the fine scene.
        const bool coarse = std::strstr(kind, "60") != nullptr;
        const size_t nl = coarse ? 250 : 600, ns = coarse ? 200 : 800;
        const geolocate_scene s =
            coarse ? w.scene(nl, ns, 0.008, 60.0) : w.scene(nl, ns, 0.0015, 7.0);
        const size_t m = nl * ns;
        std::vector<double> a(m), b(m), c(m), d(m), e(m), f(m), los(3 * m), lt(nl), rg(ns);
        std::vector<int32_t> st(m), it(m);
        for (size_t i = 0; i < nl; ++i)
            lt[i] = s.first_line_time + static_cast<double>(i) * s.line_interval;
        for (size_t j = 0; j < ns; ++j)
            rg[j] = (s.first_range_time + static_cast<double>(j) / s.range_sampling_rate) *
                    (0.5 * c_light);
        const geolocate_radar_grid grid{nl, ns,  lt.data(),    rg.data(),
                                        0,  0.0, s.wavelength, GEOLOCATE_LOOK_RIGHT};
        const geolocate_layers ly{a.data(), b.data(),   c.data(), d.data(),  e.data(),
                                  f.data(), los.data(), nullptr,  st.data(), it.data()};
        const geolocate_rtc_layers rl{a.data(), b.data(), c.data(), d.data(), st.data()};
        // With N = 0 the setup and the cell count still run, so subtracting that run's
        // instructions leaves those of the calls alone.
        for (int k = 0; k < n; ++k) {
            if (std::strncmp(kind, "rtc", 3) == 0)
                geolocate_scene_rtc(&s, &w.wgs84, &w.dem, 0, nl, &rl);
            else
                geolocate_terrain_layers(&s.orbit, &w.wgs84, &w.dem, &grid, 0, nl, &ly);
        }
        std::printf("%s: %d calls, %zu pixels, %zu DEM cells in the image\n", kind, n, m,
                    cells_in(w, s));
        if (argc > 4) {
            std::FILE *fp = std::fopen(argv[4], "wb");
            if (!fp)
                return 1;
            // Raw values in the machine's byte order with no header, 36 bytes a pixel: 1.8 MB for
            // the coarse scene. After a layers contender the same buffers hold that call's first
            // four outputs instead.
            for (const std::vector<double> *v : {&a, &b, &c, &d})
                std::fwrite(v->data(), sizeof(double), m, fp);
            std::fwrite(st.data(), sizeof(int32_t), m, fp);
            std::fclose(fp);
        }
        return 0;
    }
    compare(w, "pixels coarser than the DEM (60 m slant, 0.008 s)", 250, 200, 0.008, 60.0);
    compare(w, "pixels finer than the DEM (7 m slant, 0.0015 s, about 10 m)", 600, 800, 0.0015,
            7.0);
    return 0;
}
