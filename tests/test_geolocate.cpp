// SPDX-License-Identifier: MIT
//
// Geolocation of one range sample: properties that any correct solution of
// the look geometry has, closed forms on a sphere, the domain's edges, the
// by-value entry and the ellipsoid_ record.
#include "platforms.hpp"

#include <thread>
#include <vector>

using namespace geotest;

namespace {

const int32_t right = GEOLOCATE_LOOK_RIGHT, left = GEOLOCATE_LOOK_LEFT;

struct Geometry {
    const char *name;
    const ellipsoid_params *e;
    double height, range_near, range_far;
    double range_tol; // | |target - platform| - slant range |
};
// Satellites at 500-800 km with looks of about 20 to 45 degrees; aircraft at
// 8-12 km with ranges to 40 km. On a sphere the target is at the slant range
// to rounding; on WGS84 the single-pass platform latitude leaves the
// platform a little off the frame's up axis, which costs a few millimetres
// at satellite heights.
const Geometry geometries[] = {
    {"satellite 500 km, WGS84", &wgs84, 500e3, 540e3, 720e3, 5e-3},
    {"satellite 700 km, WGS84", &wgs84, 700e3, 750e3, 1000e3, 5e-3},
    {"satellite 800 km, WGS84", &wgs84, 800e3, 860e3, 1150e3, 5e-3},
    {"aircraft 8 km, WGS84", &wgs84, 8e3, 10e3, 40e3, 1e-6},
    {"aircraft 12 km, WGS84", &wgs84, 12e3, 14e3, 40e3, 1e-6},
    {"satellite 700 km, sphere", &sphere, 700e3, 750e3, 1000e3, 1e-7},
    {"aircraft 10 km, sphere", &sphere, 10e3, 12e3, 40e3, 1e-8},
};

TEST(Geolocate, TargetLiesAtTheSlantRange) {
    for (const Geometry &g : geometries) {
        SCOPED_TRACE(g.name);
        double worst = 0;
        for (double lat : {-75.0, -30.0, 0.0, 35.0, 62.0, 84.0})
            for (double hdg : {-168.0, -12.0, 0.0, 77.0, 135.0})
                for (double squint : {-3.0, 0.0, 2.0, 5.0})
                    for (int32_t side : {right, left})
                        for (double range :
                             {g.range_near, (g.range_near + g.range_far) / 2, g.range_far}) {
                            const State s =
                                platform(*g.e, lat * deg, 25 * deg, g.height, hdg * deg);
                            const Fix f = locate(s, *g.e, range, squint * deg, side);
                            const double err = distance(f.xyz, s.position) - range;
                            worst = std::fmax(worst, std::fabs(err));
                            EXPECT_TRUE(near("distance to platform", range,
                                             distance(f.xyz, s.position), g.range_tol))
                                << "lat " << lat << " heading " << hdg << " squint " << squint
                                << " side " << side;
                            if (g.e == &sphere) { // on the call's sphere, height 0
                                EXPECT_TRUE(near("height on a sphere", 0.0, f.target[2], 1e-6));
                            }
                        }
        std::printf("%-26s worst | |T - P| - range | = %.3g m\n", g.name, worst);
    }
}

TEST(Geolocate, SphereMatchesTheTriangleClosedForm) {
    // Sphere of radius a, platform at R = a + H: the law of cosines gives the
    // look angle, the law of sines the incidence angle (sin i = R sin l / a),
    // and the target lies i - l from the nadir at the sphere's centre.
    const double a = wgs84_a, big_r = a + 700e3;
    const State s = platform(sphere, 0.4, -1.1, 700e3, 0.3);
    for (double range : {720e3, 850e3, 1200e3, 2500e3}) {
        const Fix f = locate(s, sphere, range, 0.0, right);
        const double look =
            std::acos((big_r * big_r + range * range - a * a) / (2 * big_r * range));
        const double inc = std::asin(big_r * std::sin(look) / a);
        EXPECT_TRUE(near("look angle", look, f.look, 1e-12));
        EXPECT_TRUE(near("incidence angle", inc, f.incidence, 1e-12));
        const double dot =
            (s.position[0] * f.xyz[0] + s.position[1] * f.xyz[1] + s.position[2] * f.xyz[2]) /
            (big_r * a);
        EXPECT_TRUE(near("angle at the centre", inc - look, std::acos(dot), 1e-9));
    }
}

TEST(Geolocate, LeftAndRightAreMirrorImagesFlyingNorth) {
    for (const ellipsoid_params *e : {&wgs84, &sphere})
        for (double height : {10e3, 700e3})
            for (double lat : {-50.0, 0.0, 20.0}) {
                const double lon = 30 * deg, range = height * 1.4;
                const State s = platform(*e, lat * deg, lon, height, 0.0);
                const Fix r = locate(s, *e, range, 0.0, right);
                const Fix l = locate(s, *e, range, 0.0, left);
                SCOPED_TRACE(testing::Message() << "lat " << lat << " height " << height);
                EXPECT_GT(r.target[1], lon) << "right of a northbound track is east";
                EXPECT_LT(l.target[1], lon) << "left of a northbound track is west";
                EXPECT_TRUE(near("latitude", r.target[0], l.target[0], 1e-14));
                EXPECT_TRUE(near("longitude offset", r.target[1] - lon, lon - l.target[1], 1e-14));
                EXPECT_TRUE(near("height", r.target[2], l.target[2], 1e-7));
                EXPECT_TRUE(near("look angle", r.look, l.look, 1e-14));
                EXPECT_TRUE(near("incidence angle", r.incidence, l.incidence, 1e-12));
            }
}

// Component of the target's displacement from a reference along the flight
// direction, in the platform's east-north-up basis.
double along_track(const State &s, double heading, const Fix &f, const Fix &ref) {
    const double *east = s.enu, *north = s.enu + 3;
    double d = 0;
    for (int i = 0; i < 3; ++i)
        d += (f.xyz[i] - ref.xyz[i]) * (std::sin(heading) * east[i] + std::cos(heading) * north[i]);
    return d;
}

TEST(Geolocate, SquintTurnsTheLookForwardOnEitherSide) {
    const double heading = -12 * deg;
    const State s = platform(wgs84, 40 * deg, 10 * deg, 700e3, heading);
    for (int32_t side : {right, left}) {
        const Fix broadside = locate(s, wgs84, 850e3, 0.0, side);
        const Fix ahead = locate(s, wgs84, 850e3, 3 * deg, side);
        const Fix behind = locate(s, wgs84, 850e3, -3 * deg, side);
        // About 450 km ground range: 3 degrees move the target ~24 km.
        EXPECT_GT(along_track(s, heading, ahead, broadside), 20e3) << "side " << side;
        EXPECT_LT(along_track(s, heading, behind, broadside), -20e3) << "side " << side;
        // Squint pi/2 turns the look heading onto the flight heading, which is
        // where look side 0 looks whatever the squint.
        const Fix forward = locate(s, wgs84, 850e3, half_pi, side);
        const Fix along = locate(s, wgs84, 850e3, 0.4, 0);
        EXPECT_LT(distance(forward.xyz, along.xyz), 1e-6) << "side " << side;
        EXPECT_GT(along_track(s, heading, along, broadside), 300e3);
    }
}

TEST(Geolocate, OnlyTheHorizontalDirectionOfTheVelocityMatters) {
    const State s = platform(wgs84, -33 * deg, 151 * deg, 693e3, 190 * deg);
    // The local vertical at the platform's geodetic position as the library
    // computes it (one-pass inverse), not at the nominal one.
    double xyz[3] = {s.position[0], s.position[1], s.position[2]}, llh[3], enu[9];
    const int32_t to_llh = GEOLOCATE_XYZ_TO_LLH;
    latlon_(&wgs84, xyz, llh, &to_llh);
    enubasis_(&llh[0], &llh[1], enu);
    const double *up = enu + 6;
    const Fix ref = locate(s, wgs84, 800e3, 1.5 * deg, left);
    struct Case {
        double scale, vertical; // velocity * scale + vertical * up
        double tol;             // 0: bit for bit
    } cases[] = {{0.25, 0, 0},  {1024, 0, 0},    {1e-3, 0, 1e-9}, {7.3, 0, 1e-9},
                 {1, 50, 1e-9}, {1, -3e4, 1e-9}, {1e6, 1e9, 1e-6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " vertical " << c.vertical);
        double v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = s.velocity[i] * c.scale + c.vertical * up[i];
        const Fix f = locate(s, wgs84, 800e3, 1.5 * deg, left, v);
        if (c.tol == 0) { // a power of two scales every product exactly
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(same("target", ref.target[i], f.target[i]));
            EXPECT_TRUE(same("look", ref.look, f.look));
            EXPECT_TRUE(same("incidence", ref.incidence, f.incidence));
        } else {
            EXPECT_LT(distance(ref.xyz, f.xyz), c.tol);
            EXPECT_TRUE(near("look", ref.look, f.look, 1e-14));
        }
    }
}

TEST(Geolocate, ImpossibleRangesGiveNaNAndTheWrapperStillReturnsOne) {
    const State s = platform(wgs84, 10 * deg, 20 * deg, 700e3, 0.5);
    // Shorter than the height above the sphere, and longer than the far side.
    for (double range : {650e3, 699e3, 1.5e7, 1e9}) {
        double target[3], look, inc;
        const int32_t status = geolocate_wrapper(s.position, s.velocity, range, 0.0, right, wgs84_a,
                                                 wgs84_e2, target, &look, &inc);
        EXPECT_EQ(1, status);
        EXPECT_TRUE(std::isnan(look)) << range;
        EXPECT_TRUE(std::isnan(inc)) << range;
        for (double t : target)
            EXPECT_TRUE(std::isnan(t)) << range;
        EXPECT_TRUE(same("ellipsoid_ a", wgs84_a, ellipsoid_.semi_major_axis));
        EXPECT_TRUE(same("ellipsoid_ e2", wgs84_e2, ellipsoid_.eccentricity_squared));
    }
}

// Inputs with no ground point that the formulas would otherwise turn into a
// plausible one: a range that is not positive (the mirror point across the
// track) and a velocity with no horizontal part (a heading of north, or of
// rounding noise). Every entry point gives NaN for them; a batch that mixes
// them with a good sample still gives that sample its point.
TEST(Geolocate, NoRangeOrNoHeadingGivesNaNFromEveryEntryPoint) {
    const State s = platform(wgs84, 40 * deg, 10 * deg, 700e3, -12 * deg);
    const double up[3] = {s.enu[6], s.enu[7], s.enu[8]}; // the normal at the platform
    const double zero[3] = {0.0, 0.0, 0.0};
    const double x_axis[3] = {6378137.0 + 700e3, 0.0, 0.0};
    // A vertical 7.5 km/s with 1e-7 of it along the flight: below the threshold.
    double steep[3], climb[3];
    for (int i = 0; i < 3; ++i) {
        steep[i] = 7500.0 * up[i] + 1e-7 * s.velocity[i];
        climb[i] = 7500.0 * up[i] + 1e-5 * s.velocity[i];
    }
    struct bad_case {
        const char *why;
        const double *position, *velocity;
        double range;
    } cases[] = {
        {"negative range", s.position, s.velocity, -850e3},
        {"zero range", s.position, s.velocity, 0.0},
        {"negative zero range", s.position, s.velocity, -0.0},
        {"zero velocity", s.position, zero, 850e3},
        {"velocity along the normal", s.position, up, 850e3},
        {"velocity along the position on the equator", x_axis, x_axis, 850e3},
        {"velocity 1e-7 off the normal", s.position, steep, 850e3},
    };
    const double squint = 0.0;
    const int32_t side = right;
    const Fix good = locate(s, wgs84, 850e3, squint, side);
    ASSERT_TRUE(std::isfinite(good.look));
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.why);
        double t[3], look, inc;
        geolocate_(c.position, c.velocity, &c.range, &squint, &side, &wgs84_a, &wgs84_e2, t, &look,
                   &inc);
        EXPECT_TRUE(std::isnan(t[0]) && std::isnan(t[1]) && std::isnan(t[2]));
        EXPECT_TRUE(std::isnan(look) && std::isnan(inc));
        EXPECT_EQ(1, geolocate_wrapper(c.position, c.velocity, c.range, squint, side, wgs84_a,
                                       wgs84_e2, t, &look, &inc));
        EXPECT_TRUE(std::isnan(t[0]) && std::isnan(t[1]) && std::isnan(t[2]));
        EXPECT_TRUE(std::isnan(look) && std::isnan(inc));
        // The bad sample between two good ones of the same platform.
        const double pos[9] = {s.position[0], s.position[1], s.position[2],
                               c.position[0], c.position[1], c.position[2],
                               s.position[0], s.position[1], s.position[2]};
        const double vel[9] = {s.velocity[0], s.velocity[1], s.velocity[2],
                               c.velocity[0], c.velocity[1], c.velocity[2],
                               s.velocity[0], s.velocity[1], s.velocity[2]};
        const double rho[3] = {850e3, c.range, 850e3};
        double bt[9], bl[3], bi[3];
        geolocate_batch(3, pos, 3, vel, 3, rho, 1, &squint, 0, &side, 0, &wgs84, bt, 3, bl, 1, bi,
                        1);
        EXPECT_TRUE(std::isnan(bt[3]) && std::isnan(bt[4]) && std::isnan(bt[5]));
        EXPECT_TRUE(std::isnan(bl[1]) && std::isnan(bi[1]));
        for (int k : {0, 2}) {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(same("target", good.target[i], bt[3 * k + i]));
            EXPECT_TRUE(same("look", good.look, bl[k]));
            EXPECT_TRUE(same("incidence", good.incidence, bi[k]));
        }
    }
    // Above the threshold (1e-5 of the speed horizontal) the heading is still
    // the horizontal part's, to within the nadir latitude's leak (1e-9 rad
    // of the vertical part, so 1e-4 rad here): the same point to metres.
    const Fix f = locate(s, wgs84, 850e3, squint, side, climb);
    EXPECT_LT(distance(good.xyz, f.xyz), 100.0);
}

