// SPDX-License-Identifier: MIT
//
// The benchmarks' console reporter: Google Benchmark's own output, and for
// each benchmark the fastest repetition's wall time per item (the counter
// "n" where a benchmark sets it, else per iteration), from which each
// program prints its ratios. The fastest repetition is the one least
// disturbed by the rest of a shared machine.
#ifndef GEOLOCATE_BENCH_SUMMARY_REPORTER_HPP
#define GEOLOCATE_BENCH_SUMMARY_REPORTER_HPP

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace geolocate_bench {

class summary_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const auto it = r.counters.find("n");
            const double n = it == r.counters.end() ? 1.0 : double(it->second);
            const double per_item = r.GetAdjustedRealTime() *
                                    benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                    benchmark::GetTimeUnitMultiplier(r.time_unit) / n;
            const std::string name = r.run_name.str();
            const auto old = ns.find(name);
            if (old == ns.end() || per_item < old->second)
                ns[name] = per_item;
        }
    }
};

} // namespace geolocate_bench

#endif // GEOLOCATE_BENCH_SUMMARY_REPORTER_HPP
