# SPDX-License-Identifier: MIT
"""table --inverse: ground points to a product's azimuth time, slant range,
line and sample.

- On the project's synthetic products (geolocate.synthetic: an IW SLC with
  bursts overlapping in time, a GRD whose records have a non-zero gr0, a
  stripmap SLC), ground points made from pixels by the package (the scene's
  pixel -> radar law, the orbit interpolated there, geolocate_doppler at a
  height) come back to their pixel within 1e-6 pixel, the one in an overlap
  as line or other_line; points outside the image keep the time and range
  of the scene's own law; a point on the unlooked side is NaN with the
  library's UNLOOKED_SIDE text.
- On the real Sentinel-1 annotations of ../shared/realworld (skipped
  without them), every geolocation-grid point comes back to its own azimuth
  time within 2.1 us (the grid's times are rounded to 1 us) and to its
  slant-range time's range within 1 mm. They contain modified Copernicus
  Sentinel data 2021, 2022.
- Bad input gets the table reader's messages, with file and line.
"""
import csv
import ctypes
import gzip
import io
import json
import math
import os
import pathlib
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from geolocate import scene, synthetic  # noqa: E402
from geolocate.rangedoppler import geolocate_doppler  # noqa: E402

TOOL = os.environ["GEOLOCATE_TOOL"]
MINIMAL_TOOL = os.environ.get("GEOLOCATE_MINIMAL_TOOL")
LIB = ctypes.CDLL(os.environ["GEOLOCATE_LIB"])
LIB.geolocate_status_text.argtypes = [ctypes.c_int32]
LIB.geolocate_status_text.restype = ctypes.c_char_p
OK, UNLOOKED_SIDE, OUTSIDE_IMAGE, BAD_INPUT = 0, 9, 10, 8
C = 299792458.0

SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
REALWORLD = SHARED / "realworld"
PRODUCTS = sorted(REALWORLD.glob("*.xml.gz")) + sorted(REALWORLD.glob("rome/*.xml.gz"))


def status_text(code):
    return LIB.geolocate_status_text(code).decode()


def run(*args, stdin=None):
    return subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True, text=True,
                          timeout=120)


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def number(text):
    return float(text)  # "nan" reads as NaN


def ground_points(sc, lines, samples, heights, look_side=None):
    """Latitude, longitude (degrees) and height of pixels at heights: the
    scene's radar coordinates, the orbit there, geolocate_doppler."""
    t, r, st = sc.radar(lines, samples)
    assert (st == OK).all()
    p, v = sc.orbit.interpolate(t)[:2]
    g = geolocate_doppler(p, v, r, terrain_height=heights, deg=True,
                          **({} if look_side is None else {"look_side": look_side}))
    assert np.isfinite(g.latitude).all()
    return g.latitude, g.longitude, g.height, t, r


def write_points(path, lat, lon, h, names=None):
    with open(path, "w") as f:
        f.write("name,lat,lon,height\n")
        for k in range(len(lat)):
            f.write(f"{names[k] if names else 'p%d' % k},{lat[k]!r},{lon[k]!r},{h[k]!r}\n")
    return path


@pytest.fixture(scope="module", params=["IW", "GRD", "SM"])
def made(request, tmp_path_factory):
    tmp = tmp_path_factory.mktemp(request.param)
    prod = tmp / "product.xml"
    synthetic.write_product(prod, request.param)
    return request.param, scene.read_annotation(prod), prod, tmp


