// SPDX-License-Identifier: MIT
//
// The fast forms against the exact ones: every result within the bound the
// header states, over random geometries anywhere on the globe and over the
// awkward inputs (NaN, infinities, signed zeros, subnormals, the axis, the
// nadir, the near-axis switch), where the exact routine's NaN must come out
// as NaN. Also: a sample's result does not depend on how a batch is sliced,
// and the scalar FMA kernels give the AVX2 kernels' bits. The ctest entries
// run this at every fast level (GEOLOCATE_FAST_LEVEL).

#include "fast_geolocation.hpp"
#include "fast_platform.hpp"
#include "geolocation.hpp"
#include "platform_state.hpp"
#include "range_doppler.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double sub = std::numeric_limits<double>::denorm_min();

ellipsoid_params wgs84() {
    const double f = 1.0 / 298.257223563;
    return {6378137.0, f * (2.0 - f)};
}

// The header's bounds (fast against exact).
struct bound {
    const char *name;
    double limit;
    double seen = 0.0;
    long n = 0;
};

// Compares one output: NaN must stay NaN (and a finite exact value must
// not become NaN); an infinity must be the same infinity; otherwise the
// difference must be within the bound. Angles that wrap compare modulo 2 pi.
void check(bound &b, double exact, double fast, const char *where, bool wraps = false) {
    ++b.n;
    if (std::isnan(exact) || std::isnan(fast)) {
        EXPECT_TRUE(std::isnan(exact) && std::isnan(fast))
            << b.name << " at " << where << ": exact " << exact << " fast " << fast;
        return;
    }
    if (std::isinf(exact) || std::isinf(fast)) {
        EXPECT_EQ(exact, fast) << b.name << " at " << where;
        return;
    }
    double d = std::fabs(fast - exact);
    if (wraps && d > pi)
        d = std::fabs(d - 2 * pi);
    if (d > b.seen)
        b.seen = d;
    EXPECT_LE(d, b.limit) << b.name << " at " << where << ": exact " << exact << " fast " << fast;
}

void report(const std::vector<bound *> &bs) {
    std::printf("fast level %d\n", geolocate_fast_level());
    for (const bound *b : bs)
        std::printf("  %-34s largest %.3g (bound %.3g) over %ld\n", b->name, b->seen, b->limit,
                    b->n);
}

// geolocate_batch and geolocate_batch_fast over one range line.
struct line_result {
    std::vector<double> target, look, inc;
};

line_result run_line(bool fast, const platform_state &s, const std::vector<double> &rho,
                     double squint, int32_t side, const ellipsoid_params &e) {
    line_result r;
    const size_t n = rho.size();
    r.target.resize(3 * n);
    r.look.resize(n);
    r.inc.resize(n);
    (fast ? geolocate_batch_fast : geolocate_batch)(n, s.position, 0, s.velocity, 0, rho.data(), 1,
                                                    &squint, 0, &side, 0, &e, r.target.data(), 3,
                                                    r.look.data(), 1, r.inc.data(), 1);
    return r;
}

// The exact routine's height p / cos(lat) - N loses precision towards the
// poles as tan(lat) grows (the cosine of a rounded latitude; see latlon_),
// and the longitude as cos(lat) falls; so the height is bounded relative to
// 1 + |tan(lat)|, the longitude as an eastward angle (times cos(lat)), and
// separately within 1e-3 rad of a pole (6.4 km on the Earth).
bool polar_cap(double lat) { return std::fabs(lat) > pi / 2 - 1e-3; }

double lon_diff(double x, double f) {
    const double d = std::fabs(f - x);
    return d > pi ? std::fabs(d - 2 * pi) : d;
}

struct geodetic_bounds {
    bound lat, east, horiz, h, h_cap;
    void check3(double a, const double *x, const double *f, const char *where) {
        check(lat, x[0], f[0], where);
        if (std::isnan(x[1]) || std::isnan(f[1]) || std::isnan(x[0]) || std::isinf(x[0])) {
            check(east, x[1], f[1], where); // NaN for NaN only
        } else {
            const double e = lon_diff(x[1], f[1]) * std::cos(x[0]);
            check(east, 0.0, e, where);
            if (std::isfinite(a) && std::isfinite(f[0]))
                check(horiz, 0.0, a * std::hypot(f[0] - x[0], e), where);
        }
        if (!std::isfinite(x[2]) || !std::isfinite(f[2]) || !std::isfinite(x[0])) {
            check(h, x[2], f[2], where);
            return;
        }
        check(h, 0.0, std::fabs(f[2] - x[2]) / (1.0 + std::fabs(std::tan(x[0]))), where);
        if (polar_cap(x[0]))
            check(h_cap, x[2], f[2], where);
    }
    std::vector<bound *> all() { return {&lat, &east, &horiz, &h, &h_cap}; }
};