TEST(Geolocate, WrapperEqualsByAddressCall) {
    const State s = platform(wgs84, 52 * deg, 4 * deg, 8e3, 2.0, 200.0);
    for (int32_t side : {right, left, 0, 2})
        for (double range : {9e3, 20e3, 5e3}) {
            const Fix f = locate(s, wgs84, range, 0.05, side);
            double target[3], look, inc;
            EXPECT_EQ(1, geolocate_wrapper(s.position, s.velocity, range, 0.05, side, wgs84_a,
                                           wgs84_e2, target, &look, &inc));
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(same("target", f.target[i], target[i]));
            EXPECT_TRUE(same("look", f.look, look));
            EXPECT_TRUE(same("incidence", f.incidence, inc));
        }
}

TEST(Geolocate, NadirLookFromThePlatformAboveTheOriginIsTheNadirPoint) {
    // A sphere of integer radius and an integer height make the law of
    // cosines exact: cos(look) = 1, look 0, and the look vector ends
    // exactly below the platform (r_h = 0). The limit of the SCH factors
    // there is s = c = 0, so the target is the nadir, not NaN.
    const ellipsoid_params e = {6378137.0, 0.0};
    const double position[3] = {6378137.0 + 700e3, 0.0, 0.0}, velocity[3] = {0, 0, 7500};
    for (int32_t side : {right, left}) {
        double target[3], look, inc;
        const double range = 700e3;
        EXPECT_EQ(1, geolocate_wrapper(position, velocity, range, 0.0, side, e.semi_major_axis,
                                       e.eccentricity_squared, target, &look, &inc));
        EXPECT_TRUE(same("look", 0.0, look));
        EXPECT_TRUE(near("latitude", 0.0, target[0], 1e-15));
        EXPECT_TRUE(near("longitude", 0.0, target[1], 1e-15));
        EXPECT_TRUE(near("height", 0.0, target[2], 1e-8));
        EXPECT_TRUE(near("incidence", 0.0, inc, 1e-7));
    }
}

