// SPDX-License-Identifier: MIT
#include "xml.hpp"

#include "../civil_date.hpp"
#include "../common.hpp"
#include "../metadata_file.hpp"

#include <charconv>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace cli::readers {

namespace {

// Loads an XML metadata file into a parsed tree and hands out its values as text, numbers or
// times. The constructor settles on the plain or gzipped path, parses the bytes and refuses a tree
// without a root, so later calls can use root() unchecked. The typed accessors go through text(),
// which goes through find(), so a missing, empty or malformed value ends in fail(), which throws
// with the file's name. parse_time reads the date itself and leaves the time of day to clock.
// Element pointers belong to the document and must not outlive it.
constexpr const char *months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// hh:mm:ss[.f...] at s[at..]: seconds of the day and ns, rounded at the ninth digit.
bool clock(const std::string &s, size_t at, int64_t &sod, int64_t &ns) {
    int64_t h, mi, sec;
    if (!digits(s, at, 2, h) || s.size() < at + 8 || s[at + 2] != ':' ||
        !digits(s, at + 3, 2, mi) || s[at + 5] != ':' || !digits(s, at + 6, 2, sec) || h > 23 ||
        mi > 59 || sec > 60)
        return false;
    // Second 60 is let through for leap seconds and runs into the next minute: 23:59:60 gives
    // 86400, the next day's midnight.
    sod = (h * 60 + mi) * 60 + sec;
    ns = 0;
    size_t k = at + 8;
    if (k == s.size())
        return true;
    // Only a '.' with at least one digit may follow the seconds, so "12:00:00." and "12:00:00+01"
    // both fail.
    if (s[k] != '.' || k + 1 == s.size())
        return false;
    // The worth in ns of the current digit: 100000000 for the first, 1 for the ninth, 0 from the
    // tenth on. The tenth digit alone decides the rounding; later ones are only checked to be
    // digits.
    int64_t scale = 100000000;
    bool up = false;
    for (size_t i = k + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        if (scale > 0)
            ns += (s[i] - '0') * scale;
        else if (i == k + 10)
            up = s[i] >= '5';
        scale /= 10;
    }
    // Rounding can make ns a full 1000000000, as for .9999999995; parse_time adds it to the whole
    // seconds, which carries it over.
    ns += up;
    return true;
}

} // namespace

// Tells the forms apart by where their separators stand. ns is written only on success, so a
// failed call leaves the caller's value alone.
bool parse_time(const std::string &text, int64_t &ns) {
    std::string s(trim(text));
    if (!s.empty() && s.back() == 'Z')
        s.pop_back();
    int64_t y, mo, d, sod = 0, frac = 0;
    size_t at;
    // The length test comes first because the fixed positions below are read without further
    // checks. Both date separators must be the same character.
    if (s.size() >= 19 && digits(s, 0, 4, y) && (s[4] == '-' || s[4] == '.') &&
        digits(s, 5, 2, mo) && s[7] == s[4] && digits(s, 8, 2, d) &&
        (s[10] == 'T' || s[10] == ' ' || s[10] == '/')) {
        at = 11;
    } else if (s.size() >= 20 && s[2] == '-' && s[6] == '-' && digits(s, 0, 2, d) &&
               digits(s, 7, 4, y) && s[11] == ' ') {
        // Stays 0 when no month name matches, which the range test below refuses. The comparison
        // is case-sensitive: "Nov" fails.
        mo = 0;
        for (int m = 0; m < 12; ++m)
            if (s.compare(3, 3, months[m]) == 0)
                mo = m + 1;
        at = 12;
    } else {
        return false;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || !clock(s, at, sod, frac))
        return false;
    // For example 1970-01-02 00:00:01.5 is (1 * 86400 + 1) * 1000000000 + 500000000 =
    // 86401500000000.
    ns = (days_from_civil(y, mo, d) * 86400 + sod) * 1000000000 + frac;
    return true;
}

std::string local_name(const XMLElement *e) {
    const char *n = e->Name();
    const char *colon = std::strchr(n, ':');
    return colon ? std::string(colon + 1) : std::string(n);
}

// The plain file wins when both exist. When neither does, the path comes back unchanged, so a
// later error names what the caller gave.
std::string existing(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec) || !fs::exists(path + ".gz", ec))
        return path;
    return path + ".gz";
}

document::document(const std::string &path)
    : doc_(std::make_unique<tinyxml2::XMLDocument>()), source_(existing(path)) {
    const std::string data = read_metadata_file(source_, GEOLOCATE_METADATA_MAX_BYTES);
    require_xml(data, source_);
    // TinyXML-2 keeps its own copy of the text, so data may go when the constructor ends.
    if (doc_->Parse(data.data(), data.size()) != tinyxml2::XML_SUCCESS)
        throw failure(fmt::format("{}: not well-formed XML: {} (line {})", source_,
                                  doc_->ErrorStr(), doc_->ErrorLineNum()));
    if (root() == nullptr)
        throw failure(fmt::format("{}: no root element", source_));
}

