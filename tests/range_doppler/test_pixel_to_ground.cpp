// SPDX-License-Identifier: MIT
//
// geolocate_doppler_ and its batch: the located point satisfies the three
// range-Doppler equations, measured through GeographicLib; it agrees with
// geolocate_height_ given the squint that makes the same Doppler; and
// every status is reached by an input a user could make.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace rdtest;

namespace {

// Locates pixels on the ground from range, Doppler and terrain height, and checks the answers by
// independent means. Lists of satellite and aircraft pixels feed the tests: one puts each solution
// back into the range, Doppler and height equations, one finds the same point through the
// squint-based solver, and one compares the batch with single calls. The last test goes through
// bad inputs and the status, NaN outputs and stored ellipsoid that each must leave.
struct pixel {
    state s;
    double range, doppler, wavelength, h_t;
    int32_t side;
};

std::string describe(const pixel &p) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "range %.0f doppler %.0f lambda %.4f h_t %.0f side %d", p.range,
                  p.doppler, p.wavelength, p.h_t, p.side);
    // The text is copied into the returned string, so the local buffer may go out of scope.
    return buf;
}

// The satellite pixels: three times along the pass (one near each end),
// near to far range, both sides, Doppler 0 and +-2 kHz at C and L band,
// terrain below, at and above the ellipsoid.
std::vector<pixel> satellite_pixels() {
    // The nested loops give 3 * 3 * 2 * 3 * 2 * 3 = 324 pixels.
    std::vector<pixel> px;
    for (const double t : {4.0, 120.0, 236.0})
        for (const double range : {760e3, 850e3, 1000e3})
            for (const int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
                for (const double fd : {0.0, 2000.0, -2000.0})
                    for (const double lambda : {c_band, l_band})
                        for (const double h : {-100.0, 0.0, 3500.0})
                            px.push_back({state_at(satellite(), t), range, fd, lambda, h, side});
    return px;
}

// An aircraft on a straight line at 10 km, 220 m/s, climbing 2 m/s.
state aircraft_state() {
    state s;
    const double llh[3] = {40.0 * deg, 14.0 * deg, 10e3};
    // ecef takes latitude and longitude in radians and the height in metres.
    s.p = ecef(llh);
    const vec3 up = normal_at(s.p);
    const vec3 east = {-std::sin(14.0 * deg), std::cos(14.0 * deg), 0.0};
    // Up cross east gives north, completing a local frame of unit vectors at the aircraft.
    const vec3 north = cross(up, east);
    // The weights 0.6 and 0.8 form a unit vector, so the horizontal speed is exactly the 220 m/s,
    // heading about 53 degrees east of north; the climb is added on top.
    for (std::size_t i = 0; i < 3; ++i)
        s.v[i] = 220.0 * (0.6 * north[i] + 0.8 * east[i]) + 2.0 * up[i];
    return s;
}

std::vector<pixel> airborne_pixels() {
    std::vector<pixel> px;
    const state s = aircraft_state();
    for (const double range : {12e3, 20e3, 35e3})
        for (const int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT})
            for (const double fd : {0.0, 200.0, -200.0, 2000.0})
                for (const double h : {0.0, 1500.0})
                    px.push_back({s, range, fd, c_band, h, side});
    // The L band Doppler stays within 300 Hz because the longer wavelength turns the same Doppler
    // into a larger speed along the line of sight; 2000 Hz has no solution from this aircraft.
    for (const double fd : {0.0, 300.0, -300.0})
        px.push_back({s, 20e3, fd, l_band, 500.0, GEOLOCATE_LOOK_LEFT});
    return px;
}

// Largest errors over a group of pixels: range, cone and height in metres, the angles in radians.
// Starting at zero is right because check only takes maxima of absolute values.
struct worst {
    double range = 0, cone = 0, height = 0, look = 0, incidence = 0;
    int32_t iterations = 0;
};

