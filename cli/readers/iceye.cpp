// SPDX-License-Identifier: MIT
// ICEYE metadata XML <Metadata>; see python/geolocate/readers/iceye.py for
// what each element means, the same fields filled the same way.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace cli::readers {

// Fills a reading from one ICEYE metadata file, with two ways to describe range. Products whose
// level starts with GRD get a ground-range polynomial and a pixel spacing, the others a first
// range time and a sampling rate. The orbit is read first because it sets the epoch behind
// r.seconds, and product_type has to be filled before the range branch tests it.
reading read_iceye(const std::string &path) {
    const document d(path);
    if (d.root_name() != "Metadata" || !d.find(nullptr, "Orbit_State_Vectors", false))
        d.fail(fmt::format("not an ICEYE metadata file (root <{}>, no Orbit_State_Vectors)",
                           d.root_name()));
    reading r;
    r.source = d.source();
    r.format = "ICEYE";
    r.mission = d.text(nullptr, "satellite_name");
    r.mode = d.text(nullptr, "acquisition_mode");
    r.product_type = d.text(nullptr, "product_level");
    r.polarisation = d.text_or(nullptr, "polarization", "");
    r.pass = d.text_or(nullptr, "orbit_direction", "");
    read_state_vectors(r, d, nullptr, "Orbit_State_Vectors/orbit_vector", "time",
                       {"posX", "posY", "posZ"}, {"velX", "velY", "velZ"});
    const std::string look = d.text(nullptr, "look_side");
    if (look != "left" && look != "right")
        d.fail(fmt::format("<look_side> is '{}', not left or right", look));
    r.look_side = look == "left" ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    // The carrier frequency is used as hertz, with no scaling.
    r.wavelength = speed_of_light / d.positive(nullptr, "carrier_frequency");
    r.lines = static_cast<size_t>(d.integer(nullptr, "number_of_azimuth_samples"));
    r.samples = static_cast<size_t>(d.integer(nullptr, "number_of_range_samples"));
    r.first_line_time = r.seconds(d.time(nullptr, "zerodoppler_start_utc"));
    r.line_interval = d.positive(nullptr, "azimuth_time_interval");
    if (r.product_type.starts_with("GRD")) {
        const XMLElement *g = d.find(nullptr, "GRSR_Coefficients");
        std::vector<std::pair<int64_t, double>> cs;
        for (const XMLElement *c : d.all(g, "coefficient"))
            cs.emplace_back(d.integer(c, "number"), d.number(c, "value"));
        // Pairs compare by number first, so this puts the coefficients in ascending order whatever
        // order the file lists them in.
        std::sort(cs.begin(), cs.end());
        // The bound is checked before the loop below writes into the fixed coefficients array.
        if (cs.size() > GEOLOCATE_RANGE_TERMS)
            d.fail(fmt::format("<GRSR_Coefficients> holds {} coefficients, more than {}", cs.size(),
                               GEOLOCATE_RANGE_TERMS));
        geolocate_range_polynomial q{};
        for (size_t k = 0; k < cs.size(); ++k) {
            // After sorting, position k must hold number k + 1, which catches gaps, repeats and
            // numbering from zero: 1, 2, 2 stops at k = 2, where 3 is expected.
            if (cs[k].first != static_cast<int64_t>(k) + 1)
                d.fail("<GRSR_Coefficients> are not numbered 1 .. n");
            q.coefficients[k] = cs[k].second;
        }
        // The braces on q zeroed the whole array, so coefficients past terms stay 0.
        q.terms = cs.size();
        q.azimuth_time = r.seconds(d.time(g, "zero_doppler_time"));
        q.ground_range_origin = d.number(g, "ground_range_origin");
        r.ground_range_spacing = d.positive(nullptr, "range_spacing");
        r.range_polynomials.push_back(q);
    } else {
        r.first_range_time = d.number(nullptr, "first_pixel_time");
        r.range_sampling_rate = d.positive(nullptr, "range_sampling_rate");
    }
    r.reference_height = d.number(nullptr, "avg_scene_height");
    for (const char *name :
         {"coord_first_near", "coord_first_far", "coord_last_near", "coord_last_far"}) {
        const std::vector<double> v = d.numbers(nullptr, name);
        // The four values are positional, sample before line, so the count is checked before they
        // are indexed.
        if (v.size() != 4)
            d.fail(fmt::format("<{}> holds {} numbers, not sample line latitude longitude", name,
                               v.size()));
        check_point c;
        c.pixel = v[0] - 1.0;
        c.line = v[1] - 1.0;
        c.latitude = v[2];
        c.longitude = v[3];
        r.check_points.push_back(c);
    }
    r.notes.push_back(fmt::format("the corners carry no height: checked at avg_scene_height "
                                  "{:.4f} m",
                                  r.reference_height));
    r.notes.push_back(fmt::format("tropo_range_delay stated {} m, not applied",
                                  d.text_or(nullptr, "tropo_range_delay", "(none)")));
    return r;
}

} // namespace cli::readers