struct geo_bounds {
    geodetic_bounds t{{"geolocate latitude (rad)", 1e-15},
                      {"geolocate longitude x cos(lat) (rad)", 1e-15},
                      {"geolocate horizontal (m)", 6e-9},
                      {"geolocate height / (1 + |tan lat|) (m)", 10e-9},
                      {"geolocate height in the caps (m)", 80e-6}};
    bound look{"geolocate look angle (rad)", 4e-16};
    bound inc{"geolocate incidence (rad)", 1e-12};
    bound inc_nadir{"geolocate incidence near nadir (rad)", 0.0};
    std::vector<bound *> all() {
        std::vector<bound *> v = t.all();
        v.insert(v.end(), {&look, &inc, &inc_nadir});
        return v;
    }
};

void compare_line(geo_bounds &b, const line_result &x, const line_result &f,
                  const ellipsoid_params &e, const char *where) {
    for (size_t k = 0; k < x.look.size(); ++k) {
        b.t.check3(e.semi_major_axis, &x.target[3 * k], &f.target[3 * k], where);
        check(b.look, x.look[k], f.look[k], where);
        // Near the nadir acos amplifies rounding in either path: there the
        // fast form is the exact one.
        check(std::fabs(x.look[k]) <= GEOLOCATE_FAST_NADIR_LOOK ? b.inc_nadir : b.inc, x.inc[k],
              f.inc[k], where);
    }
}

TEST(FastGeolocate, RandomGeometriesAnywhereWithinBounds) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    geo_bounds b;
    const ellipsoid_params earth = wgs84(), moon = {1737400.0, 0.0};
    for (int line = 0; line < 1200; ++line) {
        const bool lunar = line % 10 == 9, air = line % 10 == 8;
        const ellipsoid_params &e = lunar ? moon : earth;
        const double lat = std::asin(2 * u(rng) - 1), lon = pi * (2 * u(rng) - 1);
        const double height = lunar ? 50e3 : air ? 8e3 + 4e3 * u(rng) : 450e3 + 400e3 * u(rng);
        const platform_state s = make_platform(e, lat, lon, height, 2 * pi * u(rng));
        const double squint = (u(rng) - 0.5) * 0.1;
        const int32_t side = u(rng) < 0.5 ? GEOLOCATE_LOOK_RIGHT : GEOLOCATE_LOOK_LEFT;
        std::vector<double> rho(1000);
        for (size_t j = 0; j < rho.size(); ++j)
            rho[j] = height * (1.0 + 1.5 * static_cast<double>(j) / 999.0);
        compare_line(b, run_line(false, s, rho, squint, side, e),
                     run_line(true, s, rho, squint, side, e), e, "random line");
    }
    report(b.all());
}

