// SPDX-License-Identifier: MIT
//
// geolocate_insar_pixels and geolocate_insar_lines through the C ABI
// against the closed forms of circular orbits over a sphere: the
// secondary's zero-Doppler time of a point is where the point's projection
// on the orbit's plane points, so its pixel, the baselines and the phases
// follow by plane geometry. The real Sentinel-1 pair is checked in
// python/tests/test_insar.py.
#include <geolocate.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using vec = std::array<double, 3>;
constexpr double pi = 3.14159265358979323846;
constexpr double c_light = GEOLOCATE_SPEED_OF_LIGHT;
constexpr double radius = 6371000.0; // the sphere
const ellipsoid_params sphere = {radius, 0.0};
constexpr double r1 = radius + 700e3;
const double omega = std::sqrt(3.986004418e14 / (r1 * r1 * r1));
constexpr double wavelength = 0.05546576;

double dotv(const vec &a, const vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double normv(const vec &a) { return std::sqrt(dotv(a, a)); }
vec subv(const vec &a, const vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// A circular orbit of radius r at the angular rate omega in the equatorial
// plane turned by tilt about the x axis, at angle omega (t + shift).
struct circle {
    double r, tilt, shift;
    vec at(double t) const {
        const double u = omega * (t + shift);
        return {r * std::cos(u), r * std::sin(u) * std::cos(tilt),
                r * std::sin(u) * std::sin(tilt)};
    }
    vec vel(double t) const {
        const double u = omega * (t + shift), s = r * omega;
        return {-s * std::sin(u), s * std::cos(u) * std::cos(tilt),
                s * std::cos(u) * std::sin(tilt)};
    }
    // The zero-Doppler time of x (V . (x - P) = 0, that is V . x = 0) and
    // the range then: the point in the orbit's plane's frame.
    void see(const vec &x, double &t, double &range) const {
        const double xp = x[0], yp = x[1] * std::cos(tilt) + x[2] * std::sin(tilt);
        const double zp = -x[1] * std::sin(tilt) + x[2] * std::cos(tilt);
        t = std::atan2(yp, xp) / omega - shift;
        const double rho = std::hypot(xp, yp) - r;
        range = std::sqrt(zp * zp + rho * rho);
    }
};

struct pair_scene {
    std::vector<double> t1, p1, v1, t2, p2, v2;
    geolocate_scene ref{}, sec{};
};

void fill(const circle &c, std::vector<double> &t, std::vector<double> &p, std::vector<double> &v) {
    for (int k = 0; k <= 24; ++k) {
        const double tk = 10.0 * k;
        t.push_back(tk);
        const vec a = c.at(tk), b = c.vel(tk);
        p.insert(p.end(), a.begin(), a.end());
        v.insert(v.end(), b.begin(), b.end());
    }
}

geolocate_scene stripmap(const std::vector<double> &t, const std::vector<double> &p,
                         const std::vector<double> &v, double first_line_time) {
    geolocate_scene s{};
    s.orbit = {t.size(), t.data(), p.data(), v.data()};
    s.look_side = GEOLOCATE_LOOK_RIGHT;
    s.wavelength = wavelength;
    s.lines = 20000;
    s.samples = 20000;
    s.first_line_time = first_line_time;
    s.line_interval = 0.002;
    s.first_range_time = 2.0 * 830e3 / c_light;
    s.range_sampling_rate = 64.345238126e6;
    s.sample_order = GEOLOCATE_SAMPLES_INCREASING;
    return s;
}

pair_scene make_pair(const circle &secondary) {
    pair_scene s;
    fill({r1, 0.0, 0.0}, s.t1, s.p1, s.v1);
    fill(secondary, s.t2, s.p2, s.v2);
    s.ref = stripmap(s.t1, s.p1, s.v1, 100.0);
    // The secondary's image starts 10 s earlier and is twice as long: it
    // holds every reference pixel's point.
    s.sec = stripmap(s.t2, s.p2, s.v2, 90.123);
    s.sec.lines = 40000;
    s.sec.samples = 40000;
    s.sec.first_range_time = 2.0 * 820e3 / c_light;
    return s;
}

// The reference pixel's ground point at height h, in closed form: in the
// meridian plane of P1, at geocentric angle gamma south of the equator (the
// radar looks right of an eastward track).
vec ground(double line, double sample, double h) {
    const double t = 100.0 + line * 0.002;
    const double range = (2.0 * 830e3 / c_light + sample / 64.345238126e6) * (0.5 * c_light);
    const double rt = radius + h;
    const double cg = (r1 * r1 + rt * rt - range * range) / (2.0 * r1 * rt);
    const double sg = std::sqrt(1.0 - cg * cg);
    return {rt * cg * std::cos(omega * t), rt * cg * std::sin(omega * t), -rt * sg};
}

struct insar_buf {
    std::vector<double> line, sample, time, range, perp, par, along, flat, topo, kz, hoa;
    std::vector<int32_t> status;
    explicit insar_buf(size_t n)
        : line(n), sample(n), time(n), range(n), perp(n), par(n), along(n), flat(n), topo(n), kz(n),
          hoa(n), status(n) {}
    geolocate_insar_layers rec(size_t o = 0) {
        return {line.data() + o, sample.data() + o, time.data() + o,  range.data() + o,
                perp.data() + o, par.data() + o,    along.data() + o, flat.data() + o,
                topo.data() + o, kz.data() + o,     hoa.data() + o,   status.data() + o};
    }
};

struct pixel {
    double line, sample, h;
};
const pixel pixels[] = {{0.0, 0.0, 0.0},          {1234.5, 100.25, 150.0},
                        {5000.0, 7000.0, 2500.0}, {9999.75, 15000.5, -50.0},
                        {14000.0, 3000.0, 800.0}, {19999.0, 19999.0, 4000.0}};

// A run of neighbouring samples of one line over smooth terrain (one row:
// each pixel's secondary times start from its neighbours').
std::vector<pixel> run_of_samples() {
    std::vector<pixel> out;
    for (int j = 0; j < 120; ++j)
        out.push_back({7000.25, 3000.0 + 2.5 * j, 1500.0 + 1400.0 * std::sin(0.05 * j)});
    return out;
}

// Secondary pixel, range and phases against the closed forms of any pair
// of circles, at the scattered pixels (one row: each carried start too far
// off for one Newton step, so the solver solves them) and along a run of
// samples (one row, the step from the neighbours' times).
void check_offsets_and_phases(const circle &second) {
    std::vector<pixel> px(std::begin(pixels), std::end(pixels));
    const size_t scattered = px.size();
    for (const pixel &q : run_of_samples())
        px.push_back(q);
    pair_scene s = make_pair(second);
    const size_t n = px.size();
    std::vector<double> l(n), m(n), h(n);
    for (size_t k = 0; k < n; ++k)
        l[k] = px[k].line, m[k] = px[k].sample, h[k] = px[k].h;
    insar_buf b(n);
    const geolocate_insar_layers rec = b.rec();
    ASSERT_EQ(geolocate_insar_pixels(&s.ref, &s.sec, &sphere, scattered, 0, l.data(), m.data(),
                                     h.data(), &rec),
              0u);
    const geolocate_insar_layers run = b.rec(scattered);
    ASSERT_EQ(geolocate_insar_pixels(&s.ref, &s.sec, &sphere, n - scattered, 0,
                                     l.data() + scattered, m.data() + scattered,
                                     h.data() + scattered, &run),
              0u);
    for (size_t k = 0; k < n; ++k) {
        const vec x = ground(l[k], m[k], h[k]), x0 = ground(l[k], m[k], 0.0);
        const vec p1 = circle{r1, 0.0, 0.0}.at(100.0 + l[k] * 0.002);
        double t2, range2, t20, range20;
        second.see(x, t2, range2);
        second.see(x0, t20, range20);
        const double want_line = (t2 - s.sec.first_line_time) / s.sec.line_interval;
        const double want_sample =
            (range2 * 2.0 / c_light - s.sec.first_range_time) * s.sec.range_sampling_rate;
        EXPECT_NEAR(b.line[k], want_line, 1e-6) << k;
        EXPECT_NEAR(b.sample[k], want_sample, 1e-6) << k;
        const double kk = 4.0 * pi / wavelength;
        const double d0 = range20 - normv(subv(p1, x0)), d = range2 - normv(subv(p1, x));
        EXPECT_NEAR(b.flat[k], -kk * d0, 1e-6) << k;
        EXPECT_NEAR(b.topo[k], -kk * (d - d0), 1e-6) << k;
        EXPECT_EQ(b.status[k], GEOLOCATE_STATUS_OK);

        // The round trip: the secondary's pixel back to the ground at the
        // same height on its own orbit.
        const double ts = s.sec.first_line_time + b.line[k] * s.sec.line_interval;
        const double rs =
            (s.sec.first_range_time + b.sample[k] / s.sec.range_sampling_rate) * (0.5 * c_light);
        double pos[3], vel[3], llh[3], look, inc;
        int32_t it;
        ASSERT_EQ(geolocate_orbit_interpolate(s.t2.size(), s.t2.data(), s.p2.data(), s.v2.data(),
                                              ts, pos, vel),
                  0);
        ASSERT_EQ(geolocate_doppler_wrapper(pos, vel, rs, 0.0, 0.0, GEOLOCATE_LOOK_RIGHT, radius,
                                            0.0, h[k], llh, &look, &inc, &it),
                  0);
        const vec back = {(radius + llh[2]) * std::cos(llh[0]) * std::cos(llh[1]),
                          (radius + llh[2]) * std::cos(llh[0]) * std::sin(llh[1]),
                          (radius + llh[2]) * std::sin(llh[0])};
        EXPECT_LE(normv(subv(back, x)), 1e-6) << k;
    }
}

TEST(Insar, OffsetsPhasesAndRoundTripOnCircularOrbits) {
    check_offsets_and_phases({r1 + 150.0, 0.0, 0.0});     // coplanar, above
    check_offsets_and_phases({r1 - 80.0, 2e-5, 0.3});     // tilted, below, later
    check_offsets_and_phases({r1 + 20.0, -1.5e-5, -0.2}); // tilted the other way
}

// Coplanar circles: the secondary sees the point in the same meridian plane,
// B = (r2 - r1) e_radial, and the baselines are plane geometry.
TEST(Insar, BaselinesAndVerticalWavenumberOfCoplanarOrbits) {
    for (double delta : {150.0, -120.0}) {
        const circle second{r1 + delta, 0.0, 0.4};
        pair_scene s = make_pair(second);
        const size_t n = std::size(pixels);
        std::vector<double> l(n), m(n), h(n), h1(n);
        for (size_t k = 0; k < n; ++k)
            l[k] = pixels[k].line, m[k] = pixels[k].sample, h[k] = pixels[k].h, h1[k] = 1.0;
        insar_buf b(n), c(n);
        const geolocate_insar_layers rb = b.rec(), rc = c.rec();
        ASSERT_EQ(geolocate_insar_pixels(&s.ref, &s.sec, &sphere, n, 0, l.data(), m.data(),
                                         h.data(), &rb),
                  0u);
        ASSERT_EQ(geolocate_insar_pixels(&s.ref, &s.sec, &sphere, n, 1, l.data(), m.data(),
                                         h1.data(), &rc),
                  0u);
        for (size_t k = 0; k < n; ++k) {
            const double range =
                (s.ref.first_range_time + m[k] / s.ref.range_sampling_rate) * (0.5 * c_light);
            const double rt = radius + h[k];
            const double cg = (r1 * r1 + rt * rt - range * range) / (2.0 * r1 * rt);
            const double sg = std::sqrt(1.0 - cg * cg);
            EXPECT_NEAR(b.perp[k], delta * rt * sg / range, 1e-3) << k;
            EXPECT_NEAR(b.par[k], delta * (r1 - rt * cg) / range, 1e-3) << k;
            EXPECT_NEAR(b.along[k], 0.0, 1e-3) << k;
            const double cos_theta = (r1 * cg - rt) / range;
            const double kz = 4.0 * pi / wavelength * b.perp[k] /
                              (range * std::sqrt(1.0 - cos_theta * cos_theta));
            EXPECT_NEAR(b.kz[k], kz, 1e-9 * std::fabs(kz)) << k;
            EXPECT_NEAR(b.hoa[k], 2.0 * pi / kz, 1e-9 * std::fabs(2.0 * pi / kz)) << k;
            // k_z is the topographic phase's rate with height, sign included:
            // 1 m above the ellipsoid.
            EXPECT_NEAR(c.topo[k] / 1.0, c.kz[k], 1e-3 * std::fabs(c.kz[k])) << k;
            EXPECT_GT(b.kz[k] * delta, 0.0);
        }
    }
}

TEST(Insar, StatusesAndNaNs) {
    pair_scene s = make_pair({r1 + 100.0, 0.0, 0.0});
    const double nan = std::nan("");
    // A pixel the secondary sees outside its image (written), a NaN pixel,
    // a pixel whose range misses the Earth, a time outside the orbit.
    std::vector<double> l = {-5000.0, nan, 100.0, 1e7}, m = {100.0, 0.0, 1e8, 0.0},
                        h = {0.0, 0.0, 0.0, 0.0};
    insar_buf b(4);
    const geolocate_insar_layers rec = b.rec();
    EXPECT_EQ(
        geolocate_insar_pixels(&s.ref, &s.sec, &sphere, 4, 0, l.data(), m.data(), h.data(), &rec),
        4u);
    EXPECT_EQ(b.status[0], GEOLOCATE_STATUS_OUTSIDE_IMAGE);
    EXPECT_TRUE(std::isfinite(b.line[0]) && b.line[0] < -0.5 && std::isfinite(b.perp[0]));
    EXPECT_EQ(b.status[1], GEOLOCATE_STATUS_BAD_INPUT);
    EXPECT_EQ(b.status[2], GEOLOCATE_STATUS_NO_SOLUTION);
    EXPECT_EQ(b.status[3], GEOLOCATE_STATUS_OUTSIDE_ORBIT);
    for (size_t k = 1; k < 4; ++k)
        EXPECT_TRUE(std::isnan(b.line[k]) && std::isnan(b.kz[k]) && std::isnan(b.flat[k]));
    s.sec.orbit.n = 2;
    EXPECT_EQ(
        geolocate_insar_pixels(&s.ref, &s.sec, &sphere, 4, 0, l.data(), m.data(), h.data(), &rec),
        4u);
    EXPECT_EQ(b.status[0], GEOLOCATE_STATUS_BAD_ORBIT);
}

// Over a DEM: a flat DEM at height h gives what the pixels at h give (the
// ground points agree to the terrain solution's micrometre), and any split
// of the lines, with the DEM's statistics given or not, the same bits.
TEST(Insar, LinesOverADemAgreeWithPixelsAtItsHeightAndAnySplit) {
    pair_scene s = make_pair({r1 + 130.0, 1e-5, 0.1});
    s.ref.samples = 300;
    const size_t nl = 40, ns = s.ref.samples;
    // The DEM around lines 1000 .. 1040, samples 0 .. 300.
    const vec x0 = ground(1000.0, 0.0, 0.0), x1 = ground(1040.0, 299.0, 0.0);
    const double lat0 = std::asin(x0[2] / radius), lat1 = std::asin(x1[2] / radius);
    const double lon0 = std::atan2(x0[1], x0[0]), lon1 = std::atan2(x1[1], x1[0]);
    const size_t rows = 200, cols = 200;
    std::vector<double> z(rows * cols, 321.0);
    const double top = std::max(lat0, lat1) + 0.02, west = std::min(lon0, lon1) - 0.02;
    const double dlat = (std::fabs(lat1 - lat0) + 0.04) / (rows - 1),
                 dlon = (std::fabs(lon1 - lon0) + 0.04) / (cols - 1);
    const geolocate_dem dem = {
        rows, cols, top, west, -dlat, dlon, z.data(), static_cast<ptrdiff_t>(cols), -32768.0};
    insar_buf b(nl * ns);
    const geolocate_insar_layers rec = b.rec();
    ASSERT_EQ(geolocate_insar_lines(&s.ref, &s.sec, &sphere, &dem, 1000, nl, &rec), 0u);
    std::vector<double> l(nl * ns), m(nl * ns), h(nl * ns, 321.0);
    for (size_t i = 0; i < nl; ++i)
        for (size_t j = 0; j < ns; ++j)
            l[i * ns + j] = 1000.0 + static_cast<double>(i), m[i * ns + j] = static_cast<double>(j);
    insar_buf c(nl * ns);
    const geolocate_insar_layers rc = c.rec();
    ASSERT_EQ(geolocate_insar_pixels(&s.ref, &s.sec, &sphere, nl * ns, ns, l.data(), m.data(),
                                     h.data(), &rc),
              0u);
    for (size_t k = 0; k < nl * ns; ++k) {
        EXPECT_NEAR(b.line[k], c.line[k], 1e-6);
        EXPECT_NEAR(b.sample[k], c.sample[k], 1e-6);
        EXPECT_NEAR(b.topo[k], c.topo[k], 1e-4);
    }
    insar_buf d(nl * ns);
    for (size_t first = 0; first < nl; first += 7) {
        const geolocate_insar_layers rd = d.rec(first * ns);
        geolocate_insar_lines(&s.ref, &s.sec, &sphere, &dem, 1000 + first,
                              std::min<size_t>(7, nl - first), &rd);
    }
    EXPECT_EQ(std::memcmp(d.line.data(), b.line.data(), b.line.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(d.topo.data(), b.topo.data(), b.topo.size() * sizeof(double)), 0);
    // The statistics computed once, a line a call: the same bits again.
    geolocate_dem_stats st{};
    ASSERT_EQ(geolocate_dem_statistics(&dem, &st), GEOLOCATE_DEM_OK);
    insar_buf e(nl * ns);
    for (size_t i = 0; i < nl; ++i) {
        const geolocate_insar_layers re = e.rec(i * ns);
        geolocate_insar_lines_stats(&s.ref, &s.sec, &sphere, &dem, &st, 1000 + i, 1, &re);
    }
    EXPECT_EQ(std::memcmp(e.line.data(), b.line.data(), b.line.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(e.flat.data(), b.flat.data(), b.flat.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(e.topo.data(), b.topo.data(), b.topo.size() * sizeof(double)), 0);
}

} // namespace
