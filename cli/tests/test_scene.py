# SPDX-License-Identifier: MIT
"""One scene model, read by both front ends: on the project's synthetic
products (geolocate.synthetic: an IW SLC with bursts overlapping in time, a
GRD whose records have a non-zero gr0, a stripmap SLC; the orbit's vectors
on 29 February, the image on 1 March) over a DEM with relief lying inside
the scene,

- the package's scene reproduces the product's own grid, whose times and
  ranges the generator made by the closed forms of the timing: a line's
  burst, the burst of a time in an overlap (nearest centre), the GRD record
  nearest in time and its gr0;
- the tool's and the package's layers and geocoded maps agree: latitude and
  longitude within 1e-9 degrees, heights within 1e-6 m, statuses and masks
  equal, the map's pixel coordinates within 1e-6 pixels, with the same NaN
  cells, including cells in burst overlaps and the DEM's last column.
"""
import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal")
terrain = pytest.importorskip("geolocate.terrain")
import geolocate as gl  # noqa: E402
from geolocate import scene, synthetic  # noqa: E402
from conftest import band, tool  # noqa: E402

gdal.UseExceptions()


@pytest.fixture(scope="module", params=["IW", "GRD", "SM"])
def made(request, tmp_path_factory):
    tmp = tmp_path_factory.mktemp(request.param)
    prod, dem = tmp / "product.xml", tmp / "dem.tif"
    d = synthetic.write_product(prod, request.param)
    synthetic.write_dem(dem, d, extent=0.7)  # inside the scene: its last column is seen
    return request.param, d, prod, dem, tmp


def expected_line(d, t):
    """The burst rule by hand: of the bursts whose lines -0.5 .. lines - 0.5
    span t, the one whose centre time is nearest; (line, other line)."""
    dt = synthetic.LINE_INTERVAL
    spans = []
    for t0, first, n in d["bursts"]:
        within = (t - t0) / dt
        if -0.5 <= within <= n - 0.5:
            spans.append((abs(t - (t0 + 0.5 * (n - 1) * dt)), first + within))
    spans.sort()
    return spans[0][1], (spans[1][1] if len(spans) > 1 else np.nan)


def test_the_scene_reproduces_the_products_own_timing(made):
    mode, d, prod, _, _ = made
    sc = scene.read_annotation(prod)
    cp = d["check_points"]
    # The reader's times count from the first state vector, on 29 February;
    # the lines are on 1 March.
    assert str(sc.epoch).startswith("2024-02-29T23:59:10")
    t, r, st = sc.radar(cp["line"], cp["pixel"])
    assert (st == 0).all()
    np.testing.assert_allclose(t, cp["azimuth_time"], rtol=0, atol=1e-9)
    np.testing.assert_allclose(r, cp["slant_range"], rtol=0, atol=1e-6)
    line, sample, other, st = sc.pixel(cp["azimuth_time"], cp["slant_range"])
    assert (st == 0).all()
    np.testing.assert_allclose(sample, cp["pixel"], rtol=0, atol=1e-6)
    if mode == "IW":
        want = np.array([expected_line(d, x) for x in cp["azimuth_time"]])
        np.testing.assert_allclose(line, want[:, 0], rtol=0, atol=1e-6)
        np.testing.assert_allclose(other, want[:, 1], rtol=0, atol=1e-6)
        # Lines 90 and 185 are in overlaps, and go to the later burst there.
        assert np.isfinite(other).sum() == 12
        np.testing.assert_allclose(line[cp["line"] == 90], 110.0, atol=1e-6)
    else:
        np.testing.assert_allclose(line, cp["line"], rtol=0, atol=1e-6)
        assert np.isnan(other).all()
    if mode == "GRD":
        assert [gr0 for _, (gr0, *_) in d["records"]] == [250.0, 350.0, 450.0, 550.0, 650.0]
    # The tool's check of the same grid: every point back within 1 mm.
    p = tool("sentinel1", prod)
    assert p.returncode == 0, p.stderr
    assert "horizontal  max     0.0000 m" in p.stdout


