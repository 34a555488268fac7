# SPDX-License-Identifier: MIT
"""The sentinel1 subcommand on an annotation file the test writes (its grid
made with the library's single-sample routines) and on the eight real products;
point and table with a terrain height and in range-Doppler geometry.

The real products are read from ../shared/realworld/ beside the source tree
(or GEOLOCATE_SHARED/realworld); they contain modified Copernicus Sentinel
data 2021, 2022."""
import csv
import ctypes
import gzip
import io
import json
import math
import os
import pathlib

import pytest

from conftest import (HAS_SENTINEL1, LEFT, LIB, POSITION, RIGHT, VELOCITY, WGS84, D3,
                      assert_same, run)

SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
REALWORLD = SHARED / "realworld"
# The six products of realworld/ and the two over Rome.
PRODUCTS = sorted(REALWORLD.glob("*.xml.gz")) + sorted(REALWORLD.glob("rome/*.xml.gz"))
C = 299792458.0
needs_sentinel1 = pytest.mark.skipif(not HAS_SENTINEL1, reason="the tool was built without the "
                                     "sentinel1 subcommand (no tinyxml2 or zlib)")

dp, i32 = ctypes.POINTER(ctypes.c_double), ctypes.c_int32
LIB.geolocate_orbit_interpolate.argtypes = [ctypes.c_size_t, dp, dp, dp, ctypes.c_double, D3, D3]
LIB.geolocate_orbit_interpolate.restype = i32
LIB.geolocate_doppler_wrapper.argtypes = [D3, D3] + [ctypes.c_double] * 3 + [i32] + [
    ctypes.c_double] * 3 + [D3, dp, dp, ctypes.POINTER(i32)]
LIB.geolocate_doppler_wrapper.restype = i32
LIB.geolocate_height_wrapper.argtypes = [D3, D3, ctypes.c_double, ctypes.c_double, i32] + [
    ctypes.c_double] * 3 + [D3, dp, dp, ctypes.POINTER(i32)]
LIB.geolocate_height_wrapper.restype = i32


def solved(fn, *args):
    """(lat, lon, h, look, incidence) in radians from a wrapper, NaN on failure."""
    t, look, inc, steps = D3(), ctypes.c_double(), ctypes.c_double(), i32()
    fn(*args, t, ctypes.byref(look), ctypes.byref(inc), ctypes.byref(steps))
    return (t[0], t[1], t[2], look.value, inc.value)


def doppler(pos, vel, rng, fd, lam, side, h, ell=WGS84):
    return solved(LIB.geolocate_doppler_wrapper, D3(*pos), D3(*vel), rng, fd, lam, side, ell[0],
                  ell[1], h)


def height(pos, vel, rng, squint, side, h, ell=WGS84):
    return solved(LIB.geolocate_height_wrapper, D3(*pos), D3(*vel), rng, squint, side, ell[0],
                  ell[1], h)


# --- a product the test makes ---------------------------------------------------------

