// SPDX-License-Identifier: MIT
// A radar product as the tool holds it: what a reader (cli/sentinel1.cpp,
// and the readers of other missions) fills from a product's metadata, and
// the library's scene record over it. Every law that turns a pixel into
// radar coordinates and back, picks a burst or a range record, or tests a
// DEM's coverage is the library's (the geolocate_scene_ routines); this
// holds numbers only.
#pragma once

#include <geolocate.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace cli {

// One of the product's own geolocation points (Sentinel-1's geolocation
// grid, say), NaN where the product gives no value.
struct check_point {
    double line = std::numeric_limits<double>::quiet_NaN();
    double pixel = std::numeric_limits<double>::quiet_NaN();
    double azimuth_time = std::numeric_limits<double>::quiet_NaN(); // s from the epoch
    double slant_range = std::numeric_limits<double>::quiet_NaN();  // m
    double latitude = std::numeric_limits<double>::quiet_NaN();     // degrees
    double longitude = std::numeric_limits<double>::quiet_NaN();    // degrees
    double height = std::numeric_limits<double>::quiet_NaN();       // m above WGS84
};

struct product {
    std::string source; // the file read, for messages
    std::string mission, mode, swath, product_type, polarisation, pass;

    // The time origin: nanoseconds since 1970-01-01 UTC (no leap seconds,
    // as the products count). Every time below is seconds from it.
    int64_t epoch = 0;
    // Seconds from the epoch of a UTC instant in ns: exact to the
    // nanosecond before the one division.
    double seconds(int64_t ns) const { return static_cast<double>(ns - epoch) / 1e9; }
    // The UTC instant (ns) of seconds from the epoch, to the nearest ns.
    int64_t utc(double s) const { return epoch + std::llround(s * 1e9); }

    // The orbit: Earth-fixed state vectors; positions and velocities packed
    // as triples (m, m/s).
    std::vector<double> orbit_times, positions, velocities;

    int32_t look_side = GEOLOCATE_LOOK_RIGHT;
    double wavelength = 0.0; // m
    geolocate_doppler_model doppler{};

    // The image and its timing (see geolocate_scene in the header).
    size_t lines = 0, samples = 0;
    double first_line_time = 0.0, line_interval = 0.0;
    std::vector<geolocate_burst> bursts;
    double first_range_time = 0.0, range_sampling_rate = 0.0;
    double ground_range_spacing = 0.0; // 0: a slant-range image
    std::vector<geolocate_range_polynomial> range_polynomials;
    int32_t sample_order = GEOLOCATE_SAMPLES_INCREASING;
    double orbit_extrapolation = 0.0; // s past either end of the orbit allowed

    std::vector<check_point> check_points;

    // The library's records over this product's own vectors: valid while
    // the product lives and is not changed.
    geolocate_orbit orbit() const;
    geolocate_scene scene() const;
    // Throws failure naming the source when geolocate_scene_check refuses
    // the scene.
    void check() const;
};

// Every GEOLOCATE_STATUS_ code with the library's sentence, one a line
// ("  0 ok"), for the tool's help: the tool's status table is the library's.
std::string status_list();

} // namespace cli
