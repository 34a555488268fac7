#!/bin/sh
# SPDX-License-Identifier: MIT
# Sanitizer builds with Debian's clang 14:
#  1. the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#     no recovery (the first report fails its test), in build-asan;
#  2. the thread tests (label "thread") under ThreadSanitizer, in build-tsan.
# Installs its missing Debian packages. Fails on any sanitizer report.
#
# Tests that run an interpreter or a program built by another compiler load
# the instrumented library into a process whose main executable carries no
# sanitizer runtime:
#  - Fortran (and other non-clang) callers: the runtime is a shared library
#    the instrumented libgeolocate depends on; ASan's check that it loads
#    first is switched off (verify_asan_link_order=0), and they run in the
#    main pass.
#  - Python (label "python"): the interpreter must load the runtime first,
#    so those tests run in a pass of their own with the runtime in
#    LD_PRELOAD and leak detection off (the interpreter's own allocations at
#    exit are not the library's; the library allocates nothing). Set
#    GEOLOCATE_ASAN_PYTHON=0 to skip that pass. The Dask cluster test
#    (label "cluster") is left out of it: its worker processes under the
#    preloaded runtime take minutes, and what it adds is distribution, not
#    memory safety.
# GEOLOCATE_TSAN_THREAD_CALLS (default 250000) scales the thread test down
# under ThreadSanitizer, which slows each call some tenfold; 16 threads still
# run at once.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc gfortran pkg-config libgtest-dev libgeographiclib-dev \
    python3 python3-pytest binutils clang-14 libclang-rt-14-dev libcli11-dev libfmt-dev \
    libtinyxml2-dev zlib1g-dev time \
    python3-numpy python3-dask python3-distributed python3-matplotlib python3-pymap3d libsleef-dev \
    libgdal-dev libproj-dev proj-data python3-gdal python3-pyproj python3-xarray
jobs=$(nproc)
export CC=clang-14 CXX=clang++-14

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite" >&2
# With the fuzz target too, so that the suite replays the committed corpus.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGEOLOCATE_WERROR=ON \
    -DGEOLOCATE_SANITIZE=address,undefined -DGEOLOCATE_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"
runtime=$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:verify_asan_link_order=0:halt_on_error=1
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS UBSAN_OPTIONS
# The packaging tests check what a user links against, which an
# instrumented build changes on purpose (it needs the sanitizer runtime).
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE "python|packaging"
if [ "${GEOLOCATE_ASAN_PYTHON:-1}" != 0 ]; then
    ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:halt_on_error=1 LD_PRELOAD="$runtime" \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" -L python -LE "cluster|packaging"
fi

echo "== ThreadSanitizer: thread tests" >&2
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGEOLOCATE_WERROR=ON \
    -DGEOLOCATE_SANITIZE=thread >/dev/null
# Only what the thread tests need: the library and the thread test program.
cmake --build build-tsan -j "$jobs" --target test_threads
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    GEOLOCATE_THREAD_CALLS="${GEOLOCATE_TSAN_THREAD_CALLS:-250000}" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L thread --no-tests=error
