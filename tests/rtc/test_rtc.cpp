// SPDX-License-Identifier: MIT
//
// geolocate_scene_rtc through the C ABI against closed forms: a flat DEM
// (beta0 to gamma0 is tan(theta)), tilted planes (|n . p| / (n . u), see
// the header), the sum of the areas against the lit facets' projected
// areas computed here on their own, and the same bits on any split.
#include "range_doppler_common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using rdtest::deg;
using rdtest::wgs84;
using vec = std::array<double, 3>;

constexpr double c_light = GEOLOCATE_SPEED_OF_LIGHT;

// A stripmap slant-range scene on the J2 orbit around its middle state
// vector: 300 lines 15 ms apart (about 100 m on the ground), 250 samples
// 30 m apart in slant range from 835 km (about 57 m on the ground).
struct rtc_scene {
    std::vector<double> times, pos, vel, heights;
    geolocate_scene scene{};
    geolocate_dem dem{};
    double lat0 = 0, lon0 = 0, t_mid = 0;
};

rtc_scene make_scene(size_t nodes, double spacing_deg, const std::function<double(double, double)> &height) {
    rtc_scene s;
    const auto &o = rdtest::satellite();
    s.times = o.vtime;
    s.pos = o.vposition;
    s.vel = o.vvelocity;
    geolocate_scene &sc = s.scene;
    sc.orbit = {s.times.size(), s.times.data(), s.pos.data(), s.vel.data()};
    sc.look_side = GEOLOCATE_LOOK_RIGHT;
    sc.wavelength = 0.0555;
    sc.lines = 300;
    sc.samples = 250;
    s.t_mid = s.times[s.times.size() / 2];
    sc.line_interval = 0.015;
    sc.first_line_time = s.t_mid - 150.0 * sc.line_interval;
    sc.range_sampling_rate = c_light / (2.0 * 30.0);
    sc.first_range_time = 2.0 * 835e3 / c_light;
    sc.sample_order = GEOLOCATE_SAMPLES_INCREASING;
    // The DEM's centre: the image's middle pixel at height 0.
    const size_t mid = s.times.size() / 2;
    double target[3], look, inc;
    int32_t it;
    EXPECT_EQ(geolocate_doppler_wrapper(&s.pos[3 * mid], &s.vel[3 * mid], 835e3 + 125 * 30.0, 0.0,
                                        0.0, GEOLOCATE_LOOK_RIGHT, wgs84.semi_major_axis,
                                        wgs84.eccentricity_squared, 0.0, target, &look, &inc, &it),
              0);
    s.lat0 = target[0];
    s.lon0 = target[1];
    const double dlat = spacing_deg * deg, dlon = spacing_deg * deg / std::cos(s.lat0);
    s.heights.resize(nodes * nodes);
    const double half = 0.5 * static_cast<double>(nodes - 1);
    for (size_t r = 0; r < nodes; ++r)
        for (size_t c = 0; c < nodes; ++c)
            s.heights[r * nodes + c] = height((half - static_cast<double>(r)) * dlat,
                                              (static_cast<double>(c) - half) * dlon);
    s.dem = {nodes, nodes, s.lat0 + half * dlat, s.lon0 - half * dlon, -dlat, dlon,
             s.heights.data(), static_cast<ptrdiff_t>(nodes), -32768.0};
    return s;
}

struct rtc_buf {
    std::vector<double> ag, ab, bg, sg;
    std::vector<int32_t> st;
    explicit rtc_buf(size_t n) : ag(n), ab(n), bg(n), sg(n), st(n) {}
    geolocate_rtc_layers rec(size_t off = 0) {
        return {ag.data() + off, ab.data() + off, bg.data() + off, sg.data() + off, st.data() + off};
    }
};

rtc_buf run(const rtc_scene &s) {
    const size_t n = s.scene.lines * s.scene.samples;
    rtc_buf b(n);
    const geolocate_rtc_layers rec = b.rec();
    geolocate_scene_rtc(&s.scene, &wgs84, &s.dem, 0, s.scene.lines, &rec);
    return b;
}

