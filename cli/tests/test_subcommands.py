# SPDX-License-Identifier: MIT
"""Each subcommand's output on small fixtures against the library's own results."""
import csv
import io
import json
import math
import os
import pty
import re
import subprocess
import threading
import time

import pytest

from conftest import (GRS80, HAS_SENTINEL1, HAS_TERRAIN, LEFT, POSITION, RIGHT, TOOL, VELOCITY,
                      WGS84, assert_same, degrees_out,
                      geolocate, level_velocity, llh_to_xyz, run, xyz_to_llh)

XYZ = ",".join(repr(c) for c in POSITION)
VXYZ = ",".join(repr(c) for c in VELOCITY)


# (options, ellipsoid, squint rad, side, radians out)
POINT_CASES = [
    ([], WGS84, 0.0, RIGHT, False),
    (["--look-side", "left", "--squint", "3.5"], WGS84, math.radians(3.5), LEFT, False),
    (["--ellipsoid", "grs80", "--look-side", "LEFT"], GRS80, 0.0, LEFT, False),
    (["--ellipsoid", "sphere:6371000", "--radians", "--squint", "-0.02"], (6371000.0, 0.0),
     -0.02, RIGHT, True),
    (["--ellipsoid", "6378137,0.00669438", "--radians"], (6378137.0, 0.00669438), 0.0, RIGHT,
     True),
]


@pytest.mark.parametrize("opts,ell,squint,side,radians", POINT_CASES)
def test_point_json_matches_library(opts, ell, squint, side, radians):
    for rng in (850e3, 1e3):  # 1 km is shorter than the height: no ground point
        p = run(["point", "--position", XYZ, "--velocity", VXYZ, "--range", repr(rng), "--json"]
                + opts)
        want = geolocate(POSITION, VELOCITY, rng, squint, side, ell)
        if not radians:
            want = degrees_out(want)
        got = json.loads(p.stdout)
        assert got["angle_unit"] == ("rad" if radians else "deg")
        keys = ["latitude", "longitude", "height", "look_angle", "incidence_angle"]
        values = [math.nan if got[k] is None else got[k] for k in keys]
        assert_same(values, want, f"point {opts} range {rng}")
        # No ground point is reported by status 1, a NaN (JSON null) result.
        assert p.returncode == (1 if math.isnan(want[3]) else 0), p.stderr


def test_point_geodetic_platform_and_heading():
    """--platform/--heading build the position with latlon_ and a level velocity with
    enubasis_; the same state given in ECEF gives the same numbers."""
    lat, lon, h, hdg = 40.0, 10.0, 700e3, -12.0
    pos = llh_to_xyz((math.radians(lat), math.radians(lon), h))
    vel = level_velocity(math.radians(lat), math.radians(lon), math.radians(hdg))
    want = degrees_out(geolocate(pos, vel, 850e3, 0.0, RIGHT))
    p = run(["point", "--platform", "40,10,700e3", "--heading", "-12", "--range", "850e3",
             "--json"], check=0)
    got = json.loads(p.stdout)
    assert_same([got[k] for k in ("latitude", "longitude", "height", "look_angle",
                                  "incidence_angle")], want, "point --platform")


def test_point_human_output():
    p = run(["point", "--position", XYZ, "--velocity", VXYZ, "--range", "850e3"], check=0)
    want = degrees_out(geolocate(POSITION, VELOCITY, 850e3, 0.0, RIGHT))
    lines = p.stdout.splitlines()
    labels = ["latitude", "longitude", "height", "look angle", "incidence angle"]
    units = ["deg", "deg", "m", "deg", "deg"]
    # Printed with 9, 9, 4, 6 and 6 decimals: half a unit in the last place.
    tolerances = [5e-10, 5e-10, 5e-5, 5e-7, 5e-7]
    for line, label, unit, w, tol in zip(lines, labels, units, want, tolerances):
        assert line.startswith(label) and line.endswith(" " + unit), line
        got = float(line[len(label):-len(unit)])
        assert abs(got - w) <= tol, f"{label}: want {w:.17g}, got {got:.17g}, tolerance {tol}"


