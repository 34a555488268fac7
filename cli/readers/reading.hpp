// SPDX-License-Identifier: MIT
// A product of another mission as the tool's readers fill it: the fields of
// the tool's product model (the library's geolocate_scene and the product's
// own check points), with what a reader found on the way. Every time is
// seconds from `epoch` (ns since 1970-01-01 UTC); ranges are metres of slant
// range, two-way times seconds.
#pragma once

#include <geolocate.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace cli::readers {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double speed_of_light = GEOLOCATE_SPEED_OF_LIGHT;

// One of the product's own geolocation points, NaN where it gives no value.
struct check_point {
    double line = nan, pixel = nan;
    double azimuth_time = nan;              // s from the epoch
    double slant_range = nan;               // m
    double latitude = nan, longitude = nan; // degrees
    double height = nan;                    // m above WGS84
};

struct reading {
    std::string source, format;
    std::string mission, mode, swath, product_type, polarisation, pass;
    int64_t epoch = 0; // ns since 1970 UTC
    double seconds(int64_t ns) const { return static_cast<double>(ns - epoch) / 1e9; }

    std::vector<double> orbit_times, positions, velocities; // s; m, m/s triples
    int32_t look_side = GEOLOCATE_LOOK_RIGHT;
    double wavelength = 0.0; // m
    geolocate_doppler_model doppler{};

    size_t lines = 0, samples = 0;
    double first_line_time = 0.0, line_interval = 0.0;
    int line_order = 1; // -1: line 0 is the latest (the model's lines are flipped)
    double first_range_time = 0.0, range_sampling_rate = 0.0;
    double ground_range_spacing = 0.0;
    std::vector<geolocate_range_polynomial> range_polynomials;
    int32_t sample_order = GEOLOCATE_SAMPLES_INCREASING;

    std::vector<check_point> check_points;
    bool check_doppler = false;     // the points lie on the product's Doppler
    double reference_height = nan;  // m, for points without a height
    std::vector<std::string> notes; // what the reader found and applied

    geolocate_orbit orbit() const {
        return {orbit_times.size(), orbit_times.data(), positions.data(), velocities.data()};
    }
};

struct read_options {
    bool corrections = true;  // TerraSAR-X: apply the stated delays and shift
    std::string polarisation; // SAOCOM: which Data/slc-*-<pol>.xml
};

// The format of a product folder or metadata file, from the content: the
// root element and its namespace, or the folder's layout ("terrasarx",
// "rcm", "iceye", "kompsat5", "saocom", "gaofen3", "sentinel1"). Throws
// failure naming what was found.
std::string detect(const std::string &path);

reading read_terrasarx(const std::string &path, const read_options &options);
reading read_rcm(const std::string &path);
reading read_iceye(const std::string &path);
reading read_kompsat5(const std::string &path);
reading read_saocom(const std::string &path, const read_options &options);
reading read_gaofen3(const std::string &path);

// detect, then the format's reader (Sentinel-1 is not read here).
reading read_product(const std::string &path, const read_options &options);

// The image corner (line, sample) nearest each check point's own radar
// coordinates, for corners whose order the format does not state.
void match_corners(reading &r);

} // namespace cli::readers
