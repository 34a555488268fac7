#!/bin/sh
# SPDX-License-Identifier: MIT
# Build the library and the geolocate tool, and run the main job: geolocate
# a low-Earth-orbit pass (cli/examples/leo_pass.csv, 200 range samples made
# by cli/examples/make_leo_pass.py) and print the result table.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc libcli11-dev libfmt-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target geolocate_cli -j "$(nproc)" >/dev/null
echo "Sentinel-1-like pass near 40 N 10 E, looking right; WGS84; angles in degrees, heights in m"
# Kept in a variable so that a failure of the tool fails the script.
table=$(build/cli/geolocate table cli/examples/leo_pass.csv \
    --columns time,range,latitude,longitude,height,look_angle,incidence_angle)
# Fixed decimals for reading; the tool itself writes every digit.
printf '%s\n' "$table" | awk -F, '
    NR == 1 { printf "%8s %10s %12s %12s %9s %8s %9s\n", "time (s)", "range (km)", "latitude",
              "longitude", "height", "look", "incidence"; next }
    { printf "%8.1f %10.3f %12.6f %12.6f %9.3f %8.4f %9.4f\n", $1, $2 / 1000, $3, $4, $5, $6, $7 }'

