// SPDX-License-Identifier: MIT
//
// The range-Doppler routines against their baselines on the same pixels:
// geolocate_doppler_ against geolocate_height_ per sample, the image form
// against geolocate_doppler_batch over the same lines, and ground to pixel
// against geolocate_doppler_ per point. Prints Google Benchmark's table,
// then the ratios.
//
//   cmake -S . -B build -DGEOLOCATE_BENCHMARKS=ON && cmake --build build
//   build/bench/range_doppler/bench_range_doppler
#include <geolocate.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds one synthetic radar scene and times both directions over it: pixel to ground from the
// line states, and ground back to pixel from the points that the first direction produced. The
// scene is created on the first call of data() and only read afterwards, so the benchmarks share
// the same 16384 pixels. A plain secant solver serves as a second baseline for ground to pixel.
// The reporter keeps the fastest time of each benchmark; main prints the ratios and then solves
// the targets once more, untimed, to compare the answers of the two methods.
constexpr double a = GEOLOCATE_WGS84_A;
constexpr double e2 = GEOLOCATE_E2_FROM_INV_F(GEOLOCATE_WGS84_INV_F);
constexpr double deg = 3.14159265358979323846 / 180.0;
constexpr std::size_t lines = 64, samples = 256;
// The line times stay inside the span of the state vectors, 0 to 240 s, so interpolation never has
// to extrapolate.
constexpr double t0 = 5.0, dt = 3.5; // lines from 5 s to 225.5 s
// Slant ranges run from 800 km to 1055 km, the last being 800 + 255 * 1.
constexpr double r0 = 800e3, dr = 1000.0;
const ellipsoid_params ell = {a, e2};
const int32_t side = GEOLOCATE_LOOK_RIGHT;
const double lambda = GEOLOCATE_SPEED_OF_LIGHT / 5.405e9;

// A circular 700 km orbit, inclination 98.2 deg, rotated with the Earth:
// 25 state vectors 10 s apart. Timing needs no perturbations.
struct scene {
    // The vectors are flat, with three doubles per point, so entry k starts at 3 * k.
    std::vector<double> times, pos, vel;    // the state vectors
    std::vector<double> lpos, lvel;         // each line's interpolated state
    std::vector<double> range, terrain, fd; // per sample of a line
    std::vector<double> targets;            // every pixel's ground point
    // The order of the steps matters: the state vectors feed the line states, and these together
    // with the per-sample inputs feed the targets.
    scene() {
        const double gm = 3.986004418e14, w = 7.292115e-5, r = a + 700e3;
        // Mean motion from Kepler's third law, about 1.06e-3 rad/s here, so the 240 s arc covers
        // some 14.6 degrees of the orbit.
        const double n = std::sqrt(gm / (r * r * r)), inc = 98.2 * deg;
        for (int k = 0; k < 25; ++k) {
            // u is the angle along the orbit from its node. th is the node's longitude in the
            // Earth-fixed frame, which drifts back by about 1 degree over the arc as the Earth
            // turns.
            const double t = 10.0 * k, u = 130.0 * deg + n * t, th = 40.0 * deg - w * t;
            const double xo = r * std::cos(u), yo = r * std::sin(u);
            const double vxo = -r * n * std::sin(u), vyo = r * n * std::cos(u);
            // Inertial, then Earth-fixed (rotate by -w t; subtract w x r).
            const double x = xo, y = yo * std::cos(inc), z = yo * std::sin(inc);
            const double vx = vxo, vy = vyo * std::cos(inc), vz = vyo * std::sin(inc);
            const double c = std::cos(th), s = std::sin(th);
            const double px = c * x - s * y, py = s * x + c * y;
            // w x r is (-w py, w px, 0), so subtracting it adds w py to x, takes w px from y and
            // leaves z alone. The rotated position has to be known first.
            const double vpx = c * vx - s * vy + w * py, vpy = s * vx + c * vy - w * px;
            times.push_back(t);
            pos.insert(pos.end(), {px, py, z});
            vel.insert(vel.end(), {vpx, vpy, vz});
        }
        for (std::size_t i = 0; i < lines; ++i) {
            double p[3], v[3];
            geolocate_orbit_interpolate(times.size(), times.data(), pos.data(), vel.data(),
                                        t0 + double(i) * dt, p, v);
            lpos.insert(lpos.end(), p, p + 3);
            lvel.insert(lvel.end(), v, v + 3);
        }
        for (std::size_t j = 0; j < samples; ++j) {
            range.push_back(r0 + double(j) * dr);
            terrain.push_back(4000.0 * double(j % 17) / 16.0);
            // Zero Doppler for each sample, matching the zero that the ground to pixel benchmarks
            // pass, so these should recover the original line times and ranges.
            fd.push_back(0.0);
        }
        for (std::size_t i = 0; i < lines; ++i)
            for (std::size_t j = 0; j < samples; ++j) {
                double t[3], l, in;
                int32_t it;
                geolocate_doppler_(&lpos[3 * i], &lvel[3 * i], &range[j], &fd[j], &lambda, &side,
                                   &a, &e2, &terrain[j], t, &l, &in, &it);
                // Stored line by line: pixel (i, j) starts at 3 * (256 * i + j), so (2, 3) is at
                // 1545. The terrain form's row length and the secant loop's warm start both rely
                // on this order.
                targets.insert(targets.end(), t, t + 3);
            }
    }
};
const scene &data() {
    static const scene s;
    return s;
}

