// SPDX-License-Identifier: MIT
#include "product.hpp"

#include "common.hpp"

#include <fmt/format.h>

namespace cli {

// Shows a product to the library as plain records of counts and pointers, and lets the library
// judge them. scene builds on orbit, and check on scene, so a change to the vectors calls for new
// records. status_list does the same for the status codes, taking their sentences from the
// library.
geolocate_orbit product::orbit() const {
    return {orbit_times.size(), orbit_times.data(), positions.data(), velocities.data()};
}

geolocate_scene product::scene() const {
    geolocate_scene s{};
    s.orbit = orbit();
    s.look_side = look_side;
    s.wavelength = wavelength;
    s.doppler = doppler;
    s.lines = lines;
    s.samples = samples;
    s.first_line_time = first_line_time;
    s.line_interval = line_interval;
    s.burst_count = bursts.size();
    // An empty vector's data pointer may be other than null, so null is passed explicitly along
    // with the count of 0.
    s.bursts = bursts.empty() ? nullptr : bursts.data();
    s.first_range_time = first_range_time;
    s.range_sampling_rate = range_sampling_rate;
    s.ground_range_spacing = ground_range_spacing;
    s.range_polynomial_count = range_polynomials.size();
    s.range_polynomials = range_polynomials.empty() ? nullptr : range_polynomials.data();
    s.sample_order = sample_order;
    s.orbit_extrapolation = orbit_extrapolation;
    return s;
}

void product::check() const {
    const geolocate_scene s = scene();
    // The library writes its detail here; the size goes with it to bound the text.
    char message[256];
    const int32_t st = geolocate_scene_check(&s, message, sizeof message);
    if (st != GEOLOCATE_STATUS_OK)
        throw failure(fmt::format("{}: the product's geometry is unusable: {} ({})", source,
                                  message, geolocate_status_text(st)));
}

std::string status_list() {
    std::string out;
    // The line break goes before each entry but the first, so the list ends without one.
    for (int32_t k = 0; k < GEOLOCATE_STATUS_COUNT; ++k)
        out += fmt::format("{}  {:2} {}", k ? "\n" : "", k, geolocate_status_text(k));
    return out;
}

} // namespace cli
