// SPDX-License-Identifier: MIT
#include "sentinel1.hpp"

#include "common.hpp"
#include "metadata_file.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <tinyxml2.h>

namespace cli::sentinel1 {

namespace {

using tinyxml2::XMLElement;

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool digits(const std::string &s, size_t at, size_t n, int64_t &out) {
    if (at + n > s.size())
        return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

class reader {
  public:
    explicit reader(const std::string &source) : source_(source) {}

    const XMLElement *child(const XMLElement *e, const char *path) const {
        // path: names separated by '/'
        const XMLElement *cur = e;
        std::string p(path);
        size_t start = 0;
        while (cur != nullptr && start <= p.size()) {
            const size_t slash = p.find('/', start);
            const std::string name = p.substr(start, slash - start);
            cur = cur->FirstChildElement(name.c_str());
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        if (cur == nullptr)
            throw failure(fmt::format("{}: no <{}> element{}", source_, path, where(e)));
        return cur;
    }
    std::string text(const XMLElement *e, const char *path) const {
        const char *t = child(e, path)->GetText();
        return t ? std::string(trim(t)) : std::string();
    }
    double number(const XMLElement *e, const char *path) const {
        return parsed<double>(e, path, "a number", parse_number);
    }
    int64_t integer(const XMLElement *e, const char *path) const {
        return parsed<int64_t>(e, path, "an integer", [](const std::string &t, int64_t &v) {
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return ec == std::errc() && end == t.data() + t.size();
        });
    }
    int64_t time(const XMLElement *e, const char *path) const {
        return parsed<int64_t>(e, path, "a UTC time", parse_utc);
    }

  private:
    // The text of <path> read by parse(text, value), or a failure naming
    // the element, its text and what it should have been.
    template <class T, class Parse>
    T parsed(const XMLElement *e, const char *path, const char *what, Parse parse) const {
        const std::string t = text(e, path);
        T v = 0;
        if (!parse(t, v))
            throw failure(
                fmt::format("{}: <{}> is '{}', not {}{}", source_, path, t, what, where(e)));
        return v;
    }
    static std::string where(const XMLElement *e) {
        return e && e->GetLineNum() > 0
                   ? fmt::format(" (in <{}> at line {})", e->Name(), e->GetLineNum())
                   : std::string();
    }
    std::string source_;
};

} // namespace

bool parse_utc(const std::string &text, int64_t &ns) {
    // YYYY-MM-DDTHH:MM:SS[.fffffffff][Z]
    std::string s(trim(text));
    if (!s.empty() && s.back() == 'Z')
        s.pop_back();
    int64_t y, mo, d, h, mi, sec;
    if (s.size() < 19 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return false;
    int64_t frac = 0;
    if (s.size() > 19) {
        const size_t n = s.size() - 20;
        if (s[19] != '.' || n == 0 || n > 9 || !digits(s, 20, n, frac))
            return false;
        for (size_t k = n; k < 9; ++k)
            frac *= 10;
    }
    const int64_t s_of_day = (h * 60 + mi) * 60 + sec;
    // Whole nanoseconds in int64 hold 1677-09-21 to 2262-04-11: a time
    // beyond is refused, not wrapped (signed overflow).
    int64_t t = 0;
    return !__builtin_mul_overflow(days_from_civil(y, mo, d), int64_t{86400}, &t) &&
           !__builtin_add_overflow(t, s_of_day, &t) &&
           !__builtin_mul_overflow(t, int64_t{1000000000}, &t) &&
           !__builtin_add_overflow(t, frac, &t) && (ns = t, true);
}

std::string format_utc(int64_t ns) {
    int64_t s = ns / 1000000000, f = ns % 1000000000;
    if (f < 0) {
        f += 1000000000;
        --s;
    }
    int64_t z = (s >= 0 ? s : s - 86399) / 86400;
    const int64_t sod = s - z * 86400;
    // H. Hinnant's civil_from_days.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", y, m, d, sod / 3600,
                       sod / 60 % 60, sod % 60, f);
}

std::vector<double> annotation::orbit_seconds() const {
    std::vector<double> t(orbit_times.size());
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = seconds(orbit_times[k]);
    return t;
}

annotation read_annotation(const std::string &path) {
    const std::string data = read_metadata_file(path, GEOLOCATE_METADATA_MAX_BYTES);
    require_xml(data, path);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(data.data(), data.size()) != tinyxml2::XML_SUCCESS)
        throw failure(fmt::format("{}: not well-formed XML: {} (line {})", path, doc.ErrorStr(),
                                  doc.ErrorLineNum()));
    const XMLElement *root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Name(), "product") != 0)
        throw failure(fmt::format("{}: the root element is not <product>: not a Sentinel-1 "
                                  "annotation file",
                                  path));
    const reader r(path);
    annotation a;
    a.source = path;
    const XMLElement *head = r.child(root, "adsHeader");
    a.mission = r.text(head, "missionId");
    a.product_type = r.text(head, "productType");
    a.polarisation = r.text(head, "polarisation");
    a.mode = r.text(head, "mode");
    a.swath = r.text(head, "swath");

