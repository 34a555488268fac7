#!/bin/sh
# Speed: install what the benchmarks need, build them (Release) in
# build-bench, prove the optimised kernels bit for bit equal to the frozen
# reference, run the benchmarks side by side with GeographicLib and PROJ,
# print ns per call and the ratios against the targets, then count the
# instructions per call under callgrind.
# Usage: scripts/bench.sh [Google Benchmark options, e.g. --benchmark_filter=latlon]
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc libbenchmark-dev libgeographiclib-dev libproj-dev valgrind
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGEOLOCATE_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null

echo "== bit check: optimised kernels against the frozen reference"
build-bench/bench/geolocate_bitcheck 2000000
echo "== glibc sincos against sin and cos"
build-bench/bench/geolocate_sincos_check

echo "== benchmarks"
build-bench/bench/geolocate_bench --benchmark_repetitions=3 --benchmark_min_time=0.5 "$@"

echo "== range-Doppler routines against their baselines"
build-bench/bench/range_doppler/bench_range_doppler --benchmark_repetitions=3 --benchmark_min_time=0.5

echo "== instructions per call (valgrind --tool=callgrind)"
n=100000
for r in latlon1:latlon_ latlon2:latlon_ geolocate:geolocate_; do
    mode=${r%%:*}
    fn=${r#*:}
    out=build-bench/callgrind.$mode.out
    valgrind --tool=callgrind --toggle-collect="$fn" --callgrind-out-file="$out" \
        build-bench/bench/geolocate_callgrind_driver "$mode" "$n" >/dev/null 2>&1
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
    echo "  $mode ($fn): $total instructions over $n calls = $((total / n)) per call"
done
