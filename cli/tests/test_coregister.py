# SPDX-License-Identifier: MIT
"""geolocate coregister on the real pair of ../shared/realworld/pairs: the
bands against the package's insar.pixels at the same pixels (the same
library; the two readers' times differ in their last bits: 1e-9 relative),
and the errors a user meets.

Contains modified Copernicus Sentinel data 2021."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal")
from geolocate import insar, scene  # noqa: E402

gdal.UseExceptions()
TOOL = os.environ["GEOLOCATE_TOOL"]
SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
PAIR = sorted((SHARED / "realworld" / "pairs").glob("*.xml.gz"))
needs_pair = pytest.mark.skipif(len(PAIR) != 2, reason="../shared/realworld/pairs is absent")


@needs_pair
def test_bands_are_the_package_s_layers(tmp_path):
    out = tmp_path / "pair.tif"
    r = subprocess.run([TOOL, "coregister", str(PAIR[0]), str(PAIR[1]), "--height", "120",
                        "--every", "400", "-o", str(out)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    d = gdal.Open(str(out))
    bands = {d.GetRasterBand(b).GetDescription(): d.GetRasterBand(b).ReadAsArray()
             for b in range(1, d.RasterCount + 1)}
    ref, sec = scene.read_annotation(PAIR[0]), scene.read_annotation(PAIR[1])
    lines = np.arange(0, ref.lines, 400.0)
    samples = np.arange(0, ref.samples, 400.0)
    ll, ss = np.meshgrid(lines, samples, indexing="ij")
    want = insar.pixels(ref, sec, ll, ss, np.full(ll.shape, 120.0), row_length=samples.size)
    for k in ("secondary_line", "secondary_sample", "perpendicular_baseline",
              "flat_earth_phase", "topographic_phase", "vertical_wavenumber"):
        # (Phases: the ground solve's own tolerance, micrometres of height,
        # moves them by up to some 1e-6 rad between starts.)
        atol = 1e-5 if k.endswith("phase") else 1e-9
        np.testing.assert_allclose(bands[k], want[k], rtol=1e-9, atol=atol, err_msg=k)
    np.testing.assert_allclose(bands["azimuth_offset"], want["secondary_line"] - ll, atol=1e-9)
    assert np.all(bands["status"] == 0)


@needs_pair
def test_over_a_flat_dem_the_bands_are_the_pair_at_its_height(tmp_path):
    # --dem: the library's lines with the DEM's statistics computed once. A
    # GeoTIFF at 120 m above the ellipsoid over the reference's footprint
    # gives what 120 m gives, to the terrain solution's micrometre.
    from osgeo import osr
    ref, sec = scene.read_annotation(PAIR[0]), scene.read_annotation(PAIR[1])
    g = ref.grid
    top, west, step = g["latitude"].max() + 0.3, g["longitude"].min() - 0.3, 0.01
    rows = int((top - g["latitude"].min() + 0.3) / step) + 2
    cols = int((g["longitude"].max() + 0.3 - west) / step) + 2
    tif = tmp_path / "dem.tif"
    d = gdal.GetDriverByName("GTiff").Create(str(tif), cols, rows, 1, gdal.GDT_Float32)
    d.SetGeoTransform([west, step, 0.0, top, 0.0, -step])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    d.SetProjection(srs.ExportToWkt())
    d.GetRasterBand(1).WriteArray(np.full((rows, cols), 120.0, dtype=np.float32))
    d = None
    out = tmp_path / "pair.tif"
    r = subprocess.run([TOOL, "coregister", str(PAIR[0]), str(PAIR[1]), "--dem", str(tif),
                        "--dem-heights", "ellipsoid", "--every", "400", "-o", str(out)],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    o = gdal.Open(str(out))
    bands = {o.GetRasterBand(b).GetDescription(): o.GetRasterBand(b).ReadAsArray()
             for b in range(1, o.RasterCount + 1)}
    lines = np.arange(0, ref.lines, 400.0)
    samples = np.arange(0, ref.samples, 400.0)
    ll, ss = np.meshgrid(lines, samples, indexing="ij")
    want = insar.pixels(ref, sec, ll, ss, np.full(ll.shape, 120.0), row_length=samples.size)
    assert np.all(bands["status"] == 0)
    for k, atol in (("secondary_line", 1e-6), ("secondary_sample", 1e-6),
                    ("perpendicular_baseline", 1e-6), ("topographic_phase", 1e-4)):
        np.testing.assert_allclose(bands[k], want[k], rtol=0.0, atol=atol, err_msg=k)


@needs_pair
@pytest.mark.parametrize("args, says", [
    (["--dem", "x.tif", "--height", "0"], "excludes"),
    (["--every", "0", "--height", "0"], "--every"),
])
def test_errors_say_what(tmp_path, args, says):
    r = subprocess.run([TOOL, "coregister", str(PAIR[0]), str(PAIR[1]), "-o",
                        str(tmp_path / "o.tif")] + args, capture_output=True, text=True)
    assert r.returncode == 2 and says in r.stderr, r.stderr
    assert not (tmp_path / "o.tif").exists()
