# SPDX-License-Identifier: MIT
"""geolocate product on the real products of realworld/sensors/: the tool's
readers fill the same fields as the package's (the check points' radar
coordinates to the bit, the corners matched alike), its check gives the
package's figures, and the format is told from the content.

The products are read from ../shared/realworld/sensors/ beside the source
tree (or GEOLOCATE_SHARED/realworld/sensors)."""

import csv
import gzip
import io
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

import geolocate as gl
from geolocate import readers

TOOL = os.environ["GEOLOCATE_TOOL"]
SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
SENSORS = SHARED / "realworld" / "sensors"
PRODUCTS = sorted(SENSORS.iterdir()) if SENSORS.is_dir() else []
needs_data = pytest.mark.skipif(not PRODUCTS, reason="no realworld/sensors/ under %s" % SHARED)


def run(*args, status=0):
    r = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    assert r.returncode == status, r.stderr
    return r


def table(text):
    rows = list(csv.DictReader(io.StringIO(text)))
    return {k: np.array([float(r[k]) for r in rows]) for k in rows[0]}


@needs_data
@pytest.mark.parametrize("path", PRODUCTS, ids=lambda p: p.name[:12])
@pytest.mark.parametrize("corrections", [True, False])
def test_both_front_ends_read_and_check_alike(path, corrections):
    if not corrections and readers.detect(path) != "terrasarx":
        pytest.skip("corrections are TerraSAR-X's")
    args = [] if corrections else ["--no-corrections"]
    tool = table(run("product", path, "--csv", *args).stdout)
    p = readers.read(path, **({} if corrections else {"corrections": False}))
    c = readers.check(p)
    h = np.where(np.isnan(p.check["height"]), p.reference_height, p.check["height"])
    lt, lr = p._radar(p.check["line"], p.check["pixel"])
    t = np.where(np.isnan(p.check["azimuth_time"]), lt, p.check["azimuth_time"])
    r = np.where(np.isnan(p.check["slant_range"]), lr, p.check["slant_range"])
    # The same fields: the points, their radar coordinates and heights, to the bit.
    for k, want in (("line", p.check["line"]), ("pixel", p.check["pixel"]), ("azimuth_time", t),
                    ("slant_range", r), ("latitude", p.check["latitude"]),
                    ("longitude", p.check["longitude"]), ("height", h)):
        np.testing.assert_array_equal(tool[k], want, err_msg=k)
    # The same check: the forward solution through the same batch routine
    # (the distances then taken in each front end's arithmetic), the inverse
    # within its tolerance (1e-10 s).
    np.testing.assert_allclose(tool["horizontal_error"], c["horizontal"], rtol=0, atol=1e-6)
    np.testing.assert_allclose(tool["azimuth_time_error"], c["azimuth_time"], rtol=0, atol=1e-9)
    np.testing.assert_allclose(tool["slant_range_error"], c["slant_range"], rtol=0, atol=1e-5)


@needs_data
@pytest.mark.parametrize("lines, pixels", [(True, False), (False, True)])
def test_both_front_ends_read_line_and_pixel_orders_alike(tmp_path, lines, pixels):
    folder = package_tests().flipped_rcm(tmp_path, lines, pixels)
    tool = table(run("product", folder, "--csv").stdout)
    p = readers.read(folder)
    lt, lr = p._radar(p.check["line"], p.check["pixel"])
    np.testing.assert_array_equal(tool["azimuth_time"], lt)
    np.testing.assert_array_equal(tool["slant_range"], lr)
    np.testing.assert_allclose(tool["horizontal_error"], readers.check(p)["horizontal"],
                               rtol=0, atol=1e-6)


@needs_data
def test_the_summary_names_what_was_applied():
    tsx = next(p for p in PRODUCTS if p.name.startswith("TSX"))
    out = run("product", tsx).stdout
    assert "range delay ATMOS hydrostatic" in out and "are applied" in out
    assert "are NOT applied" in run("product", tsx, "--no-corrections").stdout


