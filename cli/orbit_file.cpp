// SPDX-License-Identifier: MIT
#include "orbit_file.hpp"

#include "common.hpp"
#include "metadata_file.hpp"
#include "sentinel1.hpp"
#include "zip_archive.hpp"

#include <geolocate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <tinyxml2.h>

namespace cli::orbit_file {

namespace {

using tinyxml2::XMLElement;

// The text of the child `name` of e; throws naming the vector when absent.
std::string child_text(const XMLElement *e, const char *name, const std::string &where) {
    const XMLElement *c = e->FirstChildElement(name);
    if (c == nullptr || c->GetText() == nullptr)
        throw failure(fmt::format("{}: no <{}>", where, name));
    return c->GetText();
}

// The whole text must be one number: trailing characters, even a blank, are refused, and so are
// the "nan" and "inf" that strtod accepts.
double number(const XMLElement *e, const char *name, const std::string &where) {
    const std::string t = child_text(e, name, where);
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !std::isfinite(v))
        throw failure(fmt::format("{}: <{}> is '{}', not a finite number", where, name, t));
    return v;
}

// "UTC=2022-09-18T05:31:55.470319" (or TAI=) as ns since 1970 on that
// system's calendar; false when the element is absent.
bool stamped_time(const XMLElement *e, const char *name, const std::string &where, int64_t &ns) {
    // An absent or empty element returns false, which lets read() fall back to the other time
    // system; one that is present but malformed throws below instead of being passed over.
    const XMLElement *c = e->FirstChildElement(name);
    if (c == nullptr || c->GetText() == nullptr)
        return false;
    std::string t = c->GetText();
    const std::string prefix = std::string(name) + "=";
    // The prefix is optional: "UTC=2022-09-18T05:31:55" and the bare time parse alike.
    if (t.rfind(prefix, 0) == 0)
        t.erase(0, prefix.size());
    if (!sentinel1::parse_utc(t, ns))
        throw failure(
            fmt::format("{}: <{}> is '{}', not a {} time", where, name, c->GetText(), name));
    return true;
}

// The file's XML: the .EOF itself, or the one .EOF inside a zip.
std::string file_bytes(const std::string &path, std::string &shown) {
    std::string archive, member;
    const bool vsi = zip::split_vsizip(path, archive, member);
    if (!vsi && !zip::is_zip(path)) {
        shown = path;
        return read_metadata_file(path, GEOLOCATE_METADATA_MAX_BYTES);
    }
    if (!vsi)
        archive = path;
    // With no member named, the archive must hold exactly one orbit file; none or several are
    // refused rather than one being picked.
    if (member.empty()) {
        std::vector<std::string> eofs;
        for (const std::string &m : zip::members(archive)) {
            // When the name has no '/', npos + 1 wraps to 0 and the whole name is kept. The size
            // test below drops a member called just ".EOF".
            const std::string base = m.substr(m.find_last_of('/') + 1);
            if (base.size() > 4 && (base.compare(base.size() - 4, 4, ".EOF") == 0 ||
                                    base.compare(base.size() - 4, 4, ".eof") == 0))
                eofs.push_back(m);
        }
        if (eofs.size() != 1)
            throw failure(fmt::format(
                "'{}' holds {} orbit files (.EOF){}; name one as "
                "/vsizip/{}/MEMBER",
                archive, eofs.size(),
                eofs.empty() ? "" : ": " + fmt::format("{}", fmt::join(eofs, ", ")), archive));
        member = eofs.front();
    }
    shown = fmt::format("{} in {}", member, archive);
    return zip::read_member(archive, member, GEOLOCATE_METADATA_MAX_BYTES);
}

} // namespace