def utc(micro):
    """The UTC text of a time given in microseconds from 05:25:00."""
    sec, us = divmod(micro, 10**6)
    return "2021-04-01T05:%02d:%02d.%06d" % (25 + sec // 60, sec % 60, us)


def state_vectors():
    """12 Earth-fixed state vectors 10 s apart on a circle through the
    example platform (no Earth rotation), velocities the exact derivatives."""
    r = math.sqrt(sum(c * c for c in POSITION))
    u = [c / r for c in POSITION]
    s = math.sqrt(sum(c * c for c in VELOCITY))
    f = [c / s for c in VELOCITY]
    d = sum(a * b for a, b in zip(f, u))
    f = [a - d * b for a, b in zip(f, u)]
    n = math.sqrt(sum(c * c for c in f))
    f = [c / n for c in f]
    w = 7500.0 / r
    out = []
    for k in range(12):
        t = 10.0 * (k - 5)
        c, sn = math.cos(w * t), math.sin(w * t)
        out.append((10 * k, [r * (c * a + sn * b) for a, b in zip(u, f)],
                    [7500.0 * (-sn * a + c * b) for a, b in zip(u, f)]))
    return out


def write_product(tmp_path, name="s1.xml", compress=False):
    """The annotation and its expected grid: (path, [(t s, range, h, llh...)])."""
    sv = state_vectors()
    times = (ctypes.c_double * 12)(*[float(t) for t, _, _ in sv])
    pos = (ctypes.c_double * 36)(*[c for _, p, _ in sv for c in p])
    vel = (ctypes.c_double * 36)(*[c for _, _, v in sv for c in v])
    points, expected = [], []
    for line, micro in enumerate([20123456, 55000001, 89999999]):
        t = micro * 1000 / 1e9  # what the tool makes of the text: ns / 1e9
        p, v = D3(), D3()
        assert LIB.geolocate_orbit_interpolate(12, times, pos, vel, t, p, v) == 0
        for pixel, tau in enumerate([5.4e-3, 5.6e-3, 5.8e-3]):
            h = 150.0 * pixel - 20.0
            rng = tau * (C / 2.0)
            want = doppler(list(p), list(v), rng, 0.0, 0.0, RIGHT, h)
            expected.append((line, pixel, t, rng, h, want))
            points.append(
                "<geolocationGridPoint><azimuthTime>%s</azimuthTime>"
                "<slantRangeTime>%r</slantRangeTime><line>%d</line><pixel>%d</pixel>"
                "<latitude>%r</latitude><longitude>%r</longitude><height>%r</height>"
                "<incidenceAngle>30</incidenceAngle><elevationAngle>27</elevationAngle>"
                "</geolocationGridPoint>" % (utc(micro), tau, line, pixel,
                                              math.degrees(want[0]), math.degrees(want[1]), h))
    orbits = "".join(
        "<orbit><time>%s</time><frame>Earth Fixed</frame><position><x>%r</x><y>%r</y><z>%r</z>"
        "</position><velocity><x>%r</x><y>%r</y><z>%r</z></velocity></orbit>"
        % ((utc(t * 10**6),) + tuple(p) + tuple(v)) for t, p, v in sv)
    text = (
        "<?xml version=\"1.0\"?>\n<product>\n<adsHeader><missionId>S1B</missionId>"
        "<productType>SLC</productType><polarisation>VV</polarisation><mode>SM</mode>"
        "<swath>S3</swath></adsHeader>\n<generalAnnotation><productInformation>"
        "<pass>Descending</pass><projection>Slant Range</projection>"
        "<rangeSamplingRate>6.4e7</rangeSamplingRate><radarFrequency>5.405e9</radarFrequency>"
        "</productInformation>\n<orbitList count=\"12\">" + orbits + "</orbitList>"
        "</generalAnnotation>\n<imageAnnotation><imageInformation>"
        "<productFirstLineUtcTime>2021-04-01T05:25:20.123456</productFirstLineUtcTime>"
        "<slantRangeTime>5.4e-3</slantRangeTime><rangePixelSpacing>2.3</rangePixelSpacing>"
        "<azimuthTimeInterval>1e-3</azimuthTimeInterval><numberOfSamples>100</numberOfSamples>"
        "<numberOfLines>100</numberOfLines></imageInformation></imageAnnotation>\n"
        "<geolocationGrid><geolocationGridPointList count=\"9\">\n" + "\n".join(points)
        + "\n</geolocationGridPointList></geolocationGrid>\n</product>\n")
    path = tmp_path / name
    if compress:
        path.write_bytes(gzip.compress(text.encode()))
    else:
        path.write_text(text)
    return str(path), expected, text


@needs_sentinel1
def test_sentinel1_csv_matches_library(tmp_path):
    path, expected, _ = write_product(tmp_path)
    gz, _, _ = write_product(tmp_path, "s1.xml.gz", compress=True)
    p = run(["sentinel1", path, "--csv"], check=0)
    assert run(["sentinel1", gz, "--csv"], check=0).stdout == p.stdout
    rows = list(csv.DictReader(io.StringIO(p.stdout)))
    assert len(rows) == len(expected)
    for row, (line, pixel, t, rng, h, want) in zip(rows, expected):
        assert (int(row["line"]), int(row["pixel"]), row["status"]) == (line, pixel, "0")
        assert row["azimuth_time"] == utc(round(t * 1e6)) + "000"
        assert_same([float(row["slant_range"])], [rng], "slant range")
        got = [float(row[k]) for k in ("latitude", "longitude", "height", "look_angle",
                                        "incidence_angle")]
        assert_same(got, [math.degrees(want[0]), math.degrees(want[1]), want[2],
                          math.degrees(want[3]), math.degrees(want[4])],
                    f"grid point {line},{pixel}")
        # The grid was written with these very points (to 17 digits): the check finds them.
        # (The height is met to the solution's tolerance, 1e-12 a = 6.4 um.)
        assert float(row["horizontal_error"]) < 1e-6 and abs(float(row["height_error"])) < 7e-6
        assert abs(float(row["azimuth_time_error"])) < 1e-9
        assert abs(float(row["slant_range_error"])) < 1e-6


@needs_sentinel1
def test_sentinel1_summary_and_geojson(tmp_path):
    path, expected, _ = write_product(tmp_path)
    out = run(["sentinel1", path], check=0).stdout
    assert "S1B SM S3 SLC VV, Descending pass, 12 state vectors from " \
           "2021-04-01T05:25:00.000000000Z, 9 grid points" in out
    horizontal = [l for l in out.splitlines() if l.strip().startswith("horizontal")][0].split()
    assert float(horizontal[2]) < 1e-4 and horizontal[3] == "m"
    doc = json.loads(run(["sentinel1", path, "--geojson"], check=0).stdout)
    assert doc["type"] == "FeatureCollection" and len(doc["features"]) == len(expected)
    for feat, (line, pixel, _, _, h, want) in zip(doc["features"], expected):
        lon, lat, z = feat["geometry"]["coordinates"]
        assert_same([lon, lat, z], [math.degrees(want[1]), math.degrees(want[0]), want[2]],
                    "geojson point")
        assert (feat["properties"]["line"], feat["properties"]["pixel"]) == (line, pixel)


@needs_sentinel1
def test_sentinel1_left_out_points_give_no_statistics(tmp_path):
    # A grid point at 15 km of slant range, shorter than the platform's
    # height: no ground point. The summary would be a check of the others
    # only: it is not printed, the exit status is 1 and the count is given.
    path, _, text = write_product(tmp_path)
    bad = tmp_path / "short.xml"
    bad.write_text(text.replace("<slantRangeTime>0.0054</slantRangeTime>",
                                "<slantRangeTime>1e-4</slantRangeTime>", 1))
    p = run(["sentinel1", str(bad)], check=1)
    assert p.stdout == ""
    assert "1 of 9 grid points found no ground point" in p.stderr, p.stderr
    assert "no statistics" in p.stderr
    p = run(["sentinel1", str(bad), "--csv"], check=1)
    assert p.stdout.count("\n") == 10 and "1 of 9 grid points" in p.stderr


@needs_sentinel1
def test_sentinel1_errors(tmp_path):
    path, _, text = write_product(tmp_path)
    cases = [
        (["/nonexistent/a.xml"], "cannot open '/nonexistent/a.xml': No such file or directory"),
        ([path, "--csv", "--geojson"], "--csv excludes --geojson"),
    ]
    for tag, msg in [("radarFrequency", "no <radarFrequency> element (in <productInformation>"),
                     ("orbitList", "no <orbitList> element (in <generalAnnotation>"),
                     ("azimuthTimeInterval", "no <azimuthTimeInterval> element")]:
        bad = tmp_path / (tag + ".xml")
        start = text.index("<" + tag)
        bad.write_text(text[:start] + text[text.index("</%s>" % tag) + len(tag) + 3:])
        cases.append(([str(bad)], msg))
    for name, body, msg in [
            ("notxml.xml", "<product><adsHeader>", "not well-formed XML"),
            ("manifest.xml", "<manifest/>", "the root element is not <product>"),
            ("badtime.xml", text.replace("05:25:55.000001", "05:25:5x.000001"),
             "<azimuthTime> is '2021-04-01T05:25:5x.000001', not a UTC time (in "
             "<geolocationGridPoint> at line"),
            ("outside.xml", text.replace("05:25:55.000001", "05:27:55.000001"),
             "the orbit cannot be interpolated there (the time is outside the orbit's span)")]:
        bad = tmp_path / name
        bad.write_text(body)
        cases.append(([str(bad)], msg))
    # Values out of their domain are refused, naming the element and the line
    # (a NaN state vector once failed every point and printed a perfect check).
    first = lambda tag: text.index("<%s>" % tag) + len(tag) + 2
    for tag, value, what in [("x", "nan", "a finite number (in <orbit> at line"),
                             ("x", "inf", "a finite number (in <orbit> at line"),
                             ("radarFrequency", "inf", "a positive finite number"),
                             ("radarFrequency", "0", "a positive finite number"),
                             ("azimuthTimeInterval", "nan", "a positive finite number"),
                             ("azimuthTimeInterval", "-0.002", "a positive finite number"),
                             ("rangeSamplingRate", "-1", "a positive finite number"),
                             ("rangePixelSpacing", "0", "a positive finite number"),
                             ("numberOfLines", "0", "a positive integer"),
                             ("latitude", "nan", "a finite number (in <geolocationGridPoint>")]:
        if "<%s>" % tag not in text:
            continue
        a = first(tag)
        bad = tmp_path / ("%s-%s.xml" % (tag, value))
        bad.write_text(text[:a] + value + text[text.index("</", a):])
        cases.append(([str(bad)], "<%s> is '%s', not %s" % (tag if tag != "x" else
                                                             "position/x", value, what)))
    cut = tmp_path / "cut.xml.gz"
    packed = gzip.compress(text.encode())
    cut.write_bytes(packed[:len(packed) // 2])
    cases.append(([str(cut)], f"cannot read '{cut}': unexpected end of file"))
    for args, msg in cases:
        p = run(["sentinel1"] + args, check=2)
        assert msg in p.stderr, (args, p.stderr)
        assert p.stdout == ""


@needs_sentinel1
@pytest.mark.skipif(not PRODUCTS, reason="no real products: %s is absent" % REALWORLD)
@pytest.mark.parametrize("path", PRODUCTS, ids=lambda p: p.name[:23])
def test_sentinel1_real_products(path):
    rows = list(csv.DictReader(io.StringIO(run(["sentinel1", str(path), "--csv"],
                                               check=0).stdout)))
    assert rows and all(r["status"] == "0" for r in rows)
    worst = {k: max(abs(float(r[k])) for r in rows)
             for k in ("horizontal_error", "height_error", "azimuth_time_error",
                       "slant_range_error")}
    assert worst["horizontal_error"] <= 0.05, worst
    assert worst["height_error"] <= 1e-3, worst
    assert worst["azimuth_time_error"] <= 3e-6, worst
    assert worst["slant_range_error"] <= 1e-3, worst


# --- point and table: terrain height and range-Doppler ---------------------------------

XYZ = ",".join(repr(c) for c in POSITION)
VXYZ = ",".join(repr(c) for c in VELOCITY)
LAMBDA = C / 5.405e9


@pytest.mark.parametrize("opts,want", [
    (["--terrain-height", "250"], lambda: height(POSITION, VELOCITY, 850e3, 0.0, RIGHT, 250.0)),
    (["--terrain-height", "250", "--squint", "2", "--look-side", "left"],
     lambda: height(POSITION, VELOCITY, 850e3, math.radians(2.0), LEFT, 250.0)),
    (["--range-doppler"], lambda: doppler(POSITION, VELOCITY, 850e3, 0.0, 0.0, RIGHT, 0.0)),
    (["--range-doppler", "--doppler", "-1200", "--wavelength", repr(LAMBDA), "--terrain-height",
      "1e3", "--look-side", "left"],
     lambda: doppler(POSITION, VELOCITY, 850e3, -1200.0, LAMBDA, LEFT, 1e3)),
])
def test_point_solutions(opts, want):
    p = run(["point", "--position", XYZ, "--velocity", VXYZ, "--range", "850e3", "--json"] + opts,
            check=0)
    got = json.loads(p.stdout)
    w = want()
    assert_same([got[k] for k in ("latitude", "longitude", "height", "look_angle",
                                  "incidence_angle")],
                [math.degrees(w[0]), math.degrees(w[1]), w[2], math.degrees(w[3]),
                 math.degrees(w[4])], " ".join(opts))


def test_table_range_doppler_and_terrain_height(tmp_csv):
    rows = [(800e3, 0.0, 0.0, 0.0), (850e3, 1500.0, LAMBDA, 300.0), (1e3, 0.0, 0.0, 0.0),
            (900e3, -800.0, 0.2, -50.0), (950e3, 500.0, 0.0, 0.0)]  # Doppler, no wavelength
    text = "x,y,z,vx,vy,vz,range,doppler,wavelength,terrain_height\n" + "".join(
        ",".join(repr(c) for c in POSITION + VELOCITY + list(r)) + "\n" for r in rows)
    p = run(["table", tmp_csv(text), "--range-doppler", "--look-side", "left"], check=0)
    out = list(csv.reader(io.StringIO(p.stdout)))
    for got, (rng, fd, lam, h) in zip(out[1:], rows):
        w = doppler(POSITION, VELOCITY, rng, fd, lam, LEFT, h)
        assert_same([float(v) for v in got[10:]],
                    [math.degrees(w[0]), math.degrees(w[1]), w[2], math.degrees(w[3]),
                     math.degrees(w[4])], f"row {rng}")
    # Without the columns: the options, and without --range-doppler the squint plane at
    # the terrain height.
    text = "x,y,z,vx,vy,vz,range\n" + ",".join(repr(c) for c in POSITION + VELOCITY) + ",9e5\n"
    for opts, w in [
            (["--range-doppler", "--doppler", "700", "--wavelength", "0.24",
              "--terrain-height", "80"],
             doppler(POSITION, VELOCITY, 9e5, 700.0, 0.24, RIGHT, 80.0)),
            (["--terrain-height", "80", "--squint", "-0.02"],
             height(POSITION, VELOCITY, 9e5, -0.02, RIGHT, 80.0))]:
        got = run(["table", "--radians"] + opts, stdin=text, check=0).stdout.splitlines()[1]
        assert_same([float(v) for v in got.split(",")[7:]], list(w), " ".join(opts))


@pytest.mark.parametrize("args,stdin,msg", [
    (["table"], "x,y,z,vx,vy,vz,range,doppler\n",
     "<stdin>:1: column 8 (doppler) applies to the range-Doppler solution only: add "
     "--range-doppler"),
    (["table", "--range-doppler"], "x,y,z,vx,vy,vz,range,squint\n",
     "<stdin>:1: column 8 (squint) does not apply to --range-doppler"),
    (["table", "--range-doppler", "--squint", "1"], "x,y,z,vx,vy,vz,range\n",
     "--squint does not apply to --range-doppler"),
    (["table", "--doppler", "5"], "x,y,z,vx,vy,vz,range\n",
     "--doppler requires --range-doppler"),
    (["table", "--terrain-height", "high"], "x,y,z,vx,vy,vz,range\n",
     "--terrain-height: 'high' is not a number"),
    (["point", "--platform", "40,10,700e3", "--heading", "-12", "--range", "9e5",
      "--range-doppler", "--doppler", "100", "--wavelength", "0.05"], None,
     "--doppler other than 0 needs the velocity in m/s"),
])
def test_solution_option_errors(args, stdin, msg):
    p = run(args, stdin=stdin, check=2)
    assert msg in p.stderr, p.stderr


def test_table_bad_terrain_height_cell(tmp_csv):
    text = ("x,y,z,vx,vy,vz,range,terrain_height\n"
            + ",".join(repr(c) for c in POSITION + VELOCITY) + ",9e5,hill\n")
    p = run(["table", tmp_csv(text)], check=2)
    assert "column 8 (terrain_height): 'hill' is not a number" in p.stderr
