#!/bin/sh
# SPDX-License-Identifier: MIT
# Run the C and Fortran callers (the tests labelled "caller") under
# valgrind's memcheck; any error or leak fails the script. Uses the
# scripts/test.sh build tree (build-test) and installs its missing packages.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc gfortran pkg-config libgtest-dev libgeographiclib-dev \
    python3 python3-pytest binutils valgrind libsleef-dev
vg=$(command -v valgrind)
# The same configuration as scripts/test.sh, so nothing is rebuilt there;
# the memcheck settings only reach ctest's configuration.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DGEOLOCATE_WERROR=ON \
    -DMEMORYCHECK_COMMAND="$vg" \
    -DMEMORYCHECK_COMMAND_OPTIONS="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible --track-origins=yes" \
    >/dev/null
cmake --build build-test -j "$(nproc)"
rm -f build-test/Testing/Temporary/MemoryChecker.*.log
ctest --test-dir build-test -T memcheck -L caller --no-tests=error --output-on-failure \
    -j "$(nproc)"
# ctest fails a test when valgrind's exit code says so; check the logs as
# well, in case a caller's own exit status hid it.
if grep -l "ERROR SUMMARY: [1-9]" build-test/Testing/Temporary/MemoryChecker.*.log 2>/dev/null; then
    echo "memcheck: errors reported (logs above)" >&2
    exit 1
fi
echo "memcheck: no error" >&2
