// SPDX-License-Identifier: MIT
// Telling a product's format from its content, the state-vector lists most
// readers share, and the corner matching the readers of corner-only formats share.
#include "reading.hpp"
#include "xml.hpp"

#include "../common.hpp"
#include "../sentinel1.hpp"

#include <cmath>
#include <filesystem>

#include <fmt/format.h>

namespace cli::readers {

namespace {

namespace fs = std::filesystem;

// Names a product's format from its folder layout or XML root element, then has the matching
// reader load it. read_any_product sends Sentinel-1 to its own reader and the rest through
// read_product, which detects the format again to pick a reader, and to_product.
// read_state_vectors fills a reading's orbit from XML, and match_corners uses that orbit to give
// check points their line and pixel. A metadata file counts as present under its own name or with
// .gz added.
bool has(const fs::path &p) {
    std::error_code ec;
    return fs::exists(p, ec) || fs::exists(p.string() + ".gz", ec);
}

// A folder that cannot be opened gives an end iterator through ec, so the answer is false rather
// than an exception.
bool has_xemt(const fs::path &folder) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (n.ends_with(".xemt") || n.ends_with(".xemt.gz"))
            return true;
    }
    return false;
}

} // namespace

// The first matching test wins. The names returned are the strings read_product and
// read_any_product compare against, so a new format needs a name here and a branch there.
std::string detect(const std::string &path) {
    const fs::path p(path);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        if (has(p / "metadata" / "product.xml"))
            return "rcm";
        if (fs::is_directory(p / "ANNOTATION", ec))
            return "terrasarx";
        if (has_xemt(p))
            return "saocom";
        if (fs::is_directory(p / "annotation", ec))
            return "sentinel1";
        throw failure(fmt::format("{}: a folder of no product layout this tool reads (no "
                                  "metadata/product.xml, ANNOTATION/, *.xemt or annotation/)",
                                  path));
    }
    // A path that does not exist also arrives here, because is_directory just answers false for
    // it.
    const document d(path);
    const std::string root = d.root_name(), ns = d.root_namespace();
    if (root == "level1Product" || root == "geoReference")
        return "terrasarx";
    // Three formats share the root name product: the namespace, the satellite text and the
    // adsHeader element tell them apart.
    if (root == "product" && ns == "rcmGsProductSchema")
        return "rcm";
    if (root == "product" && d.text_or(nullptr, "satellite", "").starts_with("GF3"))
        return "gaofen3";
    if (root == "product" && d.find(nullptr, "adsHeader", false))
        return "sentinel1";
    if (root == "Metadata" && d.find(nullptr, "Orbit_State_Vectors", false))
        return "iceye";
    if (root == "Auxiliary")
        return "kompsat5";
    if (root == "xemt" || root == "SAOCOM_XMLProduct")
        return "saocom";
    throw failure(fmt::format("{}: root element <{}>{} is no product format this tool reads",
                              d.source(), root, ns.empty() ? "" : " in namespace " + ns));
}

// sentinel1 is the one name from detect without a branch here, so it ends in the failure below;
// read_any_product diverts it beforehand. Only the terrasarx and saocom readers receive the
// options.
reading read_product(const std::string &path, const read_options &options) {
    const std::string f = detect(path);
    if (f == "terrasarx")
        return read_terrasarx(path, options);
    if (f == "rcm")
        return read_rcm(path);
    if (f == "iceye")
        return read_iceye(path);
    if (f == "kompsat5")
        return read_kompsat5(path);
    if (f == "saocom")
        return read_saocom(path, options);
    if (f == "gaofen3")
        return read_gaofen3(path);
    throw failure(fmt::format("{}: a {} product, read by its own subcommand", path, f));
}