// Works from the outside in: the bytes, the XML, the header, then the state vectors in file order.
// o.source is filled by file_bytes() first, because the later messages name the file by it.
orbit read(const std::string &path) {
    orbit o;
    const std::string data = file_bytes(path, o.source);
    require_xml(data, o.source);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(data.data(), data.size()) != tinyxml2::XML_SUCCESS)
        throw failure(fmt::format("'{}' is not well-formed XML: {}", o.source, doc.ErrorStr()));
    const XMLElement *root = doc.FirstChildElement("Earth_Explorer_File");
    if (root == nullptr)
        throw failure(fmt::format("'{}' is not an Earth Explorer file (no <Earth_Explorer_File>): "
                                  "not a Sentinel-1 orbit file",
                                  o.source));
    // The header is optional: each step passes a null on, and a missing element leaves file_type
    // or mission empty.
    const XMLElement *header = root->FirstChildElement("Earth_Explorer_Header");
    const XMLElement *fixed = header ? header->FirstChildElement("Fixed_Header") : nullptr;
    if (fixed != nullptr) {
        if (const XMLElement *t = fixed->FirstChildElement("File_Type"); t && t->GetText())
            o.file_type = t->GetText();
        if (const XMLElement *m = fixed->FirstChildElement("Mission"); m && m->GetText())
            o.mission = m->GetText();
    }
    const XMLElement *variable = header ? header->FirstChildElement("Variable_Header") : nullptr;
    // Only a frame that is stated and differs is refused; a file without <Ref_Frame> is read as
    // Earth-fixed.
    const XMLElement *frame = variable ? variable->FirstChildElement("Ref_Frame") : nullptr;
    if (frame != nullptr && frame->GetText() != nullptr &&
        std::string(frame->GetText()) != "EARTH_FIXED")
        throw failure(fmt::format("'{}': the state vectors are in frame {}, not EARTH_FIXED",
                                  o.source, frame->GetText()));
    const XMLElement *block = root->FirstChildElement("Data_Block");
    const XMLElement *list = block ? block->FirstChildElement("List_of_OSVs") : nullptr;
    if (list == nullptr)
        throw failure(fmt::format("'{}': no <Data_Block><List_of_OSVs>", o.source));
    std::size_t k = 0;
    for (const XMLElement *v = list->FirstChildElement("OSV"); v != nullptr;
         v = v->NextSiblingElement("OSV"), ++k) {
        const std::string where =
            fmt::format("'{}', state vector {} (line {})", o.source, k + 1, v->GetLineNum());
        // t is UTC whichever element supplied it, so the order check below can compare vectors
        // that came from <UTC> with ones that came from <TAI>.
        int64_t t = 0;
        if (!stamped_time(v, "UTC", where, t)) {
            int64_t tai = 0;
            if (!stamped_time(v, "TAI", where, tai))
                throw failure(fmt::format("{}: neither <UTC> nor <TAI>", where));
            if (geolocate_time_convert(tai, GEOLOCATE_TIME_TAI, GEOLOCATE_TIME_UTC, &t) !=
                GEOLOCATE_STATUS_OK)
                throw failure(fmt::format("{}: its TAI time is before 1972", where));
        }
        // Equal times are refused as well as decreasing ones.
        if (!o.times.empty() && t <= o.times.back())
            throw failure(fmt::format("{}: its time {} is not after the previous vector's {}",
                                      where, sentinel1::format_utc(t),
                                      sentinel1::format_utc(o.times.back())));
        o.times.push_back(t);
        // The order of the names fixes the packing: vector k holds its X, Y, Z at positions[3k] to
        // positions[3k + 2], and velocities follow the same layout. around() slices by it.
        for (const char *c : {"X", "Y", "Z"})
            o.positions.push_back(number(v, c, where));
        for (const char *c : {"VX", "VY", "VZ"})
            o.velocities.push_back(number(v, c, where));
    }
    // Checked once the list is read, so an empty <List_of_OSVs> ends here too.
    if (o.times.size() < GEOLOCATE_ORBIT_MIN_POINTS)
        throw failure(fmt::format("'{}' holds {} state vectors, fewer than the {} the "
                                  "interpolation needs",
                                  o.source, o.times.size(), GEOLOCATE_ORBIT_MIN_POINTS));
    return o;
}

