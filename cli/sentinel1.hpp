// SPDX-License-Identifier: MIT
// Reading a Sentinel-1 Level-1 annotation file (plain XML or gzipped) into
// the tool's product model (cli/product.hpp): the orbit state vectors, the
// image timing (bursts for IW/EW SLC, the ground-range polynomials of GRD),
// the radar frequency and the geolocation grid as check points. Times are
// UTC, read as whole nanoseconds since 1970-01-01 so that the file's
// microseconds are never rounded, and handed on as seconds from the first
// state vector's time (the product's epoch).
#pragma once

#include "product.hpp"

#include <cstdint>
#include <string>

namespace cli::sentinel1 {

// "2021-04-01T05:26:24.209736" (up to 9 fraction digits, an optional Z) as
// nanoseconds since 1970-01-01T00:00:00 UTC (no leap seconds, as the files
// count). Returns false on anything else, and for a time int64 nanoseconds
// cannot hold (before 1677-09-21 or after 2262-04-11).
bool parse_utc(const std::string &text, int64_t &ns);

// The same instant as text, with nine fraction digits.
std::string format_utc(int64_t ns);

// Reads and checks the file; throws cli::failure naming the file, the
// element and its line for a file that cannot be read, lacks what the tool
// needs or holds a value out of its domain (a non-finite number anywhere; a
// radar frequency, line interval, sampling rate, pixel spacing, slant-range
// time or count that is not positive), and for a product whose geometry
// geolocate_scene_check refuses.
product read_annotation(const std::string &path);
// The same from the file's bytes (a SAFE's member, say); `path` names it in
// messages.
product parse_annotation(const std::string &data, const std::string &path);

} // namespace cli::sentinel1
