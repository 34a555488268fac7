// SPDX-License-Identifier: MIT
//
// Sixteen threads geolocate at once, each on its own ellipsoid, through
// geolocate_ and geolocate_batch. Every result must equal, bit for bit, the
// one computed beforehand on a single thread, and a reader sampling
// ellipsoid_ meanwhile must always find in each field a value that some
// call stored. Under ThreadSanitizer the test also shows that nothing races.
//
// GEOLOCATE_THREAD_CALLS sets the total number of calls (default 10^6); the
// ThreadSanitizer run sets it lower to stay quick.
#include "scenes.hpp"

#include <geolocate.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace scenes;

constexpr int n_threads = 16;
constexpr std::size_t batch_len = 8; // samples per geolocate_batch call

struct sample {
    double position[3], velocity[3], range, squint;
    int32_t look_side;
};

// The ellipsoid of thread t: all different in both fields.
ellipsoid_params ellipsoid_of(int t) {
    const ellipsoid_params w = wgs84();
    return {w.semi_major_axis + 1000.0 * t, w.eccentricity_squared * (1.0 + 0.01 * t)};
}

long total_calls() {
    const char *s = std::getenv("GEOLOCATE_THREAD_CALLS");
    const long n = s ? std::atol(s) : 1000000L;
    return n > 0 ? n : 1000000L;
}

TEST(Threads, ConcurrentGeolocationsEqualSingleThreadResults) {
    // Samples from every Earth acquisition, batch_len consecutive ranges of
    // one line per group, so that a batch call shares its platform work.
    std::vector<sample> samples;
    for (const acquisition &q : acquisitions()) {
        if (q.ellipsoid.semi_major_axis != wgs84().semi_major_axis)
            continue;
        for (int k = 0; k < 4; ++k) {
            sample s{};
            platform_state(q, k, s.position, s.velocity);
            s.squint = q.squint;
            s.look_side = q.look_side;
            for (std::size_t j = 0; j < batch_len; ++j) {
                s.range = range_of(q, static_cast<int>(j + 3 * static_cast<std::size_t>(k)), 24);
                samples.push_back(s);
            }
        }
    }
    const std::size_t ns = samples.size();
    ASSERT_EQ(ns % batch_len, 0u);

    // Single-thread reference for every (ellipsoid, sample).
    std::vector<std::vector<result>> want(n_threads, std::vector<result>(ns));
    for (int t = 0; t < n_threads; ++t) {
        const ellipsoid_params e = ellipsoid_of(t);
        for (std::size_t k = 0; k < ns; ++k) {
            const sample &s = samples[k];
            result &r = want[static_cast<std::size_t>(t)][k];
            geolocate_(s.position, s.velocity, &s.range, &s.squint, &s.look_side,
                       &e.semi_major_axis, &e.eccentricity_squared, r.target, &r.look,
                       &r.incidence);
        }
    }

    // Each thread alternates one geolocate_ call per sample of a group with
    // one geolocate_batch call over the group (platform of stride 0).
    const long calls = total_calls();
    const long calls_per_round = static_cast<long>(batch_len) + 1;
    const long rounds = (calls + n_threads * calls_per_round - 1) / (n_threads * calls_per_round);
    std::atomic<long> mismatches{0}, done_calls{0};
    std::atomic<bool> running{true};
    std::atomic<long> record_samples{0}, record_bad{0};
    std::latch start(n_threads + 1);

    auto worker = [&](int t) {
        const ellipsoid_params e = ellipsoid_of(t);
        const std::vector<result> &ref = want[static_cast<std::size_t>(t)];
        long bad = 0, made = 0;
        start.arrive_and_wait();
        for (long r = 0; r < rounds; ++r) {
            const std::size_t g = static_cast<std::size_t>(r + t) % (ns / batch_len);
            const sample *s = &samples[g * batch_len];
            for (std::size_t j = 0; j < batch_len; ++j) {
                result out;
                geolocate_(s[j].position, s[j].velocity, &s[j].range, &s[j].squint, &s[j].look_side,
                           &e.semi_major_axis, &e.eccentricity_squared, out.target, &out.look,
                           &out.incidence);
                bad += compare(ref[g * batch_len + j], out).empty() ? 0 : 1;
            }
            result out[batch_len];
            const ptrdiff_t stride = sizeof(sample) / sizeof(double);
            static_assert(sizeof(sample) % sizeof(double) == 0, "samples tile in doubles");
            geolocate_batch(batch_len, s[0].position, 0, s[0].velocity, 0, &s[0].range, stride,
                            &s[0].squint, 0, &s[0].look_side, 0, &e, out[0].target, 5, &out[0].look,
                            5, &out[0].incidence, 5);
            for (std::size_t j = 0; j < batch_len; ++j)
                bad += compare(ref[g * batch_len + j], out[j]).empty() ? 0 : 1;
            made += calls_per_round;
        }
        mismatches += bad;
        done_calls += made;
    };

    // The reader: through geolocate_last_ellipsoid, the race-free way for a
    // C or Fortran program to read the record while calls run.
    std::vector<double> written_a, written_e2;
    for (int t = 0; t < n_threads; ++t) {
        written_a.push_back(ellipsoid_of(t).semi_major_axis);
        written_e2.push_back(ellipsoid_of(t).eccentricity_squared);
    }
    auto known = [](const std::vector<double> &set, double v) {
        for (double w : set)
            if (same_bits(w, v))
                return true;
        return false;
    };
    auto reader = [&] {
        long seen = 0, bad = 0;
        start.arrive_and_wait();
        while (running.load(std::memory_order_relaxed)) {
            ellipsoid_params r;
            geolocate_last_ellipsoid(&r);
            const double a = r.semi_major_axis, e2 = r.eccentricity_squared;
            bad += (known(written_a, a) ? 0 : 1) + (known(written_e2, e2) ? 0 : 1);
            ++seen;
        }
        record_samples = seen;
        record_bad = bad;
    };

    std::thread rd(reader);
    std::vector<std::thread> pool;
    for (int t = 0; t < n_threads; ++t)
        pool.emplace_back(worker, t);
    for (std::thread &th : pool)
        th.join();
    running = false;
    rd.join();

    EXPECT_GE(done_calls.load(), calls);
    EXPECT_EQ(mismatches.load(), 0) << "results differing from the single-thread ones";
    EXPECT_GT(record_samples.load(), 0);
    EXPECT_EQ(record_bad.load(), 0) << "ellipsoid_ fields holding a value no call stored, out of "
                                    << record_samples.load() << " samples";
    // After the threads, the record holds one thread's ellipsoid field by field.
    EXPECT_TRUE(known(written_a, ellipsoid_.semi_major_axis));
    EXPECT_TRUE(known(written_e2, ellipsoid_.eccentricity_squared));
}

} // namespace
