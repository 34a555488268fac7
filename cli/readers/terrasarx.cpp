// SPDX-License-Identifier: MIT
// TerraSAR-X / TanDEM-X / PAZ level 1: the main XML <level1Product> and
// ANNOTATION/GEOREF.xml; see python/geolocate/readers/terrasarx.py for what
// each element means, the same fields filled the same way.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

namespace cli::readers {

namespace {

namespace fs = std::filesystem;

// Builds a reading from two documents: the main XML gives the orbit, radar constants and image
// frame, and GEOREF.xml gives the propagation corrections and the grid of check points. State
// vectors are read first because they set the epoch. The scene's start time and first range time
// are held back until the end, since the corrections that may shift them come from the second
// document. This constant puts GPS seconds on the 1970 time scale, so they can be compared with
// the UTC times of the vectors.
constexpr int64_t gps_epoch_ns = 315964800LL * 1000000000LL; // 1980-01-06 UTC

// Accepts plain and gzipped names; the test is case-sensitive.
bool is_xml(const fs::path &p) {
    const std::string n = p.filename().string();
    return n.ends_with(".xml") || n.ends_with(".xml.gz");
}

// The main XML of a product folder: the one named after the folder, else
// the first *.xml (plain or gzipped) at its top.
std::string main_xml_in(const fs::path &folder) {
    const std::string named = existing((folder / folder.filename()).string() + ".xml");
    std::error_code ec;
    if (fs::is_regular_file(named, ec))
        return named;
    // Fallback when no file bears the folder's name. Sorting makes the choice of the first file
    // repeatable, since directory order is unspecified.
    std::vector<fs::path> found;
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && is_xml(e.path()))
            found.push_back(e.path());
    if (found.empty())
        throw failure(
            fmt::format("{}: no main XML (*.xml) in the product folder", folder.string()));
    std::sort(found.begin(), found.end());
    return found.front().string();
}

// A correction as a polynomial in range time about a reference point, with c[k] the coefficient of
// power k.
struct polynomial {
    std::string name;
    double reference = 0.0;
    std::vector<double> c;
    // Horner's scheme from the highest power down: with c = {1, 2, 3} and tau 2 above the
    // reference, acc goes 3, 8, 17. At the reference itself the result is c[0], and with no
    // coefficients it is 0.
    double at(double tau) const {
        double acc = 0.0;
        for (size_t k = c.size(); k-- > 0;)
            acc = acc * (tau - reference) + c[k];
        return acc;
    }
};

// Coefficients are placed by their exponent attribute, not by file order. A power that is not
// listed stays 0, a missing exponent attribute counts as 0, and a repeated exponent keeps the last
// value.
polynomial read_polynomial(const document &d, const XMLElement *e) {
    polynomial p;
    // Attribute returns null when the attribute is absent, so both are checked before formatting.
    const char *src = e->Attribute("source");
    const char *model = e->Attribute("modelName");
    p.name = fmt::format("{} {}", src ? src : "", model ? model : "");
    p.reference = d.number(e, "referencePoint");
    const int64_t degree = d.integer(e, "polynomialDegree");
    // The degree sizes the vector below, so it is bounded before the allocation; it also bounds
    // the exponents accepted as indexes.
    if (degree < 0 || degree > 16)
        d.fail(fmt::format("<polynomialDegree> is {}", degree));
    p.c.assign(static_cast<size_t>(degree) + 1, 0.0);
    for (const XMLElement *k : d.all(e, "coefficient")) {
        const int n = k->IntAttribute("exponent", 0);
        double v = 0.0;
        if (n < 0 || n > degree || !k->GetText() || !parse_number(trim(k->GetText()), v))
            d.fail(fmt::format("<coefficient> at line {} is unusable", k->GetLineNum()));
        p.c[static_cast<size_t>(n)] = v;
    }
    return p;
}

} // namespace

