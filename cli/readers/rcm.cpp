// SPDX-License-Identifier: MIT
// RADARSAT Constellation Mission metadata/product.xml; see
// python/geolocate/readers/rcm.py for what each element means, the same
// fields filled the same way.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

namespace cli::readers {

namespace {

// Reads an RCM product.xml into a reading, covering slant-range and ground-range images and
// rasters stored in either time or range direction. This helper turns an ordering word into 1 or
// -1 and rejects other text; read_rcm uses it for lines and samples. The state vectors set the
// epoch first, then the frame is filled, then either sorted ground-to-slant polynomials or a first
// range time and sampling rate. Tie points close the reading, each with its own line, pixel and
// height.
int order(const document &d, const XMLElement *e, const char *path) {
    const std::string v = d.text(e, path);
    if (v != "Increasing" && v != "Decreasing")
        d.fail(fmt::format("<{}> is '{}', not Increasing or Decreasing", path, v));
    return v == "Increasing" ? 1 : -1;
}

} // namespace

// A folder is resolved to its product.xml first, and the rest works on that one document. Lines in
// decreasing time are recorded in line_order and not turned round here, so line numbers of tie
// points stay as the file states them.
reading read_rcm(const std::string &path) {
    namespace fs = std::filesystem;
    std::string file = path;
    std::error_code ec;
    // Looks for metadata/product.xml when the folder has a metadata subfolder, else for
    // product.xml directly inside; a path that is not a folder is used as given. The error_code
    // overloads keep a failed folder test from throwing.
    if (fs::is_directory(path, ec))
        file = (fs::is_directory(fs::path(path) / "metadata", ec)
                    ? fs::path(path) / "metadata" / "product.xml"
                    : fs::path(path) / "product.xml")
                   .string();
    const document d(file);
    if (d.root_name() != "product" || !d.find(nullptr, "sourceAttributes/satellite", false))
        d.fail(fmt::format("not an RCM product.xml (root <{}>, no sourceAttributes/satellite)",
                           d.root_name()));
    reading r;
    r.source = d.source();
    r.format = "RCM";
    const XMLElement *src = d.find(nullptr, "sourceAttributes");
    r.mission = d.text(src, "satellite");
    r.mode = d.text_or(src, "beamModeMnemonic", "");
    r.polarisation = d.text_or(src, "radarParameters/polarizations", "");
    r.pass = d.text_or(src, "orbitAndAttitude/orbitInformation/passDirection", "");
    read_state_vectors(r, d, src, "orbitAndAttitude/orbitInformation/stateVector", "timeStamp",
                       {"xPosition", "yPosition", "zPosition"},
                       {"xVelocity", "yVelocity", "zVelocity"});
    const std::string look = d.text(src, "radarParameters/antennaPointing");
    if (look != "Right" && look != "Left")
        d.fail(fmt::format("<antennaPointing> is '{}', not Right or Left", look));
    r.look_side = look == "Right" ? GEOLOCATE_LOOK_RIGHT : GEOLOCATE_LOOK_LEFT;
    r.wavelength = speed_of_light / d.positive(src, "radarParameters/radarCenterFrequency");

    const XMLElement *gen = d.find(nullptr, "imageGenerationParameters");
    const XMLElement *sar = d.find(gen, "sarProcessingInformation");
    const int64_t first = d.time(sar, "zeroDopplerTimeFirstLine");
    const int64_t last = d.time(sar, "zeroDopplerTimeLastLine");
    const XMLElement *raster = d.find(nullptr, "imageReferenceAttributes/rasterAttributes");
    r.line_interval = d.positive(raster, "sampledLineSpacingTime");
    r.line_order = order(d, raster, "lineTimeOrdering");
    r.sample_order = order(d, raster, "pixelTimeOrdering") > 0 ? GEOLOCATE_SAMPLES_INCREASING
                                                               : GEOLOCATE_SAMPLES_DECREASING;
    const XMLElement *img = d.find(nullptr, "sceneAttributes/imageAttributes");
    r.lines = static_cast<size_t>(d.integer(img, "numLines"));
    r.samples = static_cast<size_t>(d.integer(img, "samplesPerLine"));
    // The earlier of the two times is stored whichever line it belongs to: with a first line at 10
    // s and a last line at 8 s this is 8, and line_order tells that it is the last row.
    r.first_line_time = r.seconds(std::min(first, last));
    const double span = std::fabs(static_cast<double>(last - first)) / 1e9;
    // Compares the stated time span with the line count: 1001 lines at 0.001 s should span 1 s, so
    // a span of 1.002 s is reported as 2 lines off. The difference is noted, not corrected.
    if (r.lines > 1)
        r.notes.push_back(fmt::format("the first and last lines' times are {:.9f} s apart: {} "
                                      "lines at {:.12g} s, {:.3g} lines off",
                                      span, r.lines, r.line_interval,
                                      span / r.line_interval - static_cast<double>(r.lines - 1)));
    r.product_type = d.text(gen, "generalProcessingInformation/productType");
    // The conversions may be absent at this point; the ground-range branch insists on them, the
    // slant-range branch has a fallback.
    const auto conv = d.all(gen, "slantRangeToGroundRange", false);
    // Either sign is enough for ground range: a GRD product type, or magnitude samples under
    // another type.
    if (r.product_type.starts_with("GRD") ||
        d.text_or(raster, "sampleType", "").starts_with("Magnitude")) {
        if (conv.empty())
            d.fail("a ground-range product without imageGenerationParameters/"
                   "slantRangeToGroundRange");
        r.ground_range_spacing = d.positive(raster, "sampledPixelSpacing");
        for (const XMLElement *c : conv) {
            geolocate_range_polynomial q{};
            q.azimuth_time = r.seconds(d.time(c, "zeroDopplerAzimuthTime"));
            q.ground_range_origin = d.number(c, "groundRangeOrigin");
            const std::vector<double> k = d.numbers(c, "groundToSlantRangeCoefficients");
            // The size is checked before std::copy writes into the fixed coefficients array; an
            // empty list would leave no polynomial to evaluate.
            if (k.empty() || k.size() > GEOLOCATE_RANGE_TERMS)
                d.fail(fmt::format("<groundToSlantRangeCoefficients> at line {} holds {} "
                                   "numbers, not 1 .. {}",
                                   c->GetLineNum(), k.size(), GEOLOCATE_RANGE_TERMS));
            q.terms = k.size();
            std::copy(k.begin(), k.end(), q.coefficients);
            r.range_polynomials.push_back(q);
        }
        // Puts the polynomials in ascending azimuth time, whatever order the file lists them in.
        std::sort(r.range_polynomials.begin(), r.range_polynomials.end(),
                  [](const auto &a, const auto &b) { return a.azimuth_time < b.azimuth_time; });
    } else {
        // Without a conversion the near-edge range in metres is turned into two-way time: 900000 m
        // gives about 0.006004 s. With one, the stated time of its first entry is taken as it is.
        r.first_range_time = conv.empty()
                                 ? 2.0 * d.number(img, "slantRangeNearEdge") / speed_of_light
                                 : d.number(conv.front(), "slantRangeTimeToFirstRangeSample");
        // The sampling rate is the reciprocal of the spacing in time between pixels.
        r.range_sampling_rate = 1.0 / d.positive(raster, "sampledPixelSpacingTime");
    }
    r.notes.push_back(fmt::format(
        "atmospheric propagation delay stated {} us (atmosphericCorrection {}), not applied",
        d.number_or(sar, "atmosphericPropagationDelay", 0.0),
        d.text_or(sar, "atmosphericCorrection", "unstated")));
    for (const XMLElement *e : d.all(nullptr, "imageReferenceAttributes/geographicInformation/"
                                              "geolocationGrid/imageTiePoint")) {
        check_point c;
        c.line = d.number(e, "imageCoordinate/line");
        c.pixel = d.number(e, "imageCoordinate/pixel");
        c.latitude = d.number(e, "geodeticCoordinate/latitude");
        c.longitude = d.number(e, "geodeticCoordinate/longitude");
        c.height = d.number(e, "geodeticCoordinate/height");
        r.check_points.push_back(c);
    }
    return r;
}

} // namespace cli::readers
