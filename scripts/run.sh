#!/bin/sh
# Build the library and run the main job: geolocate a swath for a
# low-Earth-orbit pass and print the table.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target geolocate_swath -j "$(nproc)" >/dev/null
exec build/geolocate_swath
