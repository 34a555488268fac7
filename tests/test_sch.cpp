// SPDX-License-Identifier: MIT
//
// The SCH frame: its axes against the east-north-up basis, the sphere's
// tangency at the origin, the direction codes and round trips.
#include "support.hpp"

#include <random>

using namespace geotest;

namespace {

const int32_t sch_to_xyz = GEOLOCATE_SCH_TO_XYZ, xyz_to_sch = GEOLOCATE_XYZ_TO_SCH;

sch_frame make_frame(const ellipsoid_params &e, double lat, double lon, double hdg) {
    const double origin[3] = {lat, lon, hdg};
    sch_frame f;
    std::memset(&f, 0xff, sizeof f); // NaN everywhere: every field must be written
    radar_to_xyz_(&e, origin, &f);
    return f;
}

void sch_xyz(const sch_frame &f, const double (&sch)[3], double (&xyz)[3]) {
    double s[3] = {sch[0], sch[1], sch[2]};
    convert_sch_to_xyz_(&f, s, xyz, &sch_to_xyz);
}

void xyz_sch(const sch_frame &f, const double (&xyz)[3], double (&sch)[3]) {
    double x[3] = {xyz[0], xyz[1], xyz[2]};
    convert_sch_to_xyz_(&f, sch, x, &xyz_to_sch);
}

struct Origin {
    const ellipsoid_params *e;
    double lat, lon, hdg;
};
const Origin origins[] = {
    {&wgs84, 40 * deg, 10 * deg, -12 * deg},
    {&wgs84, -70 * deg, 170 * deg, 100 * deg},
    {&wgs84, 0.0, 0.0, 0.0},
    {&wgs84, 89 * deg, -45 * deg, half_pi},
    {&sphere, 12 * deg, -60 * deg, 3.0},
};

TEST(RadarToXyz, FrameFieldsAndAxes) {
    for (const Origin &o : origins) {
        SCOPED_TRACE(testing::Message() << "origin " << o.lat << " " << o.lon << " " << o.hdg);
        const sch_frame f = make_frame(*o.e, o.lat, o.lon, o.hdg);
        const double a = o.e->semi_major_axis, e2 = o.e->eccentricity_squared;
        EXPECT_TRUE(same("radius = rdir_", rdir_(&a, &e2, &o.hdg, &o.lat), f.sphere_radius));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_TRUE(same("transpose", f.sch_to_xyz[j + 3 * i], f.xyz_to_sch[i + 3 * j]));
        // Columns against the east-north-up basis: up, S = cos(hdg) north +
        // sin(hdg) east, C = sin(hdg) north - cos(hdg) east.
        double enu[9];
        enubasis_(&o.lat, &o.lon, enu);
        const double *east = enu, *north = enu + 3, *up = enu + 6;
        const double ch = std::cos(o.hdg), sh = std::sin(o.hdg);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(near("up", up[i], f.sch_to_xyz[i], 1e-15));
            EXPECT_TRUE(near("S", ch * north[i] + sh * east[i], f.sch_to_xyz[3 + i], 1e-15));
            EXPECT_TRUE(near("C", sh * north[i] - ch * east[i], f.sch_to_xyz[6 + i], 1e-15));
        }
        // Right-handed (up, S, C): up x S = C.
        const double *u = f.sch_to_xyz, *s = u + 3, *c = u + 6;
        const double cross[3] = {u[1] * s[2] - u[2] * s[1], u[2] * s[0] - u[0] * s[2],
                                 u[0] * s[1] - u[1] * s[0]};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(near("up x S = C", c[i], cross[i], 1e-15));
        // The sphere touches the ellipsoid at the origin: SCH (0, 0, 0) is the
        // origin on the surface, and (0, 0, h) lies h along the up vector.
        double llh[3] = {o.lat, o.lon, 0.0}, p[3], got[3];
        const int32_t to_xyz = GEOLOCATE_LLH_TO_XYZ;
        latlon_(o.e, p, llh, &to_xyz);
        sch_xyz(f, {0.0, 0.0, 0.0}, got);
        EXPECT_LT(distance(p, got), 1e-8) << "SCH origin";
        sch_xyz(f, {0.0, 0.0, 5000.0}, got);
        const double want[3] = {p[0] + 5000.0 * u[0], p[1] + 5000.0 * u[1], p[2] + 5000.0 * u[2]};
        EXPECT_LT(distance(want, got), 1e-8) << "5 km up";
    }
}

