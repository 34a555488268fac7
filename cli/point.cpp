// SPDX-License-Identifier: MIT
// geolocate point: one sample given by options, for a person or (--json) a
// program.
#include "json.hpp"
#include "platform.hpp"
#include "subcommands.hpp"

#include <cmath>
#include <memory>

#include <fmt/format.h>

namespace cli {

namespace {

// The solution point may use instead of geolocate_'s.
struct solution_options {
    // Chooses the Doppler geometry in place of the squint plane; only then does run_point read the
    // two strings of doppler and wavelength.
    bool range_doppler = false;
    // Kept as text so that an empty value differs from a given 0: without --range-doppler, "0"
    // goes to geolocate_height_wrapper but an empty string to geolocate_ranges.
    std::string terrain_height; // empty: not given
    // The defaults parse as numbers, so absent options need no special case; a wavelength of 0 is
    // accepted as long as the Doppler is 0 too.
    std::string doppler = "0", wavelength = "0";
};

// The parser writes straight into these fields, so the object must stay at one address from
// add_point until the run; a shared pointer holds it.
struct point_options {
    platform_options platform;
    common_options common;
    solution_options solution;
    std::string range;
    bool json = false;
    // The squint text defaults to "0", which cannot show whether the user typed it; the callback
    // in add_point sets this from the parser's count before run_point.
    bool squint_given = false;
};

// Why there is no ground point, by the solution's status (-1: geolocate_'s
// or a target facing away from the radar).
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
    // Reached with -1 and also with GEOLOCATE_HEIGHT_OK, which run_point still holds when the
    // point came from geolocate_ranges and is NaN.
    default:
        return "no ground point: the range is shorter than the platform's height, or reaches the "
               "Earth only beyond the horizon";
    }
}

// Takes one of three routes to a sample, then prints it in one common way. Options that cannot be
// used throw failure before anything is printed; a range without a ground point is a result,
// printed as such with exit status 1.
int run_point(const point_options &o) {
    const platform_options &p = o.platform;
    const solution_options &so = o.solution;
    // Refused rather than ignored, so that nobody takes the result for one that used their squint.
    if (so.range_doppler && o.squint_given)
        throw failure("--squint does not apply to --range-doppler, whose look direction comes "
                      "from the Doppler");
    const ellipsoid_params e = parse_ellipsoid(o.common.ellipsoid);
    const angle_unit unit = o.common.unit();
    const platform_state s = resolve_platform(p, e, unit);
    const double range = range_or_fail(o.range, "--range");
    sample r{};
    int32_t status = GEOLOCATE_HEIGHT_OK;
    // A terrain height or --range-doppler needs a solver with a height argument; without either,
    // the plain ellipsoid solution in the last branch serves.
    if (so.range_doppler || !so.terrain_height.empty()) {
        // With --range-doppler alone the height is 0, so the point lies on the ellipsoid itself.
        const double h =
            so.terrain_height.empty() ? 0.0 : number_or_fail(so.terrain_height, "--terrain-height");
        int32_t steps = 0;
        // The wrappers fill only the target and the angles, so the range is set here, as
        // geolocate_ranges does for its own samples.
        r.range = range;
        if (so.range_doppler) {
            const double fd = number_or_fail(so.doppler, "--doppler");
            const double lambda = number_or_fail(so.wavelength, "--wavelength");
            // A heading yields a velocity of length 1, and Doppler grows with speed, so a nonzero
            // value would be set against the wrong speed. At zero Doppler only the direction
            // counts, and --heading is allowed.
            if (fd != 0.0 && !p.heading.empty())
                throw failure("--doppler other than 0 needs the velocity in m/s: give "
                              "--velocity, not --heading");
            // A Doppler is a frequency; without the wavelength it is no
            // direction, and the library could only answer NaN.
            if (fd != 0.0 && !(lambda > 0.0 && std::isfinite(lambda)))
                throw failure(
                    fmt::format("--doppler other than 0 needs --wavelength, the radar's "
                                "wavelength in m (positive){}",
                                lambda == 0.0 ? "" : fmt::format("; got '{}'", so.wavelength)));
            // The full velocity vector and the Doppler fix the look direction here, which is why
            // the squint is not passed.
            status = geolocate_doppler_wrapper(
                s.position, s.velocity, range, fd, lambda, s.look_side, e.semi_major_axis,
                e.eccentricity_squared, h, r.target, &r.look, &r.incidence, &steps);
        } else {
            status = geolocate_height_wrapper(s.position, s.velocity, range, s.squint, s.look_side,
                                              e.semi_major_axis, e.eccentricity_squared, h,
                                              r.target, &r.look, &r.incidence, &steps);
        }
        // A solver can succeed on a point facing away from the radar. It is blanked as in
        // geolocate_ranges, and -1 replaces the OK status so that status_text gives the horizon
        // message.
        if (status == GEOLOCATE_HEIGHT_OK && !faces_the_radar(r.incidence)) {
            no_ground_point(r);
            status = -1;
        }
    } else {
        r = geolocate_ranges(s, e, {range})[0];
    }
    // The look angle alone decides whether there is a ground point, for all three routes, so a
    // route that finds none must leave NaN in it.
    const bool ground = !std::isnan(r.look);
    // A NaN prints as "nan" whatever its sign bit.
    const auto clean = [](double v) { return std::isnan(v) ? std::fabs(v) : v; };
    const double lat = clean(unit.from_radians(r.target[0]));
    const double lon = clean(unit.from_radians(r.target[1]));
    const double height = clean(r.target[2]);
    const double look = clean(unit.from_radians(r.look));
    const double inc = clean(unit.from_radians(r.incidence));
    std::string text;
    if (o.json) {
        // The object is left open, without its closing brace, so that the no_ground_point field
        // can still be added; doubled braces print as one.
        text = fmt::format("{{\"latitude\": {}, \"longitude\": {}, \"height\": {}, "
                           "\"look_angle\": {}, \"incidence_angle\": {}, \"angle_unit\": \"{}\"",
                           json_number(lat), json_number(lon), json_number(height),
                           json_number(look), json_number(inc), unit.name());
        if (!ground)
            text += ", \"no_ground_point\": " + json_string(status_text(status));
        text += "}\n";
    } else {
        // Decimals follow the unit so that either resolves about the same distance: 1e-9 degrees
        // and 1e-11 radians are both around a tenth of a millimetre or less on the ground. The
        // look and incidence angles need fewer.
        const int ad = unit.degrees ? 9 : 11, lk = unit.degrees ? 6 : 8;
        const char *u = unit.name();
        text = fmt::format("latitude        {:>16.{}f} {}\n"
                           "longitude       {:>16.{}f} {}\n"
                           "height          {:>16.4f} m\n"
                           "look angle      {:>16.{}f} {}\n"
                           "incidence angle {:>16.{}f} {}\n",
                           lat, ad, u, lon, ad, u, height, look, lk, u, inc, lk, u);
    }
    output out(stdout, "standard output");
    out.write(text);
    out.close();
    // The reason is a message, not a result: standard error, after the
    // results.
    if (!ground)
        diagnostic(status_text(status));
    return ground ? 0 : 1;
}

} // namespace