TEST(Geolocate, LookStraightDownHasIncidenceZeroNotNaN) {
    // Slant ranges equal to the platform's height above the ellipsoid: the
    // line of sight runs along the normal to within rounding, and the
    // cosine of the incidence angle can round past 1 (it did, in about one
    // case in three hundred of these). Expected: the angle is at most
    // 1e-5 rad (the sphere's centre is off the ellipsoid's normal through
    // the platform by about 1e-6 rad at 1 km), never NaN, wherever the look
    // angle is a number.
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        const double lat = -1.5 + 3.0 * (i % 97) / 96.0, lon = -3.0 + 6.0 * (i % 89) / 88.0;
        const double height = 1e3 + 8e5 * (i % 83) / 82.0;
        const State s = platform(wgs84, lat, lon, height, 0.0);
        double target[3], look, inc;
        geolocate_wrapper(s.position, s.velocity, height, 0.0, right, wgs84.semi_major_axis,
                          wgs84.eccentricity_squared, target, &look, &inc);
        if (std::isnan(look))
            continue;
        ++checked;
        EXPECT_TRUE(inc >= 0.0 && inc <= 1e-5)
            << "lat " << lat << " lon " << lon << " h " << height << ": incidence " << inc;
    }
    EXPECT_GT(checked, 100);
}