def swath_ranges(near, far, n):
    r = [near + (far - near) * (k / (n - 1)) for k in range(n)]
    r[-1] = far
    return r


@pytest.mark.parametrize("opts,side,radians", [([], RIGHT, False),
                                               (["--look-side", "left", "--radians"], LEFT, True)])
def test_swath_csv_matches_library(opts, side, radians):
    p = run(["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "800e3", "--far", "1e6",
             "--samples", "7", "--csv"] + opts, check=0)
    rows = list(csv.reader(io.StringIO(p.stdout)))
    assert rows[0] == ["range", "latitude", "longitude", "height", "look_angle",
                       "incidence_angle"]
    ranges = swath_ranges(800e3, 1e6, 7)
    assert len(rows) == 1 + len(ranges)
    for row, rng in zip(rows[1:], ranges):
        want = geolocate(POSITION, VELOCITY, rng, 0.0, side)
        if not radians:
            want = degrees_out(want)
        assert_same([float(v) for v in row], (rng,) + want, f"swath range {rng}")


def test_swath_geojson():
    p = run(["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "800e3", "--far", "1e6",
             "--samples", "5", "--geojson", "--radians"], check=0)
    doc = json.loads(p.stdout)
    assert doc["type"] == "FeatureCollection"
    line, nadir = doc["features"]
    assert line["geometry"]["type"] == "LineString"
    assert nadir["geometry"]["type"] == "Point"
    # GeoJSON is [longitude, latitude] in degrees, whatever --radians says.
    for (lon, lat), rng in zip(line["geometry"]["coordinates"], swath_ranges(800e3, 1e6, 5)):
        want = geolocate(POSITION, VELOCITY, rng, 0.0, RIGHT)
        assert_same([lon, lat], [math.degrees(want[1]), math.degrees(want[0])], "footprint")
    llh = xyz_to_llh(POSITION)
    assert_same(nadir["geometry"]["coordinates"], [math.degrees(llh[1]), math.degrees(llh[0])],
                "nadir")
    assert_same([nadir["properties"]["platform_height"]], [llh[2]], "platform height")


def test_swath_table_for_a_person():
    p = run(["swath", "--platform", "40,10,700e3", "--heading", "-12", "--near", "800e3",
             "--far", "1000e3"], check=0)
    lines = p.stdout.splitlines()
    assert lines[0].startswith("platform: latitude 40.000000 deg, longitude 10.000000 deg, "
                               "height 700.000 km, heading -12.0000 deg")
    body = [l.split() for l in lines[4:]]
    assert len(body) == 11
    pos = llh_to_xyz((math.radians(40.0), math.radians(10.0), 700e3))
    vel = level_velocity(math.radians(40.0), math.radians(10.0), math.radians(-12.0))
    tolerances = [5e-4, 5e-7, 5e-7, 5e-5, 5e-5, 5e-5]  # half the last printed digit
    for cols, rng in zip(body, swath_ranges(800e3, 1000e3, 11)):
        want = (rng / 1e3,) + degrees_out(geolocate(pos, vel, rng, 0.0, RIGHT))
        for g, w, tol in zip(map(float, cols), want, tolerances):
            assert abs(g - w) <= tol, f"want {w:.17g}, got {g:.17g}, tolerance {tol}"


def table_fixture():
    """Rows with per-row squint and look side, columns out of order, an extra
    column with a quoted comma, CR LF endings and a blank line."""
    rows = []
    for k, (rng, sq, side) in enumerate([(800e3, 0.0, "right"), (850e3, 2.5, "left"),
                                         (900e3, -1.0, "Right"), (1e3, 0.0, "left"),
                                         (1e6, 10.0, "LEFT")]):
        vel = [v * (1 + k) for v in VELOCITY]
        rows.append((f'"sample, {k}"', rng, sq, side, POSITION, vel))
    text = "name,range,squint,look_side,x,y,z,vx,vy,vz\r\n"
    for name, rng, sq, side, pos, vel in rows:
        text += ",".join([name, repr(rng), repr(sq), side] + [repr(c) for c in pos + vel])
        text += "\r\n"
        if rng == 850e3:
            text += "\r\n"
    return text, rows


