#!/bin/sh
# SPDX-License-Identifier: MIT
# Fuzz every exported routine for a bounded time, starting from the
# committed corpus (fuzz/corpus), with AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs its missing Debian packages.
#   GEOLOCATE_FUZZ_SECONDS  total time (default 90)
#   GEOLOCATE_FUZZ_JOBS     parallel fuzzing processes (default: all cores)
# New inputs go to build-fuzz/corpus, not into the committed corpus; to keep
# the interesting ones, merge them:  build-fuzz/fuzz/geolocate_fuzz -merge=1
# fuzz/corpus build-fuzz/corpus. A finding is written to build-fuzz/artifacts
# and fails the script; replay it with  build-fuzz/fuzz/geolocate_fuzz FILE.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make gcc g++ clang-14 libclang-rt-14-dev
seconds=${GEOLOCATE_FUZZ_SECONDS:-90}
jobs=${GEOLOCATE_FUZZ_JOBS:-$(nproc)}
export CC=clang-14 CXX=clang++-14
# Only the library and the fuzz target: no test suite needed here.
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGEOLOCATE_WERROR=ON \
    -DGEOLOCATE_SANITIZE=address,undefined -DGEOLOCATE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target geolocate_fuzz geolocate_fuzz_scene
mkdir -p build-fuzz/corpus build-fuzz/artifacts build-fuzz/corpus_scene
cp fuzz/corpus/* build-fuzz/corpus/
cp fuzz/corpus_scene/* build-fuzz/corpus_scene/
# The instrumented library loads the shared sanitizer runtime; the fuzz
# target is linked with it first, so the order check is only a formality.
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Fork mode sets aside seeds that crash, so first replay the committed
# corpus once: an input that once showed a fault must still pass.
{ build-fuzz/fuzz/geolocate_fuzz -runs=0 fuzz/corpus &&
  build-fuzz/fuzz/geolocate_fuzz_scene -runs=0 fuzz/corpus_scene; } >build-fuzz/replay.log 2>&1 || {
    tail -n 40 build-fuzz/replay.log >&2
    echo "fuzz: a committed corpus input fails" >&2
    exit 1
}
echo "fuzzing for ${seconds} s with ${jobs} processes" >&2
# From inside build-fuzz, where fork mode leaves its per-job logs.
if (cd build-fuzz && fuzz/geolocate_fuzz -fork="$jobs" -max_total_time="$seconds" \
    -artifact_prefix=artifacts/ -print_final_stats=1 corpus >fuzz.log 2>&1); then
    tail -n 3 build-fuzz/fuzz.log >&2
    echo "fuzz: no finding in ${seconds} s" >&2
else
    tail -n 60 build-fuzz/fuzz.log >&2
    echo "fuzz: FINDING; artifacts:" >&2
    ls -l build-fuzz/artifacts >&2
    exit 1
fi
# The scene routines' target (fuzz/fuzz_scene.cpp), a quarter of the time.
scene_seconds=$(( (seconds + 3) / 4 ))
if (cd build-fuzz && fuzz/geolocate_fuzz_scene -fork="$jobs" -max_total_time="$scene_seconds" \
    -artifact_prefix=artifacts/ -print_final_stats=1 corpus_scene >fuzz_scene.log 2>&1); then
    tail -n 3 build-fuzz/fuzz_scene.log >&2
    echo "fuzz: no finding in the scene routines in ${scene_seconds} s" >&2
else
    tail -n 60 build-fuzz/fuzz_scene.log >&2
    echo "fuzz: FINDING in the scene routines; artifacts:" >&2
    ls -l build-fuzz/artifacts >&2
    exit 1
fi
