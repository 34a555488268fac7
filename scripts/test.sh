#!/bin/sh
# Install what the tests need, build with warnings as errors, run every test.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc gfortran pkg-config libgtest-dev libgeographiclib-dev \
    python3 python3-pytest binutils libcli11-dev libfmt-dev time \
    python3-numpy python3-dask python3-distributed python3-matplotlib python3-pymap3d
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DGEOLOCATE_WERROR=ON
cmake --build build-test -j "$(nproc)"
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