def test_table_matches_library(tmp_csv):
    text, rows = table_fixture()
    for radians in (False, True):
        opts = ["--radians"] if radians else []
        p = run(["table", tmp_csv(text)] + opts, check=0)
        out = list(csv.reader(io.StringIO(p.stdout)))
        assert out[0] == ["name", "range", "squint", "look_side", "x", "y", "z", "vx", "vy",
                          "vz", "latitude", "longitude", "height", "look_angle",
                          "incidence_angle"]
        assert len(out) == 1 + len(rows)
        for got, (name, rng, sq, side, pos, vel) in zip(out[1:], rows):
            assert got[0] == name.strip('"')  # passed through, quotes kept in the CSV
            code = LEFT if side.lower() == "left" else RIGHT
            want = geolocate(pos, vel, rng, sq if radians else math.radians(sq), code)
            if not radians:
                want = degrees_out(want)
            assert_same([float(v) for v in got[10:]], want, f"table row {name}")


def test_table_defaults_and_columns(tmp_csv):
    """Without squint and look side columns the options apply; --columns picks and orders
    the output; standard input works."""
    text = "x,y,z,vx,vy,vz,range\n" + ",".join(repr(c) for c in POSITION + VELOCITY) + ",9e5\n"
    p = run(["table", "--squint", "1.5", "--look-side", "left", "--columns",
             "incidence_angle,range,latitude"], stdin=text, check=0)
    lines = p.stdout.splitlines()
    assert lines[0] == "incidence_angle,range,latitude"
    want = degrees_out(geolocate(POSITION, VELOCITY, 9e5, math.radians(1.5), LEFT))
    inc, rng, lat = lines[1].split(",")
    assert rng == "9e5"  # input text copied as it stands
    assert_same([float(inc), float(lat)], [want[4], want[0]], "table --columns")


def test_table_reads_quotes_blanks_and_aliases_as_their_contents(tmp_csv):
    """A quoted header name, a quoted number, a tab beside a value and the header alias
    side read as what they hold; a quoted header name holding a comma is written back as
    it was read, so that the header has as many columns as the rows."""
    pos = [repr(c) for c in POSITION]
    vel = [repr(c) for c in VELOCITY]
    text = ('"tag, name","x",y,z,vx,vy,vz,range,side\n'
            + f'a,"{pos[0]}",{pos[1]},\t{pos[2]},{",".join(vel)},850e3\t,left\n')
    p = run(["table", tmp_csv(text)], check=0)
    out = list(csv.reader(io.StringIO(p.stdout)))
    assert p.stdout.splitlines()[0].startswith('"tag, name","x",y,')
    assert len(out[0]) == len(out[1]) == 14
    want = degrees_out(geolocate(POSITION, VELOCITY, 850e3, 0.0, LEFT))
    assert_same([float(v) for v in out[1][9:]], want, "quoted, tabbed, side alias")


def test_swath_geojson_longitudes_within_180(tmp_path):
    p = run(["swath", "--platform", "40,370,700e3", "--heading", "-12", "--near", "800e3",
             "--far", "1000e3", "--samples", "3", "--geojson"], check=0)
    fc = json.loads(p.stdout)
    line = fc["features"][0]["geometry"]["coordinates"]
    nadir = fc["features"][1]["geometry"]["coordinates"]
    assert abs(nadir[0] - 10.0) < 1e-9 and nadir[1] == 40, nadir
    assert all(-180.0 <= lon <= 180.0 for lon, _ in line + [nadir])