// Solve one pixel and measure the result independently.
void check(const pixel &p, worst &w) {
    double target[3], look, incidence;
    int32_t it = -1;
    // A failed ASSERT returns from check alone: the caller's loop goes on to the next pixel, and
    // the failed one adds nothing to w.
    ASSERT_EQ(geolocate_doppler_(p.s.p.data(), p.s.v.data(), &p.range, &p.doppler, &p.wavelength,
                                 &p.side, &wgs84_a, &wgs84_e2, &p.h_t, target, &look, &incidence,
                                 &it),
              GEOLOCATE_HEIGHT_OK)
        << describe(p);
    const vec3 t = ecef(target);
    const vec3 los = sub(t, p.s.p);
    // From f = 2 v.los / (lambda r), the line of sight's part along the track must be r lambda f /
    // (2 |v|). With 850 km, 0.05 m, 2000 Hz and 7500 m/s that is about 5667 m ahead.
    const double speed = len(p.s.v);
    // Distance from the Doppler cone: the line of sight's component along
    // the velocity against the one the Doppler asks for.
    const double cone =
        dot(los, p.s.v) / speed - p.range * (p.wavelength * p.doppler) / (2 * speed);
    double lat, lon, h;
    // GeographicLib turns the Cartesian point back into a height, so a fault in the solver's own
    // height does not cancel out.
    earth().Reverse(t[0], t[1], t[2], lat, lon, h);
    // Forward cross right points down, so this is negative for a target on the right and positive
    // on the left; its product with the side flag must be positive.
    const double side = dot(cross(p.s.v, los), normal_at(p.s.p));
    EXPECT_GT(side * p.side, 0.0) << "wrong side: " << describe(p);
    // Look is measured from the ellipsoid's normal at the platform, not from the direction to the
    // Earth's centre, which differs away from the equator and poles.
    vec3 down = normal_at(p.s.p);
    for (double &x : down)
        x = -x;
    w.range = std::max(w.range, std::fabs(len(los) - p.range));
    w.cone = std::max(w.cone, std::fabs(cone));
    // Both the height recovered from the point and the height the solver returns must match the
    // terrain height.
    w.height = std::max(w.height, std::max(std::fabs(h - p.h_t), std::fabs(target[2] - p.h_t)));
    w.look = std::max(w.look, std::fabs(look - angle(down, los)));
    // Incidence is taken at the target, between the local normal and the direction back to the
    // platform; over a curved Earth it differs from the look angle.
    w.incidence = std::max(w.incidence, std::fabs(incidence - angle(normal_at(t), sub(p.s.p, t))));
    w.iterations = std::max(w.iterations, it);
}

TEST(DopplerPixelToGround, SatisfiesTheThreeEquations) {
    for (const auto &[name, pixels] :
         {std::pair{"satellite", satellite_pixels()}, std::pair{"airborne", airborne_pixels()}}) {
        worst w;
        for (const pixel &p : pixels)
            check(p, w);
        std::printf("%s (%zu pixels): range %.3g m, cone %.3g m, height %.3g m, look %.3g rad, "
                    "incidence %.3g rad, at most %d steps\n",
                    name, pixels.size(), w.range, w.cone, w.height, w.look, w.incidence,
                    w.iterations);
        EXPECT_LE(w.range, 1e-6) << name;
        EXPECT_LE(w.cone, 1e-3) << name;
        // The limit scales with the ellipsoid: 1e-12 of the semi-major axis is about 6.4
        // micrometres.
        EXPECT_LE(w.height, 1e-12 * wgs84_a) << name;
        EXPECT_LE(w.look, 1e-9) << name;
        EXPECT_LE(w.incidence, 1e-9) << name;
        EXPECT_LE(w.iterations, 3) << name;
    }
}

// The Doppler of a point seen from a platform state.
double doppler_of(const state &s, const double *target, double lambda) {
    // Positive when the platform moves towards the target, the same sign the solver's Doppler
    // input has.
    const vec3 los = sub(ecef(target), s.p);
    return 2.0 * dot(s.v, los) / (lambda * len(los));
}