// Ranges swept through the nadir (and below it, where the result is NaN),
// platforms over the poles, on the axis, and invalid ranges and states.
TEST(FastGeolocate, NadirAxisAndInvalidInputsAsExact) {
    geo_bounds b;
    const ellipsoid_params e = wgs84();
    std::vector<platform_state> states;
    const double lats[] = {0.0, 0.7, -1.2, pi / 2, -pi / 2, pi / 2 - 1e-9, 1.5707};
    for (double lat : lats)
        states.push_back(make_platform(e, lat, 0.3, 700e3, 0.2));
    platform_state axis{{0.0, 0.0, 7e6}, {7500.0, 0.0, 0.0}};
    platform_state centre{{0.0, 0.0, 0.0}, {7500.0, 0.0, 0.0}};
    platform_state still = make_platform(e, 0.5, 0.5, 700e3, 0.0);
    still.velocity[0] = still.velocity[1] = still.velocity[2] = 0.0;
    platform_state bad_nan = make_platform(e, 0.5, 0.5, 700e3, 0.0);
    bad_nan.position[1] = nan_;
    platform_state bad_inf = make_platform(e, 0.5, 0.5, 700e3, 0.0);
    bad_inf.velocity[0] = inf;
    platform_state tiny{{sub, -sub, 7e6}, {7500.0, 0.0, 0.0}};
    for (const platform_state &s : {axis, centre, still, bad_nan, bad_inf, tiny})
        states.push_back(s);
    for (const platform_state &s : states) {
        std::vector<double> rho;
        for (int j = 0; j < 4000; ++j)
            rho.push_back(699.9e3 + 0.5 * j); // through the nadir, at millimetre scale first
        for (double r : {nan_, inf, -inf, 0.0, -0.0, sub, -sub, -1.0, 1e308, 2.2e-308, 1e7, 3e7})
            rho.push_back(r);
        for (int32_t side : {GEOLOCATE_LOOK_RIGHT, GEOLOCATE_LOOK_LEFT, 0})
            for (double squint : {0.0, -0.0, 0.05, nan_}) {
                compare_line(b, run_line(false, s, rho, squint, side, e),
                             run_line(true, s, rho, squint, side, e), e, "awkward");
            }
    }
    // A sphere, and a degenerate ellipsoid.
    for (const ellipsoid_params &eb : {ellipsoid_params{6371e3, 0.0}, ellipsoid_params{nan_, 0.0},
                                       ellipsoid_params{6378137.0, 1.0}}) {
        const platform_state s = make_platform(wgs84(), 0.4, 1.0, 700e3, 1.0);
        std::vector<double> rho = {700e3, 800e3, 900e3, nan_};
        compare_line(b, run_line(false, s, rho, 0.0, -1, eb), run_line(true, s, rho, 0.0, -1, eb),
                     eb, "ellipsoid");
    }
    report(b.all());
}

// A sample's fast result is the same, bit for bit, however the batch is
// cut: alone, at any lane, in slices of any length, with platforms changing
// from sample to sample.
TEST(FastGeolocate, SlicesGiveTheBitsOfOneCall) {
    const ellipsoid_params e = wgs84();
    const size_t n = 61;
    std::vector<double> pos(3 * n), vel(3 * n), rho(n), sq(n), tgt(3 * n), look(n), inc(n);
    std::vector<int32_t> side(n);
    for (size_t k = 0; k < n; ++k) {
        // Runs of 1 to 6 samples with one platform.
        const double line = static_cast<double>((k * k) % 7 == 0 ? k : k / 6);
        const platform_state s = make_platform(e, 0.1 * line - 1.0, 0.05 * line, 700e3, 0.3);
        std::memcpy(&pos[3 * k], s.position, sizeof s.position);
        std::memcpy(&vel[3 * k], s.velocity, sizeof s.velocity);
        rho[k] = 800e3 + 1e3 * static_cast<double>(k);
        sq[k] = 0.0;
        side[k] = -1;
    }
    geolocate_batch_fast(n, pos.data(), 3, vel.data(), 3, rho.data(), 1, sq.data(), 1, side.data(),
                         1, &e, tgt.data(), 3, look.data(), 1, inc.data(), 1);
    for (size_t len = 1; len <= 7; ++len)
        for (size_t k0 = 0; k0 < n; k0 += len) {
            const size_t m = std::min(len, n - k0);
            double t[3 * 7], lk[7], ic[7];
            geolocate_batch_fast(m, &pos[3 * k0], 3, &vel[3 * k0], 3, &rho[k0], 1, &sq[k0], 1,
                                 &side[k0], 1, &e, t, 3, lk, 1, ic, 1);
            EXPECT_EQ(std::memcmp(t, &tgt[3 * k0], 3 * m * sizeof(double)), 0) << k0 << " " << len;
            EXPECT_EQ(std::memcmp(lk, &look[k0], m * sizeof(double)), 0) << k0 << " " << len;
            EXPECT_EQ(std::memcmp(ic, &inc[k0], m * sizeof(double)), 0) << k0 << " " << len;
        }
}

// --- latlon_batch_fast ------------------------------------------------------

struct ll_bounds {
    bound fwd{"latlon forward xyz (m)", 4e-9};
    geodetic_bounds inv{{"latlon inverse latitude (rad)", 1e-15},
                        {"latlon inverse longitude x cos(lat) (rad)", 9e-16},
                        {"latlon inverse horizontal (m)", 6e-9},
                        {"latlon inverse height / (1 + |tan lat|) (m)", 6e-9},
                        {"latlon inverse height in the caps (m)", 80e-6}};
    std::vector<bound *> all() {
        std::vector<bound *> v = inv.all();
        v.insert(v.begin(), &fwd);
        return v;
    }
};

