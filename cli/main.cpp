// SPDX-License-Identifier: MIT
// geolocate: radar geolocation from the shell. Subcommands point, table and
// swath; see `geolocate --help`.
#include "common.hpp"
#include "table.hpp"
#ifdef GEOLOCATE_CLI_SENTINEL1
#include "grid_check.hpp"
#include "product_check.hpp"
#endif
#ifdef GEOLOCATE_CLI_TERRAIN
#include "terrain.hpp"
#endif

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using cli::failure;

// Options every subcommand has.
struct common_options {
    std::string ellipsoid = "wgs84";
    bool degrees = false;
    bool radians = false;
    cli::angle_unit unit() const { return cli::angle_unit{!radians}; }
};

void add_common(CLI::App *sub, common_options &c) {
    sub->add_option("--ellipsoid", c.ellipsoid,
                    "wgs84 (default), grs80, sphere:R or a,e2\n"
                    "(R and a in m, 0 <= e2 < 1)")
        ->type_name("NAME");
    auto *deg = sub->add_flag("--degrees", c.degrees, "angles in and out in degrees (default)");
    auto *rad = sub->add_flag("--radians", c.radians, "angles in and out in radians");
    deg->excludes(rad);
}

// Where the platform is and where it flies, from the options of point and
// swath.
struct platform_options {
    std::vector<std::string> position, platform, velocity;
    std::string heading;
    std::string squint = "0";
    std::string look_side = "right";
};

void add_platform(CLI::App *sub, platform_options &p) {
    auto *pos = sub->add_option("--position", p.position, "platform ECEF position (m)")
                    ->delimiter(',')
                    ->expected(3)
                    ->type_name("X,Y,Z");
    auto *geo = sub->add_option("--platform", p.platform,
                                "or: platform latitude, longitude (angles)\n"
                                "and height above the ellipsoid (m)")
                    ->delimiter(',')
                    ->expected(3)
                    ->type_name("LAT,LON,H");
    pos->excludes(geo);
    auto *vel = sub->add_option("--velocity", p.velocity,
                                "platform ECEF velocity (any unit:\n"
                                "only its direction counts)")
                    ->delimiter(',')
                    ->expected(3)
                    ->type_name("VX,VY,VZ");
    auto *hdg = sub->add_option("--heading", p.heading,
                                "or: level flight along this heading\n"
                                "(angle clockwise from north)")
                    ->type_name("ANGLE");
    vel->excludes(hdg);
    sub->add_option("--squint", p.squint, "squint, positive looks forward (default 0)")
        ->type_name("ANGLE");
    sub->add_option("--look-side", p.look_side, "left or right of the flight (default right)")
        ->type_name("SIDE");
}

struct platform_state {
    double position[3];
    double velocity[3];
    double llh[3]; // geodetic position of the platform, radians and metres
    double squint; // radians
    int32_t look_side;
};

platform_state resolve_platform(const platform_options &p, const ellipsoid_params &e,
                                const cli::angle_unit &unit) {
    platform_state s{};
    if (!p.position.empty()) {
        for (size_t i = 0; i < 3; ++i)
            s.position[i] = cli::number_or_fail(p.position[i], "--position");
        latlon_batch(&e, 1, s.position, 3, s.llh, 3, GEOLOCATE_XYZ_TO_LLH);
    } else if (!p.platform.empty()) {
        const double lat = cli::number_or_fail(p.platform[0], "--platform latitude");
        // Beyond a pole the formulas would silently fold the platform over
        // to the opposite meridian.
        if (std::fabs(lat) > (unit.degrees ? 90.0 : cli::pi / 2.0))
            throw failure(fmt::format("--platform latitude: '{}' is outside -90 to 90 degrees",
                                      p.platform[0]));
        s.llh[0] = unit.to_radians(lat);
        s.llh[1] = unit.to_radians(cli::number_or_fail(p.platform[1], "--platform longitude"));
        s.llh[2] = cli::number_or_fail(p.platform[2], "--platform height");
        latlon_batch(&e, 1, s.position, 3, s.llh, 3, GEOLOCATE_LLH_TO_XYZ);
    } else {
        throw failure("one of --position or --platform is required");
    }
    if (!p.velocity.empty()) {
        for (size_t i = 0; i < 3; ++i)
            s.velocity[i] = cli::number_or_fail(p.velocity[i], "--velocity");
    } else if (!p.heading.empty()) {
        const double h = unit.to_radians(cli::number_or_fail(p.heading, "--heading"));
        double enu[9];
        const double v_enu[3] = {std::sin(h), std::cos(h), 0.0};
        enubasis_(&s.llh[0], &s.llh[1], enu);
        matvec_(enu, v_enu, s.velocity);
    } else {
        throw failure("one of --velocity or --heading is required");
    }
    if (!cli::has_heading(s.position, s.velocity, e))
        throw failure("--velocity: the velocity has no horizontal part at the platform's nadir, "
                      "so no flight heading");
    s.squint = unit.to_radians(cli::number_or_fail(p.squint, "--squint"));
    if (!cli::parse_look_side(p.look_side, s.look_side))
        throw failure(fmt::format("--look-side: '{}' is not left or right", p.look_side));
    return s;
}

