// SPDX-License-Identifier: MIT
//
// The fast forms against the exact ones, side by side in one run, and the
// exact routines against plain textbook transcriptions of their formulas
// (bench/textbook.hpp, compiled with the same flags): a range line through
// geolocate_batch_fast and geolocate_batch; latlon_batch_fast and
// latlon_batch both ways; an image over threads in both forms, beside the
// machine's own scaling of a pure compute loop on the same threads. Ends
// with the ratios, the CPU model and flags, and the fast level.
// Run by scripts/bench_fast.sh (several runs, and the scalar levels).
// GEOLOCATE_BENCH_THREADS sets the threads (default: min(6, cores)).

#include "../tests/support/synthetic_orbit.hpp"
#include "geolocate.h"
#include "summary_reporter.hpp"
#include "textbook.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double deg = pi / 180.0;
const ellipsoid_params wgs84 = geolocate_wgs84;
constexpr std::size_t n_points = 4096;

// The environment value is clamped to between 1 and the number of cores: 64 on an 8-core machine
// becomes 8, and text that atoi reads as 0 becomes 1.
int bench_threads() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const char *s = std::getenv("GEOLOCATE_BENCH_THREADS"))
        return std::max(1, std::min(cores, std::atoi(s)));
    return std::min(6, cores);
}
// Read by the BENCHMARK lines at the end during static initialisation, so it has to be defined
// above them.
const int threads = bench_threads();

std::mt19937_64 rng(7);
double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// Points over all latitudes and longitudes, heights -500 m to 1,000 km.
struct points {
    // Copying llh gives xyz its size; the constructor overwrites the zeros. The order of the two
    // declarators matters, because llh must exist before it is copied.
    std::vector<double> llh = std::vector<double>(3 * n_points), xyz = llh;
    points() {
        for (std::size_t i = 0; i < n_points; ++i) {
            double *l = &llh[3 * i];
            l[0] = std::asin(uniform(-1.0, 1.0));
            l[1] = uniform(-pi, pi);
            l[2] = uniform(-500.0, 1e6);
        }
        // The exact batch conversion supplies the Cartesian inputs, so the exact, fast and
        // textbook inverse benchmarks all start from the same coordinates.
        latlon_batch(&wgs84, n_points, xyz.data(), 3, llh.data(), 3, GEOLOCATE_LLH_TO_XYZ);
    }
};
const points &pts() {
    static const points p;
    return p;
}

// A satellite at 700 km over latitude `lat`, heading `hdg`.
struct platform_state {
    double pos[3], vel[3];
};
// Draws no random numbers, so equal arguments give equal states and the exact and fast forms can
// be timed on the same platform. The speed is 7,500 m/s and horizontal.
platform_state satellite(double lat, double lon, double hdg) {
    platform_state s{};
    double llh[3] = {lat, lon, 7e5};
    const int32_t to_xyz = 1;
    latlon_(&wgs84, s.pos, llh, &to_xyz);
    // enubasis_ fills the matrix that turns east, north, up components into ECEF ones. The heading
    // counts clockwise from north, so 0 puts the whole speed into the second component.
    double enu[9];
    enubasis_(&lat, &lon, enu);
    const double v[3] = {7500 * std::sin(hdg), 7500 * std::cos(hdg), 0.0};
    matvec_(enu, v, s.vel);
    return s;
}

// --- a range line ---------------------------------------------------------------

constexpr std::size_t line_len = 10000;
struct range_line {
    platform_state s = satellite(0.7, 0.3, 0.2);
    std::vector<double> ranges = std::vector<double>(line_len);
    range_line() {
        // Slant ranges for look angles from 20 to just under 45 degrees over flat ground at the
        // satellite's 700 km: about 745 km to nearly 990 km.
        for (std::size_t i = 0; i < line_len; ++i)
            ranges[i] = 7e5 / std::cos((20.0 + 25.0 * double(i) / line_len) * deg);
    }
};
const range_line &line() {
    static const range_line l;
    return l;
}

