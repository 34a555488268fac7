// SPDX-License-Identifier: MIT
// Reading a Sentinel-1 Level-1 annotation file (plain XML or gzipped): the
// orbit state vectors, the image timing, the radar frequency and the
// geolocation grid. Times are UTC, kept as whole nanoseconds since
// 1970-01-01 so that the file's microseconds are never rounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli::sentinel1 {

// The speed of light in vacuum, exact by the definition of the metre.
inline constexpr double speed_of_light = 299792458.0;

// "2021-04-01T05:26:24.209736" (up to 9 fraction digits, an optional Z) as
// nanoseconds since 1970-01-01T00:00:00 UTC (no leap seconds, as the files
// count). Returns false on anything else, and for a time int64 nanoseconds
// cannot hold (before 1677-09-21 or after 2262-04-11).
bool parse_utc(const std::string &text, int64_t &ns);

// The same instant as text, with nine fraction digits.
std::string format_utc(int64_t ns);

struct grid_point {
    int64_t azimuth_time;    // ns since 1970, UTC
    double slant_range_time; // s, two-way
    int64_t line, pixel;
    double latitude, longitude;              // degrees
    double height;                           // m above WGS84
    double incidence_angle, elevation_angle; // degrees, as ESA gives them
};

struct annotation {
    std::string source; // the file's name, for messages
    std::string mission, mode, swath, product_type, polarisation, pass;
    double radar_frequency = 0.0; // Hz
    double wavelength = 0.0;      // m, c / f

    // Orbit: Earth-fixed state vectors. Times in ns since 1970; positions
    // and velocities packed as triples (m, m/s).
    std::vector<int64_t> orbit_times;
    std::vector<double> positions, velocities;

    // Image timing.
    int64_t first_line_time = 0;      // ns since 1970, zero-Doppler time of line 0
    double line_interval = 0.0;       // s
    double first_range_time = 0.0;    // s, two-way slant-range time of sample 0
    double range_pixel_spacing = 0.0; // m
    double range_sampling_rate = 0.0; // Hz
    int64_t number_of_lines = 0, number_of_samples = 0;
    std::string projection; // "Slant Range" (SLC) or "Ground Range" (GRD)

    std::vector<grid_point> grid;

    // IW/EW SLC: bursts, each with the azimuth time of its first line
    // (ns since 1970); image line b * lines_per_burst + i is line i of
    // burst b. Empty for stripmap and GRD.
    int64_t lines_per_burst = 0;
    std::vector<int64_t> burst_times;

    // GRD: the ground-range to slant-range polynomials, each valid at its
    // azimuth time: slant range (m) = sum_k grsr[k] (ground range - gr0)^k.
    struct range_conversion {
        int64_t azimuth_time;
        double gr0;
        std::vector<double> grsr;
    };
    std::vector<range_conversion> conversions;

    // Seconds from the first state vector's time: the time axis handed to
    // the library. Exact to the nanosecond before the one division.
    double seconds(int64_t ns) const { return static_cast<double>(ns - orbit_times.front()) / 1e9; }
    // The orbit's times on that axis.
    std::vector<double> orbit_seconds() const;
};

// Reads and checks the file; throws cli::failure naming the file and the
// element for a file that cannot be read or lacks what the tool needs.
annotation read_annotation(const std::string &path);

} // namespace cli::sentinel1