def test_pixels_come_back(made):
    mode, sc, prod, tmp = made
    # Fractional pixels over the whole image, its edges and (IW) the bursts'
    # overlaps in time, at heights from below the ellipsoid to a mountain's.
    rng = np.random.default_rng(19)
    lines = np.concatenate([[0.0, sc.lines - 1.0, 85.0, 95.5, 170.25, 185.0],
                            rng.uniform(-0.4, sc.lines - 0.6, 40)])
    samples = np.concatenate([[0.0, sc.samples - 1.0, 120.0, 3.5, 200.0, 17.75],
                              rng.uniform(-0.4, sc.samples - 0.6, 40)])
    heights = rng.uniform(-100.0, 3000.0, lines.size)
    lat, lon, h, t, r = ground_points(sc, lines, samples, heights)
    src = write_points(tmp / "points.csv", lat, lon, h)
    p = run("table", "--inverse", "--product", prod, src)
    assert p.returncode == 0, p.stderr
    got = rows(p.stdout)
    assert len(got) == lines.size
    overlaps = 0
    for k, g in enumerate(got):
        assert g["name"] == "p%d" % k and g["status"] == "0" and g["status_text"] == "ok"
        line, other = number(g["line"]), number(g["other_line"])
        assert abs(number(g["sample"]) - samples[k]) < 1e-6, (k, g["sample"], samples[k])
        # The burst rule may give the point to the other burst of an
        # overlap: then the pixel it came from is the other line.
        back = line if abs(line - lines[k]) < 1e-6 else other
        assert abs(back - lines[k]) < 1e-6, (k, line, other, lines[k])
        overlaps += not math.isnan(other)
        assert abs(number(g["azimuth_seconds"]) - t[k]) < 1e-9
        assert abs(number(g["slant_range"]) - r[k]) < 1e-6
        # The UTC text is the seconds from the product's epoch, to the ns.
        utc = np.datetime64(g["azimuth_time"], "ns")
        assert abs(int((utc - synthetic.EPOCH) / np.timedelta64(1, "ns")) - t[k] * 1e9) <= 1.0
    assert (overlaps > 0) == (mode == "IW")

    # JSON and GeoJSON carry the same numbers, to the bit.
    js = json.loads(run("table", "--inverse", "--product", prod, src, "--json").stdout)
    gj = json.loads(run("table", "--inverse", "--product", prod, src, "--geojson").stdout)
    assert gj["type"] == "FeatureCollection" and len(js) == len(gj["features"]) == len(got)
    for g, j, f in zip(got, js, gj["features"]):
        props = f["properties"]
        for key in ("azimuth_seconds", "slant_range", "line", "sample"):
            assert j[key] == props[key] == float(g[key])
        assert j["azimuth_time"] == props["azimuth_time"] == g["azimuth_time"] + "Z"
        assert j["name"] == props["name"] == g["name"] and j["lat"] == float(g["lat"])
        assert f["geometry"]["coordinates"] == [float(g["lon"]), float(g["lat"]),
                                                float(g["height"])]

    # --radians: the same points in radians (math.radians, the tool's own
    # factor) give the same results to the bit.
    rad = write_points(tmp / "radians.csv", [math.radians(x) for x in lat],
                       [math.radians(x) for x in lon], h)
    p = run("table", "--inverse", "--product", prod, rad, "--radians")
    assert p.returncode == 0, p.stderr
    for g, w in zip(rows(p.stdout), got):
        for key in ("azimuth_time", "azimuth_seconds", "slant_range", "line", "sample",
                    "other_line", "status"):
            assert g[key] == w[key], (key, g[key], w[key])


def test_outside_the_image_and_the_unlooked_side(made):
    mode, sc, prod, tmp = made
    # Outside the image, seen by the orbit: the line before the first, a
    # sample past the last (the scene's laws extended, as
    # geolocate_scene_radar computes them).
    lines = np.array([-30.0, 0.5 * sc.lines])
    samples = np.array([0.5 * sc.samples, sc.samples + 40.0])
    lat, lon, h, t, r = ground_points(sc, lines, samples, [0.0, 0.0])
    # The mirror of a pixel across the track, on the side it does not look at.
    ml, mo, mh, _, _ = ground_points(sc, [10.0], [10.0], [0.0], look_side=1)
    src = write_points(tmp / "outside.csv", [*lat, *ml], [*lon, *mo], [*h, *mh],
                       ["before", "past", "mirror"])
    p = run("table", "--inverse", "--product", prod, src)
    assert p.returncode == 0, p.stderr
    got = rows(p.stdout)
    for k in range(2):
        g = got[k]
        assert (g["status"], g["status_text"]) == (str(OUTSIDE_IMAGE),
                                                   status_text(OUTSIDE_IMAGE))
        assert g["line"] == g["sample"] == g["other_line"] == "nan"
        assert abs(number(g["azimuth_seconds"]) - t[k]) < 1e-9
        assert abs(number(g["slant_range"]) - r[k]) < 1e-6
    g = got[2]
    assert (g["status"], g["status_text"]) == (str(UNLOOKED_SIDE), status_text(UNLOOKED_SIDE))
    assert g["azimuth_time"] == ""
    for key in ("azimuth_seconds", "slant_range", "line", "sample", "other_line"):
        assert g[key] == "nan"
    assert "3 rows of 3 without a pixel" in p.stderr
    assert "1 " + status_text(UNLOOKED_SIDE) in p.stderr
    # --strict makes them the exit status.
    assert run("table", "--inverse", "--product", prod, src, "--strict").returncode == 1
    j = json.loads(run("table", "--inverse", "--product", prod, src, "--json").stdout)[2]
    assert j["line"] is None and j["azimuth_time"] is None and j["status"] == UNLOOKED_SIDE


def grid_points(path):
    """The annotation's geolocation grid, read here with ElementTree:
    (azimuth time datetime64[ns], slant range m, lat, lon, height)."""
    root = ET.fromstring(gzip.open(path).read())
    out = []
    for g in root.iter("geolocationGridPoint"):
        out.append((np.datetime64(g.findtext("azimuthTime"), "ns"),
                    float(g.findtext("slantRangeTime")) * C / 2.0,
                    g.findtext("latitude"), g.findtext("longitude"), g.findtext("height")))
    return out