    const XMLElement *general = r.child(root, "generalAnnotation");
    const XMLElement *info = r.child(general, "productInformation");
    a.pass = r.text(info, "pass");
    a.radar_frequency = r.number(info, "radarFrequency");
    if (!(a.radar_frequency > 0.0))
        throw failure(fmt::format("{}: <radarFrequency> must be positive", path));
    a.wavelength = speed_of_light / a.radar_frequency;
    a.range_sampling_rate = r.number(info, "rangeSamplingRate");
    a.projection = r.text(info, "projection");

    for (const XMLElement *o = r.child(general, "orbitList")->FirstChildElement("orbit");
         o != nullptr; o = o->NextSiblingElement("orbit")) {
        if (const XMLElement *frame = o->FirstChildElement("frame");
            frame != nullptr && frame->GetText() != nullptr &&
            trim(frame->GetText()) != "Earth Fixed")
            throw failure(fmt::format("{}: state vector at line {} is in frame '{}', expected "
                                      "Earth Fixed",
                                      path, o->GetLineNum(), frame->GetText()));
        a.orbit_times.push_back(r.time(o, "time"));
        for (const char *c : {"position/x", "position/y", "position/z"})
            a.positions.push_back(r.number(o, c));
        for (const char *c : {"velocity/x", "velocity/y", "velocity/z"})
            a.velocities.push_back(r.number(o, c));
    }
    if (a.orbit_times.empty())
        throw failure(
            fmt::format("{}: no orbit state vectors (generalAnnotation/orbitList)", path));

    const XMLElement *image = r.child(root, "imageAnnotation/imageInformation");
    a.first_line_time = r.time(image, "productFirstLineUtcTime");
    a.line_interval = r.number(image, "azimuthTimeInterval");
    a.first_range_time = r.number(image, "slantRangeTime");
    a.range_pixel_spacing = r.number(image, "rangePixelSpacing");
    a.number_of_lines = r.integer(image, "numberOfLines");
    a.number_of_samples = r.integer(image, "numberOfSamples");

    for (const XMLElement *g = r.child(root, "geolocationGrid/geolocationGridPointList")
                                   ->FirstChildElement("geolocationGridPoint");
         g != nullptr; g = g->NextSiblingElement("geolocationGridPoint")) {
        grid_point p{};
        p.azimuth_time = r.time(g, "azimuthTime");
        p.slant_range_time = r.number(g, "slantRangeTime");
        p.line = r.integer(g, "line");
        p.pixel = r.integer(g, "pixel");
        p.latitude = r.number(g, "latitude");
        p.longitude = r.number(g, "longitude");
        p.height = r.number(g, "height");
        p.incidence_angle = r.number(g, "incidenceAngle");
        p.elevation_angle = r.number(g, "elevationAngle");
        a.grid.push_back(p);
    }
    if (a.grid.empty())
        throw failure(fmt::format("{}: no geolocation grid points", path));

    if (const XMLElement *timing = root->FirstChildElement("swathTiming")) {
        const XMLElement *list = timing->FirstChildElement("burstList");
        for (const XMLElement *b = list ? list->FirstChildElement("burst") : nullptr; b != nullptr;
             b = b->NextSiblingElement("burst"))
            a.burst_times.push_back(r.time(b, "azimuthTime"));
        if (!a.burst_times.empty())
            a.lines_per_burst = r.integer(timing, "linesPerBurst");
    }
    if (const XMLElement *conv = root->FirstChildElement("coordinateConversion")) {
        const XMLElement *list = conv->FirstChildElement("coordinateConversionList");
        for (const XMLElement *c = list ? list->FirstChildElement("coordinateConversion") : nullptr;
             c != nullptr; c = c->NextSiblingElement("coordinateConversion")) {
            annotation::range_conversion rc{r.time(c, "azimuthTime"), r.number(c, "gr0"), {}};
            const std::string coeffs = r.text(c, "grsrCoefficients");
            size_t at = 0;
            while (at < coeffs.size()) {
                const size_t end = coeffs.find(' ', at);
                const std::string_view item =
                    std::string_view(coeffs).substr(at, end == std::string::npos ? end : end - at);
                double v = 0.0;
                if (!item.empty()) {
                    if (!parse_number(item, v))
                        throw failure(fmt::format("{}: <grsrCoefficients> holds '{}', not a "
                                                  "number (line {})",
                                                  path, item, c->GetLineNum()));
                    rc.grsr.push_back(v);
                }
                if (end == std::string::npos)
                    break;
                at = end + 1;
            }
            a.conversions.push_back(std::move(rc));
        }
    }
    if (a.product_type == "GRD" && a.conversions.empty())
        throw failure(fmt::format("{}: a GRD product without ground-range to slant-range "
                                  "polynomials (coordinateConversion)",
                                  path));
    return a;
}

} // namespace cli::sentinel1