TEST(Geolocate, EllipsoidRecordHoldsTheLastCall) {
    const State s = platform(wgs84, 0.1, 0.2, 700e3, 0.3);
    const ellipsoid_params calls[] = {geolocate_wgs84,
                                      {6371000.0, 0.0},                   // sphere
                                      {6378388.0, 0.006722670022333321}}; // International 1924
    for (const ellipsoid_params &e : calls) {
        locate(s, e, 800e3, 0.0, right);
        EXPECT_TRUE(same("a", e.semi_major_axis, ellipsoid_.semi_major_axis));
        EXPECT_TRUE(same("e2", e.eccentricity_squared, ellipsoid_.eccentricity_squared));
    }
    // Even a call whose outputs are NaN stores its ellipsoid first.
    locate(s, wgs84, 1.0, 0.0, right);
    EXPECT_TRUE(same("a after NaN call", wgs84_a, ellipsoid_.semi_major_axis));
}

TEST(Geolocate, ConcurrentCallsGiveTheSameBits) {
    // Each thread geolocates with its own ellipsoid; every result must equal
    // the single-threaded one, and the record ends with values some call
    // stored.
    const ellipsoid_params ells[] = {wgs84, sphere, {6378388.0, 0.006722670022333321}};
    const State s = platform(wgs84, 0.7, -0.4, 650e3, 1.0);
    Fix ref[3];
    for (int k = 0; k < 3; ++k)
        ref[k] = locate(s, ells[k], 760e3, 0.01, left);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 2000; ++n) {
                const Fix f = locate(s, ells[t % 3], 760e3, 0.01, left);
                if (bits(f.target[0]) != bits(ref[t % 3].target[0]) ||
                    bits(f.incidence) != bits(ref[t % 3].incidence))
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (int m : mismatches)
        EXPECT_EQ(0, m);
    const double a = ellipsoid_.semi_major_axis;
    EXPECT_TRUE(a == ells[0].semi_major_axis || a == ells[1].semi_major_axis ||
                a == ells[2].semi_major_axis)
        << a;
}

} // namespace