void compare_latlon(ll_bounds &b, const ellipsoid_params &e, std::vector<double> llh,
                    std::vector<double> xyz, const char *where) {
    const size_t n = llh.size() / 3;
    std::vector<double> x_exact(3 * n), x_fast(3 * n), l_exact(3 * n), l_fast(3 * n);
    latlon_batch(&e, n, x_exact.data(), 3, llh.data(), 3, 1);
    latlon_batch_fast(&e, n, x_fast.data(), 3, llh.data(), 3, 1);
    for (size_t i = 0; i < 3 * n; ++i)
        check(b.fwd, x_exact[i], x_fast[i], where);
    latlon_batch(&e, n, xyz.data(), 3, l_exact.data(), 3, 2);
    latlon_batch_fast(&e, n, xyz.data(), 3, l_fast.data(), 3, 2);
    for (size_t k = 0; k < n; ++k) {
        double *want = &l_exact[3 * k];
        const double *p = &xyz[3 * k];
        const double r = std::hypot(p[0], p[1]);
        if (r > 0.0 && r < 1e-40 * e.semi_major_axis && std::fabs(p[2]) > 1e20 * r &&
            std::fabs(p[2]) < 1e140) {
            // Here the exact routine's cos(theta), the cosine of a rounded
            // pi/2, outweighs p and puts the point on the opposite pole; the
            // fast path (up to lengths of 1e150) does not, and its reference
            // is the limit, the exact routine on the axis.
            double axis[3] = {0.0, 0.0, p[2]}, llh_axis[3];
            const int32_t to_llh = 2;
            latlon_(&e, axis, llh_axis, &to_llh);
            want[0] = llh_axis[0];
            want[2] = llh_axis[2];
        }
        char at[200];
        std::snprintf(at, sizeof at, "%s xyz (%.17g, %.17g, %.17g) on (%g, %g)", where, p[0], p[1],
                      p[2], e.semi_major_axis, e.eccentricity_squared);
        b.inv.check3(e.semi_major_axis, want, &l_fast[3 * k], at);
    }
}

TEST(FastLatlon, RandomPointsAnywhereWithinBounds) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    ll_bounds b;
    const ellipsoid_params e = wgs84();
    const size_t n = 1000000;
    std::vector<double> llh(3 * n), xyz(3 * n);
    const int32_t to_xyz = 1;
    for (size_t k = 0; k < n; ++k) {
        double *p = &llh[3 * k];
        p[0] = std::asin(2 * u(rng) - 1);
        p[1] = pi * (2 * u(rng) - 1);
        // Heights from 10 km below to 1,000 km above, a tenth near the poles.
        p[2] = -10e3 + 1010e3 * u(rng) * u(rng);
        if (k % 10 == 0)
            p[0] = std::copysign(pi / 2 - 1e-2 * std::pow(u(rng), 3.0), p[0]);
        latlon_(&e, &xyz[3 * k], p, &to_xyz);
    }
    compare_latlon(b, e, llh, xyz, "random");
    report(b.all());
}

TEST(FastLatlon, AxisCentreAndInvalidInputsAsExact) {
    ll_bounds b;
    const double e2a = wgs84().eccentricity_squared * wgs84().semi_major_axis;
    std::vector<double> xyz, llh;
    const double vals[] = {0.0, -0.0,      sub,       -sub, 1e-300, 1e-160, 1.0, 64.0, 1e3,
                           e2a, 6378137.0, 6356752.3, 1e7,  1e160,  1e300,  inf, -inf, nan_};
    for (double x : vals)
        for (double z : vals)
            for (double s : {1.0, -1.0}) {
                xyz.insert(xyz.end(), {s * x, 0.0, z});
                xyz.insert(xyz.end(), {x, s * x, -z});
                xyz.insert(xyz.end(), {0.6 * x, -0.8 * x, s * z});
            }
    const double angles[] = {0.0, -0.0,      sub, 1e-300, 0.7,   -1.5, pi / 2, -pi / 2, pi,
                             3e5, 1048576.0, 1e7, 1e22,   1e300, inf,  -inf,   nan_};
    for (double la : angles)
        for (double lo : angles)
            for (double h : {0.0, -0.0, 700e3, -6356752.3, inf, nan_})
                llh.insert(llh.end(), {la, lo, h});
    // One list of each length for both directions.
    const size_t n = std::min(xyz.size(), llh.size());
    xyz.resize(n);
    llh.resize(n);
    for (const ellipsoid_params &e :
         {wgs84(), ellipsoid_params{6371e3, 0.0}, ellipsoid_params{nan_, 0.1}})
        compare_latlon(b, e, llh, xyz, "awkward");
    report(b.all());
}

