# SPDX-License-Identifier: MIT
"""A synthetic radar image in a product's own geometry, for `geolocate
geocode` to put on a map: each pixel's brightness is the cosine of its local
incidence angle on the DEM (slopes facing the radar bright, slopes facing
away dark), 1 where the slope lays over, 0 in shadow and where the pixel sees
no DEM. Computed only over the lines and samples that see the DEM, written as
a small GeoTIFF, and framed at its place in the product's full size by a GDAL
VRT (zero elsewhere), which is the image to give the tool.

    python3 examples/radar_image.py PRODUCT DEM OUT.vrt [--dem-heights geoid|ellipsoid]

Prints the VRT's name and the block it holds (lines, samples).
"""
import argparse
import os

import numpy as np
from osgeo import gdal

from geolocate import scene, terrain

ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
ap.add_argument("product")
ap.add_argument("dem")
ap.add_argument("output", help="the VRT to write; its block goes beside it as .block.tif")
ap.add_argument("--dem-heights", choices=("geoid", "ellipsoid"), default="geoid")
args = ap.parse_args()
gdal.UseExceptions()

sc = scene.read_annotation(args.product)
dem = terrain.Dem.open(args.dem, heights=args.dem_heights)
# The radar pixels that see the DEM: the bounds of the DEM's cells in radar
# coordinates, within the image.
lut = terrain.map_to_radar(sc, dem)
line, sample = lut.line.values, lut.sample.values
if not np.isfinite(line).any():
    raise SystemExit("%s: the DEM %s is outside the product's scene" % (args.product, args.dem))
l0, l1 = max(0, int(np.nanmin(line))), min(sc.lines - 1, int(np.ceil(np.nanmax(line))))
s0, s1 = max(0, int(np.nanmin(sample))), min(sc.samples - 1, int(np.ceil(np.nanmax(sample))))
lines, samples = np.arange(l0, l1 + 1), np.arange(s0, s1 + 1)
t, r = sc.radar_grid(lines, samples)
grid = terrain.RadarGrid(t, r, wavelength=sc.wavelength, lines=lines, samples=samples)
ds = terrain.layers(sc, dem, grid)

value = np.cos(np.radians(ds.local_incidence_angle.values)).clip(0.0, 1.0)
mask = ds.mask.values
value[(mask & terrain.LAYOVER) != 0] = 1.0
value[(mask & terrain.SHADOW) != 0] = 0.0
value[(ds.status.values != 0) | ~np.isfinite(value)] = 0.0

block = os.path.splitext(args.output)[0] + ".block.tif"
out = gdal.GetDriverByName("GTiff").Create(block, samples.size, lines.size, 1, gdal.GDT_Float32,
                                           ["COMPRESS=DEFLATE", "TILED=YES"])
out.GetRasterBand(1).WriteArray(value.astype(np.float32))
out = None
with open(args.output, "w") as f:
    f.write('<VRTDataset rasterXSize="%d" rasterYSize="%d">\n'
            '  <VRTRasterBand dataType="Float32" band="1">\n'
            '    <ComplexSource>\n'
            '      <SourceFilename relativeToVRT="1">%s</SourceFilename>\n'
            '      <SourceBand>1</SourceBand>\n'
            '      <SrcRect xOff="0" yOff="0" xSize="%d" ySize="%d"/>\n'
            '      <DstRect xOff="%d" yOff="%d" xSize="%d" ySize="%d"/>\n'
            '    </ComplexSource>\n'
            '  </VRTRasterBand>\n'
            '</VRTDataset>\n'
            % (sc.samples, sc.lines, os.path.basename(block), samples.size, lines.size,
               s0, l0, samples.size, lines.size))
print("%s: lines %d-%d, samples %d-%d of %d x %d" % (args.output, l0, l1, s0, s1, sc.lines,
                                                     sc.samples))
