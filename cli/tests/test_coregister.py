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
@pytest.mark.parametrize("args, says", [
    (["--dem", "x.tif", "--height", "0"], "excludes"),
    (["--every", "0", "--height", "0"], "--every"),
])
def test_errors_say_what(tmp_path, args, says):
    r = subprocess.run([TOOL, "coregister", str(PAIR[0]), str(PAIR[1]), "-o",
                        str(tmp_path / "o.tif")] + args, capture_output=True, text=True)
    assert r.returncode == 2 and says in r.stderr, r.stderr
    assert not (tmp_path / "o.tif").exists()
