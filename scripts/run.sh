#!/bin/sh
# Build the library and the geolocate tool, and run the main job: geolocate
# a low-Earth-orbit pass (cli/examples/leo_pass.csv, 200 range samples made
# by cli/examples/make_leo_pass.py) and print the result table.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ gcc libcli11-dev libfmt-dev bsdextrautils
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target geolocate_cli -j "$(nproc)" >/dev/null
echo "Sentinel-1-like pass near 40 N 10 E, looking right; WGS84; angles in degrees, heights in m"
# Kept in a variable so that a failure of the tool fails the script.
table=$(build/cli/geolocate table cli/examples/leo_pass.csv \
    --columns time,range,latitude,longitude,height,look_angle,incidence_angle)
printf '%s\n' "$table" | column -t -s,
