# SPDX-License-Identifier: MIT
"""What the tool writes and reads is safe: an output naming an input is
refused (through links too), a raster output that cannot seek is refused, a
raster appears under its name only when complete (a signal leaves nothing),
an existing raster is replaced only with --overwrite, and metadata files that
are not what they claim (a gzip bomb, a raster, a folder) get a clear
refusal naming the file."""
import gzip
import os
import signal
import subprocess
import time

import pytest

gdal = pytest.importorskip("osgeo.gdal")
from test_terrain import annotation, hill, write_raster  # noqa: E402

import numpy as np  # noqa: E402

TOOL = os.environ["GEOLOCATE_TOOL"]


def run(*args, timeout=60):
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True,
                          timeout=timeout)


@pytest.fixture
def scene(tmp_path):
    prod = annotation(tmp_path / "s1.xml", lines=40, samples=30)
    dem = hill(tmp_path / "dem.tif")
    image = write_raster(tmp_path / "img.tif", np.ones((40, 30)), dtype=gdal.GDT_Float64)
    return prod, dem, image


@pytest.mark.parametrize("victim", ["product", "dem", "image", "dem link"])
@pytest.mark.parametrize("sub", ["layers", "geocode"])
def test_an_output_naming_an_input_is_refused_and_the_input_kept(tmp_path, scene, sub, victim):
    prod, dem, image = scene
    if sub == "layers" and victim == "image":
        pytest.skip("layers reads no image")
    target = {"product": prod, "dem": dem, "image": image, "dem link": tmp_path / "link.tif"}[victim]
    if victim == "dem link":
        os.symlink(dem, target)
    before = {p: open(p, "rb").read() for p in (prod, dem, image)}
    args = [sub, prod, "--dem", dem, "-o", target, "-q", "--overwrite"]
    if sub == "geocode":
        args += ["--image", image]
    r = run(*args)
    assert r.returncode == 2, r.stderr
    assert "is the input file" in r.stderr and "would destroy the input" in r.stderr, r.stderr
    assert {p: open(p, "rb").read() for p in before} == before
    assert not [f for f in os.listdir(tmp_path) if f.endswith(".tmp")]


def test_a_raster_output_that_cannot_seek_is_refused_at_once(scene):
    prod, dem, _ = scene
    r = run("layers", prod, "--dem", dem, "-o", "/dev/full", "-q", timeout=30)
    assert r.returncode == 2
    assert "not a regular file" in r.stderr, r.stderr


def test_an_existing_raster_is_replaced_only_with_overwrite(tmp_path, scene):
    prod, dem, _ = scene
    out = tmp_path / "layers.tif"
    out.write_bytes(b"keep me")
    r = run("layers", prod, "--dem", dem, "-o", out, "-q")
    assert r.returncode == 2 and "give -overwrite" in r.stderr, r.stderr
    assert out.read_bytes() == b"keep me"
    r = run("layers", prod, "--dem", dem, "-o", out, "-q", "--overwrite")
    assert r.returncode == 0, r.stderr
    assert gdal.Open(str(out)).RasterCount == 11


