#!/bin/sh
# SPDX-License-Identifier: MIT
# The main job, from a fresh Debian machine: a Sentinel-1 product and a DEM
# in; the product's geolocation grid checked against its own orbit, the
# geometry layers, a terrain-corrected map and a picture out.
#   scripts/run.sh                 on a scene the project makes itself: a
#                                  synthetic zero-Doppler product over a
#                                  synthetic DEM with relief
#                                  (python3 -m geolocate.synthetic)
#   scripts/run.sh PRODUCT DEM     on a product's annotation XML (plain or
#                                  gzipped) and any GDAL raster of heights
# Installs the Debian packages it needs (scripts/deps.sh), builds the tool,
# and writes into ./geolocate-run (GEOLOCATE_RUN_DIR):
#   grid_check.txt  geolocate sentinel1: the grid recomputed from the orbit
#   layers.tif      geolocate layers: the geometry layers, radar geometry
#   image.vrt       a synthetic radar image in the product's geometry
#                   (examples/radar_image.py: cosine of the local incidence)
#   map.tif         geolocate geocode: that image on the DEM's grid
#   layers.png      python3 -m geolocate.plot layers: the picture
# Settings:
#   GEOLOCATE_EVERY        layers every N-th line and sample (default: the
#                          smallest N giving at most 4 million pixels)
#   GEOLOCATE_DEM_HEIGHTS  geoid (default for a DEM given: SRTM, Copernicus
#                          DEM) or ellipsoid (the synthetic DEM's)
#   GEOLOCATE_TOOL         a geolocate already built, with GEOLOCATE_LIBRARY
#                          its library: nothing installed or built (the
#                          tests give theirs)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
case $# in
0 | 2) ;;
*)
    echo "usage: scripts/run.sh [PRODUCT DEM]" >&2
    exit 2
    ;;
esac
python=${GEOLOCATE_PYTHON:-/usr/bin/python3}
heights=${GEOLOCATE_DEM_HEIGHTS:-}
out=${GEOLOCATE_RUN_DIR:-geolocate-run}

if [ -z "${GEOLOCATE_TOOL:-}" ]; then
    "$root/scripts/deps.sh" cmake make g++ gcc libcli11-dev libfmt-dev libtinyxml2-dev \
        zlib1g-dev libgdal-dev libproj-dev proj-data python3 python3-numpy python3-gdal \
        python3-pyproj python3-xarray python3-matplotlib
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$root/build" --target geolocate_cli -j "$(nproc)" >/dev/null
    GEOLOCATE_TOOL=$root/build/cli/geolocate
    GEOLOCATE_LIBRARY=$root/build/libgeolocate.so.1
fi
tool=$GEOLOCATE_TOOL
export GEOLOCATE_LIBRARY PYTHONPATH="$root/python${PYTHONPATH:+:$PYTHONPATH}" MPLBACKEND=Agg
mkdir -p "$out"

# The seconds since the epoch, to the millisecond, for the step times.
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

if [ $# -eq 0 ]; then
    product=$out/product.xml
    dem=$out/dem.tif
    if ! "$python" -c 'import geolocate.synthetic' 2>/dev/null; then
        echo "run: this tree has no geolocate.synthetic to make the scene; give a product" \
            "and a DEM: scripts/run.sh PRODUCT DEM" >&2
        exit 2
    fi
    # The synthetic DEM holds heights above the ellipsoid.
    heights=${heights:-ellipsoid}
    t=$(now)
    "$python" -m geolocate.synthetic --product "$product" --dem "$dem" >/dev/null
    echo "scene: $product and $dem, made by python3 -m geolocate.synthetic ($(since "$t"))"
else
    product=$1
    dem=$2
    echo "scene: $product over $dem"
fi
heights=${heights:-geoid}
# The raster subcommands write their outputs afresh.
rm -f "$out/layers.tif" "$out/image.vrt" "$out/image.block.tif" "$out/map.tif" "$out/layers.png"

echo
echo "== geolocate sentinel1 $product"
"$tool" sentinel1 "$product" >"$out/grid_check.txt"
sed -n '2,$p' "$out/grid_check.txt"

size=$("$python" -c 'import sys; from geolocate import scene
s = scene.read_annotation(sys.argv[1]); print(s.lines, s.samples)' "$product")
lines=${size% *}
samples=${size#* }
every=${GEOLOCATE_EVERY:-$(awk -v n="$lines" -v m="$samples" \
    'BEGIN { e = 1; while ((n / e) * (m / e) > 4e6) e++; print e }')}
echo
echo "== geolocate layers ($lines lines x $samples samples, --every $every)"
t=$(now)
"$tool" layers "$product" --dem "$dem" --dem-heights "$heights" --every "$every" -q \
    -o "$out/layers.tif"
layers_time=$(since "$t")
echo "$out/layers.tif in $layers_time"

echo
echo "== a synthetic image in the product's geometry, and geolocate geocode"
"$python" "$root/examples/radar_image.py" "$product" "$dem" "$out/image.vrt" \
    --dem-heights "$heights"
t=$(now)
"$tool" geocode "$product" --dem "$dem" --dem-heights "$heights" --image "$out/image.vrt" -q \
    -o "$out/map.tif"
echo "$out/map.tif in $(since "$t")"

echo
echo "== the picture"
t=$(now)
"$python" -m geolocate.plot layers "$product" --dem "$dem" --dem-heights "$heights" --crop \
    --map "$out/map.tif" -o "$out/layers.png" >/dev/null
echo "$out/layers.png in $(since "$t")"

echo
echo "== summary"
"$python" - "$out/layers.tif" "$out/map.tif" <<'EOF'
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
band = {ds.GetRasterBand(k).GetDescription(): k for k in range(1, ds.RasterCount + 1)}
status = ds.GetRasterBand(band["status"]).ReadAsArray()
mask = ds.GetRasterBand(band["layover_shadow_mask"]).ReadAsArray().astype(int)
solved = status == 0
print("layers: %d x %d pixels, %d solved (%d in layover, %d in shadow), %d off the DEM, "
      "%d other" % (ds.RasterYSize, ds.RasterXSize, solved.sum(), (solved & (mask & 1 > 0)).sum(),
                    (solved & (mask & 2 > 0)).sum(), (status == 2).sum(),
                    (~solved & (status != 2)).sum()))
m = gdal.Open(sys.argv[2])
v = m.GetRasterBand(1).ReadAsArray()
print("map: %d x %d cells, %d with a value" % (m.RasterYSize, m.RasterXSize,
                                               np.isfinite(v).sum()))
EOF
echo "files: $out/grid_check.txt $out/layers.tif $out/image.vrt $out/map.tif $out/layers.png"
