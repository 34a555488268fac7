// SPDX-License-Identifier: MIT
#include "sentinel1.hpp"

#include "civil_date.hpp"
#include "common.hpp"
#include "metadata_file.hpp"

#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <tinyxml2.h>

namespace cli::sentinel1 {

namespace {

using tinyxml2::XMLElement;

// Turns the XML of a Sentinel-1 annotation into a product, and converts UTC text to and from whole
// nanoseconds. read_annotation loads the bytes for parse_annotation, which walks the tinyxml2 tree
// through this reader; its accessors resolve a slash-separated path, check the text and throw a
// failure naming source and element. Orbit times stay integers until the first of them sets the
// epoch, so the orbit has to be read before other times become seconds. The product type then
// decides whether bursts or range polynomials are read.
class reader {
  public:
    explicit reader(const std::string &source) : source_(source) {}

    // Descends one level per name and takes the first child that matches, so repeated elements
    // need their own sibling loop. It throws instead of returning null, which lets callers chain
    // on the result; the message gives the whole path, not the level that was missing.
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
        // GetText is null for an empty element. It becomes an empty string here, which a numeric
        // accessor refuses but a plain text field accepts.
        const char *t = child(e, path)->GetText();
        return t ? std::string(trim(t)) : std::string();
    }
    // A finite number: "nan", "inf" and the like are refused.
    double number(const XMLElement *e, const char *path) const {
        return parsed<double>(e, path, "a finite number", [](const std::string &t, double &v) {
            return parse_number(t, v) && std::isfinite(v);
        });
    }
    double positive(const XMLElement *e, const char *path) const {
        return parsed<double>(e, path, "a positive finite number",
                              [](const std::string &t, double &v) {
                                  return parse_number(t, v) && std::isfinite(v) && v > 0.0;
                              });
    }
    // An integer of at least 1.
    int64_t count(const XMLElement *e, const char *path) const {
        return parsed<int64_t>(e, path, "a positive integer", [](const std::string &t, int64_t &v) {
            // from_chars stops at the first character it cannot use, so the end is checked too:
            // "1500.5" would otherwise read as 1500. A value beyond int64 is reported through ec.
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return ec == std::errc() && end == t.data() + t.size() && v >= 1;
        });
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

// Checks the fixed columns, then adds up days, seconds of the day and fraction. ns is assigned
// only when all steps succeed, so a refused text leaves the caller's value alone.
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
    // A second of 60 is accepted and runs on into the next minute: 23:59:60 becomes second 86400
    // of the day, the same instant as the following midnight.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
        return false;
    int64_t frac = 0;
    if (s.size() > 19) {
        // Counts the digits after the dot at index 19; a bare trailing dot gives 0 and is refused.
        const size_t n = s.size() - 20;
        if (s[19] != '.' || n == 0 || n > 9 || !digits(s, 20, n, frac))
            return false;
        // Scales the fraction to nanoseconds by its digit count: ".5" reads as 5 with n = 1 and is
        // multiplied by ten eight times, giving 500000000.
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
    // Division truncates toward zero, so an instant before 1970 can leave a negative remainder;
    // borrowing a second keeps the fraction in 0 to 999999999. For ns = -1 this gives s = -1 and f
    // = 999999999.
    if (f < 0) {
        f += 1000000000;
        --s;
    }
    // Rounds down for negative seconds as well, which keeps sod in 0 to 86399: s = -1 gives day -1
    // and sod 86399, hence 23:59:59 on 1969-12-31.
    int64_t z = (s >= 0 ? s : s - 86399) / 86400;
    const int64_t sod = s - z * 86400;
    // H. Hinnant's civil_from_days.
    z += 719468;
    // The shifted day count starts at 0000-03-01 and is split into 400-year eras of 146097 days.
    // Counting years from March puts the leap day last, so one formula covers the month lengths.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0, so 10 and 11 are January and February; they belong to the next
    // calendar year, which the last term of y adds.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", y, m, d, sod / 3600,
                       sod / 60 % 60, sod % 60, f);
}

product read_annotation(const std::string &path) {
    return parse_annotation(read_metadata_file(path, GEOLOCATE_METADATA_MAX_BYTES), path);
}

product parse_annotation(const std::string &data, const std::string &path) {
    require_xml(data, path);
    // Owns the elements reached below, so the product takes copies of their strings and numbers,
    // not pointers into the tree.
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
    product a;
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
    // Metres from a frequency in Hz: 5.405e9 Hz gives about 0.0555 m. positive() has already ruled
    // out a division by zero.
    a.wavelength = GEOLOCATE_SPEED_OF_LIGHT / r.positive(info, "radarFrequency");
    a.range_sampling_rate = r.positive(info, "rangeSamplingRate");
    // Sentinel-1 is focused at zero Doppler, looks right, and orders its
    // samples from near to far range.
    a.look_side = GEOLOCATE_LOOK_RIGHT;
    a.doppler = geolocate_doppler_model{};
    a.sample_order = GEOLOCATE_SAMPLES_INCREASING;

    std::vector<int64_t> orbit_ns;
    for (const XMLElement *o = r.child(general, "orbitList")->FirstChildElement("orbit");
         o != nullptr; o = o->NextSiblingElement("orbit")) {
        // A state vector whose frame is missing or empty is accepted; only one that names a
        // different frame is refused, since its coordinates would not be Earth-fixed.
        if (const XMLElement *frame = o->FirstChildElement("frame");
            frame != nullptr && frame->GetText() != nullptr &&
            trim(frame->GetText()) != "Earth Fixed")
            throw failure(fmt::format("{}: state vector at line {} is in frame '{}', expected "
                                      "Earth Fixed",
                                      path, o->GetLineNum(), frame->GetText()));
        orbit_ns.push_back(r.time(o, "time"));
        // Components are appended flat, so state vector k occupies indices 3k to 3k + 2 and
        // matches orbit_times[k].
        for (const char *c : {"position/x", "position/y", "position/z"})
            a.positions.push_back(r.number(o, c));
        for (const char *c : {"velocity/x", "velocity/y", "velocity/z"})
            a.velocities.push_back(r.number(o, c));
    }
    if (orbit_ns.empty())
        throw failure(
            fmt::format("{}: no orbit state vectors (generalAnnotation/orbitList)", path));
    if (orbit_ns.size() < GEOLOCATE_ORBIT_MIN_POINTS)
        throw failure(fmt::format("{}: the product's orbit has {} state vectors, fewer than the "
                                  "{} the interpolation needs",
                                  path, orbit_ns.size(), GEOLOCATE_ORBIT_MIN_POINTS));
    // Has to precede the first call of seconds(), which measures from this epoch; the first orbit
    // time is therefore 0.
    a.epoch = orbit_ns.front();
    for (const int64_t t : orbit_ns)
        a.orbit_times.push_back(a.seconds(t));

    const XMLElement *image = r.child(root, "imageAnnotation/imageInformation");
    a.first_line_time = a.seconds(r.time(image, "productFirstLineUtcTime"));
    a.line_interval = r.positive(image, "azimuthTimeInterval");
    a.first_range_time = r.positive(image, "slantRangeTime");
    // Required to be positive whatever the product type, but stored only for GRD.
    const double pixel_spacing = r.positive(image, "rangePixelSpacing");
    a.lines = static_cast<size_t>(r.count(image, "numberOfLines"));
    a.samples = static_cast<size_t>(r.count(image, "numberOfSamples"));
    const bool ground_range = a.product_type == "GRD";
    if (ground_range)
        a.ground_range_spacing = pixel_spacing;

    for (const XMLElement *g = r.child(root, "geolocationGrid/geolocationGridPointList")
                                   ->FirstChildElement("geolocationGridPoint");
         g != nullptr; g = g->NextSiblingElement("geolocationGridPoint")) {
        check_point p;
        p.azimuth_time = a.seconds(r.time(g, "azimuthTime"));
        // The annotation gives the two-way travel time, hence half the speed of light: 0.0053 s is
        // about 794 km.
        p.slant_range = r.positive(g, "slantRangeTime") * (GEOLOCATE_SPEED_OF_LIGHT / 2.0);
        p.line = static_cast<double>(r.integer(g, "line"));
        p.pixel = static_cast<double>(r.integer(g, "pixel"));
        p.latitude = r.number(g, "latitude");
        p.longitude = r.number(g, "longitude");
        p.height = r.number(g, "height");
        // The two angles are read only for their checks: a grid point where either is missing or
        // not finite is refused, and the values are dropped.
        r.number(g, "incidenceAngle");
        r.number(g, "elevationAngle");
        a.check_points.push_back(p);
    }
    if (a.check_points.empty())
        throw failure(fmt::format("{}: no geolocation grid points", path));

    // IW/EW SLC: image line b linesPerBurst + i is line i of burst b, seen
    // at the burst's azimuthTime + i azimuthTimeInterval.
    if (const XMLElement *timing = root->FirstChildElement("swathTiming");
        timing != nullptr && !ground_range) {
        // The burst list is optional; without it, or with no burst in it, bursts stays empty and
        // no error is raised.
        const XMLElement *list = timing->FirstChildElement("burstList");
        std::vector<double> starts;
        for (const XMLElement *b = list ? list->FirstChildElement("burst") : nullptr; b != nullptr;
             b = b->NextSiblingElement("burst"))
            starts.push_back(a.seconds(r.time(b, "azimuthTime")));
        // linesPerBurst is read only once there is a burst, because count() would refuse a 0 in a
        // product that has none.
        if (!starts.empty()) {
            const auto per_burst = static_cast<size_t>(r.count(timing, "linesPerBurst"));
            for (size_t k = 0; k < starts.size(); ++k)
                a.bursts.push_back({starts[k], k * per_burst, per_burst});
        }
    }
    if (const XMLElement *conv = root->FirstChildElement("coordinateConversion");
        conv != nullptr && ground_range) {
        const XMLElement *list = conv->FirstChildElement("coordinateConversionList");
        for (const XMLElement *c = list ? list->FirstChildElement("coordinateConversion") : nullptr;
             c != nullptr; c = c->NextSiblingElement("coordinateConversion")) {
            geolocate_range_polynomial rp{};
            rp.azimuth_time = a.seconds(r.time(c, "azimuthTime"));
            rp.ground_range_origin = r.number(c, "gr0");
            const std::string coeffs = r.text(c, "grsrCoefficients");
            size_t at = 0;
            // Splits at each space; two in a row yield an empty item, which is skipped. Empty text
            // never enters the loop and is caught afterwards by the test for zero terms.
            while (at < coeffs.size()) {
                const size_t end = coeffs.find(' ', at);
                const std::string_view item =
                    std::string_view(coeffs).substr(at, end == std::string::npos ? end : end - at);
                double v = 0.0;
                if (!item.empty()) {
                    if (!parse_number(item, v) || !std::isfinite(v))
                        throw failure(fmt::format("{}: <grsrCoefficients> holds '{}', not a "
                                                  "finite number (line {})",
                                                  path, item, c->GetLineNum()));
                    // Tested before the store, so the index stays below the limit and a list of
                    // exactly GEOLOCATE_RANGE_TERMS numbers still passes.
                    if (rp.terms == GEOLOCATE_RANGE_TERMS)
                        throw failure(fmt::format("{}: <grsrCoefficients> has more than {} "
                                                  "coefficients (line {})",
                                                  path, GEOLOCATE_RANGE_TERMS, c->GetLineNum()));
                    rp.coefficients[rp.terms++] = v;
                }
                if (end == std::string::npos)
                    break;
                at = end + 1;
            }
            if (rp.terms == 0)
                throw failure(fmt::format("{}: <grsrCoefficients> is empty (line {})", path,
                                          c->GetLineNum()));
            a.range_polynomials.push_back(rp);
        }
    }
    if (ground_range && a.range_polynomials.empty())
        throw failure(fmt::format("{}: a GRD product without ground-range to slant-range "
                                  "polynomials (coordinateConversion)",
                                  path));
    // Comes last, once orbit, timing and polynomials are all filled in.
    a.check();
    return a;
}

} // namespace cli::sentinel1