def test_a_signal_leaves_no_partial_raster(tmp_path):
    # A scene large enough that one thread is still at work when the signal
    # comes; the final name must not appear, and no temporary file stays.
    prod = annotation(tmp_path / "s1.xml", lines=100000, samples=200, dt=1e-3, t0=-50.0)
    dem = hill(tmp_path / "dem.tif")
    out = tmp_path / "layers.tif"
    p = subprocess.Popen([TOOL, "layers", str(prod), "--dem", str(dem), "-o", str(out), "-q",
                          "--threads", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while not [f for f in os.listdir(tmp_path) if f.endswith(".tmp")]:
        assert p.poll() is None, p.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.02)
    p.send_signal(signal.SIGTERM)
    p.communicate(timeout=30)
    assert p.returncode == -signal.SIGTERM
    assert not out.exists()
    assert not [f for f in os.listdir(tmp_path) if f.endswith(".tmp")]


@pytest.mark.parametrize("fmt,kind", [("GTiff", "Float32"), ("COG", "Float64")])
def test_output_type_and_format(tmp_path, scene, fmt, kind):
    prod, dem, image = scene
    out = tmp_path / "map.tif"
    r = run("geocode", prod, "--dem", dem, "--image", image, "-o", out, "-q", "--type", kind,
            "--format", fmt, "--co", "PREDICTOR=1")
    assert r.returncode == 0, r.stderr
    ds = gdal.Open(str(out))
    assert gdal.GetDataTypeName(ds.GetRasterBand(1).DataType) == kind
    if fmt == "COG":
        assert ds.GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE") == "COG"
    for bad, why in ((["--type", "Int16"], "not Float64 or Float32"),
                     (["--format", "PNG"], "not a format the tool writes"),
                     (["--co", "NOEQUALS"], "not NAME=VALUE")):
        r = run("geocode", prod, "--dem", dem, "--image", image, "-o", tmp_path / "x.tif", "-q",
                *bad)
        assert r.returncode == 2 and why in r.stderr, r.stderr
        assert not (tmp_path / "x.tif").exists()


def test_metadata_that_is_not_what_it_claims(tmp_path, scene):
    _, dem, _ = scene
    bomb = tmp_path / "bomb.xml.gz"
    with gzip.open(bomb, "wb", compresslevel=9) as f:
        block = b"\0" * (1 << 20)
        for _ in range(300):  # 300 MiB of zeros in about 300 KB
            f.write(block)
    for path, why in ((bomb, "holds more than 256 MiB once decompressed"),
                      (dem, "is a TIFF raster (a DEM or an image?), not XML metadata"),
                      (tmp_path, "is a directory")):
        r = run("sentinel1", path)
        assert r.returncode == 2
        assert str(path) in r.stderr and why in r.stderr, r.stderr


@pytest.mark.parametrize("spacing,crs", [("0.0003", None), ("1e-9", None), ("0.001", "EPSG:32631")])
def test_a_map_grid_beyond_the_cell_cap_is_refused_before_anything_is_written(
        tmp_path, scene, spacing, crs):
    # Degrees typed for metres: billions of cells, refused before the output
    # exists (no file, no allocation), however small the spacing.
    prod, dem, image = scene
    out = tmp_path / "map.tif"
    args = ["geocode", prod, "--dem", dem, "--image", image, "-o", out, "-q",
            "--spacing", spacing]
    if crs:
        args += ["--crs", crs]
    r = run(*args)
    assert r.returncode == 2, r.stderr
    assert "cells" in r.stderr and "--spacing" in r.stderr, r.stderr
    assert "bad_alloc" not in r.stderr
    assert not out.exists() and not [f for f in os.listdir(tmp_path) if f.endswith(".tmp")]


def test_a_dem_declaring_too_many_cells_is_refused(tmp_path, scene):
    prod, _, _ = scene
    huge = tmp_path / "huge.vrt"
    # A VRT declares its size without holding the pixels.
    huge.write_text('<VRTDataset rasterXSize="200000" rasterYSize="200000">'
                    '<SRS>EPSG:4326</SRS><GeoTransform>0, 1e-5, 0, 1, 0, -1e-5</GeoTransform>'
                    '<VRTRasterBand dataType="Float32" band="1"/></VRTDataset>')
    r = run("layers", prod, "--dem", huge, "-o", tmp_path / "l.tif", "-q",
            "--dem-heights", "ellipsoid")
    assert r.returncode == 2, r.stderr
    assert "declares 200000 x 200000 cells" in r.stderr, r.stderr


@pytest.mark.parametrize("every,want", [(1, 0.5), (2, 0.25), (4, 0.125)])
def test_layers_gcps_sit_at_the_grid_points_pixel_centres(tmp_path, scene, every, want):
    # The product's grid point at line 0, pixel 0 is the centre of image
    # pixel (0, 0): GDAL coordinate 0.5 of the full image, 0.5 / every of
    # layers decimated by --every.
    prod, dem, _ = scene
    out = tmp_path / "layers.tif"
    r = run("layers", prod, "--dem", dem, "-o", out, "-q", "--every", every)
    assert r.returncode == 0, r.stderr
    gcps = gdal.Open(str(out)).GetGCPs()
    assert len(gcps) == 1
    assert (gcps[0].GCPPixel, gcps[0].GCPLine) == (want, want)
    assert (gcps[0].GCPX, gcps[0].GCPY) == (4.2, -0.03)