// Registers the options and returns the subcommand with the function that runs it. The function
// captures the shared pointer, so the fields the parser has bound outlive this call.
subcommand add_point(CLI::App &tool) {
    auto o = std::make_shared<point_options>();
    auto *point = tool.add_subcommand("point", "the ground point of one slant range from a "
                                               "platform state");
    add_platform(point, o->platform);
    point->add_option("--range", o->range, "slant range (m)")->required()->type_name("R");
    point->add_flag("--json", o->json, "print one JSON object, numbers in full precision");
    // Kept in a variable because --doppler and --wavelength name it in needs, which makes the
    // parser refuse them without --range-doppler. The terrain height has no such tie, as it works
    // with the squint geometry too.
    auto *rd = point->add_flag("--range-doppler", o->solution.range_doppler,
                               "the range-Doppler solution: the ground\n"
                               "point at --doppler (see below)");
    point
        ->add_option("--terrain-height", o->solution.terrain_height,
                     "height of the ground point above the\n"
                     "ellipsoid (m, default 0)")
        ->type_name("H");
    point
        ->add_option("--doppler", o->solution.doppler,
                     "Doppler (Hz, default 0: zero Doppler),\n"
                     "positive ahead; other than 0 needs\n"
                     "--wavelength and --velocity in m/s")
        ->type_name("HZ")
        ->needs(rd);
    point->add_option("--wavelength", o->solution.wavelength, "radar wavelength (m)")
        ->type_name("M")
        ->needs(rd);
    add_common(point, o->common);
    // A raw string is printed as it stands, so its line breaks and indents are the layout of the
    // help text.
    point->footer(R"(Prints latitude, longitude, height above the ellipsoid, look angle and
incidence angle. The velocity can be given by --heading for level flight.
By default the ground point lies in the plane of the squint from the
horizontal velocity, on the ellipsoid or at --terrain-height. With
--range-doppler it lies where the echo has the Doppler
f = 2 V.(T - P) / (wavelength R), positive ahead; 0 is the plane
perpendicular to the full velocity, the geometry of focused products
(Sentinel-1's); the velocity is then in m/s and --squint does not apply.

Where there is no ground point the results are nan (null in JSON, with a
"no_ground_point" field saying why), the reason is printed on standard
error and the exit status is 1. A platform below the ellipsoid is refused;
a velocity more than 45 degrees from the horizontal is warned about.

Examples:
  geolocate point --platform 40,10,700e3 --heading -12 --range 850e3
  geolocate point --position 5346460.9,942725.3,4527936.9 \
      --velocity -4373.1,-2354.5,5619.8 --range 850e3 --look-side left --json
  geolocate point --position 5346460.9,942725.3,4527936.9 \
      --velocity -4373.1,-2354.5,5619.8 --range 850e3 --range-doppler --terrain-height 250)");
    return {point, [o, point] {
                // The count is known only once the command line has been parsed, so it is read
                // inside the callback and not when the options are added.
                o->squint_given = point->count("--squint") > 0;
                return run_point(*o);
            }};
}

} // namespace cli