def test_layers_agree_between_the_tool_and_the_package(made):
    mode, d, prod, dem, tmp = made
    out = tmp / "layers.tif"
    p = tool("layers", prod, "--dem", dem, "--dem-heights", "ellipsoid", "-o", out, "--threads",
            3, "-q")
    assert p.returncode == 0, p.stderr
    ds = gdal.Open(str(out))
    sc = scene.read_annotation(prod)
    want = terrain.layers(sc, terrain.Dem.open(dem, heights="ellipsoid"), threads=2)
    st = band(ds, "status")
    np.testing.assert_array_equal(st, want.status.values)
    ok = want.status.values == 0
    assert 0.2 < ok.mean() < 1.0  # the DEM lies inside the scene
    for name, tol in (("latitude", 1e-9), ("longitude", 1e-9), ("height", 1e-6),
                      ("incidence_angle", 1e-9), ("local_incidence_angle", 1e-9),
                      ("look_angle", 1e-9), ("los_east", 1e-12), ("los_north", 1e-12),
                      ("los_up", 1e-12)):
        got, exp = band(ds, name), want[name].values
        np.testing.assert_array_equal(np.isnan(got), np.isnan(exp), err_msg=name)
        np.testing.assert_allclose(got[ok], exp[ok], rtol=0, atol=tol, err_msg=name)
    np.testing.assert_array_equal(band(ds, "layover_shadow_mask"), want.mask.values)
    if mode == "IW":
        # Lines in the overlaps (80 .. 99 and 180 .. 199 of the image) are
        # solved where the DEM reaches them.
        assert ok[80:100].any() and ok[180:200].any()


def test_geocoded_maps_agree_between_the_tool_and_the_package(made):
    mode, d, prod, dem_path, tmp = made
    nl, ns = d["lines"], d["samples"]
    line, sample = np.meshgrid(np.arange(nl, dtype=float), np.arange(ns, dtype=float),
                               indexing="ij")
    image = line + 1j * sample  # each pixel holds its own (line, sample)
    img = tmp / "image.tif"
    ds = gdal.GetDriverByName("GTiff").Create(str(img), ns, nl, 1, gdal.GDT_CFloat64)
    ds.GetRasterBand(1).WriteArray(image)
    ds = None
    out = tmp / "map.tif"
    p = tool("geocode", prod, "--dem", dem_path, "--dem-heights", "ellipsoid", "--image", img,
            "-o", out, "--threads", 3, "-q")
    assert p.returncode == 0, p.stderr
    mapped = gdal.Open(str(out))  # held: its band dies with it
    got = mapped.GetRasterBand(1).ReadAsArray()
    sc = scene.read_annotation(prod)
    dem = terrain.Dem.open(dem_path, heights="ellipsoid")
    lut = terrain.map_to_radar(sc, dem, threads=2)
    want = terrain.geocode(sc, dem, image, lookup=lut).values
    assert got.shape == want.shape == dem.shape
    np.testing.assert_array_equal(np.isnan(got.real), np.isnan(want.real))
    inside = np.isfinite(want.real)
    assert 0.3 < inside.mean() <= 1.0
    np.testing.assert_allclose(got.real[inside], want.real[inside], rtol=0, atol=1e-6)
    np.testing.assert_allclose(got.imag[inside], want.imag[inside], rtol=0, atol=1e-6)
    # The DEM's last column is inside the scene: filled by both.
    assert np.isfinite(got.real[:, -1]).mean() > 0.5
    # Each filled cell is its lookup's pixel (the image is linear).
    np.testing.assert_allclose(got.real[inside], lut.line.values[inside], rtol=0, atol=1e-6)
    if mode == "IW":
        _, _, other, _ = sc.pixel(lut.azimuth_time.values, lut.slant_range.values)
        assert np.isfinite(other[inside]).sum() > 100  # cells seen by two bursts