// Flight heading of the platform, radians clockwise from north.
double flight_heading(const platform_state &s) {
    double enu[9], enu_t[9], v[3];
    enubasis_(&s.llh[0], &s.llh[1], enu);
    tranmat_(enu, enu_t);
    matvec_(enu_t, s.velocity, v);
    return std::atan2(v[0], v[1]);
}

// JSON has no NaN: an impossible geometry gives null.
std::string json_number(double v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; }

struct sample {
    double range;
    double target[3];
    double look;
    double incidence;
};

// A sample without a ground point: every result NaN.
void no_ground_point(sample &x) {
    x.target[0] = x.target[1] = x.target[2] = x.look = x.incidence =
        std::numeric_limits<double>::quiet_NaN();
}

std::vector<sample> geolocate_ranges(const platform_state &s, const ellipsoid_params &e,
                                     const std::vector<double> &ranges, bool fast = false) {
    const size_t n = ranges.size();
    std::vector<double> target(3 * n), look(n), incidence(n);
    (fast ? geolocate_batch_fast : geolocate_batch)(
        n, s.position, 0, s.velocity, 0, ranges.data(), 1, &s.squint, 0, &s.look_side, 0, &e,
        target.data(), 3, look.data(), 1, incidence.data(), 1);
    std::vector<sample> out(n);
    for (size_t k = 0; k < n; ++k) {
        out[k] = {ranges[k],
                  {target[3 * k], target[3 * k + 1], target[3 * k + 2]},
                  look[k],
                  incidence[k]};
        if (!cli::faces_the_radar(incidence[k]))
            no_ground_point(out[k]);
    }
    return out;
}

// The solution point and table may use instead of geolocate_'s.
struct solution_options {
    bool range_doppler = false;
    std::string terrain_height; // empty: not given
    std::string doppler = "0", wavelength = "0";
};

const char *status_text(int32_t status) {
    switch (status) {
    case GEOLOCATE_HEIGHT_NO_SOLUTION:
        return "no ground point: the range cannot reach the surface at that height (with that "
               "Doppler)";
    case GEOLOCATE_HEIGHT_DEGENERATE:
        return "no ground point: degenerate geometry (a non-finite input, a zero velocity, a "
               "Doppler without a wavelength, or a line of sight tangent to the surface)";
    case GEOLOCATE_HEIGHT_NOT_CONVERGED:
        return "no ground point: the iteration did not converge";
    default:
        return "no ground point: the range is shorter than the platform's height, or reaches the "
               "Earth only beyond the horizon";
    }
}

// A slant range option: a number, positive and finite.
double range_or_fail(const std::string &text, const char *what) {
    const double r = cli::number_or_fail(text, what);
    if (!(r > 0.0) || !std::isfinite(r))
        throw failure(fmt::format("{}: '{}' is not a positive finite slant range", what, text));
    return r;
}