// Positions and velocities are appended flat, vector after vector, with components in the order of
// the caller's name lists. Times wait in a local list and are converted in a second loop, once the
// first listed vector's time has become the epoch.
void read_state_vectors(reading &r, const document &d, const tinyxml2::XMLElement *where,
                        const std::string &path, const char *time,
                        std::initializer_list<const char *> position,
                        std::initializer_list<const char *> velocity) {
    std::vector<int64_t> times;
    for (const tinyxml2::XMLElement *v : d.all(where, path)) {
        times.push_back(d.time(v, time));
        for (const char *c : position)
            r.positions.push_back(d.number(v, c));
        for (const char *c : velocity)
            r.velocities.push_back(d.number(v, c));
    }
    r.epoch = times.front();
    for (const int64_t t : times)
        r.orbit_times.push_back(r.seconds(t));
}

// Gives each check point the image corner it belongs to, replacing its line and pixel. The point's
// latitude, longitude and height are solved through the orbit for azimuth time and slant range,
// which become a fractional line and pixel and are then snapped to the first or last index. The
// orbit and the line and range timing must be set before the call.
void match_corners(reading &r) {
    const ellipsoid_params wgs = from_flattening(wgs84);
    r.check();
    const geolocate_scene scene = r.scene();
    const double rad = pi / 180.0;
    for (check_point &c : r.check_points) {
        const double target[3] = {c.latitude * rad, c.longitude * rad, c.height};
        double t = 0.0, range = 0.0, fd = 0.0;
        int32_t steps = 0;
        // The Doppler depends on the time and range being solved for, so with check_doppler set it
        // starts at 0 and is re-evaluated after each solve, four solves in all. Otherwise it stays
        // 0 and one solve is enough.
        for (int pass = 0; pass < (r.check_doppler ? 4 : 1); ++pass) {
            if (geolocate_radar_coordinates(r.orbit_times.size(), r.orbit_times.data(),
                                            r.positions.data(), r.velocities.data(), &wgs, target,
                                            fd, r.wavelength, &t, &range,
                                            &steps) != GEOLOCATE_RADAR_OK)
                throw failure(fmt::format("{}: corner {:.6f}, {:.6f} is not seen by the orbit",
                                          r.source, c.latitude, c.longitude));
            if (r.check_doppler)
                fd = geolocate_scene_doppler(&scene, t, range);
        }
        // Counted in increasing time, then mirrored if the lines are stored the other way: of 1000
        // lines, 10 becomes 989.
        double line = (t - r.first_line_time) / r.line_interval;
        if (r.line_order < 0)
            line = static_cast<double>(r.lines - 1) - line;
        // The factor 2 / c turns the one-way range in metres into two-way travel time, the unit of
        // first_range_time.
        double j = (range * (2.0 / speed_of_light) - r.first_range_time) * r.range_sampling_rate;
        if (r.sample_order < 0)
            j = static_cast<double>(r.samples - 1) - j;
        // Split at the middle: with 1000 lines the limit is 499.5, so 499.4 gives 0 and 499.5
        // gives 999. A position somewhat outside the image still lands on the nearer edge.
        c.line =
            line < static_cast<double>(r.lines - 1) / 2.0 ? 0.0 : static_cast<double>(r.lines - 1);
        c.pixel =
            j < static_cast<double>(r.samples - 1) / 2.0 ? 0.0 : static_cast<double>(r.samples - 1);
    }
}

} // namespace cli::readers

namespace cli::readers {

// Refuses decreasing line times, though match_corners accepts them. A NaN height marks a point
// without one and takes the reference height before the product is checked.
product to_product(const reading &r) {
    if (r.line_order < 0)
        throw failure(fmt::format("{}: its lines run in decreasing time, which the scene record "
                                  "cannot hold yet",
                                  r.source));
    product p = r;
    for (check_point &c : p.check_points)
        if (std::isnan(c.height))
            c.height = r.reference_height;
    p.check();
    return p;
}

product read_any_product(const std::string &path, const read_options &options) {
    if (detect(path) == "sentinel1")
        return sentinel1::read_annotation(path);
    return to_product(read_product(path, options));
}

} // namespace cli::readers
