// SPDX-License-Identifier: MIT
#include "product_input.hpp"

#include "common.hpp"
#include "readers/reading.hpp"
#include "safe.hpp"
#include "sentinel1.hpp"
#include "zip_archive.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace cli {

// Reads a product in any supported form and can replace its orbit with one from a separate file.
// read_product picks the reader; with_orbit_file then asks product_span which times the product
// needs, cuts the orbit file around them and swaps in those state vectors. Orbit files count in
// UTC nanoseconds and products in seconds from their epoch, so times are converted both ways while
// the epoch stays fixed.
void product_span(const product &p, double &first, double &last) {
    const geolocate_scene s = p.scene();
    // Sample 0 of each line is enough, as only the azimuth times are wanted.
    std::vector<double> lines(p.lines), samples(p.lines, 0.0), t(p.lines), r(p.lines);
    for (std::size_t k = 0; k < p.lines; ++k)
        lines[k] = static_cast<double>(k);
    geolocate_scene_radar(&s, p.lines, lines.data(), samples.data(), t.data(), r.data(), nullptr);
    // Starting from reversed infinities, the first finite value becomes both ends; NaN times are
    // skipped.
    first = HUGE_VAL;
    last = -HUGE_VAL;
    auto widen = [&](double v) {
        if (std::isfinite(v)) {
            first = std::min(first, v);
            last = std::max(last, v);
        }
    };
    for (const double v : t)
        widen(v);
    // Check points may lie before the first line or after the last, and the orbit must reach them
    // too.
    for (const check_point &c : p.check_points)
        widen(c.azimuth_time);
}

product with_orbit_file(const product &p, const orbit_file::orbit &file) {
    double first = 0.0, last = 0.0;
    product_span(p, first, last);
    // Whole nanoseconds outwards, so that the span is covered entirely.
    const int64_t a = p.epoch + static_cast<int64_t>(std::floor(first * 1e9));
    // For example, 1.2000000004 s is 1200000000.4 ns and becomes 1200000001, while floor moves the
    // start earlier, for negative times as well.
    const int64_t b = p.epoch + static_cast<int64_t>(std::ceil(last * 1e9));
    const orbit_file::orbit o = orbit_file::around(file, a, b);
    // Works on a copy, since read_product may still hand the product with its first orbit to the
    // caller.
    product q = p;
    q.orbit_times.clear();
    for (const int64_t t : o.times)
        q.orbit_times.push_back(q.seconds(t));
    q.positions = o.positions;
    q.velocities = o.velocities;
    // Checked again because the new state vectors may not suit the scene.
    q.check();
    return q;
}

namespace {

// A Sentinel-1 SAFE in one of its forms (a folder holding manifest.safe,
// the manifest itself, a zip, a /vsizip/ path): read through safe.cpp.
bool safe_form(const std::string &path) {
    namespace fs = std::filesystem;
    std::string archive, member;
    std::error_code ec;
    // The error-code forms make a missing path count as no folder instead of throwing.
    return zip::split_vsizip(path, archive, member) || zip::is_zip(path) ||
           fs::path(path).filename() == "manifest.safe" ||
           (fs::is_directory(path, ec) && fs::exists(fs::path(path) / "manifest.safe", ec));
}

} // namespace

product read_product(const product_source &source, product *annotation_orbit) {
    product p;
    // Without any_format, every path goes to the Sentinel-1 reader, whatever its form.
    if (!source.any_format || safe_form(source.path)) {
        const safe::annotation_file f =
            safe::read_annotation_file(source.path, source.swath, source.polarisation);
        p = sentinel1::parse_annotation(f.data, f.source);
    } else {
        p = readers::read_any_product(source.path);
    }
    // Without an orbit file annotation_orbit is left untouched.
    if (source.orbit.empty())
        return p;
    const orbit_file::orbit file = orbit_file::read(source.orbit);
    product q = with_orbit_file(p, file);
    // Moved only after q has been built from p, which is not used again.
    if (annotation_orbit != nullptr)
        *annotation_orbit = std::move(p);
    return q;
}

} // namespace cli