TEST(DopplerPixelToGround, AgreesWithHeightGivenTheSquintOfTheSameDoppler) {
    // The squint that makes geolocate_height_'s point have the pixel's
    // Doppler, found by the secant method; the two points must coincide.
    std::vector<pixel> px;
    for (const pixel &p : satellite_pixels())
        if (p.wavelength == c_band && p.h_t != -100.0)
            px.push_back(p);
    for (const pixel &p : airborne_pixels())
        px.push_back(p);
    double worst_distance = 0.0;
    for (const pixel &p : px) {
        double mine[3], look, incidence;
        int32_t it;
        ASSERT_EQ(geolocate_doppler_(p.s.p.data(), p.s.v.data(), &p.range, &p.doppler,
                                     &p.wavelength, &p.side, &wgs84_a, &wgs84_e2, &p.h_t, mine,
                                     &look, &incidence, &it),
                  GEOLOCATE_HEIGHT_OK);
        // Wraps the squint solver as a function of squint alone, dropping the angles and step
        // count; the status is still returned so that each call can be checked.
        auto height_at = [&](double squint, double *target) {
            double l, i;
            int32_t k;
            return geolocate_height_(p.s.p.data(), p.s.v.data(), &p.range, &squint, &p.side,
                                     &wgs84_a, &wgs84_e2, &p.h_t, target, &l, &i, &k);
        };
        double s0 = 0.0, s1 = 0.01, t0[3], t1[3];
        ASSERT_EQ(height_at(s0, t0), GEOLOCATE_HEIGHT_OK);
        ASSERT_EQ(height_at(s1, t1), GEOLOCATE_HEIGHT_OK);
        // The function whose zero is sought: the Doppler of the point found at a squint, less the
        // pixel's Doppler, in Hz.
        double f0 = doppler_of(p.s, t0, p.wavelength) - p.doppler;
        double f1 = doppler_of(p.s, t1, p.wavelength) - p.doppler;
        // Stops at 1e-7 Hz, after 40 steps, or when both residuals are equal, which would make the
        // next step divide by zero.
        for (int k = 0; k < 40 && std::fabs(f1) > 1e-7 && f1 != f0; ++k) {
            // Follows the straight line through the last two points to zero: residuals of -100 Hz
            // at 0 and -50 Hz at 0.01 give a next squint of 0.02.
            const double s2 = s1 - f1 * (s1 - s0) / (f1 - f0);
            // The order matters: the old s1 and f1 must be saved before s1 is replaced. f1 is then
            // refreshed from the new point, so t1 always belongs to s1.
            s0 = s1, f0 = f1, s1 = s2;
            ASSERT_EQ(height_at(s1, t1), GEOLOCATE_HEIGHT_OK);
            f1 = doppler_of(p.s, t1, p.wavelength) - p.doppler;
        }
        // Looser than the loop's own target, so a search that stalls on rounding just above 1e-7
        // Hz still counts as converged.
        ASSERT_LE(std::fabs(f1), 1e-6) << describe(p);
        // The sign convention: a forward squint (positive) sees a target
        // ahead, a positive Doppler.
        if (p.doppler != 0.0) {
            EXPECT_GT(s1 * p.doppler, 0.0) << describe(p);
        }
        worst_distance = std::max(worst_distance, len(sub(ecef(mine), ecef(t1))));
    }
    std::printf("geolocate_height_ at the squint of the same Doppler: within %.3g m (%zu "
                "pixels)\n",
                worst_distance, px.size());
    EXPECT_LE(worst_distance, 1e-3);
}

TEST(DopplerPixelToGround, BatchEqualsSingleCallsBitForBit) {
    const std::vector<pixel> px = satellite_pixels();
    const std::size_t n = px.size();
    std::vector<double> pos, vel, range, fd, lambda, h;
    std::vector<int32_t> side;
    for (const pixel &p : px) {
        // Positions and velocities are flattened to x, y, z triples, which the batch reads with a
        // stride of 3; the other inputs are one value per pixel.
        pos.insert(pos.end(), p.s.p.begin(), p.s.p.end());
        vel.insert(vel.end(), p.s.v.begin(), p.s.v.end());
        range.push_back(p.range);
        fd.push_back(p.doppler);
        lambda.push_back(p.wavelength);
        h.push_back(p.h_t);
        side.push_back(p.side);
    }
    std::vector<double> target(3 * n), look(n), inc(n);
    std::vector<int32_t> it(n), st(n);
    EXPECT_EQ(geolocate_doppler_batch(n, pos.data(), 3, vel.data(), 3, range.data(), 1, fd.data(),
                                      1, lambda.data(), 1, side.data(), 1, h.data(), 1, &wgs84,
                                      target.data(), 3, look.data(), 1, inc.data(), 1, it.data(), 1,
                                      st.data(), 1),
              0u);
    for (std::size_t k = 0; k < n; ++k) {
        double t1[3], l1, i1;
        int32_t k1;
        // The single call takes its inputs by value through the wrapper, while the batch reads
        // them through pointers and strides; both must give the same bits, status and step count.
        const int32_t s1 =
            geolocate_doppler_wrapper(&pos[3 * k], &vel[3 * k], range[k], fd[k], lambda[k], side[k],
                                      wgs84_a, wgs84_e2, h[k], t1, &l1, &i1, &k1);
        ASSERT_EQ(s1, st[k]);
        EXPECT_EQ(std::memcmp(t1, &target[3 * k], sizeof t1), 0) << describe(px[k]);
        EXPECT_EQ(std::memcmp(&l1, &look[k], sizeof l1), 0);
        EXPECT_EQ(std::memcmp(&i1, &inc[k], sizeof i1), 0);
        EXPECT_EQ(k1, it[k]);
    }
}