// ENU basis at a point (columns east, north, up in ECEF).
void enu_of(double lat, double lon, vec &e, vec &n, vec &u) {
    e = {-std::sin(lon), std::cos(lon), 0.0};
    n = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    u = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

double dotv(const vec &a, const vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec crossv(const vec &a, const vec &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
vec unit(const vec &a) {
    const double n = std::sqrt(dotv(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

// A plane of slopes (east, north) through height h0 at the DEM's centre
// (heights linear in the metric offsets at the centre's radii), and the
// closed form of its beta0 to gamma0 factor at every pixel whose footprint
// lies well inside the DEM, against the routine's, within 0.1 %.
void check_plane(double h0, double east, double north) {
    const double a = wgs84.semi_major_axis, e2 = wgs84.eccentricity_squared;
    rtc_scene s0 = make_scene(3, 0.1, [](double, double) { return 0.0; });
    const double w = 1.0 - e2 * std::sin(s0.lat0) * std::sin(s0.lat0);
    const double big_n = a / std::sqrt(w), big_m = a * (1.0 - e2) / (w * std::sqrt(w));
    const double cl = std::cos(s0.lat0);
    // 0.00025 deg (28 m) cells: twice as fine as the 57 x 100 m pixels.
    const rtc_scene s = make_scene(481, 0.00025, [&](double dlat, double dlon) {
        return h0 + east * (big_n * cl * dlon) + north * (big_m * dlat);
    });
    const rtc_buf b = run(s);
    const size_t nl = s.scene.lines, ns = s.scene.samples;
    // The pixels' ground points and lines of sight on the DEM.
    std::vector<double> t(nl), r(ns), lat(nl * ns), lon(nl * ns), h(nl * ns), los(3 * nl * ns);
    std::vector<int32_t> st(nl * ns);
    for (size_t i = 0; i < nl; ++i)
        t[i] = s.scene.first_line_time + static_cast<double>(i) * s.scene.line_interval;
    for (size_t j = 0; j < ns; ++j)
        r[j] = (s.scene.first_range_time + static_cast<double>(j) / s.scene.range_sampling_rate) *
               (0.5 * c_light);
    const geolocate_radar_grid grid{nl, ns, t.data(), r.data(), 0, 0.0, s.scene.wavelength,
                                    GEOLOCATE_LOOK_RIGHT};
    geolocate_layers L{};
    L.latitude = lat.data();
    L.longitude = lon.data();
    L.height = h.data();
    L.line_of_sight = los.data();
    L.status = st.data();
    geolocate_terrain_layers(&s.scene.orbit, &wgs84, &s.dem, &grid, 0, nl, &L);
    const double margin = 0.01 * deg; // a kilometre inside the DEM's edges
    const double half = 240.0 * 0.00025 * deg;
    size_t checked = 0;
    double worst = 0.0;
    for (size_t i = 0; i < nl; ++i) {
        double pos[3], vel[3];
        ASSERT_EQ(geolocate_orbit_interpolate(s.times.size(), s.times.data(), s.pos.data(),
                                              s.vel.data(), t[i], pos, vel),
                  0);
        for (size_t j = 0; j < ns; ++j) {
            const size_t k = i * ns + j;
            if (st[k] != GEOLOCATE_STATUS_OK ||
                std::fabs(lat[k] - s.lat0) > half - margin ||
                std::fabs(lon[k] - s.lon0) * cl > half - margin)
                continue;
            vec ee, nn, uu;
            enu_of(lat[k], lon[k], ee, nn, uu);
            const vec v = {dotv(ee, {vel[0], vel[1], vel[2]}), dotv(nn, {vel[0], vel[1], vel[2]}),
                           dotv(uu, {vel[0], vel[1], vel[2]})};
            const vec u = {los[3 * k], los[3 * k + 1], los[3 * k + 2]};
            const double vu = dotv(v, u);
            const vec along = unit({v[0] - vu * u[0], v[1] - vu * u[1], v[2] - vu * u[2]});
            vec p = unit(crossv(u, along));
            if (p[2] < 0.0)
                p = {-p[0], -p[1], -p[2]};
            // The plane's normal in the pixel's ENU frame (its slopes per
            // metre there, the centre's radii over the pixel's).
            const double wk = 1.0 - e2 * std::sin(lat[k]) * std::sin(lat[k]);
            const double nk = a / std::sqrt(wk), mk = a * (1.0 - e2) / (wk * std::sqrt(wk));
            const double se = east * (big_n * cl) / ((nk + h[k]) * std::cos(lat[k]));
            const double sn = north * big_m / (mk + h[k]);
            const vec n = unit({-se, -sn, 1.0});
            const double want = std::fabs(dotv(n, p)) / dotv(n, u);
            const double got = b.bg[k];
            ASSERT_EQ(b.st[k], GEOLOCATE_STATUS_OK) << i << " " << j;
            const double rel = std::fabs(got / want - 1.0);
            worst = std::max(worst, rel);
            EXPECT_LE(rel, 1e-3) << "pixel " << i << " " << j << " want " << want << " got " << got;
            if (east == 0.0 && north == 0.0) {
                // The flat case: tan of the incidence at the pixel.
                const double theta = std::acos(u[2]);
                EXPECT_LE(std::fabs(got / std::tan(theta) - 1.0), 1e-3);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 5000u);
    std::printf("plane %g m, slopes %g %g: %zu pixels, worst %.3g relative\n", h0, east, north,
                checked, worst);
}

TEST(Rtc, FlatDemGivesTanIncidence) {
    check_plane(0.0, 0.0, 0.0);
    check_plane(600.0, 0.0, 0.0);
}

TEST(Rtc, TiltedPlanesGiveTheirClosedForm) {
    const double cases[][2] = {{0.2, 0.0}, {-0.2, 0.0}, {0.0, 0.25}, {0.15, -0.15}};
    for (const auto &c : cases)
        check_plane(300.0, c[0], c[1]);
}

// A hill steep enough for layover and shadow (2.5 km high, slopes to 65 deg)
// on a 5.5 km DEM that the image holds whole.
rtc_scene hill_scene() {
    return make_scene(201, 0.00025, [](double dlat, double dlon) {
        const double x = dlon * 6.4e6 * std::cos(40.0 * deg), y = dlat * 6.4e6;
        return 200.0 + 2500.0 * std::exp(-(x * x + y * y) / (1000.0 * 1000.0));
    });
}

TEST(Rtc, AreasAddUpToTheLitFacetsAndAnySplitGivesTheSameBits) {
    const rtc_scene s = hill_scene();
    const rtc_buf b = run(s);
    const double a = wgs84.semi_major_axis, e2 = wgs84.eccentricity_squared;
    // Every node to its zero-Doppler time, and the unit vector to the
    // platform then.
    const size_t n = s.dem.rows;
    std::vector<vec> x(n * n), u(n * n);
    std::vector<double> line(n * n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c) {
            const double llh[3] = {s.dem.first_latitude + static_cast<double>(r) * s.dem.latitude_spacing,
                                   s.dem.first_longitude + static_cast<double>(c) * s.dem.longitude_spacing,
                                   s.heights[r * n + c]};
            const rdtest::vec3 p = rdtest::ecef(llh);
            x[r * n + c] = {p[0], p[1], p[2]};
            double t, range, pos[3], vel[3];
            int32_t it;
            ASSERT_EQ(geolocate_radar_coordinates(s.times.size(), s.times.data(), s.pos.data(),
                                                  s.vel.data(), &wgs84, llh, 0.0, 0.0, &t, &range,
                                                  &it),
                      0);
            geolocate_orbit_interpolate(s.times.size(), s.times.data(), s.pos.data(), s.vel.data(),
                                        t, pos, vel);
            u[r * n + c] = unit({pos[0] - p[0], pos[1] - p[1], pos[2] - p[2]});
            line[r * n + c] = (t - s.scene.first_line_time) / s.scene.line_interval;
        }
    // The whole DEM lies inside the image.
    for (double l : line)
        ASSERT_TRUE(l > 0.5 && l < static_cast<double>(s.scene.lines) - 1.5);
    long double lit = 0.0L;
    size_t away = 0;
    auto facet = [&](size_t i0, size_t i1, size_t i2) {
        const vec e1 = {x[i1][0] - x[i0][0], x[i1][1] - x[i0][1], x[i1][2] - x[i0][2]};
        const vec e2v = {x[i2][0] - x[i0][0], x[i2][1] - x[i0][1], x[i2][2] - x[i0][2]};
        vec area = crossv(e1, e2v);
        if (dotv(area, x[i0]) < 0.0)
            area = {-area[0], -area[1], -area[2]};
        const vec uu = unit({u[i0][0] + u[i1][0] + u[i2][0], u[i0][1] + u[i1][1] + u[i2][1],
                             u[i0][2] + u[i1][2] + u[i2][2]});
        const double ag = 0.5 * dotv(area, uu);
        if (ag > 0.0)
            lit += static_cast<long double>(ag);
        else
            ++away;
    };
    for (size_t r = 0; r + 1 < n; ++r)
        for (size_t c = 0; c + 1 < n; ++c) {
            facet(r * n + c, r * n + c + 1, (r + 1) * n + c + 1);
            facet(r * n + c, (r + 1) * n + c + 1, (r + 1) * n + c);
        }
    long double sum = 0.0L;
    size_t shadow = 0;
    for (size_t k = 0; k < b.ag.size(); ++k) {
        if (b.st[k] == GEOLOCATE_STATUS_OK)
            sum += static_cast<long double>(b.ag[k]);
        if (b.st[k] == GEOLOCATE_STATUS_SHADOW) {
            ++shadow;
            EXPECT_EQ(b.ag[k], 0.0);
            EXPECT_TRUE(std::isnan(b.bg[k]) && std::isnan(b.sg[k]));
        }
    }
    (void)a;
    (void)e2;
    const double rel = static_cast<double>(std::fabs(sum / lit - 1.0L));
    std::printf("lit %.17Lg m^2, summed %.17Lg m^2: %.3g relative; %zu facets face away, %zu "
                "pixels in shadow\n",
                lit, sum, rel, away, shadow);
    EXPECT_LE(rel, 1e-9);
    EXPECT_GT(away, 0u);
    EXPECT_GT(shadow, 0u);

    // Splits of the lines: the same bits.
    for (size_t block : {1u, 7u, 64u}) {
        rtc_buf c(b.ag.size());
        for (size_t first = 0; first < s.scene.lines; first += block) {
            const size_t count = std::min(block, s.scene.lines - first);
            const geolocate_rtc_layers rec = c.rec(first * s.scene.samples);
            geolocate_scene_rtc(&s.scene, &wgs84, &s.dem, first, count, &rec);
        }
        EXPECT_EQ(std::memcmp(c.ag.data(), b.ag.data(), b.ag.size() * sizeof(double)), 0) << block;
        EXPECT_EQ(std::memcmp(c.st.data(), b.st.data(), b.st.size() * sizeof(int32_t)), 0) << block;
    }
}

TEST(Rtc, BadScenesAndLinesPastTheImage) {
    rtc_scene s = hill_scene();
    rtc_buf b(2 * s.scene.samples);
    geolocate_rtc_layers rec = b.rec();
    // Past the image's last line: OUTSIDE_IMAGE and NaN.
    // (The last line is off the DEM: OUTSIDE_DEM.)
    EXPECT_EQ(geolocate_scene_rtc(&s.scene, &wgs84, &s.dem, s.scene.lines - 1, 2, &rec),
              2 * s.scene.samples);
    EXPECT_EQ(b.st[0], GEOLOCATE_STATUS_OUTSIDE_DEM);
    EXPECT_EQ(b.st[s.scene.samples], GEOLOCATE_STATUS_OUTSIDE_IMAGE);
    EXPECT_TRUE(std::isnan(b.ag[s.scene.samples]));
    s.scene.line_interval = -1.0;
    EXPECT_EQ(geolocate_scene_rtc(&s.scene, &wgs84, &s.dem, 0, 2, &rec), 2 * s.scene.samples);
    EXPECT_EQ(b.st[0], GEOLOCATE_STATUS_BAD_SCENE);
    EXPECT_TRUE(std::isnan(b.bg[0]));
    s.scene.line_interval = 0.015;
    s.scene.orbit.n = 3;
    geolocate_scene_rtc(&s.scene, &wgs84, &s.dem, 0, 2, &rec);
    EXPECT_EQ(b.st[1], GEOLOCATE_STATUS_BAD_ORBIT);
}

} // namespace