// Copies one contiguous run of vectors, with the file's identity, into a new orbit and leaves o as
// it was. The failure message reads the first and last times, so o must hold at least one vector.
orbit around(const orbit &o, int64_t first, int64_t last) {
    std::size_t s = 0, c = 0;
    if (geolocate_orbit_select(o.times.size(), o.times.data(), first, last, &s, &c) !=
        GEOLOCATE_STATUS_OK)
        throw failure(fmt::format(
            "the orbit file '{}' does not cover the product: its state vectors run from {} to "
            "{} UTC, the product from {} to {} UTC",
            o.source, sentinel1::format_utc(o.times.front()), sentinel1::format_utc(o.times.back()),
            sentinel1::format_utc(first), sentinel1::format_utc(last)));
    // e is the last vector kept, inclusive. With s = 10 and c = 5, e = 14: times 10 to 14 are
    // copied, and elements 30 to 44 of the positions and velocities.
    const std::size_t e = s + c - 1;
    orbit r;
    r.source = o.source;
    r.file_type = o.file_type;
    r.mission = o.mission;
    r.times.assign(o.times.begin() + static_cast<std::ptrdiff_t>(s),
                   o.times.begin() + static_cast<std::ptrdiff_t>(e + 1));
    r.positions.assign(o.positions.begin() + static_cast<std::ptrdiff_t>(3 * s),
                       o.positions.begin() + static_cast<std::ptrdiff_t>(3 * (e + 1)));
    r.velocities.assign(o.velocities.begin() + static_cast<std::ptrdiff_t>(3 * s),
                        o.velocities.begin() + static_cast<std::ptrdiff_t>(3 * (e + 1)));
    return r;
}

// At each instant both orbits are interpolated, a track frame is built from the reference's
// position and velocity, and the other orbit's offset is projected on its three axes. Only the
// smallest and largest projections are kept.
shift orbit_shift(const geolocate_orbit &reference, const geolocate_orbit &other, double first,
                  double last, std::size_t count) {
    // NaN marks a range that has no value yet: the first value widen() gets sets both ends. If no
    // instant is covered by both orbits, the ranges stay NaN and instants stays 0.
    const double nan = std::nan("");
    shift r = {{nan, nan}, {nan, nan}, {nan, nan}, 0};
    auto widen = [](double *range, double v) {
        range[0] = std::isnan(range[0]) ? v : std::min(range[0], v);
        range[1] = std::isnan(range[1]) ? v : std::max(range[1], v);
    };
    for (std::size_t k = 0; k < count; ++k) {
        // Both ends are included: from 0 to 10 with count 5 gives 0, 2.5, 5, 7.5 and 10. A count
        // of 1 is taken apart because count - 1 would divide by zero.
        const double t = count == 1 ? first
                                    : first + (last - first) * static_cast<double>(k) /
                                                  static_cast<double>(count - 1);
        double p[3], v[3], q[3], w[3];
        // An instant must lie on both orbits to count, so r.instants can end up smaller than
        // count.
        if (geolocate_orbit_interpolate(reference.n, reference.times, reference.positions,
                                        reference.velocities, t, p, v) != GEOLOCATE_ORBIT_OK ||
            geolocate_orbit_interpolate(other.n, other.times, other.positions, other.velocities, t,
                                        q, w) != GEOLOCATE_ORBIT_OK)
            continue;
        // a is the unit vector along the reference's velocity.
        const double vn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double a[3] = {v[0] / vn, v[1] / vn, v[2] / vn};
        // The position is not exactly perpendicular to the velocity, so its part along a is
        // removed before scaling to length 1. For p = (7, 1, 0) and a = (0, 1, 0), pa = 1 and up
        // becomes (1, 0, 0).
        const double pa = p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
        double up[3] = {p[0] - pa * a[0], p[1] - pa * a[1], p[2] - pa * a[2]};
        const double un = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
        for (double &c : up)
            c /= un;
        // The cross product a x up is already of length 1, as both are unit vectors at right
        // angles. With a = (0, 1, 0) and up = (1, 0, 0) it is (0, 0, -1).
        const double right[3] = {a[1] * up[2] - a[2] * up[1], a[2] * up[0] - a[0] * up[2],
                                 a[0] * up[1] - a[1] * up[0]};
        // Other minus reference: a positive along value means the other orbit is ahead, a positive
        // radial one that it is higher.
        const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        widen(r.along, d[0] * a[0] + d[1] * a[1] + d[2] * a[2]);
        widen(r.across, d[0] * right[0] + d[1] * right[1] + d[2] * right[2]);
        widen(r.radial, d[0] * up[0] + d[1] * up[1] + d[2] * up[2]);
        ++r.instants;
    }
    return r;
}

} // namespace cli::orbit_file
