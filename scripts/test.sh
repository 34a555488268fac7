#!/bin/sh
# SPDX-License-Identifier: MIT
# Install what the tests need, build with warnings as errors and run every
# test: the suite, then the sanitizer builds, valgrind over the C and Fortran
# callers, and a bounded fuzz run from the committed corpus.
#   GEOLOCATE_QUICK=1        the suite only (a quick check while working)
#   GEOLOCATE_FUZZ_SECONDS   fuzzing time (default 90)
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc gfortran pkg-config libgtest-dev libgeographiclib-dev \
    python3 python3-pytest binutils libcli11-dev libfmt-dev libtinyxml2-dev zlib1g-dev time \
    python3-numpy python3-dask python3-distributed python3-matplotlib python3-pymap3d \
    python3-pip python3-setuptools python3-venv libsleef-dev \
    libgdal-dev libproj-dev proj-data python3-gdal python3-pyproj python3-xarray python3-rioxarray \
    libminizip-dev
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DGEOLOCATE_WERROR=ON
cmake --build build-test -j "$(nproc)"
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
[ "${GEOLOCATE_QUICK:-0}" = 1 ] && exit 0
scripts/sanitize.sh
scripts/memcheck.sh
scripts/fuzz.sh