// The flag picks the function while the argument list is written once, so the two forms cannot
// drift apart in what they are asked to do. This needs both functions to have the same signature.
template <bool fast> void line_bench(benchmark::State &state) {
    const range_line &l = line();
    std::vector<double> target(3 * line_len), look(line_len), inc(line_len);
    // A single squint, side, position and velocity serve the whole line through strides of 0; just
    // the range advances from sample to sample.
    const double squint = 0.0;
    const int32_t side = -1;
    for (auto _ : state) {
        (fast ? geolocate_batch_fast
              : geolocate_batch)(line_len, l.s.pos, 0, l.s.vel, 0, l.ranges.data(), 1, &squint, 0,
                                 &side, 0, &wgs84, target.data(), 3, look.data(), 1, inc.data(), 1);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = line_len;
}
void line_exact(benchmark::State &s) { line_bench<false>(s); }
void line_fast(benchmark::State &s) { line_bench<true>(s); }

// --- latlon_batch ---------------------------------------------------------------------

template <bool fast, int dir> void latlon_bench(benchmark::State &state) {
    // Both arrays are copied because the direction decides which one is written: 1 fills xyz from
    // llh, 2 fills llh from xyz. The shared points stay untouched, and both buffers are sunk below
    // for the same reason.
    std::vector<double> llh = pts().llh, xyz = pts().xyz;
    for (auto _ : state) {
        (fast ? latlon_batch_fast : latlon_batch)(&wgs84, n_points, xyz.data(), 3, llh.data(), 3,
                                                  dir);
        benchmark::DoNotOptimize(llh.data());
        benchmark::DoNotOptimize(xyz.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
void latlon_forward_exact(benchmark::State &s) { latlon_bench<false, 1>(s); }
void latlon_forward_fast(benchmark::State &s) { latlon_bench<true, 1>(s); }
void latlon_inverse_exact(benchmark::State &s) { latlon_bench<false, 2>(s); }
void latlon_inverse_fast(benchmark::State &s) { latlon_bench<true, 2>(s); }

// --- the textbook floor: single calls against their transcriptions ---------------------

void latlon_forward_single(benchmark::State &state) {
    // latlon_ takes non-const pointers for both triples because either may be the output. In
    // direction 1 llh is the input, which is what the const_cast below relies on: a write through
    // it would change the points that the other benchmarks share.
    const std::vector<double> &llh = pts().llh;
    std::vector<double> xyz(3 * n_points);
    const int32_t d = 1;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            latlon_(&wgs84, &xyz[3 * i], const_cast<double *>(&llh[3 * i]), &d);
        benchmark::DoNotOptimize(xyz.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
// Same points, same loop and same sinks as latlon_forward_single, so the ratio of the two compares
// the bodies of the conversions.
void latlon_forward_textbook(benchmark::State &state) {
    const std::vector<double> &llh = pts().llh;
    std::vector<double> xyz(3 * n_points);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            textbook::geodetic_to_ecef(wgs84.semi_major_axis, wgs84.eccentricity_squared,
                                       &llh[3 * i], &xyz[3 * i]);
        benchmark::DoNotOptimize(xyz.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
void latlon_inverse_single(benchmark::State &state) {
    std::vector<double> xyz = pts().xyz, llh(3 * n_points);
    const int32_t d = 2;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            latlon_(&wgs84, &xyz[3 * i], &llh[3 * i], &d);
        benchmark::DoNotOptimize(llh.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
void latlon_inverse_textbook(benchmark::State &state) {
    const std::vector<double> &xyz = pts().xyz;
    std::vector<double> llh(3 * n_points);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            textbook::ecef_to_geodetic(wgs84.semi_major_axis, wgs84.eccentricity_squared,
                                       &xyz[3 * i], &llh[3 * i]);
        benchmark::DoNotOptimize(llh.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

// Geometries anywhere: a satellite over random points, random heading, look
// angles 20-45 degrees, both sides.
struct geometry {
    platform_state s;
    double range, squint;
    int32_t side;
};
const std::vector<geometry> &geoms() {
    static const std::vector<geometry> g = [] {
        std::vector<geometry> v(n_points);
        // Latitudes stay within about 82 degrees, the arcsine of 0.99. The three draws passed to
        // satellite may be evaluated in either order, so another compiler can produce a different
        // set from the same seed.
        for (geometry &x : v) {
            x.s = satellite(std::asin(uniform(-0.99, 0.99)), uniform(-pi, pi), uniform(-pi, pi));
            x.range = 7e5 / std::cos(uniform(20 * deg, 45 * deg));
            x.squint = uniform(-0.02, 0.02);
            x.side = (rng() & 1) ? 1 : -1;
        }
        return v;
    }();
    return g;
}
void geolocate_single(benchmark::State &state) {
    const std::vector<geometry> &g = geoms();
    // Each sample owns five doubles: the target in 0 to 2, the look angle in 3, the incidence
    // angle in 4. geolocate_textbook uses the same layout.
    std::vector<double> out(5 * n_points);
    const double a = wgs84.semi_major_axis, e2 = wgs84.eccentricity_squared;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            geolocate_(g[i].s.pos, g[i].s.vel, &g[i].range, &g[i].squint, &g[i].side, &a, &e2,
                       &out[5 * i], &out[5 * i + 3], &out[5 * i + 4]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}
void geolocate_textbook(benchmark::State &state) {
    const std::vector<geometry> &g = geoms();
    std::vector<double> out(5 * n_points);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n_points; ++i)
            textbook::geolocate(g[i].s.pos, g[i].s.vel, g[i].range, g[i].squint, g[i].side,
                                wgs84.semi_major_axis, wgs84.eccentricity_squared, &out[5 * i],
                                &out[5 * i + 3], &out[5 * i + 4]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = n_points;
}

// --- an image over threads, and the machine's own scaling --------------------------

constexpr std::size_t image_lines = 240;
// The states come from fixed numbers, 0.0001 rad of latitude apart, so the exact and fast images
// cover the same 240 x 10,000 = 2.4 million samples.
struct image {
    std::vector<platform_state> lines;
    image() {
        for (std::size_t l = 0; l < image_lines; ++l)
            lines.push_back(satellite(0.5 + 1e-4 * double(l), 0.3, 0.2));
    }
};
const image &img() {
    static const image im;
    return im;
}

// Works on lines first up to, but not including, last, with buffers of its own, so several threads
// can run it at once. The image and the ranges are function-local statics, whose initialisation
// C++ makes thread-safe: the first thread to arrive builds them while the others wait.
template <bool fast> double geolocate_lines(std::size_t first, std::size_t last) {
    const image &im = img();
    std::vector<double> target(3 * line_len), look(line_len), inc(line_len);
    const double squint = 0.0;
    const int32_t side = -1;
    double sum = 0.0;
    for (std::size_t l = first; l < last; ++l) {
        (fast ? geolocate_batch_fast : geolocate_batch)(
            line_len, im.lines[l].pos, 0, im.lines[l].vel, 0, line().ranges.data(), 1, &squint, 0,
            &side, 0, &wgs84, target.data(), 3, look.data(), 1, inc.data(), 1);
        sum += target[0] + look[line_len - 1] + inc[line_len / 2];
    }
    return sum;
}

// A pure compute loop: a chain of square roots and divisions per element,
// no memory traffic beyond a few doubles.
double compute(std::size_t first, std::size_t last) {
    // Each step needs the result of the one before, so the 64 steps cannot overlap within an
    // element. The values settle near 2 and stay finite, and the start depends on k so that
    // elements differ.
    double sum = 0.0;
    for (std::size_t k = first; k < last; ++k) {
        double x = 1.0 + 1e-9 * double(k);
        for (int i = 0; i < 64; ++i)
            x = std::sqrt(x + 2.0) / (1.0 + 1e-3 * x);
        sum += x;
    }
    return sum;
}

// Calls f(first, last) on n blocks that together cover 0 to total once. For 240 lines on 7 threads
// the blocks have 34 or 35 lines: 0-34, 34-68 and so on to 205-240. The total is fixed, so times
// for different thread counts compare directly; they include starting and joining the threads.
template <class F> void over_threads(benchmark::State &state, std::size_t total, F f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        std::vector<double> sums(n);
        for (std::size_t t = 0; t < n; ++t)
            pool.emplace_back([&, t] { sums[t] = f(total * t / n, total * (t + 1) / n); });
        for (std::thread &th : pool)
            th.join();
        benchmark::DoNotOptimize(sums.data());
    }
}
void image_exact(benchmark::State &s) {
    over_threads(s, image_lines, geolocate_lines<false>);
    s.counters["n"] = double(image_lines * line_len);
}
void image_fast(benchmark::State &s) {
    over_threads(s, image_lines, geolocate_lines<true>);
    s.counters["n"] = double(image_lines * line_len);
}
void compute_loop(benchmark::State &s) {
    over_threads(s, 2000000, compute);
    s.counters["n"] = 2000000;
}

// --- the range-Doppler image ------------------------------------------------------

// 40 lines of 2,000 pixels from a 700 km orbit (the range-Doppler tests'
// synthetic one), Doppler -200 .. 300 Hz, terrain 0 .. 3 km.
constexpr std::size_t rd_lines = 40, rd_samples = 2000;
struct rd_scene {
    synthetic::orbit o = synthetic::make_orbit(700e3, 130.0, 40.0, 25);
    std::vector<double> doppler, terrain;
    rd_scene() {
        for (std::size_t i = 0; i < rd_lines; ++i)
            for (std::size_t j = 0; j < rd_samples; ++j) {
                doppler.push_back(-200.0 + 500.0 * double((i * 31 + j * 17) % 97) / 96.0);
                terrain.push_back(3000.0 * double((i * 7 + j * 13) % 89) / 88.0);
            }
    }
};
template <bool fast> void rd_image(benchmark::State &state) {
    static const rd_scene sc;
    // 80,000 pixels. Doppler and terrain are passed with a stride of rd_samples from line to line
    // and 1 from pixel to pixel; the output arrays are packed the same way.
    const std::size_t n = rd_lines * rd_samples;
    std::vector<double> lat(n), lon(n), h(n), inc(n), look(n);
    std::vector<int32_t> status(n);
    for (auto _ : state) {
        (fast ? geolocate_doppler_image_fast : geolocate_doppler_image)(
            sc.o.vtime.size(), sc.o.vtime.data(), sc.o.vposition.data(), sc.o.vvelocity.data(), 0,
            rd_lines, nullptr, 10.0, 5.0, 0, rd_samples, nullptr, 800e3, 100.0, sc.doppler.data(),
            rd_samples, 1, 0.0555, -1, sc.terrain.data(), rd_samples, 1, &wgs84, lat.data(),
            lon.data(), h.data(), inc.data(), look.data(), status.data(), rd_samples);
        benchmark::DoNotOptimize(lat.data());
        benchmark::ClobberMemory();
    }
    state.counters["n"] = double(n);
}
void doppler_image_exact(benchmark::State &s) { rd_image<false>(s); }
void doppler_image_fast(benchmark::State &s) { rd_image<true>(s); }

using geolocate_bench::summary_reporter;

// Returns the text after the colon and the blank in the first line that starts with "model name".
// On systems without that file or that line the loop ends and the result is "unknown".
std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

} // namespace

BENCHMARK(line_exact);
BENCHMARK(line_fast);
BENCHMARK(latlon_forward_exact);
BENCHMARK(latlon_forward_fast);
BENCHMARK(latlon_inverse_exact);
BENCHMARK(latlon_inverse_fast);
BENCHMARK(latlon_forward_single);
BENCHMARK(latlon_forward_textbook);
BENCHMARK(latlon_inverse_single);
BENCHMARK(latlon_inverse_textbook);
BENCHMARK(geolocate_single);
BENCHMARK(geolocate_textbook);
BENCHMARK(doppler_image_exact)->Unit(benchmark::kMillisecond);
BENCHMARK(doppler_image_fast)->Unit(benchmark::kMillisecond);
// The iteration counts, 2 here, 4 for the fast image and 3 for the compute loop, end up in the
// benchmark names. The calls to thr in main repeat them and must be changed together with them.
// Real time is used because the work runs in spawned threads.
BENCHMARK(image_exact)
    ->Arg(1)
    ->Arg(threads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(image_fast)
    ->Arg(1)
    ->Arg(threads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(compute_loop)
    ->Arg(1)
    ->Arg(threads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    summary_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    // A benchmark that was filtered out yields NaN, which shows up in the ratios that use it.
    // Nothing here turns a missed target into a failure: the targets are just printed beside the
    // values.
    auto ns = [&](const std::string &k) {
        const auto it = rep.ns.find(k);
        return it == rep.ns.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    };
    // Rebuilds the name the benchmark library gives a run with an argument, a fixed iteration
    // count and real time, such as image_fast/6/iterations:4/real_time.
    auto thr = [&](const char *name, int n, int iters) {
        return ns(std::string(name) + "/" + std::to_string(n) +
                  "/iterations:" + std::to_string(iters) + "/real_time");
    };
    // The flags printed next tell what the processor supports, whereas the fast level is what the
    // library itself reports, so the two can be compared in a saved log.
    __builtin_cpu_init();
    std::printf("\nCPU: %s; avx2 %s, fma %s, avx512f %s; fast level %d; %d threads\n",
                cpu_model().c_str(), __builtin_cpu_supports("avx2") ? "yes" : "no",
                __builtin_cpu_supports("fma") ? "yes" : "no",
                __builtin_cpu_supports("avx512f") ? "yes" : "no", geolocate_fast_level(), threads);
    std::printf("ns per item (fastest repetition, wall time):\n");
    for (const auto &[name, v] : rep.ns)
        std::printf("  %-44s %9.2f ns\n", name.c_str(), v);
    const double img_e1 = thr("image_exact", 1, 2), img_en = thr("image_exact", threads, 2);
    const double img_f1 = thr("image_fast", 1, 4), img_fn = thr("image_fast", threads, 4);
    const double cl1 = thr("compute_loop", 1, 3), cln = thr("compute_loop", threads, 3);
    std::printf("ratios (smaller is faster):\n");
    std::printf("  RATIO range line fast / exact             %.3f  (target <= 0.15)\n",
                ns("line_fast") / ns("line_exact"));
    std::printf("  RATIO latlon_batch dir 2 fast / exact     %.3f  (target <= 0.20)\n",
                ns("latlon_inverse_fast") / ns("latlon_inverse_exact"));
    std::printf("  RATIO latlon_batch dir 1 fast / exact     %.3f\n",
                ns("latlon_forward_fast") / ns("latlon_forward_exact"));
    std::printf("  RATIO image fast / exact, 1 thread        %.3f\n", img_f1 / img_e1);
    std::printf("  RATIO image fast / exact, %d threads       %.3f  (target <= 0.20)\n", threads,
                img_fn / img_en);
    std::printf("  RATIO range-Doppler image fast / exact    %.3f\n",
                ns("doppler_image_fast") / ns("doppler_image_exact"));
    std::printf("  RATIO latlon_ dir 1 / textbook            %.3f\n",
                ns("latlon_forward_single") / ns("latlon_forward_textbook"));
    std::printf("  RATIO latlon_ dir 2 / textbook            %.3f\n",
                ns("latlon_inverse_single") / ns("latlon_inverse_textbook"));
    std::printf("  RATIO geolocate_ / textbook               %.3f\n",
                ns("geolocate_single") / ns("geolocate_textbook"));
    std::printf("scaling on %d threads (speed-up over one thread):\n", threads);
    // Time on one thread over time on all of them. With 12 ns and 2.4 ns per sample an image
    // scales 5.0 times; if the compute loop reaches 5.5, the relative figure in the next line is
    // 0.91, which separates the library's own scaling from the machine's.
    std::printf("  SCALE compute loop %.2f x, exact image %.2f x, fast image %.2f x\n", cl1 / cln,
                img_e1 / img_en, img_f1 / img_fn);
    std::printf("  SCALE relative to the compute loop: exact %.2f, fast %.2f\n",
                (img_e1 / img_en) / (cl1 / cln), (img_f1 / img_fn) / (cl1 / cln));
    return 0;
}