@pytest.mark.skipif(not PRODUCTS, reason=f"no real products in {REALWORLD}")
@pytest.mark.parametrize("path", PRODUCTS, ids=lambda p: p.name[:30])
def test_real_grid_points_come_back(path, tmp_path):
    grid = grid_points(path)
    src = tmp_path / "grid.csv"
    src.write_text("id,latitude,longitude,height\n" + "".join(
        f"{k},{lat},{lon},{h}\n" for k, (_, _, lat, lon, h) in enumerate(grid)))
    p = run("table", "--inverse", "--product", path, src, "--strict")
    got = rows(p.stdout)
    assert len(got) == len(grid)
    worst_t = worst_r = 0.0
    for (t, r, *_), g in zip(grid, got):
        # The grid's edge points may lie just outside the image; their
        # time and range are given all the same.
        assert g["status"] in (str(OK), str(OUTSIDE_IMAGE)), g
        worst_t = max(worst_t, abs((np.datetime64(g["azimuth_time"], "ns") - t)
                                   / np.timedelta64(1, "ns")) * 1e-9)
        worst_r = max(worst_r, abs(number(g["slant_range"]) - r))
    assert worst_t <= 2.1e-6, f"azimuth time: want within 2.1e-6 s, got {worst_t:.17g}"
    assert worst_r <= 1e-3, f"slant range: want within 1e-3 m, got {worst_r:.17g}"
    inside = sum(g["status"] == str(OK) for g in got)
    assert inside > len(got) // 2
    # --strict: a grid point outside the image makes the exit status 1.
    assert p.returncode == (0 if inside == len(got) else 1), p.stderr


@pytest.fixture(scope="module")
def iw(tmp_path_factory):
    prod = tmp_path_factory.mktemp("bad") / "iw.xml"
    synthetic.write_product(prod, "IW")
    return prod


@pytest.mark.parametrize("text, extra, message", [
    ("name,latitude,longitud,height\na,42.5,17.5,0\n", [],
     "in.csv:1: missing column 'longitude'; did you mean 'longitud'?"),
    ("# reflectors\nlat,lon\n42.5,17.5\n", [], "in.csv:2: missing column 'height'"),
    ("lat;lon;height\n42.5;17.5;0\n", [], "in.csv:1: the header is not comma-separated"),
    ("42.5,17.5,0\n", [], "in.csv:1: no header: the first line is numbers"),
    ("lat,lon,height,line\n42.5,17.5,0,3\n", [],
     "in.csv:1: the input already has a column 'line'"),
    ("lat,lon,height\n42.5,17.5,0\n42.5,east,0\n", [],
     "in.csv:3: column 2 (lon): 'east' is not a number"),
    ("lat,lon,height\n\n42.5,17.5\n", [], "in.csv:3: expected 3 columns, found 2"),
    ("lat,lon,height\n92.5,17.5,0\n", [], "in.csv:2: column 1 (lat): '92.5' is not a latitude"),
    ("lat,lon,height\n42.5,17.5,nan\n", [], "in.csv:2: column 3 (height): 'nan' is not a finite"),
    ("lat,lon,height\n42.5,17.5,0\n", ["--squint", "3"], "--squint does not apply to --inverse"),
    ("lat,lon,height\n42.5,17.5,0\n", ["--threads", "2", "--fast"],
     "--threads, --fast do not apply to --inverse"),
])
def test_bad_input(iw, tmp_path, text, extra, message):
    src = tmp_path / "in.csv"
    src.write_text(text)
    p = run("table", "--inverse", "--product", iw, src, *extra)
    assert p.returncode == 2 and message in p.stderr, p.stderr
    # The rows before a bad one are written.
    if "in.csv:3: column 2" in message:
        assert len(rows(p.stdout)) == 1


def test_keep_going_and_options(iw, tmp_path):
    src = tmp_path / "in.csv"
    src.write_text("lat,lon\n42.5,17.5\n42.5,east\n")
    p = run("table", "--inverse", "--product", iw, src, "--keep-going", "--terrain-height", "0")
    assert p.returncode == 1
    got = rows(p.stdout)
    assert got[1]["lon"] == "east" and got[1]["line"] == "nan"
    assert got[1]["status"] == str(BAD_INPUT) and "in.csv:3: column 2 (lon)" in p.stderr
    # --product and --inverse need each other; a product that cannot be read
    # is named.
    assert "--inverse requires --product" in run("table", "--inverse", src).stderr
    assert "--product requires --inverse" in run("table", "--product", iw, src).stderr
    p = run("table", "--inverse", "--product", tmp_path / "none.xml", src)
    assert p.returncode == 2 and "none.xml" in p.stderr


@pytest.mark.skipif(not MINIMAL_TOOL, reason="no minimal build of the tool")
def test_not_built(iw, tmp_path):
    src = tmp_path / "in.csv"
    src.write_text("lat,lon,height\n42.5,17.5,0\n")
    p = subprocess.run([MINIMAL_TOOL, "table", "--inverse", "--product", str(iw), str(src)],
                       capture_output=True, text=True)
    assert p.returncode == 2
    assert "table --inverse was not built: it needs libtinyxml2-dev and zlib1g-dev" in p.stderr