def test_geocode_writes_nothing_on_the_side_the_radar_never_looked_at(tmp_path):
    # A coarse DEM spanning both sides of the track (the scene is about 5
    # degrees east of it, looking right; its mirror image across the track
    # is as far west): the side-blind lookup once put pixels on the west.
    d = synthetic.write_product(tmp_path / "sm.xml", "SM")
    # 39.5 to 44 N holds the scene (42.5 N) and its mirror (40.7 N); the
    # scene is smaller than the coverage test's sample spacing here, so its
    # middle pixel decides the coverage.
    lat, lon, _ = synthetic.write_dem(tmp_path / "wide.tif", d, spacing=0.02,
                                      box=(39.5, 44.0, 5.0, 19.0))
    image = tmp_path / "image.tif"
    ds = gdal.GetDriverByName("GTiff").Create(str(image), d["samples"], d["lines"], 1,
                                              gdal.GDT_Float64)
    ds.GetRasterBand(1).WriteArray(np.ones((d["lines"], d["samples"])))
    ds = None
    out = tmp_path / "map.tif"
    p = tool("geocode", tmp_path / "sm.xml", "--dem", tmp_path / "wide.tif", "--dem-heights",
            "ellipsoid", "--image", image, "-o", out, "-q")
    assert p.returncode == 0, p.stderr
    mapped = gdal.Open(str(out))
    got = mapped.GetRasterBand(1).ReadAsArray()
    seen = np.isfinite(got)
    east = lon[None, :] > 12.5
    assert seen.any() and not (seen & ~east).any(), lon[np.nonzero(seen)[1]].min()
    sc = scene.read_annotation(tmp_path / "sm.xml")
    lut = terrain.map_to_radar(sc, terrain.Dem.open(tmp_path / "wide.tif", heights="ellipsoid"))
    np.testing.assert_array_equal(np.isfinite(lut.line.values), seen)
    # The side-blind lookup finds the mirror image there; the package names
    # those cells for what they are.
    cells = terrain.Dem.open(tmp_path / "wide.tif", heights="ellipsoid").cells()
    at, sr = gl.radar_coordinates(sc, cells[..., 0], cells[..., 1], cells[..., 2], deg=True,
                                  row_length=cells.shape[1])[:2]
    mirror = np.isfinite(sc.pixel(at, sr)[0]) & ~east
    assert mirror.sum() >= 50
    assert (lut.status.values[mirror] == 9).all()


def test_the_tools_status_table_is_the_librarys():
    # layers' help lists every code with the library's sentence (status 6,
    # "the orbit cannot be interpolated", was once missing from it).
    from geolocate import _lib
    p = tool("layers", "--help")
    assert p.returncode == 0, p.stderr
    for code, text in _lib.STATUS_TEXT.items():
        assert "%2d %s" % (code, text) in p.stdout, (code, text)


def test_the_coverage_error_gives_both_extents(tmp_path):
    d = synthetic.write_product(tmp_path / "iw.xml", "IW")
    f = d["footprint"]
    synthetic.write_dem(tmp_path / "far.tif", d, spacing=0.01,
                        box=(f[:, 0].min() + 3.0, f[:, 0].max() + 3.5, 10.0, 11.0))
    p = tool("layers", tmp_path / "iw.xml", "--dem", tmp_path / "far.tif", "--dem-heights",
            "ellipsoid", "-o", tmp_path / "out.tif", "-q")
    assert p.returncode == 2
    assert "far.tif' does not cover the scene" in p.stderr
    assert "none of its nodes (latitude %.4f" % (f[:, 0].max() + 3.5 - 0.5) not in p.stderr
    assert "whose footprint is latitude %.4f to %.4f" % (f[:, 0].min(), f[:, 0].max()) \
        in p.stderr, p.stderr
    sc = scene.read_annotation(tmp_path / "iw.xml")
    with pytest.raises(ValueError, match="whose footprint is latitude"):
        terrain.layers(sc, terrain.Dem.open(tmp_path / "far.tif", heights="ellipsoid"))