const double squint = 0.0;
constexpr int64_t pixels = int64_t(lines * samples);

void single_height(benchmark::State &state) {
    const scene &s = data();
    double t[3], l, i;
    int32_t it;
    for (auto _ : state)
        for (std::size_t p = 0; p < lines; ++p)
            for (std::size_t k = 0; k < samples; ++k) {
                benchmark::DoNotOptimize(geolocate_height_(&s.lpos[3 * p], &s.lvel[3 * p],
                                                           &s.range[k], &squint, &side, &a, &e2,
                                                           &s.terrain[k], t, &l, &i, &it));
                benchmark::DoNotOptimize(t);
            }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void single_doppler(benchmark::State &state) {
    const scene &s = data();
    double t[3], l, i;
    int32_t it;
    for (auto _ : state)
        for (std::size_t p = 0; p < lines; ++p)
            for (std::size_t k = 0; k < samples; ++k) {
                benchmark::DoNotOptimize(
                    geolocate_doppler_(&s.lpos[3 * p], &s.lvel[3 * p], &s.range[k], &s.fd[k],
                                       &lambda, &side, &a, &e2, &s.terrain[k], t, &l, &i, &it));
                benchmark::DoNotOptimize(t);
            }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void batch_doppler(benchmark::State &state) {
    const scene &s = data();
    std::vector<double> t(3 * samples), l(samples), i(samples);
    std::vector<int32_t> it(samples), st(samples);
    for (auto _ : state)
        for (std::size_t p = 0; p < lines; ++p) {
            benchmark::DoNotOptimize(geolocate_doppler_batch(
                samples, &s.lpos[3 * p], 0, &s.lvel[3 * p], 0, s.range.data(), 1, s.fd.data(), 1,
                &lambda, 0, &side, 0, s.terrain.data(), 1, &ell, t.data(), 3, l.data(), 1, i.data(),
                1, it.data(), 1, st.data(), 1));
            benchmark::DoNotOptimize(t.data());
        }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void image_doppler(benchmark::State &state) {
    const scene &s = data();
    std::vector<double> lat(pixels), lon(pixels), h(pixels), inc(pixels), look(pixels);
    std::vector<int32_t> st(pixels);
    const double zero = 0.0;
    for (auto _ : state) {
        // Takes the state vectors and the grids t0, dt and r0, dr where batch_doppler gets ready
        // line states, so finding each line's state is part of this time. The terrain strides 0
        // and 1 reuse one row of 256 heights for each line.
        benchmark::DoNotOptimize(geolocate_doppler_image(
            s.times.size(), s.times.data(), s.pos.data(), s.vel.data(), 0, lines, nullptr, t0, dt,
            0, samples, nullptr, r0, dr, &zero, 0, 0, lambda, side, s.terrain.data(), 0, 1, &ell,
            lat.data(), lon.data(), h.data(), inc.data(), look.data(), st.data(), samples));
        benchmark::DoNotOptimize(lat.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void single_radar_coordinates(benchmark::State &state) {
    const scene &s = data();
    double t, r;
    int32_t it;
    for (auto _ : state)
        for (std::size_t k = 0; k < std::size_t(pixels); ++k) {
            // Each call handles one target and is handed the whole state vector table again.
            benchmark::DoNotOptimize(geolocate_radar_coordinates(
                s.times.size(), s.times.data(), s.pos.data(), s.vel.data(), &ell, &s.targets[3 * k],
                0.0, lambda, &t, &r, &it));
            benchmark::DoNotOptimize(t);
        }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void batch_radar_coordinates(benchmark::State &state) {
    const scene &s = data();
    std::vector<double> t(pixels), r(pixels);
    std::vector<int32_t> it(pixels), st(pixels);
    const double zero = 0.0;
    for (auto _ : state) {
        // The targets advance by 3 doubles, while stride 0 applies the one Doppler value to all of
        // them.
        benchmark::DoNotOptimize(geolocate_radar_coordinates_batch(
            s.times.size(), s.times.data(), s.pos.data(), s.vel.data(), &ell, pixels,
            s.targets.data(), 3, &zero, 0, lambda, t.data(), 1, r.data(), 1, it.data(), 1,
            st.data(), 1));
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

BENCHMARK(single_height);
BENCHMARK(single_doppler);
BENCHMARK(batch_doppler);
BENCHMARK(image_doppler);
BENCHMARK(single_radar_coordinates);
BENCHMARK(batch_radar_coordinates);
void terrain_radar_coordinates(benchmark::State &state) {
    const scene &s = data();
    std::vector<double> t(pixels), r(pixels);
    std::vector<int32_t> st(pixels);
    // Holds pointers into the scene's vectors and copies nothing; the scene is static, so they
    // stay valid.
    const geolocate_orbit o = {s.times.size(), s.times.data(), s.pos.data(), s.vel.data()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(geolocate_terrain_radar_coordinates(
            &o, &ell, pixels, samples, s.targets.data(), 0.0, lambda, t.data(), r.data(),
            st.data()));
        benchmark::DoNotOptimize(t.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

// The baseline of ground to pixel: a plain scalar secant loop on
// F(t) = V . (T - P) (zero Doppler), with the same 8-point Lagrange
// interpolation of the same state vectors (each weight the textbook product
// of ratios), each target started from the previous target's time (and
// that plus 1 ms for the second point), stopping when the step is below
// 1e-10 s; the target from its geodetic coordinates by the textbook
// formula. Nothing is checked: no bracket, no safeguard, no status.
struct secant_result {
    // Zero-Doppler time in seconds, on the clock of the state vectors, and slant range in metres.
    double time, range;
};

// Interpolates position and velocity at t from 8 neighbouring state vectors. It needs at least 8
// of them, since n - 8 is unsigned and would wrap; the scene has 25.
inline void plain_state(const scene &s, double t, double *p, double *v) {
    const std::size_t n = s.times.size();
    std::size_t i = 0;
    // Finds the last vector at or before t; i stays 0 for earlier times and stops at n - 1 for
    // later ones.
    while (i + 1 < n && s.times[i + 1] <= t)
        ++i;
    // Puts t in the middle of the window where possible, then shifts the window to fit the table.
    // At t = 100, i = 10 selects vectors 7 to 14; at t = 225.5, i = 22 would start at 19 and is
    // pulled back to 17.
    std::size_t first = i >= 3 ? i - 3 : 0;
    if (first > n - 8)
        first = n - 8;
    p[0] = p[1] = p[2] = v[0] = v[1] = v[2] = 0.0;
    for (std::size_t j = first; j < first + 8; ++j) {
        // The weight is 1 at the vector's own time and 0 at the other seven, so the state vectors
        // themselves are reproduced.
        double w = 1.0;
        for (std::size_t m = first; m < first + 8; ++m)
            if (m != j)
                w *= (t - s.times[m]) / (s.times[j] - s.times[m]);
        for (std::size_t c = 0; c < 3; ++c) {
            p[c] += w * s.pos[3 * j + c];
            v[c] += w * s.vel[3 * j + c];
        }
    }
}

// Positive while the target is still ahead of the platform and negative once it has been passed;
// the root is the moment of closest approach along the track.
inline double plain_f(const scene &s, const double *x, double t) {
    double p[3], v[3];
    plain_state(s, t, p, v);
    return v[0] * (x[0] - p[0]) + v[1] * (x[1] - p[1]) + v[2] * (x[2] - p[2]);
}

// llh holds latitude and longitude in radians and height in metres, as the pixel to ground
// routines stored them in targets.
inline secant_result plain_secant(const scene &s, const double *llh, double start) {
    const double sl = std::sin(llh[0]), cl = std::cos(llh[0]);
    const double big_n = a / std::sqrt(1.0 - e2 * sl * sl);
    const double x[3] = {(big_n + llh[2]) * cl * std::cos(llh[1]),
                         (big_n + llh[2]) * cl * std::sin(llh[1]),
                         (big_n * (1.0 - e2) + llh[2]) * sl};
    double ta = start, tb = start + 1e-3;
    double fa = plain_f(s, x, ta), fb = plain_f(s, x, tb);
    for (int k = 0; k < 30; ++k) {
        // Root of the straight line through the last two points. With (10, 8) and (11, 4) the next
        // time is 11 - 4 * 1 / (4 - 8) = 12.
        const double tn = tb - fb * (tb - ta) / (fb - fa);
        // The old tb and fb must move to ta and fa before tb is overwritten.
        ta = tb, fa = fb, tb = tn;
        // Leaving before fb is refreshed saves an interpolation, as fb is not used after the loop.
        if (std::fabs(tb - ta) < 1e-10)
            break;
        fb = plain_f(s, x, tb);
    }
    double p[3], v[3];
    // The loop keeps only function values, so the state at the final time is computed once more
    // for the range.
    plain_state(s, tb, p, v);
    const double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    return {tb, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])};
}

void secant_loop(benchmark::State &state) {
    const scene &s = data();
    std::vector<double> t(pixels), r(pixels);
    for (auto _ : state) {
        // Starts from the middle of the span, 120 s, and is reset in each iteration so that every
        // pass does the same work.
        double start = 0.5 * (s.times.front() + s.times.back());
        for (std::size_t k = 0; k < std::size_t(pixels); ++k) {
            const secant_result x = plain_secant(s, &s.targets[3 * k], start);
            t[k] = x.time;
            r[k] = x.range;
            // Targets of one line share nearly the same time, so this is a close first guess until
            // the next line, 3.5 s later.
            start = x.time;
        }
        benchmark::DoNotOptimize(t.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

BENCHMARK(terrain_radar_coordinates);
BENCHMARK(secant_loop);

class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The fastest repetition of each benchmark.
        for (const Run &r : runs) {
            // Skips aggregates such as the mean or standard deviation of repetitions; a small
            // deviation would otherwise win as the fastest time.
            if (r.run_type != Run::RT_Iteration)
                continue;
            // The bare function name, without suffixes for arguments or repetitions, so that it
            // matches the names looked up in main.
            const std::string name = r.run_name.function_name;
            const double t = r.GetAdjustedRealTime();
            // The count comes first: reading ns[name] for a new name would insert 0, which no real
            // time could beat.
            if (ns.count(name) == 0 || t < ns[name])
                ns[name] = t;
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every benchmark covers the same pixels, so the ratios are per pixel.
    const std::pair<const char *, const char *> pairs[] = {
        {"single_doppler", "single_height"},
        {"image_doppler", "batch_doppler"},
        {"single_radar_coordinates", "single_doppler"},
        {"batch_radar_coordinates", "single_doppler"}};
    for (const auto &[mine, base] : pairs)
        if (reporter.ns.count(mine) != 0 && reporter.ns.count(base) != 0)
            std::printf("%s / %s = %.2f\n", mine, base, reporter.ns[mine] / reporter.ns[base]);
    // Ground to pixel against the plain secant loop (the target: 0.8).
    for (const char *mine : {"batch_radar_coordinates", "terrain_radar_coordinates"})
        if (reporter.ns.count(mine) != 0 && reporter.ns.count("secant_loop") != 0)
            std::printf("%s / secant_loop = %.3f\n", mine,
                        reporter.ns[mine] / reporter.ns["secant_loop"]);
    // And their answers: the largest differences over the pixels.
    {
        // Builds the scene here if a filter kept every benchmark from running.
        const scene &s = data();
        std::vector<double> t(pixels), r(pixels);
        std::vector<int32_t> it(pixels), st(pixels);
        const double zero = 0.0;
        geolocate_radar_coordinates_batch(s.times.size(), s.times.data(), s.pos.data(),
                                          s.vel.data(), &ell, pixels, s.targets.data(), 3, &zero,
                                          0, lambda, t.data(), 1, r.data(), 1, it.data(), 1,
                                          st.data(), 1);
        double dt_max = 0.0, dr_max = 0.0, steps = 0.0;
        // The same start and target order as in secant_loop, so the compared answers are the ones
        // that were timed.
        double start = 0.5 * (s.times.front() + s.times.back());
        for (std::size_t k = 0; k < std::size_t(pixels); ++k) {
            const secant_result x = plain_secant(s, &s.targets[3 * k], start);
            start = x.time;
            dt_max = std::fmax(dt_max, std::fabs(x.time - t[k]));
            dr_max = std::fmax(dr_max, std::fabs(x.range - r[k]));
            // Sums the iteration counts reported by the batch; dividing by the 16384 pixels gives
            // the mean per target.
            steps += it[k];
        }
        std::printf("batch against the secant loop: time within %.2g s, range within %.2g m; "
                    "%.2f Newton steps a target\n",
                    dt_max, dr_max, steps / double(pixels));
    }
    benchmark::Shutdown();
    return 0;
}