TEST(ConvertSch, AxesPointWhereTheirNamesSay) {
    // Heading 0 at 30 N 20 E: +s is north, +c is west, +h is up.
    const double lat = 30 * deg, lon = 20 * deg;
    const sch_frame f = make_frame(wgs84, lat, lon, 0.0);
    double enu[9], base[3], moved[3];
    enubasis_(&lat, &lon, enu);
    sch_xyz(f, {0.0, 0.0, 0.0}, base);
    struct Case {
        double sch[3];
        int axis;    // ENU column: 0 east, 1 north, 2 up
        double sign; // along (+1) or against (-1) it
        const char *name;
    } cases[] = {{{10.0, 0.0, 0.0}, 1, 1, "+s north"},
                 {{0.0, 10.0, 0.0}, 0, -1, "+c west"},
                 {{0.0, 0.0, 10.0}, 2, 1, "+h up"}};
    for (const Case &c : cases) {
        sch_xyz(f, c.sch, moved);
        double along = 0;
        for (int i = 0; i < 3; ++i)
            along += (moved[i] - base[i]) * enu[3 * c.axis + i];
        // 10 m of arc on a 6400 km sphere departs from the chord by 1e-11 m.
        EXPECT_TRUE(near(c.name, 10.0 * c.sign, along, 1e-8));
    }
}

TEST(ConvertSch, SphereArcsAreLatitudeAndLongitude) {
    // On a sphere at (0, 0) heading north, the frame is a rotation of the
    // sphere's own coordinates: s along the meridian is latitude s / a, c is
    // arc to the west.
    const sch_frame f = make_frame(sphere, 0.0, 0.0, 0.0);
    const int32_t to_llh = GEOLOCATE_XYZ_TO_LLH;
    struct Case {
        double sch[3], lat, lon;
    } cases[] = {{{1e5, 0.0, 50.0}, 1e5 / wgs84_a, 0.0},
                 {{0.0, 2e5, 0.0}, 0.0, -2e5 / wgs84_a},
                 {{-3e6, 0.0, 0.0}, -3e6 / wgs84_a, 0.0}};
    for (const Case &c : cases) {
        double xyz[3], llh[3];
        sch_xyz(f, c.sch, xyz);
        latlon_(&sphere, xyz, llh, &to_llh);
        EXPECT_TRUE(near("latitude", c.lat, llh[0], 1e-15));
        EXPECT_TRUE(near("longitude", c.lon, llh[1], 1e-15));
        EXPECT_TRUE(near("height", c.sch[2], llh[2], 2e-9));
    }
}

TEST(ConvertSch, RoundTripsToRounding) {
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> s(-5e5, 5e5), h(-1e4, 1e6);
    for (const Origin &o : origins) {
        const sch_frame f = make_frame(*o.e, o.lat, o.lon, o.hdg);
        for (int k = 0; k < 300; ++k) {
            const double in[3] = {s(rng), s(rng), h(rng)};
            double xyz[3], out[3], back[3];
            sch_xyz(f, in, xyz);
            xyz_sch(f, xyz, out);
            EXPECT_TRUE(near("s", in[0], out[0], 1e-8));
            EXPECT_TRUE(near("c", in[1], out[1], 1e-8));
            EXPECT_TRUE(near("h", in[2], out[2], 1e-8));
            sch_xyz(f, out, back);
            EXPECT_LT(distance(xyz, back), 1e-8);
        }
    }
}

