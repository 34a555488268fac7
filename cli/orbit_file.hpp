// SPDX-License-Identifier: MIT
// Reading a Sentinel-1 orbit file (AUX_POEORB precise, AUX_RESORB
// restituted): ESA's Earth Explorer XML, plain, gzipped or zipped, with its
// state vectors (OSV: TAI, UTC, UT1 times; X .. VZ in the Earth-fixed
// frame), and picking the vectors around a product's span.
#pragma once

#include <geolocate.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli::orbit_file {

struct orbit {
    std::string source;    // the file read, for messages
    std::string file_type; // "AUX_POEORB", "AUX_RESORB"
    std::string mission;   // "Sentinel-1A"
    // UTC times as ns since 1970 (no leap seconds, as the files count);
    // positions and velocities packed as triples (m, m/s).
    std::vector<int64_t> times;
    std::vector<double> positions, velocities;
};

// Reads and checks the file: a path to the .EOF (plain or .gz), to a .zip
// holding one .EOF, or a GDAL-style /vsizip/ARCHIVE.zip/MEMBER path. Each
// vector's time is its UTC; a vector without UTC takes its TAI, read in UTC
// through the library's leap-second table. Throws failure naming the file
// and the element at fault (not Earth-fixed, a missing component, times not
// strictly increasing, fewer vectors than the interpolation needs).
orbit read(const std::string &path);

// The vectors a product spanning [first, last] (UTC ns) needs, as
// geolocate_orbit_select picks them (GEOLOCATE_ORBIT_FILE_MARGIN on either
// side). Throws failure, with both spans in UTC, when the file's vectors do
// not span [first, last].
orbit around(const orbit &o, int64_t first, int64_t last);

// How far one orbit's positions lie from another's at the same instants,
// in the reference's track frame: along its velocity, across (to the right
// of the track, along v x r) and radial (up, the rest of r), metres; the
// smallest and largest of each over `count` instants evenly spaced from
// `first` to `last` (s on both orbits' clock). A time either orbit does not
// cover is skipped; count 0 gives NaN.
struct shift {
    double along[2], across[2], radial[2];
    std::size_t instants;
};
shift orbit_shift(const geolocate_orbit &reference, const geolocate_orbit &other, double first,
                  double last, std::size_t count);

} // namespace cli::orbit_file
