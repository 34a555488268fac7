# SPDX-License-Identifier: MIT
"""Every error case: its one-line message, its exit status, and what was written."""
import csv
import io
import math

import pytest

from conftest import (POSITION, RIGHT, SUBCOMMANDS, VELOCITY, assert_same, degrees_out, geolocate,
                      run)

GEOM = ",".join(repr(c) for c in POSITION + VELOCITY)
HEADER = "id,x,y,z,vx,vy,vz,range,look_side\n"


def good(i, rng=850e3):
    return f"{i},{GEOM},{rng!r},right\n"


XYZ = ",".join(repr(c) for c in POSITION)
VXYZ = ",".join(repr(c) for c in VELOCITY)
POINT = ["point", "--position", XYZ, "--velocity", VXYZ]

# (name, arguments, input file text or None, message, status, data rows written)
# The message is the whole of standard error after "geolocate: ", or its start
# where it ends with "...". {f} stands for the input file's name.
CASES = [
    ("not a number", ["table", "{f}"], HEADER + good(1) + good(2) + "3,1,abc,3,4,5,6,7,right\n"
     + good(4), "{f}:4: column 3 (y): 'abc' is not a number", 2, 2),
    ("empty value", ["table", "{f}"], HEADER + good(1) + "2,1,2,3,4,5,6,,left\n",
     "{f}:3: column 8 (range): '' is not a number", 2, 1),
    ("too few columns", ["table", "{f}"], HEADER + good(1) + "2,1,2,3,4,5,6,7\n",
     "{f}:3: expected 9 columns, found 8", 2, 1),
    ("too many columns", ["table", "{f}"], HEADER + "1,1,2,3,4,5,6,7,right,9\n",
     "{f}:2: expected 9 columns, found 10", 2, 0),
    ("bad look side", ["table", "{f}"], HEADER + good(1) + good(2) + f"3,{GEOM},9e5,up\n",
     "{f}:4: column 9 (look_side): 'up' is not a look side (left or right)", 2, 2),
    ("unterminated quote", ["table", "{f}"], HEADER + good(1) + '"2,1,2,3,4,5,6,7,right\n',
     "{f}:3: unterminated quoted field", 2, 1),
    ("line numbers count blank lines", ["table", "{f}"], HEADER + good(1) + "\n\n" + "x\n",
     "{f}:5: expected 9 columns, found 1", 2, 1),
    ("missing column", ["table", "{f}"], "x,y,z,vx,vy,range\n1,2,3,4,5,6\n",
     "{f}:1: missing column 'vz' (the header needs x, y, z, vx, vy, vz and range)", 2, None),
    ("duplicate column", ["table", "{f}"], "x,y,z,vx,vy,vz,range,slant_range\n",
     "{f}:1: columns 7 and 8 are both 'range'", 2, None),
    ("result name in input", ["table", "{f}"], "x,y,z,vx,vy,vz,range,latitude\n",
     "{f}:1: the input already has a column 'latitude', which the tool writes; choose the "
     "output with --columns", 2, None),
    ("empty input", ["table", "{f}"], "",
     "{f}: empty input, expected a header line naming the columns", 2, None),
    ("unknown output column", ["table", "{f}", "--columns", "id,lat"], HEADER,
     "--columns: no column 'lat' in the input or the results", 2, None),
    ("missing input file", ["table", "/nonexistent/in.csv"], None,
     "cannot open '/nonexistent/in.csv': No such file or directory", 2, None),
    ("unopenable output", ["table", "{f}", "-o", "/nonexistent/out.csv"], HEADER + good(1),
     "cannot open '/nonexistent/out.csv' for writing: No such file or directory", 2, None),
    ("unwritable output", ["table", "{f}", "-o", "/dev/full"], HEADER + good(1),
     "cannot write to /dev/full: No space left on device", 2, None),
    ("bad default look side", ["table", "{f}", "--look-side", "down"], HEADER,
     "--look-side: 'down' is not left or right", 2, None),
    ("zero threads", ["table", "{f}", "--threads", "0"], HEADER,
     "--threads: Value 0 not in range 1 to 1024 (see 'geolocate table --help')", 2, None),
    ("unknown option", ["table", "{f}", "--fast"], HEADER,
     "The following argument was not expected: --fast (see 'geolocate table --help')", 2, None),
    ("no subcommand", [], None,
     "A subcommand is required (see 'geolocate --help')", 2, None),
    ("unknown subcommand", ["image"], None,
     "unknown subcommand 'image' (expected %s; see 'geolocate --help')" % SUBCOMMANDS, 2,
     None),
    ("missing required option", POINT, None,
     "--range is required (see 'geolocate point --help')", 2, None),
    ("range not a number", POINT + ["--range", "far"], None,
     "--range: 'far' is not a number", 2, None),
    ("two values for a triple", ["point", "--position", "1,2", "--velocity", VXYZ,
                                 "--range", "1"], None,
     "--position: At least 3 required but received 2 (see 'geolocate point --help')", 2, None),
    ("no position", ["point", "--velocity", VXYZ, "--range", "9e5"], None,
     "one of --position or --platform is required", 2, None),
    ("no velocity", ["point", "--position", XYZ, "--range", "9e5"], None,
     "one of --velocity or --heading is required", 2, None),
    ("position and platform", POINT + ["--platform", "1,2,3", "--range", "9e5"], None,
     "--position excludes --platform (see 'geolocate point --help')", 2, None),
    ("degrees and radians", POINT + ["--range", "9e5", "--degrees", "--radians"], None,
     "--degrees excludes --radians (see 'geolocate point --help')", 2, None),
    ("bad look side option", POINT + ["--range", "9e5", "--look-side", "up"], None,
     "--look-side: 'up' is not left or right", 2, None),
    ("one swath sample", ["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "8e5",
                          "--far", "9e5", "--samples", "1"], None,
     "--samples: Value 1 not in range 2 to 1000000 (see 'geolocate swath --help')", 2, None),
    ("no footprint", ["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "1",
                      "--far", "2", "--geojson"], None,
     "no footprint: fewer than two of the ranges reach the ground", 2, None),
]