def test_numbers_below_the_smallest_double_read_as_zero():
    args = ["point", "--position", XYZ, "--velocity", VXYZ, "--range", "850e3", "--json"]
    assert run(args + ["--squint", "1e-400"], check=0).stdout == \
        run(args + ["--squint", "0"], check=0).stdout


# --look-side takes the library's codes as C and Python do: -1 right, +1 (or 1) left; so
# does a look_side column.
def test_look_side_codes(tmp_csv):
    base = ["point", "--position", XYZ, "--velocity", VXYZ, "--range", "850e3", "--json"]
    for code, name in (("-1", "right"), ("+1", "left"), ("1", "left")):
        got = run(base + ["--look-side", code], check=0).stdout
        assert got == run(base + ["--look-side", name], check=0).stdout, code
    text = "x,y,z,vx,vy,vz,range,look_side\n" + "".join(
        ",".join(repr(c) for c in POSITION + VELOCITY) + f",850e3,{side}\n"
        for side in ("-1", "1", "+1"))
    rows = list(csv.reader(io.StringIO(run(["table", tmp_csv(text)], check=0).stdout)))[1:]
    for row, side in zip(rows, (RIGHT, LEFT, LEFT)):
        assert_same([float(v) for v in row[8:]],
                    degrees_out(geolocate(POSITION, VELOCITY, 850e3, 0.0, side)), row[7])


BUILT = ["point", "table", "swath"] + (["sentinel1"] if HAS_SENTINEL1 else []) + (
    ["layers", "geocode", "coregister"] if HAS_TERRAIN else [])


# The top-level help says what the tool is for and lists every subcommand on one line;
# each subcommand's --help is its own.
def test_help_says_what_the_tool_is_for_and_each_subcommand_has_its_own():
    top = run(["--help"], check=0).stdout
    intro = " ".join(top.split("Usage:")[0].split())
    for words in ("SAR", "a DEM in", "terrain-corrected map", "ground to pixel",
                  "Single-sample geolocation"):
        assert words in intro, words
    listed = top.split("Subcommands:\n")[1].split("\n\n")[0].splitlines()
    assert [line.split()[0] for line in listed] == ["layers", "geocode", "sentinel1",
                                                   "coregister", "product", "point", "table",
                                                   "swath"], listed
    assert all(len(line.split(None, 1)[1]) < 80 for line in listed), listed
    for sub in BUILT:
        p = run([sub, "--help"], check=0)
        assert p.stdout.splitlines()[1].startswith(f"Usage: geolocate {sub} "), (sub, p.stdout)
        assert "Subcommands:" not in p.stdout


# The progress bar of a run longer than a second: the part of the input read, the rows, the
# rate and the time left, on a terminal. The output is a pipe read only after 1.5 s, so the
# run lasts that long whatever the machine's speed.
def test_table_progress_bar_shows_rate_and_time_left(tmp_path):
    row = ",".join(repr(c) for c in POSITION + VELOCITY) + ",850e3\n"
    f = tmp_path / "in.csv"
    f.write_text("x,y,z,vx,vy,vz,range\n" + row * 50000)
    fifo = tmp_path / "out.csv"
    os.mkfifo(fifo)
    master, slave = pty.openpty()
    # The input redirected to standard input: its size known all the same.
    stdin = open(f)
    p = subprocess.Popen([TOOL, "table", "-o", str(fifo), "--threads", "2"],
                         stdin=stdin, stdout=subprocess.DEVNULL, stderr=slave)
    stdin.close()
    os.close(slave)
    err = []

    def drain():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            err.append(data)
    reader = threading.Thread(target=drain)
    reader.start()
    with open(fifo, "rb") as out:
        time.sleep(1.5)
        written = out.read()
    assert p.wait(timeout=60) == 0
    reader.join(timeout=10)
    os.close(master)
    assert written.count(b"\n") == 50001
    bar = [x for x in b"".join(err).decode().split("\r") if x.strip()][-1]
    assert re.fullmatch(r"\[#{30}\] 100% 50000 rows, \d+ rows/s, 0:00 left\x1b\[K\s*", bar), bar
