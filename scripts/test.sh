#!/bin/sh
# Install what the tests need, build with warnings as errors, run every test.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc gfortran pkg-config libgtest-dev libgeographiclib-dev \
    python3 python3-pytest binutils libcli11-dev libfmt-dev time
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DGEOLOCATE_WERROR=ON
cmake --build build-test -j "$(nproc)"
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
