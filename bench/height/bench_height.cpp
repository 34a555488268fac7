// SPDX-License-Identifier: MIT
//
// geolocate_height_ against geolocate_ on the same samples: one call per
// sample, and range lines through the batch forms. Prints Google
// Benchmark's table, then the ratio of each new routine to its baseline.
//
//   cmake -S . -B build -DGEOLOCATE_BENCHMARKS=ON && cmake --build build
//   build/bench/height/bench_height
#include <geolocate.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Times four routines over one shared set of 72 range lines of 256 samples, so that the two
// printed ratios compare equal work. The set is built once, on the first call of data(), and each
// benchmark fetches it before its timed loop. One benchmark iteration is a full pass over the
// 18432 samples. The reporter stores the times while the table is printed, and main divides them
// once the runs have ended.
constexpr double a = GEOLOCATE_WGS84_A;
constexpr double e2 = GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F);
constexpr double deg = 3.14159265358979323846 / 180.0;
constexpr std::size_t line = 256; // samples per range line

// Range lines: a 700 km platform at 9 latitudes and 8 headings, slant ranges
// 1.05 to 1.5 times the height, terrain from 0 to 4 km.
struct samples {
    std::vector<double> position, velocity, range, terrain;
    std::size_t lines = 0;
    samples() {
        for (double lat = -80.0; lat <= 80.0; lat += 20.0)
            for (double hdg = 0.0; hdg < 360.0; hdg += 45.0) {
                const double la = lat * deg, h = hdg * deg, H = 700e3;
                const double n = a / std::sqrt(1.0 - e2 * (std::sin(la) * std::sin(la)));
                // Geodetic to Earth-fixed coordinates at longitude 0, hence y = 0; the factor 1 -
                // e2 in z accounts for the flattening.
                position.insert(position.end(),
                                {(n + H) * std::cos(la), 0.0, ((1.0 - e2) * n + H) * std::sin(la)});
                // Unit vector with cos(h) along north and sin(h) along east. At latitude 0 and
                // heading 90 degrees it is (0, 1, 0), due east.
                velocity.insert(velocity.end(), {-std::sin(la) * std::cos(h), std::sin(h),
                                                 std::cos(la) * std::cos(h)});
                ++lines;
            }
        for (std::size_t k = 0; k < line; ++k) {
            // Dividing by line - 1 puts the last sample on the far end: k = 0 gives 735 km, k =
            // 255 gives 1050 km.
            range.push_back(700e3 * (1.05 + 0.45 * double(k) / double(line - 1)));
            // A sawtooth in 250 m steps: 0 at k = 0, 4000 m at k = 16, back to 0 at k = 17.
            terrain.push_back(4000.0 * double(k % 17) / 16.0);
        }
    }
};
const samples &data() {
    static const samples s;
    return s;
}

// Named objects rather than literals, because the routines take these inputs by address.
const double squint = 0.0;
const int32_t side = GEOLOCATE_LOOK_RIGHT;

void single_geolocate(benchmark::State &state) {
    const samples &s = data();
    double t[3], l, i;
    for (auto _ : state)
        for (std::size_t p = 0; p < s.lines; ++p)
            for (std::size_t k = 0; k < line; ++k) {
                geolocate_(&s.position[3 * p], &s.velocity[3 * p], &s.range[k], &squint, &side, &a,
                           &e2, t, &l, &i);
                // Makes the compiler treat the result as used, so that the call is not dropped as
                // dead code.
                benchmark::DoNotOptimize(t);
            }
    state.SetItemsProcessed(state.iterations() * int64_t(s.lines * line));
}

void single_height(benchmark::State &state) {
    const samples &s = data();
    double t[3], l, i;
    int32_t it;
    for (auto _ : state)
        for (std::size_t p = 0; p < s.lines; ++p)
            for (std::size_t k = 0; k < line; ++k) {
                benchmark::DoNotOptimize(geolocate_height_(&s.position[3 * p], &s.velocity[3 * p],
                                                           &s.range[k], &squint, &side, &a, &e2,
                                                           &s.terrain[k], t, &l, &i, &it));
                benchmark::DoNotOptimize(t);
            }
    state.SetItemsProcessed(state.iterations() * int64_t(s.lines * line));
}

void batch_geolocate(benchmark::State &state) {
    const samples &s = data();
    const ellipsoid_params ell = {a, e2};
    // The output buffers are allocated before the loop, which keeps allocation out of the timing.
    std::vector<double> t(3 * line), l(line), i(line);
    for (auto _ : state)
        for (std::size_t p = 0; p < s.lines; ++p) {
            // Stride 0 holds one position, velocity, squint and side for the whole line, while
            // ranges advance by 1 and targets by 3 doubles.
            geolocate_batch(line, &s.position[3 * p], 0, &s.velocity[3 * p], 0, s.range.data(), 1,
                            &squint, 0, &side, 0, &ell, t.data(), 3, l.data(), 1, i.data(), 1);
            benchmark::DoNotOptimize(t.data());
        }
    state.SetItemsProcessed(state.iterations() * int64_t(s.lines * line));
}

void batch_height(benchmark::State &state) {
    const samples &s = data();
    const ellipsoid_params ell = {a, e2};
    std::vector<double> t(3 * line), l(line), i(line);
    std::vector<int32_t> it(line), st(line);
    for (auto _ : state)
        for (std::size_t p = 0; p < s.lines; ++p) {
            benchmark::DoNotOptimize(geolocate_height_batch(
                line, &s.position[3 * p], 0, &s.velocity[3 * p], 0, s.range.data(), 1, &squint, 0,
                &side, 0, s.terrain.data(), 1, &ell, t.data(), 3, l.data(), 1, i.data(), 1,
                it.data(), 1, st.data(), 1));
            benchmark::DoNotOptimize(t.data());
        }
    state.SetItemsProcessed(state.iterations() * int64_t(s.lines * line));
}

BENCHMARK(single_geolocate);
BENCHMARK(single_height);
BENCHMARK(batch_geolocate);
BENCHMARK(batch_height);

// Console output plus the ratios of each new routine to its baseline.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    // Time per iteration, keyed by the full benchmark name; a later run of the same name replaces
    // the earlier value.
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char *, const char *> pairs[] = {{"single_height", "single_geolocate"},
                                                           {"batch_height", "batch_geolocate"}};
    // A benchmark filtered out on the command line has no entry. The counts are checked first
    // because operator[] would insert a zero and spoil the ratio.
    for (const auto &[mine, base] : pairs)
        if (reporter.ns.count(mine) != 0 && reporter.ns.count(base) != 0)
            std::printf("%s / %s = %.2f\n", mine, base, reporter.ns[mine] / reporter.ns[base]);
    benchmark::Shutdown();
    return 0;
}
