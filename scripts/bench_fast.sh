#!/bin/sh
# SPDX-License-Identifier: MIT
# The fast forms against the exact ones (bench/bench_fast.cpp), several runs
# of one binary, with the spread of every ratio over the runs: at the level
# the processor gets, and the range line and conversions again at the
# scalar levels (GEOLOCATE_FAST_LEVEL=2: SLEEF's scalar FMA build; 0: libm,
# as a build without SLEEF). Threads: GEOLOCATE_BENCH_THREADS (default 6).
# Usage: scripts/bench_fast.sh [runs, default 3]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-3}
scripts/deps.sh cmake make g++ gcc libbenchmark-dev libgeographiclib-dev libproj-dev libsleef-dev
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGEOLOCATE_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j 6 --target geolocate_bench_fast >/dev/null
bin=build-bench/bench/geolocate_bench_fast
out=build-bench/bench_fast.log
: >"$out"
i=1
while [ "$i" -le "$runs" ]; do
    echo "== run $i of $runs"
    "$bin" --benchmark_min_time=0.5 | tee -a "$out" | grep -E '^(CPU|  RATIO|  SCALE)'
    for level in 2 0; do
        GEOLOCATE_FAST_LEVEL=$level "$bin" --benchmark_min_time=0.5 \
            --benchmark_filter='^(line_(exact|fast)|latlon_(forward|inverse)_(exact|fast)|doppler_image_(exact|fast))$' |
            grep -E '^  RATIO (range line|latlon_batch|range-Doppler)' | sed "s/RATIO /RATIO [level $level] /" |
            tee -a "$out"
    done
    i=$((i + 1))
done
echo "== spread over $runs runs (min .. max)"
grep -E '^  RATIO' "$out" | sed 's/^  RATIO //' |
    awk '{ n = split($0, f, /  +/); k = f[1]; x = f[2] + 0
           if (!(k in lo) || x < lo[k]) lo[k] = x
           if (!(k in hi) || x > hi[k]) hi[k] = x
           if (!(k in seen)) { seen[k] = 1; order[++m] = k } }
         END { for (j = 1; j <= m; ++j) printf "  %-44s %.3f .. %.3f\n", order[j], lo[order[j]], hi[order[j]] }'
grep -E '^  SCALE' "$out"
