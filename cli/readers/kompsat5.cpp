// SPDX-License-Identifier: MIT
// KOMPSAT-5 *_Aux.xml <Auxiliary>; see python/geolocate/readers/kompsat5.py
// for what each element means, the same fields filled the same way.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"

#include <cmath>

#include <fmt/format.h>

namespace cli::readers {

// Fills a reading from a KOMPSAT-5 auxiliary file, where the orbit and image times are offsets in
// seconds from one ReferenceUTC. The orbit is built here from three flat number lists, and the
// epoch is moved to the first state vector. Image times are then carried over to that epoch by one
// shift, so the epoch has to be set before the shift is computed. The corners come with heights
// and known image positions, so they need no matching.
reading read_kompsat5(const std::string &path) {
    const document d(path);
    if (d.root_name() != "Auxiliary" || !d.find(nullptr, "Root", false))
        d.fail(fmt::format("not a KOMPSAT-5 Aux.xml (root <{}>, no Root)", d.root_name()));
    const XMLElement *root = d.find(nullptr, "Root");
    reading r;
    r.source = d.source();
    r.format = "KOMPSAT-5";
    r.mission = d.text(root, "SatelliteID");
    r.mode = d.text_or(root, "AcquisitionMode", "");
    r.product_type = d.text_or(root, "ProductType", "");
    r.pass = d.text_or(root, "OrbitDirection", "");
    const int64_t ref = d.time(root, "ReferenceUTC");
    const std::vector<double> ts = d.numbers(root, "StateVectorsTimes");
    r.positions = d.numbers(root, "ECEFSatellitePosition");
    r.velocities = d.numbers(root, "ECEFSatelliteVelocity");
    // Positions and velocities are flat x, y, z runs, three numbers per time. The empty test also
    // protects ts.front() below.
    if (ts.empty() || r.positions.size() != 3 * ts.size() || r.velocities.size() != 3 * ts.size())
        d.fail(fmt::format("{} StateVectorsTimes but {} position and {} velocity numbers",
                           ts.size(), r.positions.size(), r.velocities.size()));
    // With offsets 3600 and 3610 the epoch is ReferenceUTC plus 3600 s and the orbit times become
    // 0 and 10. Rounding to whole nanoseconds is the same here and in the loop, so the first time
    // is exactly the epoch.
    r.epoch = ref + std::llround(ts.front() * 1e9);
    for (const double t : ts)
        r.orbit_times.push_back(r.seconds(ref + std::llround(t * 1e9)));
    const std::string look = d.text(root, "LookSide");
    if (look != "LEFT" && look != "RIGHT")
        d.fail(fmt::format("<LookSide> is '{}', not LEFT or RIGHT", look));
    r.look_side = look == "LEFT" ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    r.wavelength = speed_of_light / d.positive(root, "RadarFrequency");
    const XMLElement *sw = d.find(root, "SubSwaths/SubSwath");
    r.polarisation = d.text_or(sw, "Polarisation", "");
    const XMLElement *sbi = d.find(sw, "SBI");
    // ReferenceUTC as seen from the epoch, usually not zero: -3600 in the example above, so a
    // first line stated at 3605 lands at 5 s.
    const double shift = r.seconds(ref);
    const double t0 = d.number(sbi, "ZeroDopplerAzimuthFirstTime");
    const double t1 = d.number(sbi, "ZeroDopplerAzimuthLastTime");
    const double r0 = d.number(sbi, "ZeroDopplerRangeFirstTime");
    const double r1 = d.number(sbi, "ZeroDopplerRangeLastTime");
    const double prf = d.positive(sw, "PRF"), fs = d.positive(sw, "SamplingRate");
    // First and last times are both on the grid, hence the + 1 here and for the samples: 2 s at a
    // PRF of 3000 gives 6001 lines.
    r.lines = static_cast<size_t>(std::llround((t1 - t0) * prf)) + 1;
    r.samples = static_cast<size_t>(std::llround((r1 - r0) * fs)) + 1;
    r.first_line_time = shift + t0;
    r.line_interval = 1.0 / prf;
    r.first_range_time = r0;
    r.range_sampling_rate = fs;
    struct corner {
        const char *name;
        bool late, far;
    };
    // Early and late pick the first or last line, near and far the first or last sample. The flags
    // must agree with the element names, since nothing else ties a coordinate to its corner.
    for (const corner k : {corner{"NearEarly", false, false}, corner{"FarEarly", false, true},
                           corner{"NearLate", true, false}, corner{"FarLate", true, true}}) {
        const std::string name = std::string(k.name) + "GeodeticCoordinates";
        const std::vector<double> v = d.numbers(sbi, name);
        if (v.size() != 3)
            d.fail(fmt::format("<{}> holds {} numbers, not latitude, longitude, height", name,
                               v.size()));
        check_point c;
        c.line = k.late ? static_cast<double>(r.lines - 1) : 0.0;
        c.pixel = k.far ? static_cast<double>(r.samples - 1) : 0.0;
        // Radar coordinates come from the stated end times, not from line and pixel, so they keep
        // the part that rounding to whole lines and samples drops.
        c.azimuth_time = shift + (k.late ? t1 : t0);
        // Range times are two-way, so half the light path is the slant range.
        c.slant_range = (k.far ? r1 : r0) * speed_of_light / 2.0;
        c.latitude = v[0];
        c.longitude = v[1];
        c.height = v[2];
        r.check_points.push_back(c);
    }
    r.notes.push_back(fmt::format("ellipsoid stated as {} a = {} b = {}; the library's WGS84 is "
                                  "used",
                                  d.text_or(root, "EllipsoidDesignator", "?"),
                                  d.text_or(root, "EllipsoidSemimajorAxis", "?"),
                                  d.text_or(root, "EllipsoidSemiminorAxis", "?")));
    r.notes.push_back(fmt::format("the frame: {} lines at 1/PRF, {} samples at 1/SamplingRate",
                                  r.lines, r.samples));
    return r;
}

} // namespace cli::readers
