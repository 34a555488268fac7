# SPDX-License-Identifier: MIT
"""geolocate geocode on a map of about 4000 x 4000 cells, side by side with
the same work on one thread and with GDAL's geolocation-array warp.

    /usr/bin/python3 bench/geocode/run.py [--tool build-bench/cli/geolocate] [--runs 3]
        [--threads 15] [--cpus 8-14]

GDAL's route needs gdalwarp (Debian gdal-bin: apt-get install gdal-bin).

It writes its own scene in a temporary directory: the synthetic GRD of
geolocate.synthetic, an image of its pixels, and a DEM of the synthetic
relief on a square grid of --cells nodes around the scene's footprint
(cells outside the scene are part of the map, as in real use). Each run
times, in the same run:

  ours-15    geocode --threads 15 on the DEM's own grid (geoid heights
             converted, bilinear, DEFLATE Float64)
  ours-1     the same on one thread
  gdal       GDAL's route to the same map: the tool's layers (latitude and
             longitude bands at every pixel, from the same DEM with the same
             geoid conversion: the tool's, as it reads the DEM the same way)
             and gdalwarp -geoloc from the image, whose geolocation arrays
             are those bands, onto the same grid (-te/-ts, bilinear, Float64,
             DEFLATE compressed on every core, -co NUM_THREADS=ALL_CPUS, as
             the tool's; -multi -wo NUM_THREADS=ALL_CPUS)

--threads sets ours-15's threads (15); --cpus pins the bench and what it
runs to those cores (as taskset -c; ALL_CPUS is then their number).

and prints each one's seconds and the ratios ours-1 / ours-15 and
ours-15 / gdal, then their spread over the runs, with the load average.
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))


def scene(tmp, cells):
    from osgeo import gdal
    from geolocate import synthetic
    gdal.UseExceptions()
    d = synthetic.write_product(os.path.join(tmp, "grd.xml"), "GRD")
    f = d["footprint"]
    lat0, lon0 = f[:, 0].mean(), f[:, 1].mean()
    half = 0.6 * max(np.ptp(f[:, 0]), np.ptp(f[:, 1]))
    spacing = 2 * half / (cells - 1)
    box = (lat0 - half, lat0 - half + (cells - 1) * spacing, lon0 - half,
           lon0 - half + (cells - 1) * spacing)
    lat, lon, _ = synthetic.write_dem(os.path.join(tmp, "dem.tif"), d, spacing=spacing, box=box)
    image = os.path.join(tmp, "image.tif")
    ds = gdal.GetDriverByName("GTiff").Create(image, d["samples"], d["lines"], 1,
                                              gdal.GDT_Float64)
    y, x = np.mgrid[0:d["lines"], 0:d["samples"]]
    ds.GetRasterBand(1).WriteArray(np.sin(0.05 * x) * np.cos(0.03 * y) + 0.001 * x)
    ds = None
    return lat, lon, spacing


CPU = [0.0]  # the last command's user + system seconds


def timed(args, output=None):
    """Wall seconds of a command; its CPU seconds in CPU[0]. The output is
    removed first: replacing a file by a rename makes ext4 write the new
    file's data out at once (auto_da_alloc), some 30 ms that a fresh output
    does not cost (gdalwarp -overwrite deletes its output first)."""
    if output and os.path.exists(output):
        os.remove(output)
    u0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode:
        sys.exit("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr))
    wall = time.perf_counter() - t
    u1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU[0] = u1.ru_utime - u0.ru_utime + u1.ru_stime - u0.ru_stime
    return wall


def geoloc_vrt(tmp, layers):
    """The image as a VRT whose GEOLOCATION metadata names the layers'
    longitude and latitude bands (one value a pixel)."""
    from osgeo import gdal
    vrt = os.path.join(tmp, "image_geoloc.vrt")
    ds = gdal.Translate(vrt, os.path.join(tmp, "image.tif"), format="VRT")
    from osgeo import osr
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    ds.SetMetadata({"X_DATASET": layers, "X_BAND": "2", "Y_DATASET": layers, "Y_BAND": "1",
                    "PIXEL_OFFSET": "0", "LINE_OFFSET": "0", "PIXEL_STEP": "1",
                    "LINE_STEP": "1", "SRS": srs.ExportToWkt()}, "GEOLOCATION")
    ds = None
    return vrt


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build-bench/cli/geolocate")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cells", type=int, default=4000)
    ap.add_argument("--threads", type=int, default=15)
    ap.add_argument("--cpus", help="cores to run on, as taskset -c takes them (8-14,0)")
    a = ap.parse_args()
    if a.cpus:
        cpus = set()
        for part in a.cpus.split(","):
            lo, _, hi = part.partition("-")
            cpus.update(range(int(lo), int(hi or lo) + 1))
        os.sched_setaffinity(0, cpus)
    tool = os.path.abspath(a.tool)
    # The package beside the tool's build: its library.
    os.environ.setdefault("GEOLOCATE_LIBRARY", os.path.join(os.path.dirname(os.path.dirname(
        tool)), "libgeolocate.so.1"))
    with tempfile.TemporaryDirectory(prefix="bench_geocode_") as tmp:
        lat, lon, spacing = scene(tmp, a.cells)
        prod, dem, image = (os.path.join(tmp, n) for n in ("grd.xml", "dem.tif", "image.tif"))
        common = [prod, "--dem", dem, "--dem-heights", "geoid", "-q", "--overwrite"]
        ours_out = os.path.join(tmp, "o.tif")
        ours = [tool, "geocode"] + common + ["--image", image, "-o", ours_out]
        layers = os.path.join(tmp, "layers.tif")
        te = [str(lon[0] - spacing / 2), str(lat[-1] - spacing / 2),
              str(lon[-1] + spacing / 2), str(lat[0] + spacing / 2)]
        rows = []
        print("map %d x %d cells, image %s; load average %s" % (
            lat.size, lon.size, "300 x 240", " ".join("%.1f" % v for v in os.getloadavg())))
        for run in range(a.runs):
            t15 = timed(ours + ["--threads", str(a.threads)], ours_out)
            c15 = CPU[0]
            t1 = timed(ours + ["--threads", "1"], ours_out)
            c1 = CPU[0]
            tl = timed([tool, "layers"] + common + ["--threads", str(a.threads), "-o", layers],
                       layers)
            cg = CPU[0]
            vrt = geoloc_vrt(tmp, layers)
            tw = timed(["gdalwarp", "-q", "-overwrite", "-geoloc", "-t_srs", "EPSG:4326",
                        "-te"] + te + ["-ts", str(lon.size), str(lat.size), "-r", "bilinear",
                                       "-ot", "Float64", "-dstnodata", "nan",
                                       "-co", "COMPRESS=DEFLATE",
                                       "-co", "NUM_THREADS=ALL_CPUS", "-multi",
                                       "-wo", "NUM_THREADS=ALL_CPUS", vrt,
                                       os.path.join(tmp, "g.tif")], os.path.join(tmp, "g.tif"))
            cg += CPU[0]
            n = a.threads
            print("  CPU seconds: ours-%d %.1f, ours-1 %.1f, gdal %.1f" % (n, c15, c1, cg))
            rows.append((t15, t1, tl + tw, t1 / t15, t15 / (tl + tw)))
            print("run %d: ours-%d %.2f s, ours-1 %.2f s, gdal %.2f s (layers %.2f + warp "
                  "%.2f); ours-1/ours-%d %.2f, ours-%d/gdal %.2f; load %s" % (
                      run + 1, n, t15, t1, tl + tw, tl, tw, n, t1 / t15, n, t15 / (tl + tw),
                      " ".join("%.1f" % v for v in os.getloadavg())))
        # The two maps side by side: the same cells filled, the values close.
        from osgeo import gdal
        ours_map = gdal.Open(os.path.join(tmp, "o.tif")).ReadAsArray()
        gdal_map = gdal.Open(os.path.join(tmp, "g.tif")).ReadAsArray()
        both = np.isfinite(ours_map) & np.isfinite(gdal_map)
        diff = np.abs(ours_map[both] - gdal_map[both])
        print("maps: %d cells filled by ours, %d by gdal, %d by both; |ours - gdal| median %.2g, "
              "99th percentile %.2g (values of magnitude %.2g)" % (
                  np.isfinite(ours_map).sum(), np.isfinite(gdal_map).sum(), both.sum(),
                  np.median(diff), np.percentile(diff, 99), np.abs(ours_map[both]).max()))
        r = np.array(rows)
        print("spread over %d runs: ours-%d %.2f..%.2f s, ours-1 %.2f..%.2f s, gdal %.2f..%.2f s;"
              " scaling %.2f..%.2f, ours/gdal %.2f..%.2f" % (
                  len(rows), a.threads, r[:, 0].min(), r[:, 0].max(), r[:, 1].min(),
                  r[:, 1].max(), r[:, 2].min(), r[:, 2].max(), r[:, 3].min(), r[:, 3].max(),
                  r[:, 4].min(), r[:, 4].max()))


if __name__ == "__main__":
    main()
