// SPDX-License-Identifier: MIT
//
// The scene routines through the C ABI, against closed forms: the line
// times of a stripmap image and of bursts (the line-to-burst rule, the
// burst-by-centre rule in overlaps and the other burst's line), the
// ground-range records (non-zero gr0, the nearest-record rule), the
// decreasing sample order, round trips pixel -> radar -> pixel; the
// check's message for each bad field; every status's text; and the
// layers, map-to-radar and image against the routines they stand on, bit
// for bit, with the look side of map-to-radar.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using rdtest::deg;
using rdtest::wgs84;

constexpr double c = GEOLOCATE_SPEED_OF_LIGHT;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The range-Doppler tests' J2 orbit (25 vectors, 10 s apart), a C-band
// right-looking stripmap scene of 200 lines x 300 samples starting 100 s in,
// and the records a burst or ground-range variant points to.
struct fixture {
    std::vector<double> times, pos, vel;
    std::vector<geolocate_burst> bursts;
    std::vector<geolocate_range_polynomial> polys;
    geolocate_scene s{};
    fixture() {
        const auto &o = rdtest::satellite();
        times = o.vtime;
        pos = o.vposition;
        vel = o.vvelocity;
        s.orbit = {times.size(), times.data(), pos.data(), vel.data()};
        s.look_side = GEOLOCATE_LOOK_RIGHT;
        s.wavelength = rdtest::c_band;
        s.lines = 200;
        s.samples = 300;
        s.first_line_time = times[0] + 100.0;
        s.line_interval = 0.002;
        s.first_range_time = 2.0 * 850e3 / c;
        s.range_sampling_rate = 64e6;
        s.sample_order = GEOLOCATE_SAMPLES_INCREASING;
    }
    // Three bursts of 80 lines (image lines 0..239), each starting 60 lines'
    // time after the last: 20 lines of overlap in time.
    void with_bursts() {
        s.lines = 240;
        for (size_t k = 0; k < 3; ++k)
            bursts.push_back(
                {s.first_line_time + static_cast<double>(60 * k) * s.line_interval, 80 * k, 80});
        s.burst_count = bursts.size();
        s.bursts = bursts.data();
    }
    // Ground range at 10 m, two records 0.2 s apart with gr0 = 150 m and
    // 320 m: R = c0 + c1 x + c2 x^2, x = g - gr0.
    void with_ground_range() {
        s.ground_range_spacing = 10.0;
        geolocate_range_polynomial a{s.first_line_time, 150.0, 3, {850e3, 0.55, 2e-7}};
        geolocate_range_polynomial b{s.first_line_time + 0.2, 320.0, 3, {850.1e3, 0.56, 3e-7}};
        polys = {a, b};
        s.range_polynomial_count = polys.size();
        s.range_polynomials = polys.data();
    }
};

double poly(const geolocate_range_polynomial &p, double g) {
    const double x = g - p.ground_range_origin;
    return p.coefficients[0] + x * (p.coefficients[1] + x * p.coefficients[2]);
}

TEST(StatusText, EveryCodeHasItsOwnSentence) {
    std::set<std::string> seen;
    for (int32_t k = 0; k < GEOLOCATE_STATUS_COUNT; ++k) {
        const std::string t = geolocate_status_text(k);
        EXPECT_FALSE(t.empty()) << k;
        EXPECT_NE(t.back(), '.') << k;
        EXPECT_NE(t, "unknown status") << k;
        EXPECT_TRUE(seen.insert(t).second) << "repeated: " << t;
        EXPECT_EQ(geolocate_status_text(k), geolocate_status_text(k)); // static
    }
    EXPECT_STREQ(geolocate_status_text(-1), "unknown status");
    EXPECT_STREQ(geolocate_status_text(GEOLOCATE_STATUS_COUNT), "unknown status");
    EXPECT_STREQ(geolocate_status_text(GEOLOCATE_STATUS_BAD_ORBIT),
                 "the orbit cannot be interpolated");
}

