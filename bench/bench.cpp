// SPDX-License-Identifier: MIT
//
// Speed of the conversions and the geolocation, side by side in one run
// with GeographicLib's Geocentric, PROJ's +proj=cart and the elementary
// function floor of a geolocation; ends with the ratios against each
// target. Built with -DGEOLOCATE_BENCHMARKS=ON; run by scripts/bench.sh.

#include "geodesy.hpp"
#include "geolocate.h"
#include "geolocation.hpp"
#include "summary_reporter.hpp"
#include "vectors.hpp"

#include <GeographicLib/Geocentric.hpp>
#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The inputs and the floor's arguments come from the library's own kernels
// (src/), compiled into this program: they only set up the work measured.
namespace ref = geolocate::detail;

namespace {

constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;
const ellipsoid_params wgs84 = geolocate_wgs84;
// One array of triples takes 4096 x 3 x 8 = 98,304 bytes; the loops below convert the whole set
// once per timed iteration.
constexpr std::size_t n_points = 4096; // a working set that stays in L1/L2
// hardware_concurrency may return 0 when the count is unknown, so 1 is the least value used. The
// constant must stay above the BENCHMARK lines: they read it during static initialisation, which
// runs in order of definition within one source file.
const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// One generator with a fixed seed feeds all the random inputs. The input sets are built on first
// use, so a benchmark filter that skips some of them changes the order of the draws and with it
// the values the others get. It has no lock, so draw from it on one thread.
std::mt19937_64 rng(7);
double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// Points over all latitudes and longitudes, heights -500 m to 1,000 km.
struct points {
    // The same points in two layouts. llh holds latitude and longitude in radians and height in
    // metres, xyz the matching ECEF metres. The degree arrays are filled here so that the loops
    // for GeographicLib do not time the change of units.
    std::vector<double> llh, xyz;            // triples
    std::vector<double> lat_deg, lon_deg, h; // for GeographicLib
    points()
        : llh(3 * n_points), xyz(3 * n_points), lat_deg(n_points), lon_deg(n_points), h(n_points) {
        for (std::size_t i = 0; i < n_points; ++i) {
            double *l = &llh[3 * i];
            l[0] = std::asin(uniform(-1.0, 1.0)); // uniform over the sphere's area
            // Longitude needs no weighting: on a sphere the area between two meridians depends
            // just on their difference, while latitude needs the arcsine above to avoid crowding
            // points at the poles.
            l[1] = uniform(-pi, pi);
            l[2] = uniform(-500.0, 1e6);
            const ref::vec3 x =
                ref::latlon_forward(wgs84.semi_major_axis, wgs84.eccentricity_squared, l);
            std::memcpy(&xyz[3 * i], x.data(), 3 * sizeof(double));
            lat_deg[i] = l[0] / deg;
            lon_deg[i] = l[1] / deg;
            h[i] = l[2];
        }
    }
};
// Built at the first call and shared afterwards, so the conversions of the library and of its
// peers are timed on identical points.
const points &pts() {
    static const points p;
    return p;
}

// Satellite (400-900 km, 7-8 km/s) and airborne (2-15 km, 80-300 m/s)
// geometries anywhere on the globe, headings in any direction, look angles
// 10-60 degrees off nadir, both look sides, small squints.
struct geometry {
    double pos[3], vel[3], range, squint;
    int32_t side;
};

// Places the platform above the given latitude and longitude and gives it a purely horizontal
// velocity. The heading counts clockwise from north: 0 moves it north, pi/2 east. Altitude, speed,
// squint and side are drawn here, so two calls with equal arguments give different geometries.
geometry make_geometry(bool satellite, double lat, double lon, double heading, double look) {
    geometry g;
    const double llh[3] = {lat, lon, satellite ? uniform(4e5, 9e5) : uniform(2e3, 1.5e4)};
    const ref::vec3 x = ref::latlon_forward(wgs84.semi_major_axis, wgs84.eccentricity_squared, llh);
    const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
    const double speed = satellite ? uniform(7000.0, 8000.0) : uniform(80.0, 300.0);
    const double ve = speed * std::sin(heading), vn = speed * std::cos(heading);
    // Unit vectors of local east and north in ECEF axes. At latitude 0 and longitude 0 they are
    // (0, 1, 0) and (0, 0, 1), so a northward heading there moves along the polar axis.
    const double east[3] = {-sl, cl, 0.0}, north[3] = {-sp * cl, -sp * sl, cp};
    for (std::size_t i = 0; i < 3; ++i) {
        g.pos[i] = x[i];
        g.vel[i] = ve * east[i] + vn * north[i];
    }
    // The slant range to a flat ground, which makes the look angle nominal. At 700 km and 60
    // degrees the range is 1,400 km, but on a sphere of radius 6,371 km that range corresponds to
    // a look of about 55 degrees.
    g.range = llh[2] / std::cos(look);
    g.squint = uniform(-0.02, 0.02);
    // The low bit of one more draw picks the look side with equal odds.
    g.side = (rng() & 1) ? 1 : -1;
    return g;
}

std::vector<geometry> make_geometries() {
    std::vector<geometry> g(n_points);
    // Even entries are satellites and odd ones aircraft, 2,048 of each. The arcsine of 0.99 holds
    // latitudes within about 82 degrees, away from the poles. The random values are drawn as
    // function arguments, whose order of evaluation C++ leaves open, so another compiler may build
    // a different set from the same seed.
    for (std::size_t i = 0; i < n_points; ++i)
        g[i] = make_geometry(i % 2 == 0, std::asin(uniform(-0.99, 0.99)), uniform(-pi, pi),
                             uniform(-pi, pi), uniform(10 * deg, 60 * deg));
    return g;
}
const std::vector<geometry> &geoms() {
    static const std::vector<geometry> g = make_geometries();
    return g;
}

// --- latlon_ and its peers ------------------------------------------------------

void latlon_forward(benchmark::State &state) {
    const points &p = pts();
    // latlon_ uses the same two pointers for input and output, with the direction deciding which
    // is which, so the shared const points are copied into a writable array first.
    std::vector<double> llh = p.llh, xyz(3 * n_points);
    const int32_t dir = GEOLOCATE_LLH_TO_XYZ;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            latlon_(&wgs84, &xyz[3 * i], &llh[3 * i], &dir);
        // Nothing reads the results, so the compiler is told that the buffer escapes and that
        // memory may have been touched. Without this pair it could treat the stores as dead and
        // drop work that should be timed.
        benchmark::DoNotOptimize(xyz.data());
        benchmark::ClobberMemory();
    }
    // The number of conversions in one iteration. An iteration is a whole pass over the points, so
    // this count is what turns its time into a time per conversion; a new benchmark here needs it
    // too.
    state.counters["n"] = n_points;
}

