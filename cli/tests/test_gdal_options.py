# SPDX-License-Identifier: MIT
"""layers and geocode with GDAL's option names, and -overwrite.

GDAL's names are aliases of the tool's own where the meaning is the same:
a map made with -t_srs/-tr/-te/-r is the map made with --crs/--spacing/
--extent/--resampling, to the byte of its values. A creation option given
replaces the tool's own. Without -overwrite an existing output is refused
and left as it was, as gdalwarp does.
"""
import os

import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal")
pytest.importorskip("geolocate.terrain")
from conftest import tool  # noqa: E402
from test_terrain import annotation, hill, write_raster  # noqa: E402

gdal.UseExceptions()


@pytest.fixture
def scene(tmp_path):
    prod = annotation(tmp_path / "s1.xml")
    dem = hill(tmp_path / "dem.tif")
    line, sample = np.meshgrid(np.arange(120.0), np.arange(100.0), indexing="ij")
    image = write_raster(tmp_path / "img.tif", line + 1j * sample, dtype=gdal.GDT_CFloat64)
    return prod, dem, image


def values(path):
    ds = gdal.Open(str(path))
    return ds.GetGeoTransform(), ds.GetProjection(), ds.GetRasterBand(1).ReadAsArray()


def test_gdal_names_make_the_same_map(tmp_path, scene):
    prod, dem, image = scene
    ours, theirs = tmp_path / "ours.tif", tmp_path / "theirs.tif"
    common = [prod, "--dem", dem, "--image", image, "--dem-heights", "ellipsoid", "-q"]
    r = tool("geocode", *common, "-o", ours, "--crs", "EPSG:32631", "--spacing", 400,
            "--extent", "630000,-5000,660000,6000", "--resampling", "nearest")
    assert r.returncode == 0, r.stderr
    r = tool("geocode", *common, "-o", theirs, "-t_srs", "EPSG:32631", "-tr", 400, 400, "-te",
            630000, -5000, 660000, 6000, "-r", "near")
    assert r.returncode == 0, r.stderr
    (gt0, crs0, v0), (gt1, crs1, v1) = values(ours), values(theirs)
    assert gt0 == gt1 == (630e3, 400.0, 0.0, 6e3, 0.0, -400.0) and crs0 == crs1
    assert v0.tobytes() == v1.tobytes() and np.isfinite(v0).any()
    # The writer's options: a Float32 cloud-optimised GeoTIFF either way.
    for out, args in ((ours, ["--type", "Float32", "--format", "COG", "--co", "LEVEL=9"]),
                      (theirs, ["-ot", "Float32", "-of", "COG", "-co", "LEVEL=9"])):
        r = tool("geocode", *common, "-o", out, "-overwrite", *args)
        assert r.returncode == 0, (args, r.stderr)
    (gt0, crs0, v0), (gt1, crs1, v1) = values(ours), values(theirs)
    assert v0.dtype == v1.dtype == np.complex64 and v0.tobytes() == v1.tobytes()
    for path in (ours, theirs):
        assert gdal.Open(str(path)).GetMetadata("IMAGE_STRUCTURE")["LAYOUT"] == "COG"


@pytest.mark.parametrize("co,compression,block", [
    (["COMPRESS=LZW"], "LZW", None),
    (["compress=zstd", "ZSTD_LEVEL=3"], "ZSTD", None),
    (["TILED=YES"], "DEFLATE", [256, 256]),
    (["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=48"], "DEFLATE", [32, 48]),
    (["BLOCKYSIZE=5"], "DEFLATE", [None, 5]),
])
def test_creation_options_replace_the_tools(tmp_path, scene, co, compression, block):
    """-co NAME=VALUE over the tool's own COMPRESS and strips (GDAL reads an
    option's first occurrence: appended, the user's were ignored); the
    values are those of the tool's own layout, in every layout."""
    prod, dem, image = scene
    common = [prod, "--dem", dem, "--dem-heights", "ellipsoid", "-q"]
    for sub, more in (("geocode", ["--image", image]), ("layers", ["--every", 3])):
        plain, given = tmp_path / f"{sub}_plain.tif", tmp_path / f"{sub}_co.tif"
        for out, args in ((plain, []), (given, [a for c in co for a in ("-co", c)])):
            r = tool(sub, *common, *more, "-o", out, "-overwrite", *args)
            assert r.returncode == 0, (sub, args, r.stderr)
        ds = gdal.Open(str(given))
        assert ds.GetMetadata("IMAGE_STRUCTURE")["COMPRESSION"] == compression
        got = ds.GetRasterBand(1).GetBlockSize()
        want = [ds.RasterXSize if b is None else b for b in (block or [None, 16])]
        assert got == want, (sub, co)
        a, b = gdal.Open(str(plain)), gdal.Open(str(given))
        for k in range(1, a.RasterCount + 1):
            assert a.GetRasterBand(k).ReadAsArray().tobytes() == \
                b.GetRasterBand(k).ReadAsArray().tobytes(), (sub, co, k)


def test_an_existing_output_needs_overwrite(tmp_path, scene):
    prod, dem, image = scene
    for sub, more in (("layers", ["--every", 5]), ("geocode", ["--image", image])):
        out = tmp_path / f"{sub}.tif"
        out.write_bytes(b"kept")
        r = tool(sub, prod, "--dem", dem, *more, "-o", out, "-q")
        assert r.returncode == 2 and out.read_bytes() == b"kept", r.stderr
        assert r.stderr == f"geolocate: the output '{out}' exists: give -overwrite to replace it\n"
        for flag in ("-overwrite", "--overwrite"):
            r = tool(sub, prod, "--dem", dem, *more, "-o", out, flag, "-q")
            assert r.returncode == 0, (flag, r.stderr)
            assert gdal.Open(str(out)).RasterCount == (11 if sub == "layers" else 1)
        assert sorted(os.listdir(tmp_path)) == sorted(
            {"s1.xml", "dem.tif", "img.tif", "layers.tif"} | ({"geocode.tif"} if sub ==
                                                              "geocode" else set()))


@pytest.mark.parametrize("args,message", [
    (["-tr", "400", "300"], "-tr: the map's cells are square here: give the same x and y "
     "spacing, not 400 and 300"),
    (["-tr", "400", "0"], "-tr: '400 0' is not two positive spacings"),
    (["-of", "PNG"], "-of: 'PNG' is not a format the tool writes (GTiff or COG)"),
    (["-ot", "Int16"], "--type: 'Int16' is not Float64 or Float32"),
    (["-co", "COMPRESS"], "-co: 'COMPRESS' is not NAME=VALUE"),
])
def test_gdal_option_errors(tmp_path, scene, args, message):
    prod, dem, image = scene
    out = tmp_path / "map.tif"
    r = tool("geocode", prod, "--dem", dem, "--image", image, "-o", out, *args, "-q")
    assert r.returncode == 2 and not out.exists(), r.stderr
    assert r.stderr == f"geolocate: {message}\n"