int run_point(const platform_options &p, const common_options &c, const solution_options &so,
              const std::string &range_text, bool json) {
    const ellipsoid_params e = cli::parse_ellipsoid(c.ellipsoid);
    const cli::angle_unit unit = c.unit();
    const platform_state s = resolve_platform(p, e, unit);
    const double range = range_or_fail(range_text, "--range");
    sample r{};
    int32_t status = GEOLOCATE_HEIGHT_OK;
    if (so.range_doppler || !so.terrain_height.empty()) {
        const double h = so.terrain_height.empty()
                             ? 0.0
                             : cli::number_or_fail(so.terrain_height, "--terrain-height");
        int32_t steps = 0;
        r.range = range;
        if (so.range_doppler) {
            const double fd = cli::number_or_fail(so.doppler, "--doppler");
            const double lambda = cli::number_or_fail(so.wavelength, "--wavelength");
            if (fd != 0.0 && !p.heading.empty())
                throw failure("--doppler other than 0 needs the velocity in m/s: give "
                              "--velocity, not --heading");
            status = geolocate_doppler_wrapper(
                s.position, s.velocity, range, fd, lambda, s.look_side, e.semi_major_axis,
                e.eccentricity_squared, h, r.target, &r.look, &r.incidence, &steps);
        } else {
            status = geolocate_height_wrapper(s.position, s.velocity, range, s.squint, s.look_side,
                                              e.semi_major_axis, e.eccentricity_squared, h,
                                              r.target, &r.look, &r.incidence, &steps);
        }
        if (status == GEOLOCATE_HEIGHT_OK && !cli::faces_the_radar(r.incidence)) {
            no_ground_point(r);
            status = -1;
        }
    } else {
        r = geolocate_ranges(s, e, {range})[0];
    }
    // A NaN prints as "nan" whatever its sign bit.
    const auto clean = [](double v) { return std::isnan(v) ? std::fabs(v) : v; };
    const double lat = clean(unit.from_radians(r.target[0]));
    const double lon = clean(unit.from_radians(r.target[1]));
    const double height = clean(r.target[2]);
    const double look = clean(unit.from_radians(r.look));
    const double inc = clean(unit.from_radians(r.incidence));
    std::string text;
    if (json) {
        text =
            fmt::format("{{\"latitude\": {}, \"longitude\": {}, \"height\": {}, "
                        "\"look_angle\": {}, \"incidence_angle\": {}, \"angle_unit\": \"{}\"}}\n",
                        json_number(lat), json_number(lon), json_number(height), json_number(look),
                        json_number(inc), unit.name());
    } else {
        const int ad = unit.degrees ? 9 : 11, lk = unit.degrees ? 6 : 8;
        const char *u = unit.name();
        text = fmt::format("latitude        {:>16.{}f} {}\n"
                           "longitude       {:>16.{}f} {}\n"
                           "height          {:>16.4f} m\n"
                           "look angle      {:>16.{}f} {}\n"
                           "incidence angle {:>16.{}f} {}\n",
                           lat, ad, u, lon, ad, u, height, look, lk, u, inc, lk, u);
        if (std::isnan(r.look))
            text += std::string(status_text(status)) + "\n";
    }
    cli::output out(stdout, "standard output");
    out.write(text);
    out.close();
    return std::isnan(r.look) ? 1 : 0;
}

int run_swath(const platform_options &p, const common_options &c, const std::string &near_text,
              const std::string &far_text, int samples, bool csv, bool geojson, bool fast) {
    const ellipsoid_params e = cli::parse_ellipsoid(c.ellipsoid);
    const cli::angle_unit unit = c.unit();
    const platform_state s = resolve_platform(p, e, unit);
    const double near = range_or_fail(near_text, "--near");
    const double far = range_or_fail(far_text, "--far");
    const auto n = static_cast<size_t>(samples);
    std::vector<double> ranges(n);
    // Evenly spaced from near to far, both ends included exactly.
    for (size_t k = 0; k < n; ++k)
        ranges[k] = near + (far - near) * (static_cast<double>(k) / static_cast<double>(n - 1));
    ranges[n - 1] = far;
    std::vector<sample> sw = geolocate_ranges(s, e, ranges, fast);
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
        const double deg = 180.0 / cli::pi;
        const auto lon = [](double d) { return std::remainder(d, 360.0); };
        std::string line;
        size_t valid = 0;
        for (const sample &x : sw) {
            if (std::isnan(x.look))
                continue;
            line += fmt::format("{}[{}, {}]", valid ? ", " : "", lon(x.target[1] * deg),
                                x.target[0] * deg);
            ++valid;
        }
        if (valid < 2)
            throw failure("no footprint: fewer than two of the ranges reach the ground");
        if (valid < n)
            cli::diagnostic(
                fmt::format("{} of {} ranges do not reach the ground; left out", n - valid, n));
        fmt::format_to(it,
                       "{{\"type\": \"FeatureCollection\", \"features\": [\n"
                       "{{\"type\": \"Feature\", \"properties\": {{\"name\": \"footprint\", "
                       "\"near_range\": {}, \"far_range\": {}, \"samples\": {}, \"look_side\": "
                       "\"{}\"}}, \"geometry\": {{\"type\": \"LineString\", \"coordinates\": "
                       "[{}]}}}},\n"
                       "{{\"type\": \"Feature\", \"properties\": {{\"name\": \"nadir\", "
                       "\"platform_height\": {}}}, \"geometry\": {{\"type\": \"Point\", "
                       "\"coordinates\": [{}, {}]}}}}\n]}}\n",
                       near, far, n, s.look_side == GEOLOCATE_LOOK_LEFT ? "left" : "right", line,
                       s.llh[2], lon(s.llh[1] * deg), s.llh[0] * deg);
    } else if (csv) {
        text = "range,latitude,longitude,height,look_angle,incidence_angle\n";
        for (const sample &x : sw)
            fmt::format_to(it, "{},{},{},{},{},{}\n", x.range, unit.from_radians(x.target[0]),
                           unit.from_radians(x.target[1]), x.target[2], unit.from_radians(x.look),
                           unit.from_radians(x.incidence));
    } else {
        const char *u = unit.name();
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
    cli::output out(stdout, "standard output");
    out.write(text);
    out.close();
    // Like point: ranges without a ground point make the exit status 1.
    size_t missing = 0;
    for (const sample &x : sw)
        missing += std::isnan(x.look) ? size_t{1} : size_t{0};
    if (missing > 0 && !geojson)
        cli::diagnostic(fmt::format("{} of {} ranges have no ground point (nan)", missing, n));
    return missing > 0 ? 1 : 0;
}