void latlon_inverse(benchmark::State &state) {
    const points &p = pts();
    std::vector<double> xyz = p.xyz, llh(3 * n_points);
    const int32_t dir = GEOLOCATE_XYZ_TO_LLH;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            latlon_(&wgs84, &xyz[3 * i], &llh[3 * i], &dir);
        benchmark::DoNotOptimize(llh.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

void latlon_batch_forward(benchmark::State &state) {
    const points &p = pts();
    std::vector<double> llh = p.llh, xyz(3 * n_points);
    for (auto _ : state) {
        // The two 3s are the strides, in doubles, from one triple to the next in the packed
        // arrays. The points are those of latlon_forward, so the two timings differ just by the
        // way of calling.
        latlon_batch(&wgs84, n_points, xyz.data(), 3, llh.data(), 3, GEOLOCATE_LLH_TO_XYZ);
        benchmark::DoNotOptimize(xyz.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

void latlon_batch_inverse(benchmark::State &state) {
    const points &p = pts();
    std::vector<double> xyz = p.xyz, llh(3 * n_points);
    for (auto _ : state) {
        latlon_batch(&wgs84, n_points, xyz.data(), 3, llh.data(), 3, GEOLOCATE_XYZ_TO_LLH);
        benchmark::DoNotOptimize(llh.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

void geographiclib_forward(benchmark::State &state) {
    const points &p = pts();
    const GeographicLib::Geocentric &earth = GeographicLib::Geocentric::WGS84();
    std::vector<double> xyz(3 * n_points);
    for (auto _ : state) {
        // Forward takes latitude and longitude in degrees, unlike latlon_, and writes the three
        // coordinates through references, here straight into the packed output array.
        for (std::size_t i = 0; i < n_points; ++i)
            earth.Forward(p.lat_deg[i], p.lon_deg[i], p.h[i], xyz[3 * i], xyz[3 * i + 1],
                          xyz[3 * i + 2]);
        benchmark::DoNotOptimize(xyz.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

void geographiclib_reverse(benchmark::State &state) {
    const points &p = pts();
    const GeographicLib::Geocentric &earth = GeographicLib::Geocentric::WGS84();
    // Reverse returns latitude and longitude in degrees, so this array is not comparable number
    // for number with the radians of latlon_inverse; it serves as a place to write.
    std::vector<double> llh(3 * n_points);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            earth.Reverse(p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2], llh[3 * i],
                          llh[3 * i + 1], llh[3 * i + 2]);
        benchmark::DoNotOptimize(llh.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

// PROJ's geodetic <-> geocentric conversion. A bare "+proj=cart" takes
// longitude and latitude in radians, as latlon_ does.
struct proj_cart {
    // The context must be declared before the transformation, since members are initialised in
    // order of declaration and proj_create needs it. The destructor releases them in the opposite
    // order. The handles are raw pointers owned by this object, so it must not be copied: both
    // copies would destroy them.
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *pj = proj_create(ctx, "+proj=cart +ellps=WGS84");
    ~proj_cart() {
        proj_destroy(pj);
        proj_context_destroy(ctx);
    }
};

// proj_trans_generic converts in place, so each pass restores its input
// with the timer paused; the cost per point is the pass over the count.
void proj_batch(benchmark::State &state, PJ_DIRECTION dir) {
    const points &p = pts();
    proj_cart pc;
    if (pc.pj == nullptr) {
        state.SkipWithError("proj_create failed");
        return;
    }
    // proj_trans_generic reads one array per coordinate, so the triples are split here, outside
    // the timed loop. Forward input is longitude, latitude, height, which swaps the first two
    // entries of llh; the inverse takes x, y, z in their stored order.
    std::vector<double> in0(n_points), in1(n_points), in2(n_points);
    for (std::size_t i = 0; i < n_points; ++i) {
        const double *src = dir == PJ_FWD ? &p.llh[3 * i] : &p.xyz[3 * i];
        in0[i] = dir == PJ_FWD ? src[1] : src[0]; // longitude first
        in1[i] = dir == PJ_FWD ? src[0] : src[1];
        in2[i] = src[2];
    }
    std::vector<double> x(n_points), y(n_points), z(n_points);
    for (auto _ : state) {
        state.PauseTiming();
        x = in0;
        y = in1;
        z = in2;
        state.ResumeTiming();
        // The strides are in bytes, hence sizeof(double) for packed arrays, and each stride is
        // followed by the element count. The last null pointer with zeros says that there is no
        // time coordinate.
        proj_trans_generic(pc.pj, dir, x.data(), sizeof(double), n_points, y.data(), sizeof(double),
                           n_points, z.data(), sizeof(double), n_points, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
void proj_forward_batch(benchmark::State &state) { proj_batch(state, PJ_FWD); }
void proj_inverse_batch(benchmark::State &state) { proj_batch(state, PJ_INV); }

// One proj_trans call per point, as a caller converting points one by one.
void proj_point(benchmark::State &state, PJ_DIRECTION dir) {
    const points &p = pts();
    proj_cart pc;
    if (pc.pj == nullptr) {
        state.SkipWithError("proj_create failed");
        return;
    }
    // The coordinates are assembled before timing, and results go to a separate array. The input
    // therefore survives a pass, and no restoring step with a paused timer is needed as it is in
    // proj_batch.
    std::vector<PJ_COORD> in(n_points), out(n_points);
    for (std::size_t i = 0; i < n_points; ++i)
        in[i] = dir == PJ_FWD ? proj_coord(p.llh[3 * i + 1], p.llh[3 * i], p.llh[3 * i + 2], 0)
                              : proj_coord(p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2], 0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            out[i] = proj_trans(pc.pj, dir, in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
void proj_forward_point(benchmark::State &state) { proj_point(state, PJ_FWD); }
void proj_inverse_point(benchmark::State &state) { proj_point(state, PJ_INV); }

// --- geolocate_ and its floor ----------------------------------------------------

void geolocate_sample(benchmark::State &state) {
    const std::vector<geometry> &g = geoms();
    // Five doubles per sample: the target triple in slots 0 to 2, the look angle in 3 and the
    // incidence angle in 4. Sample 2, for instance, starts at index 10.
    std::vector<double> out(5 * n_points);
    const double a = wgs84.semi_major_axis, e2 = wgs84.eccentricity_squared;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i) {
            const geometry &s = g[i];
            double *o = &out[5 * i];
            geolocate_(s.pos, s.vel, &s.range, &s.squint, &s.side, &a, &e2, o, o + 3, o + 4);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

// The arguments of the elementary calls a geolocation cannot avoid, taken
// from the kernels' geolocation of the same geometries so that each call
// sees the argument range it sees in the library.
struct floor_args {
    // the two ellipsoidal inverse conversions: platform, then target
    double y[2], x[2], theta_arg[2], lat_arg[2], theta[2], lat[2], sq[2][4];
    // The single values from here on belong to the steps between the two inverse conversions and
    // to the incidence angle after them. Names ending in _arg, _sq, 2 or _cos are inputs of a root
    // or an inverse function, whereas theta, lat, look and the like are angles passed on to sine
    // and cosine.
    double lon, vn, ve, pow_base, heading, b_sq;
    double w1, w0, sch_lat_arg, sch_lat, sch_p2;  // platform's SCH position
    double look_cos, look, s_arg, c_arg, rh2, d2; // look vector and target SCH
    double c_lat, s_lon;                          // target SCH to ECEF
    double inc_sq[3], inc_cos;                    // incidence
};

// Runs the library's own geolocation once per geometry and records the arguments of its elementary
// calls. None of this is timed. If the kernels change their formulas, the entries here and the
// calls in floor_one and floor_chained_one have to follow, or the floor no longer matches the
// work.
std::vector<floor_args> make_floor_args() {
    const std::vector<geometry> &gs = geoms();
    std::vector<floor_args> fa(gs.size());
    const double a = wgs84.semi_major_axis, e2 = wgs84.eccentricity_squared;
    for (std::size_t k = 0; k < gs.size(); ++k) {
        const geometry &g = gs[k];
        floor_args &f = fa[k];
        ref::platform pf;
        ref::platform_setup(g.pos, g.vel, g.squint, g.side, a, e2, pf);
        double target[3], look, inc;
        ref::geolocate_sample(pf, g.pos, g.range, target, &look, &inc);
        // The kernel returns the target as latitude, longitude and height. Converting it back to
        // ECEF supplies the input of the second inverse conversion, so that one loop can fill both
        // sets of arguments.
        const ref::vec3 txyz = ref::latlon_forward(a, e2, target);
        const double *pts2[2] = {g.pos, txyz.data()};
        for (std::size_t j = 0; j < 2; ++j) {
            const double *p = pts2[j];
            const double pp = std::sqrt(p[0] * p[0] + p[1] * p[1]);
            const ref::vec3 llh = ref::latlon_inverse(a, e2, p);
            f.y[j] = p[1];
            f.x[j] = p[0];
            // Tangent of the auxiliary angle in Bowring's latitude formula. Its sine and cosine
            // lead to the geodetic latitude, which is why theta is stored beside its tangent.
            f.theta_arg[j] = (p[2] / pp) / std::sqrt(1.0 - e2);
            f.theta[j] = std::atan(f.theta_arg[j]);
            f.lat[j] = llh[0];
            // The inverse conversion returns the finished latitude, so its tangent restores the
            // value that the last arctangent was given.
            f.lat_arg[j] = std::tan(llh[0]);
            f.sq[j][0] = 1.0 / (1.0 - e2);
            f.sq[j][1] = 1.0 - e2;
            f.sq[j][2] = pp * pp;
            f.sq[j][3] = 1.0 - e2 * std::sin(llh[0]) * std::sin(llh[0]);
        }
        const ref::vec3 pllh = ref::latlon_inverse(a, e2, g.pos);
        f.lon = pllh[1];
        // These components are taken in ECEF axes and are not projected on local north and east.
        // They give atan2 and the sincos of the heading operands of a velocity's size; the heading
        // stored below is not the platform's true heading.
        f.vn = g.vel[2]; // magnitudes of a velocity's components
        f.ve = g.vel[0];
        f.pow_base = f.sq[0][3];
        f.heading = std::atan2(g.vel[0], g.vel[1]);
        f.b_sq = (1.0 - e2) * (a * a);
        // Moves the platform's position to the centre of the approximating sphere and rotates it
        // into the SCH axes. Longitude on the sphere is then atan2(w[1], w[0]), and latitude the
        // arctangent of w[2] over the distance from the axis.
        double w[3], t[3];
        for (std::size_t i = 0; i < 3; ++i)
            t[i] = g.pos[i] - pf.frame.sphere_center[i];
        ref::matvec(pf.frame.xyz_to_sch, t, w);
        f.w0 = w[0];
        f.w1 = w[1];
        f.sch_p2 = w[0] * w[0] + w[1] * w[1];
        f.sch_lat_arg = w[2] / std::sqrt(f.sch_p2);
        f.sch_lat = std::atan(f.sch_lat_arg);
        f.look = look;
        f.look_cos = std::cos(look);
        // Follows the look vector from the platform: sideways by range x sin(look), down by range
        // x cos(look). Adding the sphere's radius makes z count from its centre, so d2 is the
        // squared distance of the target from that centre.
        const double sx = g.range * std::sin(look) + pf.p[0], sy = pf.p[1];
        const double z = pf.p[2] - g.range * std::cos(look) + pf.rc;
        f.rh2 = sx * sx + sy * sy;
        f.d2 = f.rh2 + z * z;
        f.s_arg = sx / z;
        f.c_arg = sy / std::sqrt(f.d2);
        // An arc on the sphere divided by its radius is an angle. An offset of 400 km, from a
        // range of 800 km at 30 degrees, gives about 0.063 rad on a sphere of 6,371 km.
        f.c_lat = pf.p[1] / pf.rc;
        f.s_lon = (pf.p[0] + g.range * std::sin(look)) / pf.rc;
        f.inc_sq[0] = f.sq[1][2];
        f.inc_sq[1] = g.range * g.range;
        f.inc_sq[2] = f.b_sq;
        f.inc_cos = std::cos(inc);
    }
    return fa;
}

// Exactly the elementary calls listed for the floor, each result sunk so
// that none is dropped; sin and cos of one argument as one sincos.
inline double floor_one(const floor_args &f) noexcept {
    // Each result is added to acc, which the caller sinks. The total is 4 atan2, 6 atan, 9 sincos,
    // 15 square roots, 2 acos and one each of asin, cos and pow. floor_chained_one makes the same
    // calls, and the two must stay equal for their ratios to be comparable.
    double acc = 0.0, s, c;
    for (std::size_t j = 0; j < 2; ++j) {
        acc += std::atan2(f.y[j], f.x[j]);
        acc += std::atan(f.theta_arg[j]);
        acc += std::atan(f.lat_arg[j]);
        ::sincos(f.theta[j], &s, &c);
        acc += s + c;
        ::sincos(f.lat[j], &s, &c);
        acc += s + c;
        for (std::size_t i = 0; i < 4; ++i)
            acc += std::sqrt(f.sq[j][i]);
    }
    ::sincos(f.lon, &s, &c);
    acc += s + c;
    acc += std::atan2(f.ve, f.vn);
    acc += std::pow(f.pow_base, 1.5);
    ::sincos(f.heading, &s, &c);
    acc += s + c;
    acc += std::sqrt(f.b_sq);
    acc += std::atan2(f.w1, f.w0);
    acc += std::atan(f.sch_lat_arg);
    acc += std::cos(f.sch_lat);
    acc += std::sqrt(f.sch_p2);
    acc += std::acos(f.look_cos);
    ::sincos(f.look, &s, &c);
    acc += s + c;
    acc += std::atan(f.s_arg);
    acc += std::asin(f.c_arg);
    acc += std::sqrt(f.rh2);
    acc += std::sqrt(f.d2);
    ::sincos(f.c_lat, &s, &c);
    acc += s + c;
    ::sincos(f.s_lon, &s, &c);
    acc += s + c;
    for (std::size_t i = 0; i < 3; ++i)
        acc += std::sqrt(f.inc_sq[i]);
    acc += std::acos(f.inc_cos);
    return acc;
}

// The same calls with the data dependencies a geolocation has between
// them: a call whose argument, in the geolocation, is computed from an
// earlier call's result waits for that result here too (through
// dep(x) = 0 x, an exact zero for the finite results of these calls that
// the compiler cannot remove; each link adds one multiply and one add to
// the chain). This is the floor for a latency-bound caller; the loop above
// lets the processor overlap calls that a geolocation cannot overlap.
inline double dep(double x) noexcept { return 0.0 * x; }

// Pass 0 of the loop is the platform's inverse conversion followed by the steps that lead to the
// target, pass 1 the target's conversion. Since dep adds zero, the arguments equal those in
// floor_one and just the waiting differs. Compiling with -ffast-math would let 0 x be folded away
// and the chain with it.
inline double floor_chained_one(const floor_args &f) noexcept {
    double s, c, t = 0.0, acc = 0.0;
    double sl = 0.0, cl = 0.0; // sine and cosine of the previous latitude
    for (std::size_t j = 0; j < 2; ++j) {
        // On the first pass t is 0 and nothing is waited for. On the second it carries the sines
        // and cosines that end the middle section, as the target's coordinates depend on them.
        const double lon = std::atan2(f.y[j] + dep(t), f.x[j]);
        const double p = std::sqrt(f.sq[j][2] + dep(t));
        acc += std::sqrt(f.sq[j][0]) + std::sqrt(f.sq[j][1]) + lon;
        const double theta = std::atan(f.theta_arg[j] + dep(p));
        ::sincos(f.theta[j] + dep(theta), &s, &c);
        const double lat = std::atan(f.lat_arg[j] + dep(s + c));
        ::sincos(f.lat[j] + dep(lat), &sl, &cl);
        const double n = std::sqrt(f.sq[j][3] + dep(sl));
        acc += n + cl;
        // The section below belongs between the two conversions, so it runs after the platform's
        // and is skipped after the target's. sl and cl then keep the target's values for the
        // incidence step.
        if (j == 1)
            break;
        // Heading, radius along it, the platform's SCH position, the look
        // vector and the target's SCH to ECEF: the steps between the two
        // inverse conversions.
        double slon, clon;
        ::sincos(f.lon + dep(lon), &slon, &clon);
        const double heading = std::atan2(f.ve + dep(slon + sl), f.vn);
        const double pw = std::pow(f.pow_base + dep(sl), 1.5);
        double sh, ch;
        ::sincos(f.heading + dep(heading), &sh, &ch);
        const double rc = std::sqrt(f.b_sq) + pw + sh + ch;
        const double slon2 = std::atan2(f.w1 + dep(rc), f.w0);
        const double sch_lat = std::atan(f.sch_lat_arg + dep(rc));
        const double sch_p = std::sqrt(f.sch_p2 + dep(rc));
        const double h = std::cos(f.sch_lat + dep(sch_lat)) + sch_p + slon2;
        // h gathers the platform's position on the sphere, so the look angle waits for its
        // longitude, latitude and distance together, and through rc for the heading and the radius
        // as well.
        const double look = std::acos(f.look_cos + dep(h));
        double sk, ck;
        ::sincos(f.look + dep(look), &sk, &ck);
        const double rh = std::sqrt(f.rh2 + dep(sk + ck));
        const double d = std::sqrt(f.d2 + dep(rh));
        const double ss = std::atan(f.s_arg + dep(rh));
        const double cc = std::asin(f.c_arg + dep(d));
        double s1, c1, s2, c2;
        ::sincos(f.c_lat + dep(cc), &s1, &c1);
        ::sincos(f.s_lon + dep(ss), &s2, &c2);
        t = s1 + c1 + s2 + c2;
    }
    // The incidence needs the target's position and the range. One root waits for the sine and
    // cosine of the target's latitude, the other for the end of the middle section; the final
    // arccosine waits for both, while the root of b_sq depends on nothing.
    const double g = std::sqrt(f.inc_sq[0] + dep(sl + cl));
    const double u = std::sqrt(f.inc_sq[1] + dep(t));
    acc += std::sqrt(f.inc_sq[2]);
    acc += std::acos(f.inc_cos + dep(g + u));
    return acc;
}

void geolocate_floor_chained(benchmark::State &state) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static table is built once, before timing starts. Each floor function keeps its
    // own copy, all from the same geometries.
    static const std::vector<floor_args> fa = make_floor_args();
    for (auto _ : state) {
        for (std::size_t i = 0; i < fa.size(); ++i) {
            // A chain ends with its geometry: nothing links one call to the next, so the processor
            // may still overlap the tail of one with the head of another.
            double r = floor_chained_one(fa[i]);
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["n"] = static_cast<double>(fa.size());
}

void geolocate_floor(benchmark::State &state) {
    static const std::vector<floor_args> fa = make_floor_args();
    for (auto _ : state) {
        for (std::size_t i = 0; i < fa.size(); ++i) {
            double r = floor_one(fa[i]);
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["n"] = static_cast<double>(fa.size());
}

// The calls of one inverse conversion alone (the platform's): one atan2,
// two atan, sincos of theta and of the latitude, four square roots;
// independent, and chained as in the conversion.
void latlon_inverse_floor(benchmark::State &state) {
    // Index 0 in the arrays below is the platform. The target's entries, index 1, are left out,
    // which makes this the floor for one latlon_ call in the inverse direction.
    static const std::vector<floor_args> fa = make_floor_args();
    for (auto _ : state) {
        for (const floor_args &f : fa) {
            double s, c,
                acc = std::atan2(f.y[0], f.x[0]) + std::atan(f.theta_arg[0]) +
                      std::atan(f.lat_arg[0]);
            ::sincos(f.theta[0], &s, &c);
            acc += s + c;
            ::sincos(f.lat[0], &s, &c);
            acc += s + c;
            for (std::size_t i = 0; i < 4; ++i)
                acc += std::sqrt(f.sq[0][i]);
            benchmark::DoNotOptimize(acc);
        }
    }
    state.counters["n"] = static_cast<double>(fa.size());
}

void latlon_inverse_floor_chained(benchmark::State &state) {
    static const std::vector<floor_args> fa = make_floor_args();
    for (auto _ : state) {
        for (const floor_args &f : fa) {
            double s, c;
            const double lon = std::atan2(f.y[0], f.x[0]);
            const double p = std::sqrt(f.sq[0][2]);
            const double theta = std::atan(f.theta_arg[0] + dep(p));
            ::sincos(f.theta[0] + dep(theta), &s, &c);
            const double lat = std::atan(f.lat_arg[0] + dep(s + c));
            ::sincos(f.lat[0] + dep(lat), &s, &c);
            // The remaining two roots have constant arguments and wait for nothing, so they are
            // summed without dep. The root with the latitude's sine closes the chain.
            double acc = std::sqrt(f.sq[0][3] + dep(s)) + c + lon + std::sqrt(f.sq[0][0]) +
                         std::sqrt(f.sq[0][1]);
            benchmark::DoNotOptimize(acc);
        }
    }
    state.counters["n"] = static_cast<double>(fa.size());
}

// The machine's own scaling: the independent floor loop, the same total
// work split over the threads, no library call at all.
void floor_threads(benchmark::State &state) {
    static const std::vector<floor_args> fa = make_floor_args();
    const auto n_threads = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t passes = 600;
    // Starting and joining the threads is part of the timed iteration. The amount of work does not
    // depend on the thread count, so the time on one thread divided by the time on several is the
    // speed-up.
    for (auto _ : state) {
        std::vector<std::thread> pool;
        std::vector<double> sums(n_threads);
        // Thread t takes passes from 600 t / n up to, but not including, 600 (t + 1) / n. With 7
        // threads the blocks are 0-85, 85-171 and so on to 514-600, so they meet without gap or
        // overlap even when the division is not exact. t is captured by value because the loop
        // goes on changing it.
        for (std::size_t t = 0; t < n_threads; ++t)
            pool.emplace_back([&, t] {
                // Summing in a local variable and storing once keeps the threads from writing to
                // neighbouring elements of sums, which share a cache line, inside the hot loop.
                double sum = 0.0;
                for (std::size_t k = passes * t / n_threads; k < passes * (t + 1) / n_threads; ++k)
                    for (const floor_args &f : fa)
                        sum += floor_one(f);
                sums[t] = sum;
            });
        for (std::thread &th : pool)
            th.join();
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["n"] = double(passes * fa.size());
}

// --- a range line: batch against per-sample calls -------------------------------

constexpr std::size_t line_len = 10000;

struct range_line {
    geometry g = make_geometry(true, 0.7, 0.3, 0.2, 30 * deg);
    std::vector<double> ranges = std::vector<double>(line_len);
    range_line() {
        // A satellite swath: slant ranges from near to far over 10,000 samples.
        const double h = 7e5;
        // The angle runs from 20 degrees to just under 45 in equal steps, so the ranges grow from
        // about 745 km to nearly 990 km and their spacing widens with the angle. These ranges take
        // the place of g.range, which the line benchmarks do not read.
        for (std::size_t i = 0; i < line_len; ++i)
            ranges[i] = h / std::cos((20.0 + 25.0 * double(i) / line_len) * deg);
    }
};

void line_per_sample(benchmark::State &state) {
    static const range_line line;
    std::vector<double> target(3 * line_len), look(line_len), inc(line_len);
    const double a = wgs84.semi_major_axis, e2 = wgs84.eccentricity_squared;
    const geometry &g = line.g;
    for (auto _ : state) {
        for (std::size_t i = 0; i < line_len; ++i)
            geolocate_(g.pos, g.vel, &line.ranges[i], &g.squint, &g.side, &a, &e2, &target[3 * i],
                       &look[i], &inc[i]);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = line_len;
}

void line_batch(benchmark::State &state) {
    static const range_line line;
    std::vector<double> target(3 * line_len), look(line_len), inc(line_len);
    const geometry &g = line.g;
    for (auto _ : state) {
        // A stride of 0 repeats one position, velocity, squint and side for the whole line, while
        // the ranges advance by 1. The outputs are packed: 3 doubles per target, 1 per angle.
        geolocate_batch(line_len, g.pos, 0, g.vel, 0, line.ranges.data(), 1, &g.squint, 0, &g.side,
                        0, &wgs84, target.data(), 3, look.data(), 1, inc.data(), 1);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = line_len;
}

// --- an image over threads ---------------------------------------------------------

// 1,000 range lines of 10,000 samples along a satellite pass, each line a
// batch call; each thread takes a contiguous block of lines and writes
// each line into its own line buffer (as a tiled writer would).
constexpr std::size_t image_lines = 1000;

struct image {
    std::vector<geometry> lines = std::vector<geometry>(image_lines);
    range_line swath;
    image() {
        // Successive lines differ by 0.0001 rad of latitude, about 640 m on the ground, so each
        // line brings its own platform state and none can be reused from the line before.
        for (std::size_t l = 0; l < image_lines; ++l)
            lines[l] = make_geometry(true, 0.5 + 1e-4 * double(l), 0.3, 0.2, 30 * deg);
    }
};

// Handles lines first up to, but not including, last. The buffers belong to the call, so threads
// share nothing they write to. One value of each output enters the sum so that the results count
// as used.
double geolocate_lines(const image &im, std::size_t first, std::size_t last) {
    std::vector<double> target(3 * line_len), look(line_len), inc(line_len);
    double sum = 0.0;
    for (std::size_t l = first; l < last; ++l) {
        const geometry &g = im.lines[l];
        geolocate_batch(line_len, g.pos, 0, g.vel, 0, im.swath.ranges.data(), 1, &g.squint, 0,
                        &g.side, 0, &wgs84, target.data(), 3, look.data(), 1, inc.data(), 1);
        sum += target[0] + look[line_len - 1] + inc[line_len / 2];
    }
    return sum;
}

void image_threads(benchmark::State &state) {
    // Built on the calling thread before any worker starts, because its constructor draws from the
    // shared generator. The workers then just read it.
    static const image im;
    const auto n_threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        std::vector<double> sums(n_threads);
        for (std::size_t t = 0; t < n_threads; ++t)
            pool.emplace_back([&, t] {
                sums[t] = geolocate_lines(im, image_lines * t / n_threads,
                                          image_lines * (t + 1) / n_threads);
            });
        for (std::thread &th : pool)
            th.join();
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["n"] = double(image_lines * line_len);
}

// --- the summary ---------------------------------------------------------------------

using geolocate_bench::summary_reporter;

} // namespace

// The function names registered here become the keys that main looks up. After a rename without a
// matching change there, the lookup yields NaN and the target counts as not met.
BENCHMARK(latlon_forward);
BENCHMARK(latlon_batch_forward);
BENCHMARK(geographiclib_forward);
BENCHMARK(proj_forward_batch);
BENCHMARK(proj_forward_point);
BENCHMARK(latlon_inverse);
BENCHMARK(latlon_batch_inverse);
BENCHMARK(geographiclib_reverse);
BENCHMARK(proj_inverse_batch);
BENCHMARK(proj_inverse_point);
BENCHMARK(geolocate_sample);
BENCHMARK(geolocate_floor);
BENCHMARK(geolocate_floor_chained);
BENCHMARK(line_per_sample);
BENCHMARK(line_batch);
BENCHMARK(latlon_inverse_floor);
BENCHMARK(latlon_inverse_floor_chained);
// Real time is needed because the work is done in spawned threads, which the CPU time of the main
// thread would miss. Both the fixed iteration count and the real-time setting become part of the
// benchmark's name, so the keys in main must change with them.
BENCHMARK(floor_threads)
    ->Arg(1)
    ->Arg(cores)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(image_threads)
    ->Arg(1)
    ->Arg(cores)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv) {
    // Initialize removes the flags it knows from argv; whatever is left is reported as an error
    // and ends the program before any timing.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    summary_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    // A benchmark that did not run, for example because of a filter, gives NaN. Ratios built on it
    // are NaN too, and since comparisons with NaN are false, their targets are reported as not
    // met.
    auto ns = [&](const std::string &k) {
        const auto it = rep.ns.find(k);
        return it == rep.ns.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    };
    std::printf("\nns per call (fastest repetition, wall time):\n");
    for (const auto &[name, v] : rep.ns)
        std::printf("  %-28s %10.2f ns\n", name.c_str(), v);

    struct target {
        const char *what;
        double got, limit;
    };
    const std::string img1 = "image_threads/1/iterations:3/real_time";
    const std::string imgn = "image_threads/" + std::to_string(cores) + "/iterations:3/real_time";
    // Speed-up divided by the number of cores. With 8 cores, 80 ns per sample on one thread and
    // 12.5 ns on eight give 6.4 times, or 0.8, which just meets the limit below.
    const double scaling = ns(img1) / ns(imgn) / cores;
    // Ratios of times, so a lower value is better: 30 ns against 60 ns gives 0.5 and meets a limit
    // of 0.6. The single-call latlon_ is set against PROJ's batch function; PROJ's per-point calls
    // are printed further down for reference and decide nothing.
    const target targets[] = {
        {"latlon_ dir 2 / GeographicLib Reverse",
         ns("latlon_inverse") / ns("geographiclib_reverse"), 0.6},
        {"latlon_ dir 2 / PROJ inverse (batch)", ns("latlon_inverse") / ns("proj_inverse_batch"),
         0.8},
        {"latlon_ dir 1 / GeographicLib Forward",
         ns("latlon_forward") / ns("geographiclib_forward"), 0.6},
        {"latlon_ dir 1 / PROJ forward (batch)", ns("latlon_forward") / ns("proj_forward_batch"),
         0.6},
        {"geolocate_ / elementary floor", ns("geolocate_sample") / ns("geolocate_floor"), 1.2},
        {"geolocate_ / chained floor (latency)",
         ns("geolocate_sample") / ns("geolocate_floor_chained"), 1.2},
        {"range-line batch / per-sample", ns("line_batch") / ns("line_per_sample"), 0.55},
    };
    std::printf("\nratios against the targets (smaller is faster):\n");
    bool all = true;
    for (const target &t : targets) {
        const bool met = t.got <= t.limit;
        all = all && met;
        std::printf("  %-40s %6.3f  target <= %.2f  %s\n", t.what, t.got, t.limit,
                    met ? "met" : "NOT MET");
    }
    // Throughput is better when larger, so its comparison runs the other way and stays outside the
    // table.
    const bool met = scaling >= 0.8;
    all = all && met;
    std::printf("  %-40s %6.3f  target >= %.2f  %s  (%d threads, %.1f x one thread)\n",
                "image throughput / (cores x one thread)", scaling, 0.8, met ? "met" : "NOT MET",
                cores, scaling * cores);
    // The same speed-up for a loop that makes no library calls. It shows how much of a shortfall
    // in the image figure lies with the machine, and it does not enter the verdict.
    const double machine = ns("floor_threads/1/iterations:3/real_time") /
                           ns("floor_threads/" + std::to_string(cores) + "/iterations:3/real_time");
    std::printf("  for reference: the elementary-call loop alone scales %.1f x on %d threads "
                "(%.3f of cores x one thread)\n",
                machine, cores, machine / cores);
    std::printf("  for reference: latlon_ dir 2 %.1f ns; its own calls %.1f ns independent, "
                "%.1f ns chained\n",
                ns("latlon_inverse"), ns("latlon_inverse_floor"),
                ns("latlon_inverse_floor_chained"));
    std::printf("  for reference: PROJ per-point inverse %.1f ns, forward %.1f ns\n",
                ns("proj_inverse_point"), ns("proj_forward_point"));
    // The verdict is text; the exit status is 0 whether or not the targets are met.
    std::printf("%s\n", all ? "every target met" : "some targets not met");
    return 0;
}