TEST(StatusText, OlderFamiliesTranslate) {
    struct row {
        int32_t family, code, want;
    };
    const row rows[] = {
        {GEOLOCATE_FAMILY_HEIGHT, GEOLOCATE_HEIGHT_OK, GEOLOCATE_STATUS_OK},
        {GEOLOCATE_FAMILY_HEIGHT, GEOLOCATE_HEIGHT_NO_SOLUTION, GEOLOCATE_STATUS_NO_SOLUTION},
        {GEOLOCATE_FAMILY_HEIGHT, GEOLOCATE_HEIGHT_DEGENERATE, GEOLOCATE_STATUS_DEGENERATE},
        {GEOLOCATE_FAMILY_HEIGHT, GEOLOCATE_HEIGHT_NOT_CONVERGED, GEOLOCATE_STATUS_NOT_CONVERGED},
        {GEOLOCATE_FAMILY_HEIGHT, 4, GEOLOCATE_STATUS_BAD_INPUT},
        {GEOLOCATE_FAMILY_IMAGE, GEOLOCATE_IMAGE_OUTSIDE_ORBIT, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {GEOLOCATE_FAMILY_IMAGE, GEOLOCATE_IMAGE_BAD_ORBIT, GEOLOCATE_STATUS_BAD_ORBIT},
        {GEOLOCATE_FAMILY_IMAGE, GEOLOCATE_HEIGHT_DEGENERATE, GEOLOCATE_STATUS_DEGENERATE},
        {GEOLOCATE_FAMILY_ORBIT, GEOLOCATE_ORBIT_OUTSIDE_SPAN, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {GEOLOCATE_FAMILY_ORBIT, GEOLOCATE_ORBIT_TOO_FEW_VECTORS, GEOLOCATE_STATUS_BAD_ORBIT},
        {GEOLOCATE_FAMILY_ORBIT, GEOLOCATE_ORBIT_BAD_TIMES, GEOLOCATE_STATUS_BAD_ORBIT},
        {GEOLOCATE_FAMILY_RADAR, GEOLOCATE_RADAR_OUTSIDE_SPAN, GEOLOCATE_STATUS_OUTSIDE_ORBIT},
        {GEOLOCATE_FAMILY_RADAR, GEOLOCATE_RADAR_NOT_CONVERGED, GEOLOCATE_STATUS_NOT_CONVERGED},
        {GEOLOCATE_FAMILY_RADAR, GEOLOCATE_RADAR_BAD_ORBIT, GEOLOCATE_STATUS_BAD_ORBIT},
        {GEOLOCATE_FAMILY_RADAR, GEOLOCATE_RADAR_BAD_INPUT, GEOLOCATE_STATUS_BAD_INPUT},
        {GEOLOCATE_FAMILY_DEM, GEOLOCATE_DEM_OUTSIDE, GEOLOCATE_STATUS_OUTSIDE_DEM},
        {GEOLOCATE_FAMILY_DEM, GEOLOCATE_DEM_NO_DATA, GEOLOCATE_STATUS_NO_DATA},
        {GEOLOCATE_FAMILY_TERRAIN, GEOLOCATE_TERRAIN_BAD_ORBIT, GEOLOCATE_STATUS_BAD_ORBIT},
        {GEOLOCATE_FAMILY_TERRAIN, GEOLOCATE_TERRAIN_NOT_CONVERGED, GEOLOCATE_STATUS_NOT_CONVERGED},
        {GEOLOCATE_FAMILY_TERRAIN, 99, GEOLOCATE_STATUS_BAD_INPUT},
        {0, 0, GEOLOCATE_STATUS_BAD_INPUT},
    };
    for (const row &r : rows)
        EXPECT_EQ(geolocate_status_of(r.family, r.code), r.want) << r.family << " " << r.code;
}

TEST(SceneCheck, NamesEachBadField) {
    struct row {
        const char *name;
        void (*spoil)(fixture &);
        int32_t status;
        const char *message; // the sentence, or what it starts with
    };
    const row rows[] = {
        {"few vectors", [](fixture &f) { f.s.orbit.n = 3; }, GEOLOCATE_STATUS_BAD_ORBIT,
         "orbit.n is 3: at least 4 state vectors are needed"},
        {"nan time", [](fixture &f) { f.times[4] = nan; }, GEOLOCATE_STATUS_BAD_ORBIT,
         "orbit.times[4] is nan"},
        {"unsorted times", [](fixture &f) { f.times[5] = f.times[4]; }, GEOLOCATE_STATUS_BAD_ORBIT,
         "orbit.times[5] is"},
        {"nan position", [](fixture &f) { f.pos[3 * 9 + 1] = nan; }, GEOLOCATE_STATUS_BAD_ORBIT,
         "orbit.positions[28] is nan: it must be finite"},
        {"inf velocity", [](fixture &f) { f.vel[2] = std::numeric_limits<double>::infinity(); },
         GEOLOCATE_STATUS_BAD_ORBIT, "orbit.velocities[2] is inf: it must be finite"},
        {"look side", [](fixture &f) { f.s.look_side = 0; }, GEOLOCATE_STATUS_BAD_SCENE,
         "look_side is 0: it must be -1 (right) or 1 (left)"},
        {"nan wavelength", [](fixture &f) { f.s.wavelength = nan; }, GEOLOCATE_STATUS_BAD_SCENE,
         "wavelength is nan: it must be finite and > 0"},
        {"negative wavelength", [](fixture &f) { f.s.wavelength = -0.05; },
         GEOLOCATE_STATUS_BAD_SCENE, "wavelength is -0.05: it must be finite and > 0"},
        {"half a Doppler model", [](fixture &f) { f.s.doppler.azimuth_terms = 1; },
         GEOLOCATE_STATUS_BAD_SCENE, "doppler has 1 azimuth and 0 range terms"},
        {"too many terms",
         [](fixture &f) {
             f.s.doppler.azimuth_terms = 5;
             f.s.doppler.range_terms = 4;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "doppler has 5 x 4 terms: at most 16 in all"},
        {"nan Doppler term",
         [](fixture &f) {
             f.s.doppler.azimuth_terms = f.s.doppler.range_terms = 2;
             f.s.doppler.coefficients[3] = nan;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "doppler.coefficients[3] is nan"},
        {"no lines", [](fixture &f) { f.s.lines = 0; }, GEOLOCATE_STATUS_BAD_SCENE,
         "the image is 0 x 300 (lines x samples)"},
        {"no samples", [](fixture &f) { f.s.samples = 0; }, GEOLOCATE_STATUS_BAD_SCENE,
         "the image is 200 x 0 (lines x samples)"},
        {"negative interval", [](fixture &f) { f.s.line_interval = -0.002; },
         GEOLOCATE_STATUS_BAD_SCENE, "line_interval is -0.002: it must be finite and > 0"},
        {"nan interval", [](fixture &f) { f.s.line_interval = nan; }, GEOLOCATE_STATUS_BAD_SCENE,
         "line_interval is nan"},
        {"nan first line", [](fixture &f) { f.s.first_line_time = nan; },
         GEOLOCATE_STATUS_BAD_SCENE, "first_line_time is nan"},
        {"unsorted bursts",
         [](fixture &f) {
             f.with_bursts();
             std::swap(f.bursts[1].first_line_time, f.bursts[2].first_line_time);
         },
         GEOLOCATE_STATUS_BAD_SCENE, "bursts[2].first_line_time is"},
        {"overlapping burst lines",
         [](fixture &f) {
             f.with_bursts();
             f.bursts[1].first_line = 70;
         },
         GEOLOCATE_STATUS_BAD_SCENE,
         "bursts[1].first_line is 70, inside bursts[0] (lines 0 .. 79)"},
        {"burst past the image",
         [](fixture &f) {
             f.with_bursts();
             f.s.lines = 200;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "bursts[2] holds lines 160 .. 239: the image has 200"},
        {"empty burst",
         [](fixture &f) {
             f.with_bursts();
             f.bursts[0].lines = 0;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "bursts[0].lines is 0"},
        {"negative spacing", [](fixture &f) { f.s.ground_range_spacing = -10.0; },
         GEOLOCATE_STATUS_BAD_SCENE, "ground_range_spacing is -10"},
        {"nan range time", [](fixture &f) { f.s.first_range_time = nan; },
         GEOLOCATE_STATUS_BAD_SCENE, "first_range_time is nan"},
        {"zero sampling rate", [](fixture &f) { f.s.range_sampling_rate = 0.0; },
         GEOLOCATE_STATUS_BAD_SCENE, "range_sampling_rate is 0"},
        {"no polynomial",
         [](fixture &f) {
             f.with_ground_range();
             f.s.range_polynomial_count = 0;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "a ground-range image (ground_range_spacing 10)"},
        {"too many range terms",
         [](fixture &f) {
             f.with_ground_range();
             f.polys[1].terms = 17;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "range_polynomials[1].terms is 17: it must be 1 .. 16"},
        {"unsorted polynomials",
         [](fixture &f) {
             f.with_ground_range();
             f.polys[1].azimuth_time = f.polys[0].azimuth_time;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "range_polynomials[1].azimuth_time is"},
        {"nan gr0",
         [](fixture &f) {
             f.with_ground_range();
             f.polys[0].ground_range_origin = nan;
         },
         GEOLOCATE_STATUS_BAD_SCENE, "range_polynomials[0].ground_range_origin is nan"},
        {"sample order", [](fixture &f) { f.s.sample_order = 0; }, GEOLOCATE_STATUS_BAD_SCENE,
         "sample_order is 0"},
    };
    {
        fixture f;
        char m[200] = "x";
        EXPECT_EQ(geolocate_scene_check(&f.s, m, sizeof m), GEOLOCATE_STATUS_OK);
        EXPECT_STREQ(m, "");
        f.with_bursts();
        EXPECT_EQ(geolocate_scene_check(&f.s, nullptr, 0), GEOLOCATE_STATUS_OK);
        f.with_ground_range();
        EXPECT_EQ(geolocate_scene_check(&f.s, nullptr, 0), GEOLOCATE_STATUS_OK);
    }
    for (const row &r : rows) {
        fixture f;
        r.spoil(f);
        char m[200];
        EXPECT_EQ(geolocate_scene_check(&f.s, m, sizeof m), r.status) << r.name;
        EXPECT_EQ(std::string(m).rfind(r.message, 0), 0u) << r.name << ": " << m;
        // Every routine refuses the scene with the same status.
        const double line = 1.0, sample = 1.0;
        double t, rg;
        int32_t st;
        EXPECT_EQ(geolocate_scene_radar(&f.s, 1, &line, &sample, &t, &rg, &st), 1u) << r.name;
        EXPECT_EQ(st, r.status) << r.name;
        EXPECT_TRUE(std::isnan(t) && std::isnan(rg)) << r.name;
        EXPECT_TRUE(std::isnan(geolocate_scene_doppler(&f.s, 0.0, 850e3))) << r.name;
    }
    // Cut to the buffer, ended by a zero byte.
    fixture f;
    f.s.line_interval = -0.002;
    char m[8];
    std::memset(m, 'x', sizeof m);
    geolocate_scene_check(&f.s, m, sizeof m);
    EXPECT_STREQ(m, "line_in");
}

TEST(SceneRadar, StripmapLinesAndSlantRanges) {
    fixture f;
    const std::vector<double> l = {0.0, 1.0, 57.25, 199.0, -3.0, 250.5};
    const std::vector<double> j = {0.0, 299.0, 12.5, 7.0, -1.0, 400.0};
    std::vector<double> t(l.size()), r(l.size());
    std::vector<int32_t> st(l.size());
    EXPECT_EQ(
        geolocate_scene_radar(&f.s, l.size(), l.data(), j.data(), t.data(), r.data(), st.data()),
        0u);
    for (size_t k = 0; k < l.size(); ++k) {
        EXPECT_EQ(st[k], GEOLOCATE_STATUS_OK);
        // The laws as the header writes them, evaluated in that order: to the bit.
        EXPECT_EQ(t[k], f.s.first_line_time + l[k] * f.s.line_interval) << k;
        EXPECT_EQ(r[k], (f.s.first_range_time + j[k] / f.s.range_sampling_rate) * (c / 2.0)) << k;
    }
    const double bad = nan;
    EXPECT_EQ(geolocate_scene_radar(&f.s, 1, &bad, &j[0], t.data(), r.data(), st.data()), 1u);
    EXPECT_EQ(st[0], GEOLOCATE_STATUS_BAD_INPUT);
    EXPECT_TRUE(std::isnan(t[0]) && std::isnan(r[0]));
}

TEST(SceneRadar, BurstLinesAndTheBurstRuleInOverlaps) {
    fixture f;
    f.with_bursts();
    const double t0 = f.s.first_line_time, dt = f.s.line_interval;
    // Line -> burst: the last whose first line is not above it.
    struct row {
        double line, want_time;
    };
    const row rows[] = {
        {0.0, t0},                      // burst 0, its line 0
        {79.0, t0 + 79 * dt},           // burst 0's last line
        {79.75, t0 + 79.75 * dt},       // still burst 0 (first_line 80 is above it)
        {80.0, t0 + 60 * dt},           // burst 1's line 0
        {165.5, t0 + (120 + 5.5) * dt}, // burst 2, line 5.5
        {-2.0, t0 - 2 * dt},            // before the first burst: the first
        {250.0, t0 + (120 + 90) * dt},  // past the last: the last
    };
    for (const row &r : rows) {
        double t, rg;
        int32_t st;
        const double s0 = 0.0;
        geolocate_scene_radar(&f.s, 1, &r.line, &s0, &t, &rg, &st);
        EXPECT_EQ(st, GEOLOCATE_STATUS_OK);
        EXPECT_NEAR(t, r.want_time, 1e-12) << r.line;
    }
    // Time -> line: of the bursts spanning it, the nearest centre (burst k's
    // centre at t0 + (60 k + 39.5) dt), the earlier on a tie; the other
    // burst's line beside it.
    struct back {
        double at; // in line intervals after t0
        double line, other;
    };
    const back backs[] = {
        {10.0, 10.0, nan},   // burst 0 alone
        {69.0, 69.0, 89.0},  // overlap: burst 0's centre 39.5 is 29.5 away, burst 1's 99.5 30.5
        {70.0, 90.0, 70.0},  // burst 1 nearer (29.5 against 30.5)
        {69.5, 69.5, 89.5},  // a tie (30 and 30): the earlier burst
        {79.4, 99.4, 79.4},  // burst 0's last half line, burst 1 nearer
        {199.0, 239.0, nan}, // burst 2 only: its last line
        {-0.49, -0.49, nan}, // within the image's first half line
    };
    for (const back &b : backs) {
        const double t = t0 + b.at * dt;
        const double r = f.s.first_range_time * (c / 2.0);
        double line, sample, other;
        int32_t st;
        EXPECT_EQ(geolocate_scene_pixel(&f.s, 1, &t, &r, &line, &sample, &other, &st), 0u) << b.at;
        EXPECT_NEAR(line, b.line, 1e-9) << b.at;
        if (std::isnan(b.other))
            EXPECT_TRUE(std::isnan(other)) << b.at << " " << other;
        else
            EXPECT_NEAR(other, b.other, 1e-9) << b.at;
        EXPECT_NEAR(sample, 0.0, 1e-6);
    }
    // Before the first burst's first half line, and past the last's: outside.
    for (const double at : {-0.6, 120 + 79.6}) {
        const double t = t0 + at * dt, r = f.s.first_range_time * (c / 2.0);
        double line, sample, other;
        int32_t st;
        EXPECT_EQ(geolocate_scene_pixel(&f.s, 1, &t, &r, &line, &sample, &other, &st), 1u);
        EXPECT_EQ(st, GEOLOCATE_STATUS_OUTSIDE_IMAGE);
        EXPECT_TRUE(std::isnan(line) && std::isnan(sample) && std::isnan(other));
    }
}

TEST(SceneRadar, GroundRangeRecordsNearestInTime) {
    fixture f;
    f.with_ground_range();
    const double t0 = f.s.first_line_time, dt = f.s.line_interval;
    // Lines up to 49 are nearer record 0, from 51 on record 1.
    struct row {
        double line;
        size_t record;
    };
    for (const row &r : {row{0.0, 0}, row{49.0, 0}, row{51.0, 1}, row{199.0, 1}, row{-40.0, 0}}) {
        for (const double j : {0.0, 17.0, 299.0}) {
            double t, rg;
            int32_t st;
            geolocate_scene_radar(&f.s, 1, &r.line, &j, &t, &rg, &st);
            EXPECT_EQ(t, t0 + r.line * dt);
            EXPECT_NEAR(rg, poly(f.polys[r.record], j * 10.0), 1e-6) << r.line << " " << j;
        }
    }
    // Decreasing order: image sample s is sample 299 - s in range order.
    f.s.sample_order = GEOLOCATE_SAMPLES_DECREASING;
    const double line = 120.0, s = 20.0;
    double t, rg;
    int32_t st;
    geolocate_scene_radar(&f.s, 1, &line, &s, &t, &rg, &st);
    EXPECT_NEAR(rg, poly(f.polys[1], (299.0 - 20.0) * 10.0), 1e-6);
}

// pixel -> radar -> pixel for every kind of scene and both sample orders.
TEST(SceneRadar, RoundTrips) {
    for (int kind = 0; kind < 3; ++kind)
        for (const int32_t order : {GEOLOCATE_SAMPLES_INCREASING, GEOLOCATE_SAMPLES_DECREASING}) {
            fixture f;
            if (kind == 1)
                f.with_bursts();
            if (kind == 2)
                f.with_ground_range();
            f.s.sample_order = order;
            std::vector<double> l, j;
            for (double a = -0.49; a <= static_cast<double>(f.s.lines) - 0.51; a += 7.25)
                for (double b = -0.49; b <= 299.49; b += 13.5) {
                    l.push_back(a);
                    j.push_back(b);
                }
            const size_t n = l.size();
            std::vector<double> t(n), r(n), l2(n), j2(n), other(n);
            std::vector<int32_t> st(n);
            ASSERT_EQ(
                geolocate_scene_radar(&f.s, n, l.data(), j.data(), t.data(), r.data(), st.data()),
                0u);
            EXPECT_EQ(geolocate_scene_pixel(&f.s, n, t.data(), r.data(), l2.data(), j2.data(),
                                            other.data(), st.data()),
                      0u);
            for (size_t k = 0; k < n; ++k) {
                // In a burst overlap the time may go back to the other burst:
                // then the other line is the one given.
                const double got = std::fabs(l2[k] - l[k]) < 1e-6 ? l2[k] : other[k];
                EXPECT_NEAR(got, l[k], 1e-9) << kind << " " << order << " " << l[k];
                EXPECT_NEAR(j2[k], j[k], 1e-6) << kind << " " << order << " " << j[k];
            }
            // Past the image's edges: OUTSIDE_IMAGE.
            const double lt = f.s.first_line_time - 5.0, rr = r[0];
            double a, b, o;
            int32_t s2;
            EXPECT_EQ(geolocate_scene_pixel(&f.s, 1, &lt, &rr, &a, &b, &o, &s2), 1u);
            EXPECT_EQ(s2, GEOLOCATE_STATUS_OUTSIDE_IMAGE);
        }
}

TEST(SceneDoppler, PolynomialInTimeAndTwoWayRange) {
    fixture f;
    EXPECT_EQ(geolocate_scene_doppler(&f.s, 120.0, 850e3), 0.0);
    geolocate_doppler_model &d = f.s.doppler;
    d.azimuth_terms = 2;
    d.range_terms = 3;
    d.reference_time = 100.0;
    d.reference_range_time = 0.005;
    const double k[6] = {10.0, 2000.0, -3e5, 0.5, 40.0, 0.0};
    std::memcpy(d.coefficients, k, sizeof k);
    const double t = 103.0, r = 860e3, y = 2.0 * r / c - 0.005, x = 3.0;
    const double want = (k[0] + k[1] * y + k[2] * y * y) + x * (k[3] + k[4] * y + k[5] * y * y);
    EXPECT_NEAR(geolocate_scene_doppler(&f.s, t, r), want, 1e-12);
}

// A flat DEM (100 m) around the scene, for the routines over a DEM.
struct flat_dem {
    std::vector<double> h;
    geolocate_dem d{};
    flat_dem(double lat0, double lon0, double span, size_t n = 81) : h(n * n, 100.0) {
        const double step = span / static_cast<double>(n - 1);
        d = {n,
             n,
             (lat0 + span / 2) * deg,
             (lon0 - span / 2) * deg,
             -step * deg,
             step * deg,
             h.data(),
             static_cast<ptrdiff_t>(n),
             -32768.0};
    }
};

// The ground point of the scene's middle pixel at 100 m.
void middle_point(const fixture &f, double &lat, double &lon) {
    double g[12];
    int32_t st[4];
    ASSERT_EQ(geolocate_scene_footprint(&f.s, &wgs84, 100.0, g, st), 0u);
    lat = 0.25 * (g[0] + g[3] + g[6] + g[9]) / deg;
    lon = 0.25 * (g[1] + g[4] + g[7] + g[10]) / deg;
}

TEST(SceneFootprint, CornersAreTheImageRoutinesCorners) {
    fixture f;
    double g[12];
    int32_t st[4];
    ASSERT_EQ(geolocate_scene_footprint(&f.s, &wgs84, 250.0, g, st), 0u);
    const double pix[4][2] = {{0, 0}, {0, 299}, {199, 299}, {199, 0}};
    for (size_t k = 0; k < 4; ++k) {
        double t, r, p[3], v[3], tgt[3], la, ia;
        int32_t s, it;
        geolocate_scene_radar(&f.s, 1, &pix[k][0], &pix[k][1], &t, &r, &s);
        ASSERT_EQ(geolocate_orbit_state(&f.s.orbit, t, p, v), GEOLOCATE_ORBIT_OK);
        ASSERT_EQ(geolocate_doppler_wrapper(p, v, r, 0.0, f.s.wavelength, GEOLOCATE_LOOK_RIGHT,
                                            wgs84.semi_major_axis, wgs84.eccentricity_squared,
                                            250.0, tgt, &la, &ia, &it),
                  0);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(g[3 * k + i], tgt[i]) << k << " " << i;
    }
    // A scene past the orbit's end: OUTSIDE_ORBIT for the corners there.
    f.s.first_line_time = f.times.back() - 0.1;
    EXPECT_EQ(geolocate_scene_footprint(&f.s, &wgs84, 0.0, g, st), 2u);
    EXPECT_EQ(st[2], GEOLOCATE_STATUS_OUTSIDE_ORBIT);
    EXPECT_TRUE(std::isnan(g[6]));
}

TEST(SceneCovers, InsideOutsideAndNoData) {
    fixture f;
    double lat, lon;
    middle_point(f, lat, lon);
    flat_dem over(lat, lon, 0.6);
    EXPECT_EQ(geolocate_scene_covers(&f.s, &wgs84, &over.d), GEOLOCATE_STATUS_OK);
    flat_dem away(lat + 3.0, lon, 0.6);
    EXPECT_EQ(geolocate_scene_covers(&f.s, &wgs84, &away.d), GEOLOCATE_STATUS_OUTSIDE_IMAGE);
    std::fill(over.h.begin(), over.h.end(), nan);
    EXPECT_EQ(geolocate_scene_covers(&f.s, &wgs84, &over.d), GEOLOCATE_STATUS_NO_DATA);
    f.s.line_interval = 0.0;
    EXPECT_EQ(geolocate_scene_covers(&f.s, &wgs84, &over.d), GEOLOCATE_STATUS_BAD_SCENE);
}

// Ground points on both sides of the track: the mirror image of each looked
// point across the ground track has the same zero-Doppler time and a range
// that the side-blind routine solves; the scene's look side refuses it.
TEST(SceneMapToRadar, LookSideImageAndBits) {
    fixture f;
    f.with_ground_range();
    // Points: the image's pixels at 100 m (the looked side), and their mirror
    // images through the platform's vertical plane along the velocity.
    std::vector<double> l, j;
    for (double a = 0.0; a < 200.0; a += 39.0)
        for (double b = 0.0; b < 300.0; b += 59.0) {
            l.push_back(a);
            j.push_back(b);
        }
    const size_t m = l.size();
    std::vector<double> targets;
    std::vector<double> t(m), r(m);
    std::vector<int32_t> st(m);
    geolocate_scene_radar(&f.s, m, l.data(), j.data(), t.data(), r.data(), st.data());
    for (size_t k = 0; k < m; ++k) {
        double p[3], v[3], g[3], la, ia;
        int32_t it;
        geolocate_orbit_state(&f.s.orbit, t[k], p, v);
        for (const int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT}) {
            ASSERT_EQ(geolocate_doppler_wrapper(p, v, r[k], 0.0, f.s.wavelength, side,
                                                wgs84.semi_major_axis, wgs84.eccentricity_squared,
                                                100.0, g, &la, &ia, &it),
                      0);
            targets.insert(targets.end(), g, g + 3);
        }
    }
    const size_t n = targets.size() / 3;
    std::vector<double> lines(n), samples(n), at(n), sr(n), bt(n), bs(n);
    std::vector<int32_t> status(n), bst(n);
    EXPECT_EQ(geolocate_scene_map_to_radar(&f.s, &wgs84, n, 2, targets.data(), lines.data(),
                                           samples.data(), at.data(), sr.data(), status.data()),
              m);
    geolocate_terrain_radar_coordinates(&f.s.orbit, &wgs84, n, 2, targets.data(), 0.0,
                                        f.s.wavelength, bt.data(), bs.data(), bst.data());
    for (size_t k = 0; k < m; ++k) {
        const size_t looked = 2 * k, mirror = 2 * k + 1;
        EXPECT_EQ(status[looked], GEOLOCATE_STATUS_OK) << k;
        EXPECT_NEAR(lines[looked], l[k], 1e-6) << k;
        EXPECT_NEAR(samples[looked], j[k], 1e-5) << k;
        // Its time is the side-blind routine's within 1e-11 s and its range
        // within 8e-8 m (over ten times the largest differences measured: the
        // map takes the orbit's polynomials in Taylor form), and the pixel is
        // geolocate_scene_pixel's of the map's own range (each looked target
        // begins its row of two: its sample's iteration is that routine's).
        EXPECT_NEAR(at[looked], bt[looked], 1e-11);
        EXPECT_NEAR(sr[looked], bs[looked], 8e-8);
        double pl, ps, po;
        int32_t pst;
        geolocate_scene_pixel(&f.s, 1, &at[looked], &sr[looked], &pl, &ps, &po, &pst);
        EXPECT_EQ(pl, lines[looked]);
        EXPECT_EQ(ps, samples[looked]);
        // The side-blind routine solves the mirror image; the scene refuses it.
        EXPECT_EQ(bst[mirror], GEOLOCATE_TERRAIN_OK) << k;
        EXPECT_EQ(status[mirror], GEOLOCATE_STATUS_UNLOOKED_SIDE) << k;
        EXPECT_TRUE(std::isnan(lines[mirror]) && std::isnan(samples[mirror]) &&
                    std::isnan(at[mirror]) && std::isnan(sr[mirror]));
    }
    // A left-looking scene sees the mirror images and refuses the others.
    f.s.look_side = GEOLOCATE_LOOK_LEFT;
    geolocate_scene_map_to_radar(&f.s, &wgs84, n, 2, targets.data(), lines.data(), samples.data(),
                                 nullptr, nullptr, status.data());
    for (size_t k = 0; k < m; ++k) {
        EXPECT_EQ(status[2 * k], GEOLOCATE_STATUS_UNLOOKED_SIDE);
        EXPECT_EQ(status[2 * k + 1], GEOLOCATE_STATUS_OK);
    }
    // Seen by the orbit but before the image: OUTSIDE_IMAGE.
    f.s.look_side = GEOLOCATE_LOOK_RIGHT;
    f.s.first_line_time += 5.0;
    geolocate_scene_map_to_radar(&f.s, &wgs84, 1, 0, targets.data(), lines.data(), samples.data(),
                                 nullptr, nullptr, status.data());
    EXPECT_EQ(status[0], GEOLOCATE_STATUS_OUTSIDE_IMAGE);
    // A varying Doppler model is refused.
    f.s.doppler.azimuth_terms = f.s.doppler.range_terms = 2;
    EXPECT_EQ(geolocate_scene_map_to_radar(&f.s, &wgs84, 1, 0, targets.data(), lines.data(),
                                           samples.data(), nullptr, nullptr, status.data()),
              1u);
    EXPECT_EQ(status[0], GEOLOCATE_STATUS_BAD_INPUT);
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A map grid over the ground-range scene (rows across both range records,
// cells inside and outside the image, hills): its cells' pixels in one call
// of all rows are those of a call a row, bit for bit, also where the rows'
// longitudes differ (a rotated grid: no longitude may be taken from the
// row before). Each cell starts from a prediction off its neighbour: its
// time is the exact routine's within 1e-11 s, its sample
// geolocate_scene_pixel's of its own time and range within 1e-9 pixel, its
// status that of those. The third layout's rows run along the track of a
// 22 s image on a noisy orbit: across state vectors (another window of the
// orbit) and beyond the reach of the orbit's Taylor form about its start.
TEST(SceneMapToRadar, MapRowsOfPredictedStarts) {
    const size_t rows = 48, cols = 64, n = rows * cols;
    const auto check = [&](const fixture &f, const std::vector<double> &cells, const char *name) {
        std::vector<double> lines(n), samples(n), at(n), sr(n), rl(n), rs(n), rt(n), rr(n);
        std::vector<int32_t> st(n), rst(n);
        geolocate_scene_map_to_radar(&f.s, &wgs84, n, cols, cells.data(), lines.data(),
                                     samples.data(), at.data(), sr.data(), st.data());
        for (size_t i = 0; i < rows; ++i) {
            const size_t k = i * cols;
            geolocate_scene_map_to_radar(&f.s, &wgs84, cols, cols, cells.data() + 3 * k,
                                         rl.data() + k, rs.data() + k, rt.data() + k, rr.data() + k,
                                         rst.data() + k);
        }
        EXPECT_TRUE(same_bits(lines, rl) && same_bits(samples, rs) && same_bits(at, rt) &&
                    same_bits(sr, rr) && st == rst)
            << name;
        std::vector<double> bt(n), bs(n), pl(n), ps(n), po(n);
        std::vector<int32_t> bst(n), pst(n);
        geolocate_terrain_radar_coordinates(&f.s.orbit, &wgs84, n, cols, cells.data(), 0.0,
                                            f.s.wavelength, bt.data(), bs.data(), bst.data());
        geolocate_scene_pixel(&f.s, n, bt.data(), bs.data(), pl.data(), ps.data(), po.data(),
                              pst.data());
        size_t inside = 0;
        for (size_t k = 0; k < n; ++k) {
            ASSERT_EQ(st[k], pst[k]) << name << " " << k;
            if (st[k] != GEOLOCATE_STATUS_OK)
                continue;
            ++inside;
            EXPECT_NEAR(at[k], bt[k], 1e-11) << name << " " << k;
            EXPECT_NEAR(sr[k], bs[k], 8e-8) << name << " " << k;
            double ml, ms, mo;
            int32_t mst;
            geolocate_scene_pixel(&f.s, 1, &at[k], &sr[k], &ml, &ms, &mo, &mst);
            EXPECT_EQ(lines[k], ml) << name << " " << k;
            EXPECT_NEAR(samples[k], ms, 1e-9) << name << " " << k;
        }
        EXPECT_GT(inside, n / 2) << name;
        EXPECT_LT(inside, n) << name;
    };
    fixture f;
    f.with_ground_range();
    double lat0, lon0;
    middle_point(f, lat0, lon0);
    for (const double turn : {0.0, 0.3}) {
        std::vector<double> cells;
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < cols; ++j) {
                const double u = (static_cast<double>(i) - 24.0) * 0.0007,
                             v = (static_cast<double>(j) - 32.0) * 0.0007;
                const double la = lat0 + u * std::cos(turn) - v * std::sin(turn),
                             lo = lon0 + u * std::sin(turn) + v * std::cos(turn);
                cells.insert(
                    cells.end(),
                    {la * deg, lo * deg, 100.0 + 300.0 * std::sin(40.0 * u) * std::cos(50.0 * v)});
            }
        check(f, cells, turn == 0.0 ? "grid" : "rotated grid");
    }
    // Rows along the track: the ground points of the image's lines -10 .. 210
    // at one sample a row (-10 .. 310), at hills' heights.
    fixture g;
    g.with_ground_range();
    g.s.line_interval = 0.1;
    // Centimetres of noise on the vectors: each window's polynomial is then
    // its own, millimetres from the next one's.
    for (size_t k = 0; k < g.pos.size(); ++k)
        g.pos[k] += 0.05 * std::sin(1.7 * static_cast<double>(k) + 0.3);
    std::vector<double> l, j;
    for (size_t i = 0; i < rows; ++i)
        for (size_t k = 0; k < cols; ++k) {
            l.push_back(-10.0 + static_cast<double>(k) * (220.0 / (cols - 1)));
            j.push_back(-10.0 + static_cast<double>(i) * (320.0 / (rows - 1)));
        }
    std::vector<double> t(n), r(n), cells;
    std::vector<int32_t> st(n);
    geolocate_scene_radar(&g.s, n, l.data(), j.data(), t.data(), r.data(), st.data());
    for (size_t k = 0; k < n; ++k) {
        double p[3], v[3], x[3], la, ia;
        int32_t it;
        const double h = 100.0 + 300.0 * std::sin(0.05 * l[k]) * std::cos(0.03 * j[k]);
        geolocate_orbit_state(&g.s.orbit, t[k], p, v);
        ASSERT_EQ(geolocate_doppler_wrapper(p, v, r[k], 0.0, g.s.wavelength, g.s.look_side,
                                            wgs84.semi_major_axis, wgs84.eccentricity_squared, h, x,
                                            &la, &ia, &it),
                  0);
        cells.insert(cells.end(), {x[0], x[1], h});
    }
    check(g, cells, "along the track");
}

TEST(SceneLayers, TheTerrainRoutineOnTheScenesGridAnySplit) {
    for (int kind = 0; kind < 3; ++kind) {
        fixture f;
        if (kind == 1)
            f.with_bursts();
        if (kind == 2)
            f.with_ground_range();
        double lat, lon;
        middle_point(f, lat, lon);
        flat_dem dem(lat, lon, 0.8);
        const size_t step_l = 7, step_s = 11;
        const size_t nl = (f.s.lines + step_l - 1) / step_l, ns = (300 + step_s - 1) / step_s;
        // The grid by hand, from geolocate_scene_radar.
        std::vector<double> times(nl), ranges(nl * ns);
        for (size_t i = 0; i < nl; ++i)
            for (size_t k = 0; k < ns; ++k) {
                const double a = static_cast<double>(i * step_l),
                             b = static_cast<double>(k * step_s);
                int32_t st;
                geolocate_scene_radar(&f.s, 1, &a, &b, &times[i], &ranges[i * ns + k], &st);
            }
        const geolocate_radar_grid grid{nl,
                                        ns,
                                        times.data(),
                                        ranges.data(),
                                        static_cast<ptrdiff_t>(ns),
                                        0.0,
                                        f.s.wavelength,
                                        f.s.look_side};
        std::vector<double> h1(nl * ns), h2(nl * ns), lat1(nl * ns), lat2(nl * ns);
        std::vector<int32_t> s1(nl * ns), s2(nl * ns);
        const geolocate_layers want{lat1.data(), nullptr, h1.data(), nullptr,   nullptr,
                                    nullptr,     nullptr, nullptr,   s1.data(), nullptr};
        geolocate_terrain_layers(&f.s.orbit, &wgs84, &dem.d, &grid, 0, nl, &want);
        // In two parts, split at row 5.
        for (const size_t split : {size_t{5}, nl}) {
            const geolocate_layers a{lat2.data(), nullptr, h2.data(), nullptr,   nullptr,
                                     nullptr,     nullptr, nullptr,   s2.data(), nullptr};
            EXPECT_EQ(geolocate_scene_layers(&f.s, &wgs84, &dem.d, step_l, step_s, 0, split, &a),
                      0u);
            if (split < nl) {
                const geolocate_layers b{lat2.data() + split * ns,
                                         nullptr,
                                         h2.data() + split * ns,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         s2.data() + split * ns,
                                         nullptr};
                EXPECT_EQ(geolocate_scene_layers(&f.s, &wgs84, &dem.d, step_l, step_s, split,
                                                 nl - split, &b),
                          0u);
            }
            EXPECT_TRUE(same_bits(lat1, lat2)) << kind;
            EXPECT_TRUE(same_bits(h1, h2)) << kind;
            EXPECT_EQ(s1, s2);
        }
        // A bad scene: every pixel its status, NaN layers.
        f.s.line_interval = -1.0;
        const geolocate_layers a{lat2.data(), nullptr, h2.data(), nullptr,   nullptr,
                                 nullptr,     nullptr, nullptr,   s2.data(), nullptr};
        EXPECT_EQ(geolocate_scene_layers(&f.s, &wgs84, &dem.d, step_l, step_s, 0, 2, &a), 2 * ns);
        EXPECT_EQ(s2[0], GEOLOCATE_STATUS_BAD_SCENE);
        EXPECT_TRUE(std::isnan(lat2[2 * ns - 1]));
    }
}

// A relief with a frame of no-data around it: the mean, the relief and the
// data box all matter (the start height, the mask's profile and its walk).
TEST(SceneLayers, GivenStatisticsTheSameBitsAsReadFromTheDem) {
    size_t masked = 0; // the mask's profile is compared too
    for (int kind = 0; kind < 2; ++kind) {
        fixture f;
        if (kind == 1)
            f.with_ground_range();
        double lat, lon;
        middle_point(f, lat, lon);
        flat_dem dem(lat, lon, 1.2, 121);
        for (size_t r = 0; r < 121; ++r)
            for (size_t q = 0; q < 121; ++q)
                dem.h[r * 121 + q] = r < 9 || q < 13 || r > 110 || q > 103
                                         ? -32768.0
                                         : 1500.0 + 1400.0 *
                                                        std::sin(0.9 * static_cast<double>(r)) *
                                                        std::cos(0.7 * static_cast<double>(q));
        geolocate_dem_stats st;
        ASSERT_EQ(geolocate_dem_statistics(&dem.d, &st), GEOLOCATE_DEM_OK);
        const size_t step = 5, nl = (f.s.lines + step - 1) / step, ns = (300 + step - 1) / step;
        const size_t m = nl * ns;
        struct out {
            std::vector<double> f;
            std::vector<uint8_t> mask;
            std::vector<int32_t> s, it;
            explicit out(size_t n) : f(9 * n), mask(n), s(n), it(n) {}
        } a(m), b(m);
        // The whole image in one call without statistics; with them in
        // blocks of 3 rows, as a tool's threads call it.
        const geolocate_layers wa{&a.f[0],     &a.f[m],     &a.f[2 * m], &a.f[3 * m],
                                  &a.f[4 * m], &a.f[5 * m], &a.f[6 * m], a.mask.data(),
                                  a.s.data(),  a.it.data()};
        const size_t failed = geolocate_scene_layers(&f.s, &wgs84, &dem.d, step, step, 0, nl, &wa);
        size_t failed_b = 0;
        for (size_t r = 0; r < nl; r += 3) {
            const size_t rows = std::min<size_t>(3, nl - r);
            // Each block's out record points into b at row r, with the
            // line of sight packed three to a pixel.
            const geolocate_layers wb{&b.f[r * ns],
                                      &b.f[m + r * ns],
                                      &b.f[2 * m + r * ns],
                                      &b.f[3 * m + r * ns],
                                      &b.f[4 * m + r * ns],
                                      &b.f[5 * m + r * ns],
                                      &b.f[6 * m + 3 * r * ns],
                                      &b.mask[r * ns],
                                      &b.s[r * ns],
                                      &b.it[r * ns]};
            failed_b +=
                geolocate_scene_layers_stats(&f.s, &wgs84, &dem.d, &st, step, step, r, rows, &wb);
        }
        EXPECT_EQ(failed, failed_b);
        EXPECT_LT(failed, m) << kind;
        EXPECT_TRUE(same_bits(a.f, b.f)) << kind;
        EXPECT_EQ(a.mask, b.mask);
        EXPECT_EQ(a.s, b.s);
        EXPECT_EQ(a.it, b.it);
        for (uint8_t v : a.mask)
            masked += v != 0;
    }
    EXPECT_GT(masked, 0u);
}

TEST(SceneImage, TheImageRoutineBitForBit) {
    for (const bool ground : {false, true}) {
        fixture f;
        f.with_bursts();
        if (ground)
            f.with_ground_range();
        const size_t first = 70, count = 20, ns = f.s.samples;
        std::vector<double> times(count), ranges(count * ns), hs(count * ns);
        for (size_t i = 0; i < count; ++i)
            for (size_t k = 0; k < ns; ++k) {
                const double a = static_cast<double>(first + i), b = static_cast<double>(k);
                int32_t st;
                geolocate_scene_radar(&f.s, 1, &a, &b, &times[i], &ranges[i * ns + k], &st);
                hs[i * ns + k] = 10.0 * static_cast<double>(i) - 0.5 * static_cast<double>(k);
            }
        std::vector<double> la1(count * ns), lo1(la1), h1(la1), i1(la1), k1(la1);
        std::vector<double> la2(count * ns), lo2(la2), h2(la2);
        std::vector<int32_t> s1(count * ns), s2(count * ns);
        const double zero = 0.0;
        // geolocate_doppler_image one line at a time (a ground-range image
        // gives each line its own ranges).
        for (size_t i = 0; i < count; ++i)
            geolocate_doppler_image(
                f.s.orbit.n, f.s.orbit.times, f.s.orbit.positions, f.s.orbit.velocities, 0, 1,
                &times[i], 0.0, 0.0, 0, ns, &ranges[i * ns], 0.0, 0.0, &zero, 0, 0, f.s.wavelength,
                f.s.look_side, &hs[i * ns], 0, 1, &wgs84, &la1[i * ns], &lo1[i * ns], &h1[i * ns],
                &i1[i * ns], &k1[i * ns], &s1[i * ns], static_cast<ptrdiff_t>(ns));
        EXPECT_EQ(geolocate_scene_image(&f.s, &wgs84, first, count, hs.data(),
                                        static_cast<ptrdiff_t>(ns), 1, la2.data(), lo2.data(),
                                        h2.data(), nullptr, nullptr, s2.data()),
                  0u);
        EXPECT_TRUE(same_bits(la1, la2));
        EXPECT_TRUE(same_bits(lo1, lo2));
        EXPECT_TRUE(same_bits(h1, h2));
        EXPECT_EQ(s1, s2);
    }
}

} // namespace
