// SPDX-License-Identifier: MIT
//
// Ground points to a product's pixels. The rows are read in blocks; each
// block's points go to the library in one geolocate_scene_map_to_radar call
// on the product's scene (azimuth time, slant range, line, sample, status),
// and those seen inside the image in one geolocate_scene_pixel call for the
// line in the other burst of an overlap. Every law (the orbit's zero-Doppler
// time, the looked side, the burst and range-record rules) is the
// library's; this file reads, checks and writes.
#include "inverse.hpp"

#ifdef GEOLOCATE_CLI_SENTINEL1
#include "csv.hpp"
#include "json.hpp"
#include "nearest.hpp"
#include "product.hpp"
#include "readers/reading.hpp"
#include "sentinel1.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>
#endif

namespace cli {

#ifdef GEOLOCATE_CLI_SENTINEL1

namespace {

constexpr size_t block_rows = 4096;
constexpr size_t max_listed_bad_lines = 10;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum role : int { col_latitude, col_longitude, col_height, n_roles };
constexpr const char *role_names[n_roles] = {"latitude", "longitude", "height"};
constexpr const char *result_names[] = {"azimuth_time", "azimuth_seconds", "slant_range",
                                        "line",         "sample",          "other_line",
                                        "status",       "status_text"};

std::optional<int> role_of(const std::string &name) {
    if (name == "latitude" || name == "lat")
        return col_latitude;
    if (name == "longitude" || name == "lon" || name == "long")
        return col_longitude;
    if (name == "height" || name == "h")
        return col_height;
    return std::nullopt;
}

// What the header says: where the ground point's columns are.
struct layout {
    std::string input_name;
    size_t n_columns = 0;
    int where[n_roles];                 // column index of each role, or -1
    std::vector<std::string> names;     // as read, unquoted
    std::vector<std::string> raw_names; // as in the header, quotes included
};

layout read_header(line_source &src, const inverse_options &opt) {
    layout lay;
    lay.input_name = src.name();
    std::vector<field> fields;
    const std::string_view line =
        read_header_fields(src, fields, "latitude, longitude, height and any others");
    const std::string at = fmt::format("{}:{}", src.name(), src.line_number());
    lay.n_columns = fields.size();
    match_columns(fields, at, role_of, role_names, lay.where, n_roles, lay.names, lay.raw_names,
                  [&](const std::string &name) {
                      for (const char *result : result_names)
                          if (name == result)
                              throw failure(fmt::format("{}: the input already has a column "
                                                        "'{}', which table --inverse writes; "
                                                        "rename it",
                                                        at, result));
                  });
    for (int r = 0; r < n_roles; ++r) {
        if (lay.where[r] >= 0 || (r == col_height && opt.height_given))
            continue;
        refuse_other_delimiter(line, at);
        const std::string near =
            nearest_name(role_names[r], unclaimed_columns(lay.names, role_of));
        throw failure(fmt::format("{}: missing column '{}'{} (the header needs latitude, "
                                  "longitude and height, or --terrain-height for the height; "
                                  "found {})",
                                  at, role_names[r],
                                  near.empty() ? "" : fmt::format("; did you mean '{}'?", near),
                                  quoted_excerpt(line)));
    }
    return lay;
}

// One block of rows: their text, fields and ground points.
struct block {
    std::vector<std::string> text;
    std::vector<uint64_t> line_numbers;
    std::vector<std::vector<field>> fields;
    std::vector<double> values;     // the three role values of each row as read (input unit)
    std::vector<double> targets;    // latitude rad, longitude rad, height m; packed
    std::vector<unsigned char> bad; // a row replaced by NaN results (--keep-going)
    std::vector<double> lines, samples, other, times, ranges;
    std::vector<int32_t> status;
};

// The row's problem, or "" when its values are usable.
std::string read_row(const layout &lay, const inverse_options &opt, block &b, size_t k) {
    const std::string where = fmt::format("{}:{}", lay.input_name, b.line_numbers[k]);
    std::vector<field> &f = b.fields[k];
    if (std::string problem = split_row(b.text[k], f, lay.names, lay.input_name, b.line_numbers[k]);
        !problem.empty())
        return problem;
    double v[n_roles] = {0.0, 0.0, opt.height};
    for (int r = 0; r < n_roles; ++r) {
        if (lay.where[r] < 0)
            continue;
        const auto c = static_cast<size_t>(lay.where[r]);
        const std::string_view text = f[c].value;
        const number_status st = read_number(text, v[r]);
        const auto problem = [&](const std::string &what) {
            return fmt::format("{}: column {} ({}): {}", where, c + 1, lay.names[c], what);
        };
        if (st != number_status::ok)
            return problem(number_problem(text, st));
        if (!std::isfinite(v[r]))
            return problem(fmt::format("'{}' is not a finite {}", text, role_names[r]));
        const double right_angle = opt.unit.degrees ? 90.0 : pi / 2.0;
        if (r == col_latitude && std::fabs(v[r]) > right_angle)
            return problem(fmt::format("'{}' is not a latitude (-{} .. {} {})", text, right_angle,
                                       right_angle, opt.unit.name()));
    }
    for (int r = 0; r < n_roles; ++r)
        b.values[3 * k + static_cast<size_t>(r)] = v[r];
    b.targets[3 * k] = opt.unit.to_radians(v[col_latitude]);
    b.targets[3 * k + 1] = opt.unit.to_radians(v[col_longitude]);
    b.targets[3 * k + 2] = v[col_height];
    return {};
}

// The product's pixels of the block's first n rows.
void map_block(const product &p, const geolocate_scene &scene, const ellipsoid_params &e, block &b,
               size_t n) {
    b.lines.resize(n);
    b.samples.resize(n);
    b.other.assign(n, nan);
    b.times.resize(n);
    b.ranges.resize(n);
    b.status.resize(n);
    geolocate_scene_map_to_radar(&scene, &e, n, n, b.targets.data(), b.lines.data(),
                                 b.samples.data(), b.times.data(), b.ranges.data(),
                                 b.status.data());
    // The line in the other burst of an overlap, from the same time and range.
    std::vector<size_t> seen;
    std::vector<double> t, r;
    for (size_t k = 0; k < n; ++k)
        if (b.status[k] == GEOLOCATE_STATUS_OK) {
            seen.push_back(k);
            t.push_back(b.times[k]);
            r.push_back(b.ranges[k]);
        }
    std::vector<double> lines(seen.size()), samples(seen.size()), other(seen.size());
    geolocate_scene_pixel(&scene, seen.size(), t.data(), r.data(), lines.data(), samples.data(),
                          other.data(), nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        b.other[seen[i]] = other[i];
    // A point the orbit sees on the looked side but outside the image still
    // has its azimuth time and slant range (how far outside is what a check
    // of a reflector near the edge wants to know); the scene's Doppler is
    // one number here, as geolocate_scene_map_to_radar requires.
    const geolocate_orbit orbit = p.orbit();
    const double first = 0.0;
    double t0 = nan, r0 = nan;
    geolocate_scene_radar(&scene, 1, &first, &first, &t0, &r0, nullptr);
    const double doppler = geolocate_scene_doppler(&scene, t0, r0);
    for (size_t k = 0; k < n; ++k) {
        if (b.status[k] != GEOLOCATE_STATUS_OUTSIDE_IMAGE)
            continue;
        int32_t iterations = 0;
        double tk = nan, rk = nan;
        if (geolocate_orbit_radar_coordinates(&orbit, &e, &b.targets[3 * k], doppler, p.wavelength,
                                              &tk, &rk, &iterations) == GEOLOCATE_RADAR_OK) {
            b.times[k] = tk;
            b.ranges[k] = rk;
        }
    }
}

struct writer {
    const layout &lay;
    const inverse_options &opt;
    const product &p;
    std::string text;
    bool first = true;

    void number(double v, bool json) {
        if (json)
            text += json_number(v);
        else if (std::isnan(v))
            text += "nan";
        else
            fmt::format_to(std::back_inserter(text), "{}", v);
    }
    std::string utc(double t) const {
        return std::isfinite(t) ? sentinel1::format_utc(p.utc(t)) : std::string();
    }

    void begin() {
        switch (opt.format) {
        case inverse_options::format::csv:
            for (size_t c = 0; c < lay.n_columns; ++c)
                text += (c ? "," : "") + lay.raw_names[c];
            for (const char *name : result_names)
                text += std::string(",") + name;
            text += '\n';
            break;
        case inverse_options::format::json:
            text += "[";
            break;
        case inverse_options::format::geojson:
            // RFC 7946: positions [longitude, latitude, height], degrees.
            text += "{\"type\": \"FeatureCollection\", \"features\": [";
            break;
        }
    }

    // The results as JSON members, after ", ".
    void json_results(const block &b, size_t k) {
        const double t = b.times[k];
        const std::string u = utc(t);
        text += fmt::format("\"azimuth_time\": {}, \"azimuth_seconds\": ",
                            u.empty() ? "null" : json_string(u + "Z"));
        number(t, true);
        text += ", \"slant_range\": ";
        number(b.ranges[k], true);
        text += ", \"line\": ";
        number(b.lines[k], true);
        text += ", \"sample\": ";
        number(b.samples[k], true);
        text += ", \"other_line\": ";
        number(b.other[k], true);
        text += fmt::format(", \"status\": {}, \"status_text\": {}", b.status[k],
                            json_string(geolocate_status_text(b.status[k])));
    }

    // Input column c of row k as a JSON value: the ground point's numbers as
    // read, the other columns as strings, null where the row lacks it.
    std::string json_input(const block &b, size_t k, size_t c) const {
        const std::vector<field> &f = b.fields[k];
        if (c >= f.size())
            return "null";
        for (int r = 0; r < n_roles; ++r)
            if (lay.where[r] == static_cast<int>(c) && !b.bad[k])
                return json_number(b.values[3 * k + static_cast<size_t>(r)]);
        return json_string(f[c].value);
    }

    void row(const block &b, size_t k) {
        const std::vector<field> &f = b.fields[k];
        switch (opt.format) {
        case inverse_options::format::csv: {
            for (size_t c = 0; c < f.size() && c < lay.n_columns; ++c) {
                if (c)
                    text += ',';
                append_field(f[c], text);
            }
            for (size_t c = f.size(); c < lay.n_columns; ++c)
                text += c ? "," : "";
            text += ',' + utc(b.times[k]) + ',';
            for (const double v : {b.times[k], b.ranges[k], b.lines[k], b.samples[k], b.other[k]}) {
                number(v, false);
                text += ',';
            }
            // The library's sentences hold no comma or quote.
            text += fmt::format("{},{}", b.status[k], geolocate_status_text(b.status[k]));
            // A bad row kept by --keep-going with more fields than the
            // header: the extra fields follow the results, as in table.
            for (size_t c = lay.n_columns; c < f.size(); ++c) {
                text += ',';
                append_field(f[c], text);
            }
            text += '\n';
            break;
        }
        case inverse_options::format::json:
            text += first ? "\n{" : ",\n{";
            for (size_t c = 0; c < lay.n_columns; ++c)
                text += fmt::format("{}: {}, ", json_string(lay.names[c]), json_input(b, k, c));
            json_results(b, k);
            text += "}";
            break;
        case inverse_options::format::geojson: {
            text += first ? "\n" : ",\n";
            text += "{\"type\": \"Feature\", \"properties\": {";
            for (size_t c = 0; c < lay.n_columns; ++c) {
                bool geometry = false;
                for (int r = 0; r < n_roles; ++r)
                    geometry = geometry || lay.where[r] == static_cast<int>(c);
                if (!geometry)
                    text += fmt::format("{}: {}, ", json_string(lay.names[c]), json_input(b, k, c));
            }
            json_results(b, k);
            text += "}, \"geometry\": ";
            if (b.bad[k]) {
                text += "null}";
            } else {
                // The numbers as read, in degrees: not through radians and back.
                const double *v = &b.values[3 * k];
                const angle_unit degrees{true};
                const auto in_degrees = [&](double x) {
                    return opt.unit.degrees ? x : degrees.from_radians(x);
                };
                text += fmt::format("{{\"type\": \"Point\", \"coordinates\": [{}, {}, {}]}}}}",
                                    json_number(in_degrees(v[col_longitude])),
                                    json_number(in_degrees(v[col_latitude])),
                                    json_number(v[col_height]));
            }
            break;
        }
        }
        first = false;
    }

    void end() {
        switch (opt.format) {
        case inverse_options::format::csv:
            break;
        case inverse_options::format::json:
            text += first ? "]\n" : "\n]\n";
            break;
        case inverse_options::format::geojson:
            text += first ? "]}\n" : "\n]}\n";
            break;
        }
    }
};

// The product of a folder or metadata file, of any format the tool reads.
product read_product(const std::string &path) { return readers::read_any_product(path); }

} // namespace

int run_inverse(const inverse_options &opt) {
    const product p = read_product(opt.product);
    const geolocate_scene scene = p.scene();
    line_source src(opt.input);
    const layout lay = read_header(src, opt);
    output_file file(opt.output, opt.input);
    output out(file.get(), file.name());
    writer w{lay, opt, p, {}};
    w.begin();

    uint64_t rows = 0, bad = 0;
    size_t by_status[GEOLOCATE_STATUS_COUNT] = {};
    std::optional<failure> error;
    block b;
    std::string_view line;
    bool more = true;
    while (more && !error) {
        b.text.clear();
        b.line_numbers.clear();
        while (b.text.size() < block_rows && (more = src.next(line))) {
            if (line.find_first_not_of(" \t") == std::string_view::npos)
                continue; // a blank line is not a row
            b.text.emplace_back(line);
            b.line_numbers.push_back(src.line_number());
        }
        size_t n = b.text.size();
        b.fields.resize(n);
        b.values.assign(3 * n, nan);
        b.targets.assign(3 * n, nan);
        b.bad.assign(n, 0);
        std::vector<std::string> messages;
        for (size_t k = 0; k < n; ++k) {
            std::string problem = read_row(lay, opt, b, k);
            if (problem.empty())
                continue;
            if (!opt.keep_going) {
                error = failure(problem);
                n = k; // the rows before it are written
                break;
            }
            messages.push_back(std::move(problem));
            b.bad[k] = 1;
        }
        map_block(p, scene, opt.ellipsoid, b, n);
        for (size_t k = 0; k < n; ++k) {
            if (b.bad[k]) {
                // A NaN target is the library's BAD_INPUT already; said so
                // here whatever it gave.
                b.status[k] = GEOLOCATE_STATUS_BAD_INPUT;
                b.lines[k] = b.samples[k] = b.other[k] = b.times[k] = b.ranges[k] = nan;
            } else if (b.status[k] >= 0 && b.status[k] < GEOLOCATE_STATUS_COUNT) {
                ++by_status[b.status[k]];
            }
            w.row(b, k);
        }
        rows += n;
        for (const std::string &msg : messages) {
            if (bad < max_listed_bad_lines)
                diagnostic(msg + " (results written as NaN)");
            else if (bad == max_listed_bad_lines)
                diagnostic("further bad lines not listed");
            ++bad;
        }
        out.write(w.text);
        w.text.clear();
    }
    // The document is closed after a bad row too: the rows before it are
    // valid CSV, JSON or GeoJSON.
    w.end();
    out.write(w.text);
    out.close();
    file.commit();
    if (error)
        throw *error;

    const uint64_t no_pixel = rows - bad - by_status[GEOLOCATE_STATUS_OK];
    if (no_pixel > 0) {
        std::string why;
        for (int32_t s = 1; s < GEOLOCATE_STATUS_COUNT; ++s)
            if (by_status[s] > 0)
                why += fmt::format("{}{} {} ({})", why.empty() ? "" : ", ", by_status[s],
                                   geolocate_status_text(s), s);
        diagnostic(fmt::format("{} row{} of {} without a pixel of {}: {}", no_pixel,
                               no_pixel == 1 ? "" : "s", rows, p.source, why));
    }
    int status = 0;
    if (bad > 0) {
        diagnostic(fmt::format("{} bad line{} of {} written as NaN results", bad,
                               bad == 1 ? "" : "s", rows));
        status = 1;
    }
    if (opt.strict && no_pixel > 0)
        status = 1;
    return status;
}

#else

int run_inverse(const inverse_options &) {
    throw failure("table --inverse was not built: it needs libtinyxml2-dev and zlib1g-dev (to "
                  "read the product)");
}

#endif

} // namespace cli