TEST(ConvertSch, HeightNearTheFramesCAxis) {
    // Points close to the sphere's axis through C (c near +-R pi/2), where
    // the inverse takes the height from the C component (the near-axis
    // branch, within about R 1e-3 of the axis, 6.4 km on the Earth) because
    // p / cos(lat) - R loses all accuracy there (metres at a millimetre from
    // the axis).
    // Expected values, independent of the conversion: the point is built
    // from the frame's axes at angle delta from the C axis, and its height is
    // its distance from the sphere's centre less the radius.
    for (const Origin &o : origins) {
        const sch_frame f = make_frame(*o.e, o.lat, o.lon, o.hdg);
        const double r = f.sphere_radius;
        const double *up = f.sch_to_xyz, *s_axis = f.sch_to_xyz + 3, *c_axis = f.sch_to_xyz + 6;
        for (double side : {1.0, -1.0})
            for (double h : {-5e3, 0.0, 7e5})
                for (double d : {1e-6, 1e-3, 1.0, 30.0, 60.0, 200.0, 5e3}) {
                    const double delta = d / (r + h), phi = 0.7;
                    const double u = std::sin(delta) * std::cos(phi),
                                 v = std::sin(delta) * std::sin(phi), w = side * std::cos(delta);
                    double xyz[3], rel[3], sch[3];
                    for (int i = 0; i < 3; ++i) {
                        xyz[i] = f.sphere_center[i] +
                                 (r + h) * ((u * up[i] + v * s_axis[i]) + w * c_axis[i]);
                        rel[i] = xyz[i] - f.sphere_center[i];
                    }
                    const double want_h =
                        std::sqrt((rel[0] * rel[0] + rel[1] * rel[1]) + rel[2] * rel[2]) - r;
                    xyz_sch(f, xyz, sch);
                    const std::string where = "d " + std::to_string(d) + " m, h " +
                                              std::to_string(h) + " m, side " +
                                              std::to_string(side);
                    // Every distance here is inside the switch, where the
                    // position's own rounding (about 1e-9 m) bounds the height.
                    const double tol_h = 1e-7;
                    EXPECT_TRUE(near(("height, " + where).c_str(), want_h, sch[2], tol_h));
                    EXPECT_TRUE(
                        near(("c, " + where).c_str(), side * r * (half_pi - delta), sch[1], 1e-6));
                }
    }
}

// Near the sphere's own axis (|c| close to sphere_radius pi/2) the height
// is taken from the axial coordinate, since p / cos(c / R) - R loses its
// digits as cos(c / R) goes to 0. The points are built from the frame's
// fields alone: centre + (R + h) (cos(c/R) cos(s/R) up + cos(c/R) sin(s/R) S
// + sin(c/R) C), at angles up to 9e-6 rad from the axis (the switch is at
// cos(c/R) = 1e-5). Their height must come back within 1 um: the formula
// used away from the axis misses by 10 um already at 2e-5 rad and by about
// 1 cm at 1e-7 rad, so the tolerance tells the branches apart. c within 1 um.
TEST(ConvertSch, HeightNearTheFramesAxisIsAccurate) {
    for (const Origin &o : origins) {
        const sch_frame f = make_frame(*o.e, o.lat, o.lon, o.hdg);
        const double r = f.sphere_radius;
        for (double off : {0.0, 1e-9, 1e-7, 1e-6, 4e-6, 9e-6})
            for (double side : {1.0, -1.0})
                for (double h : {-1000.0, 0.0, 700e3}) {
                    const double phi = side * (half_pi - off), lam = 0.3;
                    const double u[3] = {std::cos(phi) * std::cos(lam),
                                         std::cos(phi) * std::sin(lam), std::sin(phi)};
                    double xyz[3], sch[3];
                    for (int i = 0; i < 3; ++i)
                        xyz[i] = f.sphere_center[i] +
                                 (r + h) * ((f.sch_to_xyz[i] * u[0] + f.sch_to_xyz[3 + i] * u[1]) +
                                            f.sch_to_xyz[6 + i] * u[2]);
                    xyz_sch(f, xyz, sch);
                    SCOPED_TRACE(testing::Message()
                                 << "offset " << off << " side " << side << " h " << h);
                    EXPECT_TRUE(near("h", h, sch[2], 1e-6));
                    EXPECT_TRUE(near("c", phi * r, sch[1], 1e-6));
                }
    }
}

TEST(ConvertSch, UnknownDirectionWritesNothing) {
    const sch_frame f = make_frame(wgs84, 0.3, 0.2, 0.1);
    const double guard = -777.25;
    for (int32_t code : {2, -1, 3}) {
        double sch[3] = {guard, guard, guard}, xyz[3] = {guard, guard, guard};
        convert_sch_to_xyz_(&f, sch, xyz, &code);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(same("sch untouched", guard, sch[i])) << "direction " << code;
            EXPECT_TRUE(same("xyz untouched", guard, xyz[i])) << "direction " << code;
        }
    }
}

} // namespace
