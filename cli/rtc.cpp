// SPDX-License-Identifier: MIT
// The tool's RTC: see rtc.hpp.
#include "rtc.hpp"

#include "common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace cli {

namespace {

const ellipsoid_params wgs84_record = from_flattening(wgs84);

// The scene seen every `every`-th line and sample: coarse pixels of
// every x every product pixels, the same geometry.
geolocate_scene coarse(const geolocate_scene &s, std::size_t every) {
    geolocate_scene c = s;
    const auto k = static_cast<double>(every);
    c.lines = (s.lines + every - 1) / every;
    c.samples = (s.samples + every - 1) / every;
    c.line_interval = s.line_interval * k;
    c.range_sampling_rate = s.range_sampling_rate / k;
    c.ground_range_spacing = s.ground_range_spacing * k;
    return c;
}

// geolocate_scene_rtc over rows first .. first + count - 1 of scene, the
// rows split over threads (each row's result is the same bits whatever the
// split).
void factor_rows(const geolocate_scene &scene, const geolocate_dem &dem, unsigned threads,
                 std::size_t first, std::size_t count, double *out) {
    const std::size_t ns = scene.samples;
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
    std::vector<std::thread> pool;
    for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t a = count * p / parts, b = count * (p + 1) / parts;
        pool.emplace_back([&, a, b] {
            std::vector<int32_t> st((b - a) * ns);
            const geolocate_rtc_layers rec{nullptr, nullptr, out + a * ns, nullptr, st.data()};
            geolocate_scene_rtc(&scene, &wgs84_record, &dem, first + a, b - a, &rec);
        });
    }
    for (auto &t : pool)
        t.join();
}

} // namespace

rtc_correction::rtc_correction(const geolocate_scene &scene, const std::string &source,
                               const geolocate_dem &dem, unsigned threads)
    : scene_(scene), dem_(dem),
      threads_(threads ? threads : std::max(1u, std::thread::hardware_concurrency())) {
    if (scene_.burst_count > 0)
        throw failure(fmt::format("{}: a burst (TOPS) SLC has no RTC in this tool: take the "
                                  "GRD product, whose facets map into one image",
                                  source));
}

void rtc_correction::factors(std::size_t every, std::size_t first, std::size_t count,
                             double *out) const {
    const geolocate_scene c = coarse(scene_, every);
    factor_rows(c, dem_, threads_, first, count, out);
}

void rtc_correction::to_gamma0(std::size_t first, std::size_t count,
                               std::vector<double> &rows) {
    // The rows the last window shares with this one are taken from it (a
    // row's factors are the same bits whatever the rows computed with it);
    // the rest are computed, before and after the shared part.
    const std::size_t ns = scene_.samples, end = first + count;
    const std::size_t lo = std::clamp(cached_first_, first, end);
    const std::size_t hi = std::clamp(cached_first_ + cached_count_, lo, end);
    std::vector<double> f(count * ns);
    if (hi > lo)
        std::copy_n(cached_.begin() + static_cast<std::ptrdiff_t>((lo - cached_first_) * ns),
                    (hi - lo) * ns, f.begin() + static_cast<std::ptrdiff_t>((lo - first) * ns));
    const std::size_t before = hi > lo ? lo : end;
    if (before > first)
        factor_rows(scene_, dem_, threads_, first, before - first, f.data());
    if (hi > lo && end > hi)
        factor_rows(scene_, dem_, threads_, hi, end - hi, f.data() + (hi - first) * ns);
    for (std::size_t k = 0; k < f.size() && k < rows.size(); ++k)
        rows[k] = rows[k] * f[k]; // NaN factors (shadow, off the DEM) give NaN
    cached_ = std::move(f);
    cached_first_ = first;
    cached_count_ = count;
}

} // namespace cli
