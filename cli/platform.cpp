// SPDX-License-Identifier: MIT
#include "platform.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace cli {

// Turns the platform options of a subcommand into one numeric state and finds the ground points of
// slant ranges seen from it. add_platform only binds options to text, and resolve_platform parses
// that text later, once the ellipsoid and the angle unit are known. The resolved state holds the
// position both as ECEF and as geodetic coordinates, whichever was given, and flight_heading and
// geolocate_ranges rely on both position and velocity being filled. Input that cannot be used ends
// in a thrown failure.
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
    // The parser refuses both forms together; that one of them must be given is left to
    // resolve_platform, which throws when both are empty.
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
    sub->add_option("--look-side", p.look_side,
                    "left or right of the flight (default right;\n"
                    "also +1 and -1, as in C and Python)")
        ->type_name("SIDE");
}

platform_state resolve_platform(const platform_options &p, const ellipsoid_params &e,
                                const angle_unit &unit) {
    platform_state s{};
    // Remembers which option supplied the position, for the message about a platform below the
    // ellipsoid.
    const char *where = "--position";
    if (!p.position.empty()) {
        for (size_t i = 0; i < 3; ++i)
            s.position[i] = number_or_fail(p.position[i], "--position");
        // One point is converted, and the last argument sets the direction: here position is read
        // and llh written, in the other branch the reverse.
        latlon_batch(&e, 1, s.position, 3, s.llh, 3, GEOLOCATE_XYZ_TO_LLH);
    } else if (!p.platform.empty()) {
        where = "--platform";
        const double lat = number_or_fail(p.platform[0], "--platform latitude");
        // Beyond a pole the formulas would silently fold the platform over
        // to the opposite meridian.
        if (std::fabs(lat) > (unit.degrees ? 90.0 : pi / 2.0))
            throw failure(fmt::format("--platform latitude: '{}' is outside -90 to 90 degrees",
                                      p.platform[0]));
        s.llh[0] = unit.to_radians(lat);
        // Angles are converted before the batch call because llh is in radians; the height is in
        // metres and is taken as it stands.
        s.llh[1] = unit.to_radians(number_or_fail(p.platform[1], "--platform longitude"));
        s.llh[2] = number_or_fail(p.platform[2], "--platform height");
        latlon_batch(&e, 1, s.position, 3, s.llh, 3, GEOLOCATE_LLH_TO_XYZ);
    } else {
        throw failure("one of --position or --platform is required");
    }
    // Below the ellipsoid no slant range reaches the surface from above:
    // say so, rather than blame the range.
    if (s.llh[2] < 0.0)
        throw failure(fmt::format("{}: the platform is inside the Earth, {:.3f} km below the "
                                  "ellipsoid",
                                  where, -s.llh[2] / 1e3));
    if (!p.velocity.empty()) {
        for (size_t i = 0; i < 3; ++i)
            s.velocity[i] = number_or_fail(p.velocity[i], "--velocity");
    } else if (!p.heading.empty()) {
        // A heading becomes a unit vector in east, north, up: 90 degrees gives (1, 0, 0), due
        // east, with no vertical part. It carries a direction but no speed, so run_point refuses
        // it for a Doppler other than 0.
        const double h = unit.to_radians(number_or_fail(p.heading, "--heading"));
        double enu[9];
        const double v_enu[3] = {std::sin(h), std::cos(h), 0.0};
        // The basis is taken at the platform's own latitude and longitude, so llh must be filled
        // before this point.
        enubasis_(&s.llh[0], &s.llh[1], enu);
        matvec_(enu, v_enu, s.velocity);
    } else {
        throw failure("one of --velocity or --heading is required");
    }
    // Tested for both ways of giving the velocity, and only now, because what is horizontal
    // depends on the position.
    if (!has_heading(s.position, s.velocity, e))
        throw failure("--velocity: the velocity has no horizontal part at the platform's nadir, "
                      "so no flight heading");
    // Only a warning: the state is still resolved and the run goes on.
    if (steep_velocity(s.position, s.velocity))
        diagnostic("warning: --velocity is more vertical than horizontal (over 45 degrees from "
                   "the horizontal): no radar images so, and the flight heading, so the look "
                   "direction, rests on its small horizontal part; is it the position?");
    s.squint = unit.to_radians(number_or_fail(p.squint, "--squint"));
    if (!parse_look_side(p.look_side, s.look_side))
        throw failure(fmt::format("--look-side: '{}' is not left or right", p.look_side));
    return s;
}

// Undoes the heading branch of resolve_platform: the transpose of the orthonormal east-north-up
// basis is its inverse, so v holds the east, north and up parts. With east first, atan2 gives 0
// for north and pi/2 for east; the result lies within -pi to pi, so a heading of 270 degrees comes
// back as -90.
double flight_heading(const platform_state &s) {
    double enu[9], enu_t[9], v[3];
    enubasis_(&s.llh[0], &s.llh[1], enu);
    tranmat_(enu, enu_t);
    matvec_(enu_t, s.velocity, v);
    return std::atan2(v[0], v[1]);
}

// The range is left as it was, so the sample still tells which range failed.
void no_ground_point(sample &x) {
    x.target[0] = x.target[1] = x.target[2] = x.look = x.incidence =
        std::numeric_limits<double>::quiet_NaN();
}

// The result has one sample for each range, in the same order, including those without a ground
// point. A stride of 0 in the batch call repeats the one platform state for every range, while the
// ranges and results advance.
std::vector<sample> geolocate_ranges(const platform_state &s, const ellipsoid_params &e,
                                     const std::vector<double> &ranges, bool fast) {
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
        // The solver can return a point that the radar would see from behind; its numbers are
        // blanked so that callers need to test only for NaN.
        if (!faces_the_radar(incidence[k]))
            no_ground_point(out[k]);
    }
    return out;
}

double range_or_fail(const std::string &text, const char *what) {
    const double r = number_or_fail(text, what);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negatives.
    if (!(r > 0.0) || !std::isfinite(r))
        throw failure(fmt::format("{}: '{}' is not a positive finite slant range", what, text));
    return r;
}

} // namespace cli
