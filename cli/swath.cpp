// SPDX-License-Identifier: MIT
// geolocate swath: evenly spaced slant ranges across the swath of one
// platform state, as a table, CSV or a GeoJSON footprint.
#include "json.hpp"
#include "platform.hpp"
#include "subcommands.hpp"

#include <cmath>
#include <iterator>
#include <memory>

#include <fmt/format.h>

namespace cli {

namespace {

// Computes ground points for evenly spaced slant ranges seen from one platform state and prints
// them in one of three forms. add_swath binds the command line to these options and returns a
// function that later passes them to run_swath. That resolves ellipsoid and platform, builds the
// ranges, computes the points in one call and formats them into a single string before writing any
// of it. A NaN look angle marks a range without a ground point, and decides the messages and the
// exit status.
struct swath_options {
    platform_options platform;
    common_options common;
    // Kept as text until run_swath, where range_or_fail gets each together with its option's name.
    std::string near, far;
    int samples = 11;
    bool csv = false, geojson = false, fast = false;
};

int run_swath(const swath_options &o) {
    const ellipsoid_params e = parse_ellipsoid(o.common.ellipsoid);
    const angle_unit unit = o.common.unit();
    const platform_state s = resolve_platform(o.platform, e, unit);
    const double near = range_or_fail(o.near, "--near");
    const double far = range_or_fail(o.far, "--far");
    const bool csv = o.csv, geojson = o.geojson;
    // At least 2 through the check on --samples, which the division by n - 1 below relies on. From
    // 800e3 to 1000e3 m, 11 samples give a step of 20 km, so k = 1 is 820000.
    const auto n = static_cast<size_t>(o.samples);
    std::vector<double> ranges(n);
    // Evenly spaced from near to far, both ends included exactly.
    for (size_t k = 0; k < n; ++k)
        ranges[k] = near + (far - near) * (static_cast<double>(k) / static_cast<double>(n - 1));
    // Rounding in near + (far - near) can miss far by a last digit, so the end is set outright.
    ranges[n - 1] = far;
    std::vector<sample> sw = geolocate_ranges(s, e, ranges, o.fast);
    // A NaN prints as "nan" whatever its sign bit.
    for (sample &x : sw)
        for (double *v : {&x.target[0], &x.target[1], &x.target[2], &x.look, &x.incidence})
            if (std::isnan(*v))
                *v = std::fabs(*v);

    std::string text;
    auto it = std::back_inserter(text);
    if (geojson) {
        // RFC 7946: [longitude, latitude] in degrees, whatever --radians
        // says, longitudes in [-180, 180].
        const double deg = 180.0 / pi;
        // remainder subtracts the nearest multiple of 360: 190 becomes -170, while 180 stays 180.
        const auto lon = [](double d) { return std::remainder(d, 360.0); };
        std::string line;
        size_t valid = 0;
        for (const sample &x : sw) {
            if (std::isnan(x.look))
                continue;
            line +=
                fmt::format("{}[{}, {}]", valid ? ", " : "", json_number(lon(x.target[1] * deg)),
                            json_number(x.target[0] * deg));
            ++valid;
        }
        // A GeoJSON LineString needs at least two positions. Throwing here, before the output is
        // opened, leaves standard output empty.
        if (valid < 2)
            throw failure("no footprint: fewer than two of the ranges reach the ground");
        if (valid < n)
            diagnostic(
                fmt::format("{} of {} ranges do not reach the ground; left out", n - valid, n));
        // Doubled braces are literal braces to fmt. The samples property carries the number of
        // ranges asked for, so it can exceed the number of coordinates.
        fmt::format_to(it,
                       "{{\"type\": \"FeatureCollection\", \"features\": [\n"
                       "{{\"type\": \"Feature\", \"properties\": {{\"name\": \"footprint\", "
                       "\"near_range\": {}, \"far_range\": {}, \"samples\": {}, \"look_side\": "
                       "\"{}\"}}, \"geometry\": {{\"type\": \"LineString\", \"coordinates\": "
                       "[{}]}}}},\n"
                       "{{\"type\": \"Feature\", \"properties\": {{\"name\": \"nadir\", "
                       "\"platform_height\": {}}}, \"geometry\": {{\"type\": \"Point\", "
                       "\"coordinates\": [{}, {}]}}}}\n]}}\n",
                       json_number(near), json_number(far), n,
                       s.look_side == GEOLOCATE_LOOK_LEFT ? "left" : "right", line,
                       json_number(s.llh[2]), json_number(lon(s.llh[1] * deg)),
                       json_number(s.llh[0] * deg));
    } else if (csv) {
        // Assigning here does not invalidate the iterator made earlier: a back_insert_iterator
        // refers to the string itself, not to a position in it.
        text = "range,latitude,longitude,height,look_angle,incidence_angle\n";
        for (const sample &x : sw)
            fmt::format_to(it, "{},{},{},{},{},{}\n", x.range, unit.from_radians(x.target[0]),
                           unit.from_radians(x.target[1]), x.target[2], unit.from_radians(x.look),
                           unit.from_radians(x.incidence));
    } else {
        const char *u = unit.name();
        // Radians need two more decimals for a similar resolution on the ground: 1e-6 degrees of
        // latitude is about 0.11 m, 1e-8 radians about 0.06 m.
        const int ad = unit.degrees ? 6 : 8, lk = unit.degrees ? 4 : 6;
        fmt::format_to(it,
                       "platform: latitude {:.{}f} {u}, longitude {:.{}f} {u}, height {:.3f} km, "
                       "heading {:.{}f} {u}\n"
                       "looking {}, squint {:.{}f} {u}, ellipsoid a = {} m, e2 = {}\n\n",
                       unit.from_radians(s.llh[0]), ad, unit.from_radians(s.llh[1]), ad,
                       s.llh[2] / 1e3, unit.from_radians(flight_heading(s)), lk,
                       s.look_side == GEOLOCATE_LOOK_LEFT ? "left" : "right",
                       unit.from_radians(s.squint), lk, e.semi_major_axis, e.eccentricity_squared,
                       fmt::arg("u", u));
        fmt::format_to(it, "{:>12} {:>14} {:>14} {:>11} {:>10} {:>10}\n", "range (km)",
                       fmt::format("latitude ({})", u), fmt::format("longitude ({})", u),
                       "height (m)", fmt::format("look ({})", u), fmt::format("incid. ({})", u));
        for (const sample &x : sw)
            fmt::format_to(it, "{:12.3f} {:14.{}f} {:14.{}f} {:11.4f} {:10.{}f} {:10.{}f}\n",
                           x.range / 1e3, unit.from_radians(x.target[0]), ad,
                           unit.from_radians(x.target[1]), ad, x.target[2],
                           unit.from_radians(x.look), lk, unit.from_radians(x.incidence), lk);
    }
    output out(stdout, "standard output");
    out.write(text);
    out.close();
    // Like point: ranges without a ground point make the exit status 1.
    size_t missing = 0;
    for (const sample &x : sw)
        missing += std::isnan(x.look) ? size_t{1} : size_t{0};
    // The GeoJSON branch has already reported the ranges it left out; the other two forms keep
    // them as nan rows and report them here.
    if (missing > 0 && !geojson)
        diagnostic(fmt::format("{} of {} ranges have no ground point (nan)", missing, n));
    // Applies to all three forms: a footprint with 9 of 11 ranges on the ground is written and the
    // status is still 1.
    return missing > 0 ? 1 : 0;
}

} // namespace

subcommand add_swath(CLI::App &tool) {
    // CLI11 fills these fields through references when it parses, after this function has
    // returned. The copy of the pointer in the returned lambda keeps them alive until the run.
    auto o = std::make_shared<swath_options>();
    auto *swath = tool.add_subcommand("swath", "ground points across a swath, or its GeoJSON "
                                               "footprint");
    add_platform(swath, o->platform);
    swath->add_option("--near", o->near, "near slant range (m)")->required()->type_name("R");
    swath->add_option("--far", o->far, "far slant range (m)")->required()->type_name("R");
    swath
        ->add_option("--samples", o->samples,
                     "number of ranges, near and far included\n"
                     "(default 11)")
        ->check(CLI::Range(2, 1000000))
        ->type_name("N");
    auto *csv = swath->add_flag("--csv", o->csv, "print CSV, numbers in full precision");
    auto *gj = swath->add_flag("--geojson", o->geojson,
                               "print the footprint line and the nadir point as GeoJSON");
    // run_swath tests geojson first, so without this exclusion --csv would be silently ignored
    // when both are given.
    csv->excludes(gj);
    swath->add_flag("--fast", o->fast,
                    "the fast form (vector kernels, within\n"
                    "nanometres of the exact results)");
    add_common(swath, o->common);
    swath->footer(R"(The ranges are evenly spaced from --near to --far. The table gives for each
the ground point and the look and incidence angles; --geojson writes a
FeatureCollection with the footprint as a LineString and the platform's nadir
as a Point (longitude, latitude in degrees, as GeoJSON requires).

Examples:
  geolocate swath --platform 40,10,700e3 --heading -12 --near 800e3 --far 1000e3
  geolocate swath --platform 40,10,700e3 --heading -12 --near 800e3 --far 1000e3 \
      --samples 50 --geojson > footprint.geojson)");
    return {swath, [o] { return run_swath(*o); }};
}

} // namespace cli