// opt.corrections decides whether the stated delays and shifts are taken off. It has to act on the
// scene and on the grid points alike, or the two would differ by the correction. The sums are
// noted in either case.
reading read_terrasarx(const std::string &path, const read_options &opt) {
    fs::path p(path);
    std::string main = path;
    std::error_code ec;
    // A folder is searched for its main XML; a file inside ANNOTATION, such as GEOREF.xml, leads
    // to the main XML of the folder above; another path is taken as the main XML itself.
    if (fs::is_directory(p, ec))
        main = main_xml_in(p);
    else if (p.parent_path().filename() == "ANNOTATION")
        main = main_xml_in(p.parent_path().parent_path());
    const document d(main);
    if (d.root_name() != "level1Product")
        d.fail(fmt::format("the root element is <{}>, not <level1Product>: not a TerraSAR-X "
                           "level-1 main XML",
                           d.root_name()));
    const XMLElement *info = d.find(nullptr, "productInfo");
    const XMLElement *acq = d.find(info, "acquisitionInfo");
    reading r;
    r.source = d.source();
    r.format = "TerraSAR-X";
    r.mission = d.text(info, "missionInfo/mission");
    r.mode = d.text(acq, "imagingMode");
    r.product_type = d.text(info, "productVariantInfo/productType");
    r.polarisation = d.text_or(acq, "polarisationList/polLayer", "");
    r.pass = d.text_or(info, "missionInfo/orbitDirection", "");
    const std::string look = d.text(acq, "lookDirection");
    if (look != "RIGHT" && look != "LEFT")
        d.fail(fmt::format("<lookDirection> is '{}', not RIGHT or LEFT", look));
    r.look_side = look == "RIGHT" ? GEOLOCATE_LOOK_RIGHT : GEOLOCATE_LOOK_LEFT;
    // A missing coordinate type is accepted as zero Doppler; another stated one is refused,
    // because the frame below is built on zero-Doppler times.
    const std::string coord =
        d.text_or(nullptr, "productSpecific/complexImageInfo/imageCoordinateType", "ZERODOPPLER");
    if (coord != "ZERODOPPLER")
        d.fail(fmt::format("<imageCoordinateType> is '{}': only ZERODOPPLER products are read",
                           coord));
    r.wavelength =
        speed_of_light / d.positive(nullptr, "instrument/radarParameters/centerFrequency");

    std::vector<int64_t> times;
    // Starting at plus and minus infinity lets the first offset replace both. If no vector states
    // a GPS time, gps_min stays infinite, which the isfinite tests below use as the sign for none.
    double gps_min = std::numeric_limits<double>::infinity(), gps_max = -gps_min;
    for (const XMLElement *v : d.all(nullptr, "platform/orbit/stateVec")) {
        times.push_back(d.time(v, "timeUTC"));
        for (const char *c : {"posX", "posY", "posZ"})
            r.positions.push_back(d.number(v, c));
        for (const char *c : {"velX", "velY", "velZ"})
            r.velocities.push_back(d.number(v, c));
        if (d.find(v, "timeGPS", false)) {
            // Kept in integer nanoseconds until the subtraction is done, as a double cannot hold
            // such counts exactly. For example, timeGPS 1000000000 against 2011-09-14 01:46:25 UTC
            // gives an offset of 15 s.
            const int64_t g = d.integer(v, "timeGPS") * 1000000000LL +
                              std::llround(d.number_or(v, "timeGPSFraction", 0.0) * 1e9);
            const double off = static_cast<double>(gps_epoch_ns + g - times.back()) / 1e9;
            gps_min = std::min(gps_min, off);
            gps_max = std::max(gps_max, off);
        }
    }
    // From here on r.seconds counts from the first vector's time, so no time may be converted
    // above this line.
    r.epoch = times.front();
    for (const int64_t t : times)
        r.orbit_times.push_back(r.seconds(t));
    if (std::isfinite(gps_min))
        r.notes.push_back(fmt::format("state vectors stated in {} time; timeGPS - timeUTC = "
                                      "{:.6f} .. {:.6f} s",
                                      d.text_or(nullptr,
                                                "platform/orbit/orbitHeader/"
                                                "stateVectorRefTime",
                                                "an unstated"),
                                      gps_min, gps_max));

    // start and r0 stay uncorrected for the counts below and are changed at the end if corrections
    // are on.
    int64_t start = d.time(info, "sceneInfo/start/timeUTC");
    const int64_t stop = d.time(info, "sceneInfo/stop/timeUTC");
    double r0 = d.number(info, "sceneInfo/rangeTime/firstPixel");
    const double r1 = d.number(info, "sceneInfo/rangeTime/lastPixel");
    const XMLElement *raster = d.find(info, "imageDataInfo/imageRaster");
    const char *ur = d.find(raster, "rowSpacing")->Attribute("units");
    const char *uc = d.find(raster, "columnSpacing")->Attribute("units");
    // Spacings in seconds on both axes mean the raster itself is in azimuth and range time, so its
    // size and spacing are used directly. Missing units count as not being seconds.
    if (ur && uc && std::string(ur) == "s" && std::string(uc) == "s") {
        r.lines = static_cast<size_t>(d.integer(raster, "numberOfRows"));
        r.samples = static_cast<size_t>(d.integer(raster, "numberOfColumns"));
        r.line_interval = d.positive(raster, "rowSpacing");
        r.range_sampling_rate = 1.0 / d.positive(raster, "columnSpacing");
    } else {
        const XMLElement *cx = d.find(nullptr, "productSpecific/complexImageInfo");
        r.line_interval = 1.0 / d.positive(cx, "commonPRF");
        r.range_sampling_rate = d.positive(cx, "commonRSF");
        // Both end times fall on a line, hence the + 1: 8 s at a PRF of 3000 gives 24001 lines.
        // The samples below are counted in the same way from the range times.
        r.lines = static_cast<size_t>(
                      std::llround(static_cast<double>(stop - start) / 1e9 / r.line_interval)) +
                  1;
        r.samples = static_cast<size_t>(std::llround((r1 - r0) * r.range_sampling_rate)) + 1;
        r.notes.push_back(fmt::format("product variant {}, its raster in {}: the scene is the "
                                      "zero-Doppler frame it was focused in, {} lines at "
                                      "1/commonPRF, {} samples at 1/commonRSF",
                                      d.text_or(info, "productVariantInfo/productVariant", "?"),
                                      ur ? ur : "unstated units", r.lines, r.samples));
    }

    const document g(fs::path(d.source()).parent_path() / "ANNOTATION" / "GEOREF.xml");
    if (g.root_name() != "geoReference")
        g.fail(fmt::format("the root element is <{}>, not <geoReference>", g.root_name()));
    std::vector<polynomial> delays, shifts;
    // The effects are optional: without them both lists stay empty, all sums are 0 and the
    // corrections change nothing.
    if (const XMLElement *spe = g.find(nullptr, "signalPropagationEffects", false)) {
        for (const XMLElement *e : g.all(spe, "rangeDelay", false))
            delays.push_back(read_polynomial(g, e));
        for (const XMLElement *e : g.all(spe, "azimuthShift", false))
            shifts.push_back(read_polynomial(g, e));
    }
    // NaN stands for a missing value, so the comparison is made when both documents state an
    // offset. It reports the larger of the two deviations and changes no time.
    const double diff = g.number_or(nullptr, "referenceFrames/time/diffUTC_GPS", nan);
    if (std::isfinite(diff) && std::isfinite(gps_min))
        r.notes.push_back(
            fmt::format("GEOREF states diffUTC_GPS = {} s; the vectors' GPS and "
                        "UTC times agree with it within {:.3g} s",
                        diff, std::max(std::fabs(gps_min - diff), std::fabs(gps_max - diff))));
    // The scene takes one constant per polynomial, its value at its own reference point, summed
    // over the list. The grid points below evaluate the same polynomials at their own range time.
    double delay0 = 0.0, shift0 = 0.0;
    for (const polynomial &q : delays)
        delay0 += q.at(q.reference);
    for (const polynomial &q : shifts)
        shift0 += q.at(q.reference);
    for (const polynomial &q : delays)
        r.notes.push_back(fmt::format("range delay {}: {:.6e} s two-way ({:.4f} m)", trim(q.name),
                                      q.at(q.reference), q.at(q.reference) * speed_of_light / 2));
    for (const polynomial &q : shifts)
        r.notes.push_back(
            fmt::format("azimuth shift {}: {:.6e} s", trim(q.name), q.at(q.reference)));
    r.notes.push_back(opt.corrections ? "the stated range delays and azimuth shift are applied"
                                      : "the stated range delays and azimuth shift are NOT "
                                        "applied");
    const XMLElement *grid = g.find(nullptr, "geolocationGrid");
    const int64_t t_ref = g.time(grid, "gridReferenceTime/tReferenceTimeUTC");
    const double tau_ref = g.number(grid, "gridReferenceTime/tauReferenceTime");
    for (const XMLElement *e : g.all(grid, "gridPoint")) {
        check_point c;
        // Grid values are offsets: tau adds to the reference range time, and t to the reference
        // UTC once that is counted from the epoch.
        const double tau = tau_ref + g.number(e, "tau");
        double t = r.seconds(t_ref) + g.number(e, "t");
        double delay = 0.0, shift = 0.0;
        // The polynomials are evaluated at the uncorrected tau, before any delay is taken off.
        for (const polynomial &q : delays)
            delay += q.at(tau);
        for (const polynomial &q : shifts)
            shift += q.at(tau);
        // Corrections are subtracted. A total delay of 2e-8 s two-way brings the point about 3 m
        // nearer: 2e-8 * 299792458 / 2 = 2.998.
        c.azimuth_time = opt.corrections ? t - shift : t;
        c.slant_range = (opt.corrections ? tau - delay : tau) * (speed_of_light / 2.0);
        c.latitude = g.number(e, "lat");
        c.longitude = g.number(e, "lon");
        c.height = g.number(e, "height");
        r.check_points.push_back(c);
    }
    // The scene gets the same signs as the grid points. This has to stay below the line and sample
    // counts, which pair start and r0 with the uncorrected stop and r1. The shift is in seconds
    // and start in nanoseconds, hence the factor 1e9.
    if (opt.corrections) {
        r0 -= delay0;
        start -= std::llround(shift0 * 1e9);
    }
    r.first_line_time = r.seconds(start);
    r.first_range_time = r0;
    return r;
}

} // namespace cli::readers