// The cores this process may run on (taskset, cgroups' cpusets), which can be
// fewer than the machine has.
unsigned available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

constexpr const char *main_footer =
    R"(Angles are in degrees unless --radians is given; lengths in metres.
Positions and velocities are Earth-centred, Earth-fixed (ECEF).

Examples:
  geolocate point --platform 40,10,700e3 --heading -12 --range 850e3
  geolocate table pass.csv --threads 4 -o pass_geolocated.csv
  geolocate swath --platform 40,10,700e3 --heading -12 --near 800e3 --far 1000e3 --geojson
  geolocate sentinel1 annotation/s1b-iw1-slc-vv-...-004.xml   (when built with tinyxml2)
  geolocate layers annotation.xml --dem dem.tif -o layers.tif  (with GDAL and PROJ)
  geolocate geocode annotation.xml --dem dem.tif --image image.tif -o map.tif

Run 'geolocate SUBCOMMAND --help' for the options of each subcommand.
Exit status: 0 success; 1 --keep-going replaced bad lines, point or swath found
no ground point for a range (too short, or beyond the horizon), or table --strict
found rows without one; 2 bad options, bad input or an output that cannot be
written.)";

#if defined(GEOLOCATE_CLI_TERRAIN)
constexpr const char *subcommand_list = "point, table, swath, sentinel1, layers or geocode";
#elif defined(GEOLOCATE_CLI_SENTINEL1)
constexpr const char *subcommand_list = "point, table, swath or sentinel1";
#else
constexpr const char *subcommand_list = "point, table or swath";
#endif

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"geolocate: place on the Earth the ground point of a side-looking radar's "
                 "echo, from the platform's position and velocity and the slant range.",
                 "geolocate"};
    app.footer(main_footer);
    app.set_version_flag("--version",
                         fmt::format("geolocate {}.{}.{}", geolocate_version() / 10000,
                                     geolocate_version() / 100 % 100, geolocate_version() % 100));
    app.require_subcommand(1);
    app.get_formatter()->column_width(26);

    common_options point_common, table_common, swath_common;
    platform_options point_platform, swath_platform;

    auto *point = app.add_subcommand("point", "geolocate one sample given by options");
    std::string point_range;
    bool point_json = false;
    solution_options point_solution;
    add_platform(point, point_platform);
    point->add_option("--range", point_range, "slant range (m)")->required()->type_name("R");
    point->add_flag("--json", point_json, "print one JSON object, numbers in full precision");
    auto *point_rd = point->add_flag("--range-doppler", point_solution.range_doppler,
                                     "the range-Doppler solution: the ground\n"
                                     "point at --doppler (see below)");
    point
        ->add_option("--terrain-height", point_solution.terrain_height,
                     "height of the ground point above the\n"
                     "ellipsoid (m, default 0)")
        ->type_name("H");
    point
        ->add_option("--doppler", point_solution.doppler,
                     "Doppler (Hz, default 0: zero Doppler),\n"
                     "positive ahead")
        ->type_name("HZ")
        ->needs(point_rd);
    point->add_option("--wavelength", point_solution.wavelength, "radar wavelength (m)")
        ->type_name("M")
        ->needs(point_rd);
    add_common(point, point_common);
    point->footer(R"(Prints latitude, longitude, height above the ellipsoid, look angle and
incidence angle. The velocity can be given by --heading for level flight.
By default the ground point lies in the plane of the squint from the
horizontal velocity, on the ellipsoid or at --terrain-height. With
--range-doppler it lies where the echo has the Doppler
f = 2 V.(T - P) / (wavelength R), positive ahead; 0 is the plane
perpendicular to the full velocity, the geometry of focused products
(Sentinel-1's); the velocity is then in m/s and --squint does not apply.

Examples:
  geolocate point --platform 40,10,700e3 --heading -12 --range 850e3
  geolocate point --position 5346460.9,942725.3,4527936.9 \
      --velocity -4373.1,-2354.5,5619.8 --range 850e3 --look-side left --json
  geolocate point --position 5346460.9,942725.3,4527936.9 \
      --velocity -4373.1,-2354.5,5619.8 --range 850e3 --range-doppler --terrain-height 250)");

    auto *table = app.add_subcommand("table", "geolocate every row of a CSV table");
    cli::table_options topt;
    std::string table_squint = "0", table_side = "right";
    bool table_quiet = false;
    topt.threads = available_cores();
    table->add_option("input", topt.input, "CSV file to read; - or none: standard input")
        ->type_name("FILE");
    table->add_option("-o,--output", topt.output, "CSV file to write (default standard output)")
        ->type_name("FILE");
    table
        ->add_option("--threads", topt.threads,
                     "threads geolocating blocks of rows\n"
                     "(default: all cores available)")
        ->check(CLI::Range(1u, 1024u))
        ->type_name("N");
    table->add_flag("--keep-going", topt.keep_going,
                    "bad lines get NaN results instead of\n"
                    "stopping the run; exit status 1 if any");
    table->add_flag("--strict", topt.strict,
                    "exit status 1 if some rows have no\n"
                    "ground point");
    table->add_flag("-q,--quiet", table_quiet, "no progress bar");
    table->add_flag("--fast", topt.fast,
                    "the fast form (vector kernels, within\n"
                    "nanometres of the exact results)");
    table
        ->add_option("--squint", table_squint,
                     "squint where there is no squint column\n"
                     "(default 0)")
        ->type_name("ANGLE");
    table
        ->add_option("--look-side", table_side,
                     "look side where there is no look_side\n"
                     "column (default right)")
        ->type_name("SIDE");
    std::string table_columns;
    auto *columns_option = table
                               ->add_option("--columns", table_columns,
                                            "write only these input and result\n"
                                            "columns, in this order")
                               ->type_name("A,B,...");
    std::string table_height, table_doppler = "0", table_wavelength = "0";
    auto *table_rd = table->add_flag("--range-doppler", topt.range_doppler,
                                     "the range-Doppler solution: the ground\n"
                                     "point at the row's Doppler (see below)");
    table
        ->add_option("--terrain-height", table_height,
                     "height above the ellipsoid (m) where\n"
                     "there is no terrain_height column\n"
                     "(default 0)")
        ->type_name("H");
    table
        ->add_option("--doppler", table_doppler,
                     "Doppler (Hz) where there is no doppler\n"
                     "column (default 0: zero Doppler)")
        ->type_name("HZ")
        ->needs(table_rd);
    table
        ->add_option("--wavelength", table_wavelength,
                     "radar wavelength (m) where there is no\n"
                     "wavelength column")
        ->type_name("M")
        ->needs(table_rd);
    add_common(table, table_common);
    table->footer(R"(The header names the columns, in any order and any case:
  x, y, z         platform ECEF position (m)
  vx, vy, vz      platform ECEF velocity (any unit: only the direction counts;
                  m/s with --range-doppler and a Doppler other than 0)
  range           slant range (m); also slant_range
  squint          optional, angle; else --squint
  look_side       optional, left or right; also side; else --look-side
  terrain_height  optional, height of the ground point above the ellipsoid
                  (m); else --terrain-height
  doppler         optional with --range-doppler, Hz; else --doppler
  wavelength      optional with --range-doppler, m; else --wavelength
Other columns are copied through.

The geometry: by default the ground point lies in the plane of the squint
angle from the horizontal velocity (vertical at squint 0), on the ellipsoid,
or at the terrain height where a terrain_height column or --terrain-height is
given. With --range-doppler it lies where the echo has the Doppler
f = 2 V.(T - P) / (wavelength R), positive ahead of the platform; Doppler 0
(the default) is the plane perpendicular to the full velocity, the geometry
of focused products such as Sentinel-1's. The squint does not apply there.
Where the height or Doppler cannot be met the row's results are nan. Each row gets the result columns latitude,
longitude, height (m), look_angle and incidence_angle, with the shortest
digits that read back to the same double; nan where there is no ground point
(a range too short, or a target beyond the horizon, incidence of 90 degrees or
more), counted on standard error at the end. Blank lines are skipped. Rows are
written in input order.

A bad row (wrong column count, a value that is not a number, a range that is
not positive, a velocity with no horizontal part, a look side other than left
or right, text after a closing quote) stops the run with its line and column,
exit status 2; the rows before it are written. With --keep-going it gets NaN
results instead, its own fields kept (extra ones after the results), and the
exit status is 1. -o FILE is written under a temporary name beside it and
renamed at the end, so that an interrupted run leaves FILE as it was; it must
not be the input. On a terminal a progress bar is shown on standard error for
runs longer than a second, unless --quiet or the results go into a pipe.

Examples:
  geolocate table pass.csv -o pass_geolocated.csv
  generate_samples | geolocate table --threads 4 --keep-going > out.csv
  geolocate table pass.csv --columns time,latitude,longitude,incidence_angle
  geolocate table product_pixels.csv --range-doppler --wavelength 0.05546576)");

    auto *swath = app.add_subcommand("swath", "geolocate samples across the swath of one "
                                              "platform state");
    std::string near_text, far_text;
    int samples = 11;
    bool swath_csv = false, swath_geojson = false, swath_fast = false;
    add_platform(swath, swath_platform);
    swath->add_option("--near", near_text, "near slant range (m)")->required()->type_name("R");
    swath->add_option("--far", far_text, "far slant range (m)")->required()->type_name("R");
    swath
        ->add_option("--samples", samples,
                     "number of ranges, near and far included\n"
                     "(default 11)")
        ->check(CLI::Range(2, 1000000))
        ->type_name("N");
    auto *csv = swath->add_flag("--csv", swath_csv, "print CSV, numbers in full precision");
    auto *gj = swath->add_flag("--geojson", swath_geojson,
                               "print the footprint line and the nadir point as GeoJSON");
    csv->excludes(gj);
    swath->add_flag("--fast", swath_fast,
                    "the fast form (vector kernels, within\n"
                    "nanometres of the exact results)");
    add_common(swath, swath_common);
    swath->footer(R"(The ranges are evenly spaced from --near to --far. The table gives for each
the ground point and the look and incidence angles; --geojson writes a
FeatureCollection with the footprint as a LineString and the platform's nadir
as a Point (longitude, latitude in degrees, as GeoJSON requires).

Examples:
  geolocate swath --platform 40,10,700e3 --heading -12 --near 800e3 --far 1000e3
  geolocate swath --platform 40,10,700e3 --heading -12 --near 800e3 --far 1000e3 \
      --samples 50 --geojson > footprint.geojson)");

#ifdef GEOLOCATE_CLI_SENTINEL1
    auto *s1 = app.add_subcommand("sentinel1", "recompute a Sentinel-1 product's geolocation "
                                               "grid from its orbit and timing");
    cli::grid_check_options s1opt;
    s1->add_option("annotation", s1opt.input,
                   "the product's annotation XML (annotation/*.xml\n"
                   "of a SAFE product), plain or gzipped")
        ->required()
        ->type_name("FILE");
    s1->add_option("-o,--output", s1opt.output, "file to write (default standard output)")
        ->type_name("FILE");
    auto *s1csv = s1->add_flag("--csv", s1opt.csv,
                               "print the recomputed grid as CSV, numbers\n"
                               "in full precision");
    auto *s1gj =
        s1->add_flag("--geojson", s1opt.geojson, "print the recomputed grid as GeoJSON points");
    s1csv->excludes(s1gj);
    s1->footer(R"(Every point of the product's geolocation grid is placed again from the
product alone: the orbit's state vectors interpolated to the point's azimuth
time (8-point polynomials), the slant range c tau / 2 of its slant-range time,
zero Doppler (the geometry Sentinel-1 is focused in), looking right, at the
point's own height above WGS84. Then each of ESA's points is taken back to the
azimuth time and slant range at which the orbit sees it at zero Doppler. The
summary gives the largest and the median difference from the grid: horizontal
distance and height for the ground points, azimuth time and slant range for
the pixels. On six real products (IW, EW and stripmap, SLC and GRD) the
differences are at most 5 cm horizontally, 1 mm in height, 3 us in azimuth
and 1 mm in range; much larger ones point at the orbit or the timing.

--csv gives one row per grid point: line, pixel, azimuth_time (UTC),
slant_range (m), the recomputed latitude, longitude (deg), height (m),
look_angle and incidence_angle (deg, from the ellipsoid normal), status (0 when
solved), horizontal_error and height_error (m, from ESA's point),
azimuth_time_error (s) and slant_range_error (m) of the way back. --geojson
gives the recomputed points as a FeatureCollection.

Examples:
  geolocate sentinel1 s1b-iw1-slc-vv-20210401t052624-...-004.xml
  geolocate sentinel1 annotation.xml.gz --csv -o grid.csv)");
    cli::product_check_options popt;
    auto *product = cli::add_product_subcommand(app, popt);
#endif

#ifdef GEOLOCATE_CLI_TERRAIN
    cli::terrain_options lopt, gopt;
    const auto add_terrain = [](CLI::App *sub, cli::terrain_options &o) {
        sub->add_option("product", o.product,
                        "the Sentinel-1 product's annotation XML, plain or gzipped")
            ->required()
            ->type_name("ANNOTATION");
        sub->add_option("--dem", o.dem, "any GDAL raster of heights, geographic or projected")
            ->required()
            ->type_name("DEM");
        sub->add_option("--dem-heights", o.dem_heights,
                        "geoid (above EGM96, as SRTM and Copernicus DEM;\n"
                        "default) or ellipsoid (above WGS 84)")
            ->type_name("KIND");
        sub->add_option("-o,--output", o.output, "the GeoTIFF to write")
            ->required()
            ->type_name("FILE");
        sub->add_flag("--overwrite", o.overwrite, "replace the output if it exists");
        sub->add_option("--type", o.output_type, "Float64 (default) or Float32 bands")
            ->type_name("TYPE");
        sub->add_option("--format", o.format, "GTiff (default) or COG (cloud-optimised GeoTIFF)")
            ->type_name("FORMAT");
        sub->add_option("--co", o.creation_options, "a GDAL creation option NAME=VALUE")
            ->type_name("NAME=VALUE");
        sub->add_option("--threads", o.threads, "worker threads (default: every core)");
        sub->add_flag("-q,--quiet", o.quiet, "no progress bar");
    };
    auto *layers = app.add_subcommand("layers", "geometry layers of a Sentinel-1 scene over a "
                                                "DEM, as a GeoTIFF in radar geometry");
    add_terrain(layers, lopt);
    layers->add_option("--every", lopt.every, "every N-th line and sample (default 1)")
        ->type_name("N");
    layers->footer(R"(One GeoTIFF band each, in radar geometry (a pixel per product pixel, or per
N-th with --every), georeferenced by the product's geolocation grid as GCPs:
latitude, longitude (deg), height (m above WGS 84, the DEM's at the point),
incidence_angle (from the ellipsoid normal), local_incidence_angle (from the
DEM surface's normal), look_angle (deg), los_east/north/up (unit vector from
the ground to the satellite), layover_shadow_mask (1 layover, 2 shadow, 3
both) and status (0 solved, 1 outside the orbit, 2 outside the DEM, 3 no DEM
data, 4 no solution, 5 not converged: a slope that lays over).

Example:
  geolocate layers s1b-iw-grd-vv-...-001.xml --dem dem.tif --every 10 -o layers.tif)");
    auto *geocode = app.add_subcommand("geocode", "a radar-geometry image of a Sentinel-1 "
                                                  "product on a map grid over a DEM");
    add_terrain(geocode, gopt);
    geocode
        ->add_option("--image", gopt.image,
                     "the radar-geometry raster (the product's lines\n"
                     "and samples), real or complex")
        ->required()
        ->type_name("IMAGE");
    geocode
        ->add_option("--spacing", gopt.spacing, "map spacing in metres (default: the DEM's grid)")
        ->type_name("M");
    geocode->add_option("--resampling", gopt.resampling, "nearest or bilinear (default)")
        ->type_name("METHOD");
    geocode
        ->add_option("--crs", gopt.crs,
                     "the map's CRS (EPSG:NNNN, a PROJ string or WKT;\n"
                     "default geographic WGS 84); needs --spacing")
        ->type_name("CRS");
    geocode
        ->add_option("--extent", gopt.extent,
                     "the map's extent in the CRS's units (default:\n"
                     "the DEM's, converted); needs --crs")
        ->type_name("XMIN,YMIN,XMAX,YMAX");
    geocode->footer(R"(For every cell of the map grid (geographic WGS 84 over the DEM's extent, or
the --crs grid at --spacing, in the CRS's units, over --extent) the
radar pixel that sees it at zero Doppler, over the DEM's height there; the
image's value there, resampled; NaN (the no-data value) outside the scene.
A complex image gives a complex map.

Example:
  geolocate geocode s1b-iw-grd-vv-...-001.xml --dem dem.tif --image vv.tif -o map.tif
  geolocate geocode ...-001.xml --dem dem.tif --image vv.tif --crs EPSG:32633 \
      --spacing 20 -o map_utm.tif)");
#endif

    // --help and --version: their text must reach standard output, or the
    // status says it did not.
    const auto exit_printing = [&](const CLI::Error &e) {
        const int status = app.exit(e);
        std::cout.flush();
        if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            cli::diagnostic(
                fmt::format("cannot write to standard output: {}", std::strerror(errno)));
            return 2;
        }
        return status;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return exit_printing(e);
    } catch (const CLI::CallForAllHelp &e) {
        return exit_printing(e);
    } catch (const CLI::CallForVersion &e) {
        return exit_printing(e);
    } catch (const CLI::ParseError &e) {
        std::string where = "geolocate";
        for (const auto *sub : app.get_subcommands())
            where += " " + sub->get_name();
        // CLI11 calls a mistyped subcommand a missing one; say what it is.
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-')
            cli::diagnostic(fmt::format("unknown subcommand '{}' (expected {}; see 'geolocate "
                                        "--help')",
                                        argv[1], subcommand_list));
        else
            cli::diagnostic(fmt::format("{} (see '{} --help')", e.what(), where));
        return 2;
    }

    try {
        if (point->parsed()) {
            if (point_solution.range_doppler && point->count("--squint") > 0)
                throw failure("--squint does not apply to --range-doppler, whose look direction "
                              "comes from the Doppler");
            return run_point(point_platform, point_common, point_solution, point_range, point_json);
        }
        if (swath->parsed())
            return run_swath(swath_platform, swath_common, near_text, far_text, samples, swath_csv,
                             swath_geojson, swath_fast);
#ifdef GEOLOCATE_CLI_SENTINEL1
        if (s1->parsed())
            return cli::run_grid_check(s1opt);
        if (product->parsed())
            return cli::run_product_check(popt);
#endif
#ifdef GEOLOCATE_CLI_TERRAIN
        if (layers->parsed())
            return cli::run_layers(lopt);
        if (geocode->parsed())
            return cli::run_geocode(gopt);
#endif
        topt.ellipsoid = cli::parse_ellipsoid(table_common.ellipsoid);
        topt.unit = table_common.unit();
        topt.squint = topt.unit.to_radians(cli::number_or_fail(table_squint, "--squint"));
        if (!cli::parse_look_side(table_side, topt.look_side))
            throw failure(fmt::format("--look-side: '{}' is not left or right", table_side));
        topt.quiet = table_quiet;
        if (columns_option->count() > 0) {
            // Split here rather than by the option parser, which drops empty
            // names silently.
            std::string_view rest = table_columns;
            for (size_t k = 1;; ++k) {
                const size_t comma = rest.find(',');
                const std::string_view name = cli::trim(rest.substr(0, comma));
                if (name.empty())
                    throw failure(
                        fmt::format("--columns: name {} of '{}' is empty", k, table_columns));
                topt.columns.emplace_back(name);
                if (comma == std::string_view::npos)
                    break;
                rest.remove_prefix(comma + 1);
            }
        }
        if (!table_height.empty()) {
            topt.terrain_height = cli::number_or_fail(table_height, "--terrain-height");
            topt.terrain_height_given = true;
        }
        topt.doppler = cli::number_or_fail(table_doppler, "--doppler");
        topt.wavelength = cli::number_or_fail(table_wavelength, "--wavelength");
        if (topt.range_doppler && table->count("--squint") > 0)
            throw failure("--squint does not apply to --range-doppler, whose look direction "
                          "comes from the Doppler");
        return cli::run_table(topt);
    } catch (const failure &e) {
        cli::diagnostic(e.what());
        return e.status;
    } catch (const std::exception &e) {
        // Out of memory, say: reported, never an abort.
        cli::diagnostic(e.what());
        return 2;
    }
}