TEST(DopplerPixelToGround, EveryStatusFromAUserMistake) {
    const state s = state_at(satellite(), 120.0);
    const double nan = std::nan("");
    const vec3 zero = {0.0, 0.0, 0.0};
    vec3 vertical = normal_at(s.p), nan_pos = s.p;
    // Scaled to an orbital speed so that only the direction is at fault: flying straight up leaves
    // no left or right.
    for (double &x : vertical)
        x *= 7500.0;
    nan_pos[1] = nan;
    const int32_t R = GEOLOCATE_LOOK_RIGHT;
    // Two kinds of failure are told apart. No solution means usable numbers whose range sphere,
    // Doppler cone and ellipsoid do not meet, and includes a zero or negative range; degenerate
    // means input that defines no geometry, such as NaN, no velocity, a bad side flag or an
    // infinite Doppler.
    struct error_case {
        const char *what;
        vec3 p, v;
        double range, doppler, wavelength;
        int32_t side;
        double h_t;
        int32_t status;
    } cases[] = {
        {"zero range", s.p, s.v, 0.0, 0.0, c_band, R, 0.0, GEOLOCATE_HEIGHT_NO_SOLUTION},
        {"negative range", s.p, s.v, -850e3, 0.0, c_band, R, 0.0, GEOLOCATE_HEIGHT_NO_SOLUTION},
        {"range shorter than the height", s.p, s.v, 500e3, 0.0, c_band, R, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION},
        {"range beyond the far side", s.p, s.v, 14000e3, 0.0, c_band, R, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION},
        {"Doppler beyond 2 |V| / lambda", s.p, s.v, 850e3, 3e5, c_band, R, 0.0,
         GEOLOCATE_HEIGHT_NO_SOLUTION},
        {"NaN range", s.p, s.v, nan, 0.0, c_band, R, 0.0, GEOLOCATE_HEIGHT_DEGENERATE},
        {"NaN terrain height", s.p, s.v, 850e3, 0.0, c_band, R, nan, GEOLOCATE_HEIGHT_DEGENERATE},
        {"NaN position", nan_pos, s.v, 850e3, 0.0, c_band, R, 0.0, GEOLOCATE_HEIGHT_DEGENERATE},
        {"zero velocity", s.p, zero, 850e3, 0.0, c_band, R, 0.0, GEOLOCATE_HEIGHT_DEGENERATE},
        {"vertical velocity", s.p, vertical, 850e3, 0.0, c_band, R, 0.0,
         GEOLOCATE_HEIGHT_DEGENERATE},
        {"look side 0", s.p, s.v, 850e3, 0.0, c_band, 0, 0.0, GEOLOCATE_HEIGHT_DEGENERATE},
        {"look side 2", s.p, s.v, 850e3, 0.0, c_band, 2, 0.0, GEOLOCATE_HEIGHT_DEGENERATE},
        {"Doppler with wavelength 0", s.p, s.v, 850e3, 2000.0, 0.0, R, 0.0,
         GEOLOCATE_HEIGHT_DEGENERATE},
        {"Doppler with a negative wavelength", s.p, s.v, 850e3, 2000.0, -c_band, R, 0.0,
         GEOLOCATE_HEIGHT_DEGENERATE},
        {"infinite Doppler", s.p, s.v, 850e3, HUGE_VAL, c_band, R, 0.0,
         GEOLOCATE_HEIGHT_DEGENERATE},
        {"zero Doppler ignores a NaN wavelength", s.p, s.v, 850e3, 0.0, nan, R, 0.0,
         GEOLOCATE_HEIGHT_OK},
    };
    for (const error_case &c : cases) {
        // Cleared before each case to show that the call stores its ellipsoid in this shared state
        // even when it then fails.
        ellipsoid_ = {0.0, 0.0};
        double target[3] = {-7, -7, -7}, look = -7, inc = -7;
        int32_t it = -7;
        EXPECT_EQ(geolocate_doppler_(c.p.data(), c.v.data(), &c.range, &c.doppler, &c.wavelength,
                                     &c.side, &wgs84_a, &wgs84_e2, &c.h_t, target, &look, &inc,
                                     &it),
                  c.status)
            << c.what;
        EXPECT_EQ(ellipsoid_.semi_major_axis, wgs84_a) << c.what;
        EXPECT_EQ(ellipsoid_.eccentricity_squared, wgs84_e2) << c.what;
        if (c.status == GEOLOCATE_HEIGHT_OK) {
            EXPECT_TRUE(std::isfinite(target[0])) << c.what;
            continue;
        }
        // Unlike the orbit interpolator, which leaves its outputs alone, a failed solve overwrites
        // them: the -7 marks must become NaN and the step count 0.
        for (const double x : {target[0], target[1], target[2], look, inc})
            EXPECT_TRUE(std::isnan(x)) << c.what;
        EXPECT_EQ(it, 0) << c.what;
    }
    // An aircraft cannot see 2 kHz at L band: |lambda f_D / 2| > |V|.
    const state a = aircraft_state();
    double target[3], look, inc;
    int32_t it;
    // The line-of-sight speed needed is 1000 times the wavelength, so at the aircraft's 220 m/s
    // any wavelength above about 0.22 m is out of reach.
    EXPECT_EQ(geolocate_doppler_wrapper(a.p.data(), a.v.data(), 20e3, 2000.0, l_band,
                                        GEOLOCATE_LOOK_LEFT, wgs84_a, wgs84_e2, 0.0, target, &look,
                                        &inc, &it),
              GEOLOCATE_HEIGHT_NO_SOLUTION);
}

} // namespace