std::string document::root_name() const { return local_name(root()); }

std::string document::root_namespace() const {
    const char *n = root()->Name();
    const char *colon = std::strchr(n, ':');
    // A root <p:product> is looked up under "xmlns:p", an unprefixed one under "xmlns"; without
    // that attribute the result is empty.
    const std::string attr =
        colon ? "xmlns:" + std::string(n, static_cast<size_t>(colon - n)) : "xmlns";
    const char *v = root()->Attribute(attr.c_str());
    return v ? v : "";
}

void document::fail(const std::string &what) const {
    throw failure(fmt::format("{}: {}", source_, what));
}

// Walks down one level per path part, starting among the children of e, or of the root when e is
// null. The root's own name is therefore not part of a path.
const XMLElement *document::find(const XMLElement *e, const std::string &path,
                                 bool required) const {
    const XMLElement *cur = e ? e : root();
    size_t start = 0;
    while (cur != nullptr) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash - start);
        const XMLElement *next = nullptr;
        // The first match is final: for "a/b", if the first <a> has no <b>, a second <a> is not
        // tried.
        for (const XMLElement *c = cur->FirstChildElement(); c; c = c->NextSiblingElement())
            if (local_name(c) == name) {
                next = c;
                break;
            }
        cur = next;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (cur == nullptr && required)
        fail(fmt::format("no <{}> element{}", path,
                         e && e->GetLineNum() > 0
                             ? fmt::format(" (in <{}> at line {})", e->Name(), e->GetLineNum())
                             : std::string()));
    return cur;
}

// Only the last part of the path is gathered in full: "a/b" gives the <b> children of the first
// <a>, in document order.
std::vector<const XMLElement *> document::all(const XMLElement *e, const std::string &path,
                                              bool required) const {
    std::vector<const XMLElement *> out;
    const size_t slash = path.rfind('/');
    const XMLElement *parent =
        slash == std::string::npos ? (e ? e : root()) : find(e, path.substr(0, slash), required);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const XMLElement *c = parent ? parent->FirstChildElement() : nullptr; c;
         c = c->NextSiblingElement())
        if (local_name(c) == name)
            out.push_back(c);
    if (out.empty() && required)
        fail(fmt::format("no <{}> element", path));
    return out;
}

// find() throws when the element is absent, so its result needs no null test here. Whitespace
// alone counts as empty.
std::string document::text(const XMLElement *e, const std::string &path) const {
    const char *t = find(e, path)->GetText();
    const std::string s = t ? std::string(trim(t)) : std::string();
    if (s.empty())
        fail(fmt::format("<{}> is empty", path));
    return s;
}

std::string document::text_or(const XMLElement *e, const std::string &path,
                              const std::string &fallback) const {
    const XMLElement *x = find(e, path, false);
    const char *t = x ? x->GetText() : nullptr;
    return t && !trim(t).empty() ? std::string(trim(t)) : fallback;
}

double document::number(const XMLElement *e, const std::string &path) const {
    const std::string t = text(e, path);
    double v = 0.0;
    if (!parse_number(t, v) || !std::isfinite(v))
        fail(fmt::format("<{}> is '{}', not a finite number", path, t));
    return v;
}

// The fallback covers only an absent element. One that is present but empty or malformed still
// throws, whereas text_or falls back for an empty one too.
double document::number_or(const XMLElement *e, const std::string &path, double fallback) const {
    return find(e, path, false) ? number(e, path) : fallback;
}

double document::positive(const XMLElement *e, const std::string &path) const {
    const double v = number(e, path);
    if (!(v > 0.0))
        fail(fmt::format("<{}> is {}: it must be > 0", path, v));
    return v;
}

int64_t document::integer(const XMLElement *e, const std::string &path) const {
    const std::string t = text(e, path);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The end test refuses leftovers: "12.5" stops at the '.'. A value too large for int64_t is
    // reported through ec.
    if (ec != std::errc() || end != t.data() + t.size())
        fail(fmt::format("<{}> is '{}', not an integer", path, t));
    return v;
}

int64_t document::time(const XMLElement *e, const std::string &path) const {
    const std::string t = text(e, path);
    int64_t v = 0;
    if (!parse_time(t, v))
        fail(fmt::format("<{}> is '{}', not a UTC time", path, t));
    return v;
}

std::vector<double> document::numbers(const XMLElement *e, const std::string &path) const {
    std::string t = text(e, path);
    for (char &c : t)
        if (c == ',' || c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    std::vector<double> out;
    size_t at = 0;
    while (at < t.size()) {
        const size_t end = t.find(' ', at);
        const std::string_view item =
            std::string_view(t).substr(at, end == std::string::npos ? end : end - at);
        // Neighbouring separators, as in "1, 2", leave empty items, which are skipped.
        if (!item.empty()) {
            double v = 0.0;
            if (!parse_number(item, v) || !std::isfinite(v))
                fail(fmt::format("<{}> holds '{}', not a finite number", path, item));
            out.push_back(v);
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

} // namespace cli::readers
