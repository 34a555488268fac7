#!/bin/sh
# SPDX-License-Identifier: MIT
# Fuzz every exported routine for a bounded time, starting from the
# committed corpus (fuzz/corpus), then the tool's Sentinel-1 annotation
# reader from fuzz/corpus-annotation and annotations cut down from the real
# products of ../shared/realworld (made here, not committed), with
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs its missing
# Debian packages.
#   GEOLOCATE_FUZZ_SECONDS  total time (default 90): two thirds for the
#                           routines, one third for the reader
#   GEOLOCATE_FUZZ_JOBS     parallel fuzzing processes (default: all cores)
# New inputs go to build-fuzz/corpus, not into the committed corpus; to keep
# the interesting ones, merge them:  build-fuzz/fuzz/geolocate_fuzz -merge=1
# fuzz/corpus build-fuzz/corpus. A finding is written to build-fuzz/artifacts
# and fails the script; replay it with  build-fuzz/fuzz/geolocate_fuzz FILE.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make gcc g++ clang-14 libclang-rt-14-dev libtinyxml2-dev zlib1g-dev \
    libfmt-dev python3
total=${GEOLOCATE_FUZZ_SECONDS:-90}
reader_seconds=$((total / 3))
seconds=$((total - reader_seconds))
jobs=${GEOLOCATE_FUZZ_JOBS:-$(nproc)}
export CC=clang-14 CXX=clang++-14
# Only the library and the fuzz target: no test suite needed here.
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGEOLOCATE_WERROR=ON \
    -DGEOLOCATE_SANITIZE=address,undefined -DGEOLOCATE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target geolocate_fuzz geolocate_fuzz_scene \
    geolocate_fuzz_annotation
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

# The annotation reader: the committed seeds, then annotations cut down to
# a few KB from the real products where ../shared is there.
mkdir -p build-fuzz/corpus-annotation build-fuzz/artifacts-annotation
cp fuzz/corpus-annotation/* build-fuzz/corpus-annotation/
build-fuzz/fuzz/geolocate_fuzz_annotation -runs=0 fuzz/corpus-annotation \
    >build-fuzz/replay-annotation.log 2>&1 || {
    tail -n 40 build-fuzz/replay-annotation.log >&2
    echo "fuzz: a committed annotation input fails" >&2
    exit 1
}
if [ -d ../shared/realworld ]; then
    /usr/bin/python3 fuzz/cut_annotation.py build-fuzz/corpus-annotation \
        ../shared/realworld/*.xml.gz
else
    echo "fuzz: ../shared/realworld is absent; the reader starts from the committed seeds only" >&2
fi
echo "fuzzing the annotation reader for ${reader_seconds} s with ${jobs} processes" >&2
if (cd build-fuzz && fuzz/geolocate_fuzz_annotation -fork="$jobs" \
    -max_total_time="$reader_seconds" -artifact_prefix=artifacts-annotation/ \
    -print_final_stats=1 corpus-annotation >fuzz-annotation.log 2>&1); then
    tail -n 3 build-fuzz/fuzz-annotation.log >&2
    echo "fuzz: no finding in the annotation reader in ${reader_seconds} s" >&2
else
    tail -n 60 build-fuzz/fuzz-annotation.log >&2
    echo "fuzz: FINDING in the annotation reader; artifacts:" >&2
    ls -l build-fuzz/artifacts-annotation >&2
    exit 1
fi