// --- the kernels themselves ---------------------------------------------------

// The scalar FMA kernels against the AVX2 kernels, bit for bit, on the
// geometries above (only where both are built and the processor has them).
TEST(FastKernels, ScalarFmaGivesTheBitsOfAvx2) {
    namespace f = geolocate::detail::fast;
    const f::kernels *k4 = nullptr, *k1 = f::scalar_kernels(GEOLOCATE_FAST_SCALAR_SLEEF_FMA);
#ifdef GEOLOCATE_HAVE_AVX2_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        k4 = f::avx2_kernels();
#endif
    if (!k4 || !k1)
        GTEST_SKIP() << "needs SLEEF and a processor with AVX2 and FMA";
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const ellipsoid_params e = wgs84();
    long compared = 0;
    auto same = [&](const double *a, const double *b2, unsigned ok, const char *what) {
        for (int i = 0; i < f::lanes; ++i)
            if (ok & (1u << i)) {
                ++compared;
                ASSERT_EQ(std::memcmp(&a[i], &b2[i], sizeof(double)), 0)
                    << what << ": " << a[i] << " vs " << b2[i];
            }
    };
    for (int line = 0; line < 2000; ++line) {
        const platform_state s = make_platform(e, std::asin(2 * u(rng) - 1), pi * (2 * u(rng) - 1),
                                               450e3 + 400e3 * u(rng), 2 * pi * u(rng));
        geolocate::detail::platform pf;
        geolocate::detail::platform_setup(s.position, s.velocity, 0.0, -1, e.semi_major_axis,
                                          e.eccentricity_squared, pf);
        const geolocate::detail::fast_platform copy = geolocate::detail::fast_copy(pf, s.position);
        const f::platform &fp = copy.pf;
        // Ranges two apart in memory, a short block and a full one.
        double rho[2 * f::block], out4[5][f::block], out1[5][f::block];
        for (double &r : rho)
            r = 500e3 + 800e3 * u(rng);
        for (const std::size_t count : {std::size_t{6}, std::size_t{f::block}}) {
            const unsigned ok4 =
                k4->geolocate(fp, count, rho, 2, out4[0], out4[1], out4[2], out4[3], out4[4]);
            const unsigned ok1 =
                k1->geolocate(fp, count, rho, 2, out1[0], out1[1], out1[2], out1[3], out1[4]);
            ASSERT_EQ(ok4, ok1);
            ASSERT_EQ(ok4 >> count, 0u);
            for (std::size_t g = 0; g < count; g += 4)
                for (int q = 0; q < 5; ++q)
                    same(out4[q] + g, out1[q] + g, (ok4 >> g) & 15u, "geolocate");
        }
        double llh[3][4], xyz4[3][4], xyz1[3][4];
        for (int i = 0; i < 4; ++i) {
            llh[0][i] = std::asin(2 * u(rng) - 1);
            llh[1][i] = pi * (2 * u(rng) - 1);
            llh[2][i] = 1e6 * u(rng) - 1e4;
        }
        unsigned a4 = k4->forward(e.semi_major_axis, e.eccentricity_squared, llh[0], llh[1], llh[2],
                                  xyz4[0], xyz4[1], xyz4[2]);
        unsigned a1 = k1->forward(e.semi_major_axis, e.eccentricity_squared, llh[0], llh[1], llh[2],
                                  xyz1[0], xyz1[1], xyz1[2]);
        ASSERT_EQ(a4, a1);
        for (int q = 0; q < 3; ++q)
            same(xyz4[q], xyz1[q], a4, "forward");
        // The inverse on the forward results as triples, a short block (its
        // last lane group partly filled) and a full one.
        double triples[3 * f::block], l4[3][f::block], l1[3][f::block];
        for (int i = 0; i < f::block; ++i)
            for (int q = 0; q < 3; ++q)
                triples[3 * i + q] = xyz4[q][i % 4] * (1.0 + 1e-3 * i);
        for (const std::size_t count : {std::size_t{7}, std::size_t{f::block}}) {
            a4 = k4->inverse(fp.inv, count, triples, 3, l4[0], l4[1], l4[2]);
            a1 = k1->inverse(fp.inv, count, triples, 3, l1[0], l1[1], l1[2]);
            ASSERT_EQ(a4, a1);
            ASSERT_EQ(a4 >> count, 0u);
            for (std::size_t g = 0; g < count; g += 4)
                for (int q = 0; q < 3; ++q)
                    same(l4[q] + g, l1[q] + g, (a4 >> g) & 15u, "inverse");
        }
    }
    // The range-Doppler kernel: the same bits at both levels, and with the
    // C library's functions within the fast image's bounds of the exact
    // kernel (it is the exact kernel's iteration with the cone's angle
    // carried by its sine and cosine: 20 nm in height and position, 1e-13
    // rad in the angles, as tests/fast/test_fast_image.cpp asserts).
    const f::kernels *k0 = f::scalar_kernels(GEOLOCATE_FAST_SCALAR_LIBM);
    long exact_compared = 0;
    double worst_rd[5] = {0, 0, 0, 0, 0}; // in units of each output's bound
    for (int line = 0; line < 500; ++line) {
        const platform_state s = make_platform(e, std::asin(2 * u(rng) - 1), pi * (2 * u(rng) - 1),
                                               450e3 + 400e3 * u(rng), 2 * pi * u(rng));
        const int32_t side = line % 2 ? GEOLOCATE_LOOK_LEFT : GEOLOCATE_LOOK_RIGHT;
        const double wavelength = 0.0555;
        geolocate::detail::doppler_platform dp;
        geolocate::detail::doppler_platform_setup(s.position, s.velocity, side, e.semi_major_axis,
                                                  e.eccentricity_squared, dp);
        const f::doppler_platform fp = geolocate::detail::fast_copy(dp, s.position, wavelength);
        constexpr int nb = f::doppler_block;
        double range[nb], fd[nb], ht[nb], o4[5][nb], o1[5][nb], o0[5][nb];
        for (int i = 0; i < nb; ++i) {
            range[i] = (500e3 + 800e3 * u(rng)) * (450e3 + 400e3 * u(rng)) / 700e3;
            fd[i] = 600 * u(rng) - 300;
            ht[i] = 9000 * u(rng) - 500;
        }
        const unsigned a4 = k4->doppler(fp, range, fd, ht, o4[0], o4[1], o4[2], o4[3], o4[4]);
        const unsigned a1 = k1->doppler(fp, range, fd, ht, o1[0], o1[1], o1[2], o1[3], o1[4]);
        ASSERT_EQ(a4, a1);
        for (int q = 0; q < 5; ++q)
            for (int g = 0; g < nb; g += f::lanes)
                same(o4[q] + g, o1[q] + g, (a4 >> g) & 15u, "doppler");
        const unsigned a0 = k0->doppler(fp, range, fd, ht, o0[0], o0[1], o0[2], o0[3], o0[4]);
        for (int i = 0; i < nb; ++i) {
            if (!(a0 & (1u << i)))
                continue;
            double tgt[3], look, inc;
            int32_t steps;
            ASSERT_EQ(geolocate::detail::doppler_sample(dp, s.position, range[i], fd[i], wavelength,
                                                        ht[i], tgt, &look, &inc, &steps),
                      GEOLOCATE_HEIGHT_OK);
            const double want[5] = {tgt[0], tgt[1], tgt[2], look, inc};
            const double bound[5] = {20e-9 / e.semi_major_axis,
                                     20e-9 / (e.semi_major_axis * std::cos(tgt[0])), 20e-9,
                                     1e-13, 1e-13};
            for (int q = 0; q < 5; ++q) {
                const double d = std::fabs(want[q] - o0[q][i]);
                worst_rd[q] = std::max(worst_rd[q], d / bound[q]);
                ASSERT_LE(d, bound[q]) << "doppler at libm, output " << q << ": " << want[q]
                                       << " vs " << o0[q][i];
            }
            ++exact_compared;
        }
    }
    EXPECT_GT(exact_compared, 1000);
    std::printf("compared %ld values bit for bit; %ld range-Doppler pixels with the exact kernel, "
                "largest differences over their bounds: lat %.3g lon %.3g h %.3g look %.3g "
                "incidence %.3g\n",
                compared, exact_compared, worst_rd[0], worst_rd[1], worst_rd[2], worst_rd[3],
                worst_rd[4]);
}

} // namespace