def test_sentinel1_annotation_goes_to_the_grid_check():
    ann = sorted((SHARED / "realworld").glob("s1*.xml.gz"))
    if not ann:
        pytest.skip("no Sentinel-1 annotations under %s" % SHARED)
    assert run("product", ann[0]).stdout == run("sentinel1", ann[0]).stdout


@needs_data
def test_a_short_orbit_gets_the_librarys_word(tmp_path):
    rcm = next(p for p in PRODUCTS if p.name.startswith("RCM"))
    text = gzip.decompress((rcm / "metadata" / "product.xml.gz").read_bytes()).decode()
    vectors = re.findall(r"<stateVector>.*?</stateVector>\s*", text, re.S)
    (tmp_path / "metadata").mkdir()
    (tmp_path / "metadata" / "product.xml").write_text(text.replace("".join(vectors[7:]), ""))
    r = subprocess.run([TOOL, "product", tmp_path], capture_output=True, text=True)
    if r.returncode:  # refused by the library, in its words, naming the file and the vectors
        assert r.returncode == 2 and "product.xml" in r.stderr, r.stderr
        assert "7" in r.stderr and "state vectors" in r.stderr, r.stderr
    else:
        assert "7 state vectors" in r.stdout


def package_tests():
    import sys
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python" / "tests"))
    import test_readers
    return test_readers


@needs_data
@pytest.mark.parametrize("case", range(len(package_tests().BAD_ELEMENTS)))
def test_each_format_names_a_bad_element_as_the_package_does(tmp_path, case):
    t = package_tests()
    product, name, old, new, message = t.BAD_ELEMENTS[case]
    path = t.modified(tmp_path, product, name, old, new)
    err = run("product", path, status=2).stderr
    assert message in err and str(tmp_path) in err, err


def test_what_is_not_a_product_is_named(tmp_path):
    f = tmp_path / "other.xml"
    f.write_text("<catalogue/>")
    assert "root element <catalogue> is no product format" in run("product", f, status=2).stderr
    f.write_bytes(gzip.compress(b"<Metadata><Orbit_State_Vectors/></Metadata>"))
    err = run("product", f, status=2).stderr
    assert str(f) in err and "element" in err
    (tmp_path / "empty").mkdir()
    assert "no product layout" in run("product", tmp_path / "empty", status=2).stderr


@needs_data
def test_layers_take_any_product(tmp_path):
    """layers over an RCM product on a flat DEM at its tie points' height:
    the incidence angles span the product's own near and far figures."""
    gdal = pytest.importorskip("osgeo.gdal")
    osr = pytest.importorskip("osgeo.osr")
    if os.environ.get("GEOLOCATE_CLI_TERRAIN", "ON").upper() not in ("ON", "1", "TRUE"):
        pytest.skip("the tool is built without layers")
    rcm = next(p for p in PRODUCTS if p.name.startswith("RCM"))
    dem = tmp_path / "dem.tif"
    d = gdal.GetDriverByName("GTiff").Create(str(dem), 200, 200, 1, gdal.GDT_Float64)
    d.SetGeoTransform([-16.9, 0.006, 0, 14.2, 0, -0.006])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    d.SetProjection(srs.ExportToWkt())
    d.GetRasterBand(1).WriteArray(np.full((200, 200), 44.93683335950466))
    d = None
    out = tmp_path / "layers.tif"
    run("layers", rcm, "--dem", dem, "--dem-heights", "ellipsoid", "--every", "64", "-o", out)
    ds = gdal.Open(str(out))
    bands = {ds.GetRasterBand(b).GetDescription(): ds.GetRasterBand(b).ReadAsArray()
             for b in range(1, ds.RasterCount + 1)}
    inc = bands["incidence_angle"]
    # incAngNearRng 26.2354, incAngFarRng 28.8369 (the far edge at the image's
    # first sample: its pixels run in decreasing range).
    assert inc[:, 0].min() == pytest.approx(28.8369, abs=0.02)
    assert inc[:, -1].max() == pytest.approx(26.2354, abs=0.05)
    assert (bands["status"] == 0).all()
