// SPDX-License-Identifier: MIT
// The library's scene record (geolocate_scene) over a Sentinel-1
// annotation, for the subcommands that hand a whole scene to the library
// (coregister, the RTC band and geocode --rtc).
#pragma once

#include "common.hpp"
#include "sentinel1.hpp"

#include <geolocate.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cli {

// A scene record over an annotation: the record points into the
// annotation's arrays and into its own (orbit times, bursts, records).
struct scene_of {
    sentinel1::annotation a;
    std::vector<double> times;
    std::vector<geolocate_burst> bursts;
    std::vector<geolocate_range_polynomial> records;
    geolocate_scene s{};
    explicit scene_of(const std::string &path) : a(sentinel1::read_annotation(path)) {
        if (a.orbit_times.size() < GEOLOCATE_ORBIT_POINTS)
            throw failure(fmt::format("{}: the product's orbit has {} state vectors, fewer than "
                                      "the {} the interpolation needs",
                                      path, a.orbit_times.size(), GEOLOCATE_ORBIT_POINTS));
        times = a.orbit_seconds();
        s.orbit = {times.size(), times.data(), a.positions.data(), a.velocities.data()};
        s.look_side = GEOLOCATE_LOOK_RIGHT;
        s.wavelength = a.wavelength;
        s.lines = static_cast<size_t>(a.number_of_lines);
        s.samples = static_cast<size_t>(a.number_of_samples);
        s.first_line_time = a.seconds(a.first_line_time);
        s.line_interval = a.line_interval;
        s.first_range_time = a.first_range_time;
        s.range_sampling_rate = a.range_sampling_rate;
        s.sample_order = GEOLOCATE_SAMPLES_INCREASING;
        for (size_t b = 0; b < a.burst_times.size(); ++b)
            bursts.push_back({a.seconds(a.burst_times[b]),
                              b * static_cast<size_t>(a.lines_per_burst),
                              static_cast<size_t>(a.lines_per_burst)});
        if (!a.conversions.empty() && a.projection == "Ground Range") {
            for (const auto &c : a.conversions) {
                geolocate_range_polynomial p{};
                p.azimuth_time = a.seconds(c.azimuth_time);
                p.ground_range_origin = c.gr0;
                p.terms = std::min<size_t>(c.grsr.size(), GEOLOCATE_RANGE_TERMS);
                std::copy_n(c.grsr.begin(), p.terms, p.coefficients);
                records.push_back(p);
            }
            s.ground_range_spacing = a.range_pixel_spacing;
            s.range_polynomial_count = records.size();
            s.range_polynomials = records.data();
        } else if (!bursts.empty()) {
            s.burst_count = bursts.size();
            s.bursts = bursts.data();
        }
    }
    scene_of(const scene_of &) = delete;
    scene_of &operator=(const scene_of &) = delete;
};

} // namespace cli
