// SPDX-License-Identifier: MIT
// Gaofen-3 meta.xml <product>; see python/geolocate/readers/gaofen3.py for
// what each element means, the same fields filled the same way.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"

#include <cmath>

#include <fmt/format.h>

namespace cli::readers {

// Turns one Gaofen-3 metadata file into a reading: the root and satellite are checked, then the
// orbit, radar constants, image frame and corners are filled. The line and sample counts are
// derived from times, rates and ranges, not read from the file. The state vectors come before the
// other times because they set the epoch that r.seconds counts from, and match_corners runs late
// because it needs the finished frame.
reading read_gaofen3(const std::string &path) {
    const document d(path);
    if (d.root_name() != "product" || !d.text_or(nullptr, "satellite", "").starts_with("GF3"))
        d.fail(fmt::format("not a Gaofen-3 meta.xml (root <{}>, satellite '{}')", d.root_name(),
                           d.text_or(nullptr, "satellite", "")));
    reading r;
    r.source = d.source();
    r.format = "Gaofen-3";
    r.mission = d.text(nullptr, "satellite");
    r.mode = d.text_or(nullptr, "sensor/imagingMode", "");
    r.product_type = d.text_or(nullptr, "productinfo/productType", "");
    r.polarisation = d.text_or(nullptr, "productinfo/productPolar", "");
    r.pass = d.text_or(nullptr, "Direction", "");
    read_state_vectors(r, d, nullptr, "GPS/GPSParam", "TimeStamp",
                       {"xPosition", "yPosition", "zPosition"},
                       {"xVelocity", "yVelocity", "zVelocity"});
    const std::string look = d.text(nullptr, "sensor/lookDirection");
    if (look != "L" && look != "R")
        d.fail(fmt::format("<lookDirection> is '{}', not R or L", look));
    r.look_side = look == "L" ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
    // The factor 1e9 brings the stated frequency to hertz: 5.4 gives 299792458 / 5.4e9, about
    // 0.0555 m.
    r.wavelength = speed_of_light / (d.positive(nullptr, "sensor/RadarCenterFrequency") * 1e9);
    const XMLElement *ii = d.find(nullptr, "imageinfo");
    const int64_t start = d.time(ii, "imagingTime/start"), end = d.time(ii, "imagingTime/end");
    const double prf = d.positive(ii, "eqvPRF"), fs = d.positive(ii, "eqvFs") * 1e6;
    const double near = d.positive(ii, "nearRange"), mid = d.positive(ii, "refRange");
    const double spacing = speed_of_light / (2.0 * fs);
    // Both end times belong to a line, hence the + 1: 2 s at 1500 Hz is 3000 intervals and so 3001
    // lines.
    r.lines = static_cast<size_t>(std::llround(static_cast<double>(end - start) / 1e9 * prf)) + 1;
    // The near-to-refRange distance is taken as half the swath and doubled: 15000 m at 1.5 m
    // spacing gives 20000 samples.
    r.samples = static_cast<size_t>(std::llround(2.0 * (mid - near) / spacing));
    r.first_line_time = r.seconds(start);
    r.line_interval = 1.0 / prf;
    r.first_range_time = 2.0 * near / speed_of_light;
    r.range_sampling_rate = fs;
    const double fdc = d.number(nullptr, "processinfo/AzFdc0");
    // One term in each direction makes the centroid constant over the image; an AzFdc0 of 40 is
    // stored as -40.
    r.doppler.azimuth_terms = 1;
    r.doppler.range_terms = 1;
    r.doppler.coefficients[0] = -fdc;
    r.check_doppler = true;
    r.notes.push_back(fmt::format("focused at the Doppler centroid -AzFdc0 = {} Hz (this "
                                  "library's sign); AzFdc1 {} not used",
                                  -fdc, d.text_or(nullptr, "processinfo/AzFdc1", "(none)")));
    r.notes.push_back(fmt::format("the frame: {} lines at 1/eqvPRF, {} samples at c/(2 eqvFs)",
                                  r.lines, r.samples));
    r.reference_height = d.number(nullptr, "processinfo/DEM");
    for (const char *k : {"topLeft", "topRight", "bottomLeft", "bottomRight"}) {
        check_point c;
        c.latitude = d.number(ii, std::string("corner/") + k + "/latitude");
        c.longitude = d.number(ii, std::string("corner/") + k + "/longitude");
        // The height is copied from reference_height, so that field has to be set before this
        // loop.
        c.height = r.reference_height;
        r.check_points.push_back(c);
    }
    match_corners(r);
    r.notes.push_back(fmt::format("the corners carry no height: checked at processinfo/DEM "
                                  "{:.3f} m, each at the image corner nearest it",
                                  r.reference_height));
    return r;
}

} // namespace cli::readers