ELLIPSOID_CASES = [
    ("mars", "bad ellipsoid 'mars': expected wgs84, grs80, sphere:R or a,e2"),
    ("sphere:0", "bad ellipsoid 'sphere:0': the semi-major axis must be positive and finite"),
    ("sphere:-1", "bad ellipsoid 'sphere:-1': the semi-major axis must be positive and finite"),
    ("sphere:r", "bad ellipsoid 'sphere:r': the radius is not a number"),
    ("0,0.1", "bad ellipsoid '0,0.1': the semi-major axis must be positive and finite"),
    ("inf,0.1", "bad ellipsoid 'inf,0.1': the semi-major axis must be positive and finite"),
    ("6378137,1", "bad ellipsoid '6378137,1': the eccentricity squared must be in [0, 1)"),
    ("6378137,-0.01",
     "bad ellipsoid '6378137,-0.01': the eccentricity squared must be in [0, 1)"),
    ("6378137,nan", "bad ellipsoid '6378137,nan': the eccentricity squared must be in [0, 1)"),
    ("6378137,x", "bad ellipsoid '6378137,x': the eccentricity squared is not a number"),
]
for ellipsoid, msg in ELLIPSOID_CASES:
    for sub in (POINT + ["--range", "9e5"], ["table", "{f}"],
                ["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "8e5", "--far", "9e5"]):
        CASES.append((f"ellipsoid {ellipsoid} {sub[0]}", sub + ["--ellipsoid", ellipsoid], HEADER,
                      msg, 2, None))


@pytest.mark.parametrize("name,args,text,message,status,rows", CASES, ids=[c[0] for c in CASES])
def test_error(tmp_path, name, args, text, message, status, rows):
    f = tmp_path / "in.csv"
    if text is not None:
        f.write_text(text)
    args = [a.replace("{f}", str(f)) for a in args]
    p = run(args + (["--quiet"] if args and args[0] == "table" else []))
    want = "geolocate: " + message.replace("{f}", str(f))
    lines = p.stderr.splitlines()
    assert len(lines) == 1, f"{name}: want one line on stderr, got {p.stderr!r}"
    assert lines[0] == want, f"{name}: want {want!r}, got {lines[0]!r}"
    assert p.returncode == status, f"{name}: want status {status}, got {p.returncode}"
    if rows is not None:
        # The rows before the bad line are written, complete and in order.
        out = list(csv.reader(io.StringIO(p.stdout)))
        assert out[0][:2] == ["id", "x"]
        assert [r[0] for r in out[1:]] == [str(i) for i in range(1, rows + 1)], p.stdout
        assert all(len(r) == 14 for r in out[1:])


def test_keep_going(tmp_path):
    text = (HEADER + good(1) + "2,1,abc,3,4,5,6,7,right\n" + good(3, 9e5) + "4,1,2\n"
            + f"5,{GEOM},9e5,up\n" + good(6, 1e6))
    f = tmp_path / "in.csv"
    f.write_text(text)
    p = run(["table", str(f), "--keep-going", "--threads", "2"])
    assert p.returncode == 1, p.stderr
    assert p.stderr.splitlines() == [
        f"geolocate: {f}:3: column 3 (y): 'abc' is not a number (results written as NaN)",
        f"geolocate: {f}:5: expected 9 columns, found 3 (results written as NaN)",
        f"geolocate: {f}:6: column 9 (look_side): 'up' is not a look side (left or right) "
        "(results written as NaN)",
        "geolocate: 3 bad lines of 6 written as NaN results",
    ]
    out = list(csv.reader(io.StringIO(p.stdout)))
    assert [r[0] for r in out[1:]] == ["1", "2", "3", "4", "5", "6"]
    assert all(len(r) == 14 for r in out[1:])  # short rows padded to the header's width
    for r in out[1:]:
        got = [float(v) for v in r[9:]]
        if r[0] in ("2", "4", "5"):
            assert all(math.isnan(v) for v in got), r
        else:
            want = degrees_out(geolocate(POSITION, VELOCITY, float(r[7]), 0.0, RIGHT))
            assert_same(got, want, f"row {r[0]}")


def test_keep_going_without_bad_lines_exits_0(tmp_path):
    f = tmp_path / "in.csv"
    f.write_text(HEADER + good(1))
    p = run(["table", str(f), "--keep-going"])
    assert (p.returncode, p.stderr) == (0, "")


@pytest.mark.parametrize("args", [[], ["point"], ["table"], ["swath"]])
def test_help(args):
    p = run(args + ["--help"], check=0)
    assert "Examples:" in p.stdout
    assert "geolocate" in p.stdout.split("Examples:")[1]
