# SPDX-License-Identifier: MIT
"""Every error case: its one-line message, its exit status, and what was written."""
import csv
import io
import json
import math
import os
import signal
import subprocess
import time

import pytest

from conftest import (HAS_TERRAIN, LEFT, MINIMAL_TOOL, PLATFORM_LLH, POSITION, RIGHT, SUBCOMMANDS,
                      TOOL, VELOCITY, assert_same, degrees_out, geolocate, run)

GEOM = ",".join(repr(c) for c in POSITION + VELOCITY)
HEADER = "id,x,y,z,vx,vy,vz,range,look_side\n"


def good(i, rng=850e3):
    return f"{i},{GEOM},{rng!r},right\n"


# Straight up at the platform: a velocity with no flight heading.
UP = (math.cos(PLATFORM_LLH[0]) * math.cos(PLATFORM_LLH[1]),
      math.cos(PLATFORM_LLH[0]) * math.sin(PLATFORM_LLH[1]), math.sin(PLATFORM_LLH[0]))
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
     "{f}:1: missing column 'vz' (the header needs x, y, z, vx, vy, vz and range; found "
     "'x,y,z,vx,vy,range')", 2, None),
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
    ("unknown option", ["table", "{f}", "--fastest"], HEADER,
     "The following argument was not expected: --fastest (see 'geolocate table --help')", 2, None),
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
    # Inputs the formulas would turn into a plausible point: refused.
    ("negative range", POINT + ["--range", "-850e3"], None,
     "--range: '-850e3' is not a positive finite slant range", 2, None),
    ("zero range", POINT + ["--range", "0"], None,
     "--range: '0' is not a positive finite slant range", 2, None),
    ("infinite far range", ["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "8e5",
                            "--far", "inf"], None,
     "--far: 'inf' is not a positive finite slant range", 2, None),
    ("zero velocity", ["point", "--position", XYZ, "--velocity", "0,0,0", "--range", "9e5"], None,
     "--velocity: the velocity has no horizontal part at the platform's nadir, so no flight "
     "heading", 2, None),
    ("velocity along the position", ["point", "--position", "7078137,0,0", "--velocity",
                                     "7500,0,0", "--range", "9e5"], None,
     "--velocity: the velocity has no horizontal part at the platform's nadir, so no flight "
     "heading", 2, None),
    ("latitude beyond the pole", ["point", "--platform", "91,10,700e3", "--heading", "-12",
                                  "--range", "850e3"], None,
     "--platform latitude: '91' is outside -90 to 90 degrees", 2, None),
    ("latitude beyond the pole, radians", ["swath", "--platform", "-1.6,0.1,700e3", "--heading",
                                           "0", "--near", "8e5", "--far", "9e5", "--radians",
                                           "--geojson"], None,
     "--platform latitude: '-1.6' is outside -90 to 90 degrees", 2, None),
    ("overflowing number", POINT + ["--range", "1e400"], None,
     "--range: '1e400' is out of range (beyond the largest double, 1.8e308)", 2, None),
    ("plus minus", POINT + ["--range", "+-5"], None, "--range: '+-5' is not a number", 2, None),
    ("negative range row", ["table", "{f}"], HEADER + good(1) + good(2, -850e3),
     "{f}:3: column 8 (range): '-850000.0' is not a positive slant range", 2, 1),
    ("row without a heading", ["table", "{f}"],
     HEADER + good(1) + f"2,{XYZ},{','.join(repr(7500.0 * c) for c in UP)},9e5,right\n"
     + good(3),
     "{f}:3: columns 5, 6, 7 (vx, vy, vz): the velocity has no horizontal part at the "
     "platform's nadir, so no flight heading", 2, 1),
    ("text after a closing quote", ["table", "{f}"],
     HEADER + good(1) + f'2,"{POSITION[0]!r}"junk,{",".join(repr(c) for c in POSITION[1:])},'
     f'{VXYZ},9e5,right\n', "{f}:3: column 2 (x): text after the closing quote", 2, 1),
    ("text after a closing quote in the header", ["table", "{f}"],
     'id,"x"y,y,z,vx,vy,vz,range\n', "{f}:1: column 2: text after the closing quote", 2, None),
    ("plus minus in a row", ["table", "{f}"], HEADER + good(1) + "2,1,+-5,3,4,5,6,7,right\n",
     "{f}:3: column 3 (y): '+-5' is not a number", 2, 1),
    ("overflow in a row", ["table", "{f}"], HEADER + good(1) + "2,1,2,3,4,5,6,-1e999,right\n",
     "{f}:3: column 8 (range): '-1e999' is out of range (beyond the largest double, 1.8e308)",
     2, 1),
    # Bytes a terminal acts on are echoed as \xNN.
    ("escape sequence", ["table", "{f}"], HEADER + "1,1,2\x1b[2J\x1b[31m,3,4,5,6,7,right\n",
     "{f}:2: column 3 (y): '2\\x1b[2J\\x1b[31m' is not a number", 2, 0),
    ("output is the input", ["table", "{f}", "-o", "{f}"], HEADER + good(1),
     "the output '{f}' is the input file; writing it would destroy the input (choose another "
     "-o)", 2, None),
    ("empty output column name", ["table", "{f}", "--columns", "id,,latitude"], HEADER,
     "--columns: name 2 of 'id,,latitude' is empty", 2, None),
    # A Doppler without a wavelength is no direction: refused, not NaN.
    ("doppler without wavelength", POINT + ["--range", "9e5", "--range-doppler", "--doppler",
                                            "100"], None,
     "--doppler other than 0 needs --wavelength, the radar's wavelength in m (positive)", 2,
     None),
    ("doppler with a negative wavelength", POINT + ["--range", "9e5", "--range-doppler",
                                                    "--doppler", "100", "--wavelength", "-0.05"],
     None, "--doppler other than 0 needs --wavelength, the radar's wavelength in m (positive); "
     "got '-0.05'", 2, None),
    ("table doppler without wavelength", ["table", "{f}", "--range-doppler", "--doppler", "-3"],
     HEADER + good(1), "--doppler other than 0 needs --wavelength (or a wavelength column), the "
     "radar's wavelength in m (positive)", 2, None),
    # --heading gives a direction only: a Doppler needs the speed, whatever its sign.
    ("negative doppler with a heading", ["point", "--platform", "40,10,700e3", "--heading", "-12",
                                         "--range", "9e5", "--range-doppler", "--doppler", "-100",
                                         "--wavelength", "0.05"], None,
     "--doppler other than 0 needs the velocity in m/s: give --velocity, not --heading", 2, None),
    # Below the ellipsoid: said so, not blamed on the range.
    ("platform inside the Earth", ["point", "--platform", "40,10,-1000", "--heading", "-12",
                                   "--range", "850e3"], None,
     "--platform: the platform is inside the Earth, 1.000 km below the ellipsoid", 2, None),
    ("position inside the Earth", ["swath", "--position", "6000e3,0,0", "--velocity", "0,7500,0",
                                   "--near", "8e5", "--far", "9e5"], None,
     "--position: the platform is inside the Earth, 378.137 km below the ellipsoid", 2, None),
    # The header: another delimiter, a misspelt or renamed column, no header at all.
    ("semicolon header", ["table", "{f}"], "x;y;z;vx;vy;vz;range\n1;2;3;4;5;6;7\n",
     "{f}:1: the header is not comma-separated: it seems to use ';' ('x;y;z;vx;vy;vz;range'); "
     "the tool reads columns separated by commas", 2, None),
    ("tab header", ["table", "{f}"], "x\ty\tz\tvx\tvy\tvz\trange\n",
     "{f}:1: the header is not comma-separated: it seems to use tabs "
     "('x\ty\tz\tvx\tvy\tvz\trange'); the tool reads columns separated by commas", 2, None),
    ("misspelt column", ["table", "{f}"], "id,x,y,z,vx,vy,vz,rnage\n",
     "{f}:1: missing column 'range'; did you mean 'rnage'? (the header needs x, y, z, vx, vy, vz "
     "and range; found 'id,x,y,z,vx,vy,vz,rnage')", 2, None),
    ("renamed column", ["table", "{f}"], "X,Y,Z,VX,VY,V_Z,Slant_Rng\n",
     "{f}:1: missing column 'vz'; did you mean 'V_Z'? (the header needs x, y, z, vx, vy, vz and "
     "range; found 'X,Y,Z,VX,VY,V_Z,Slant_Rng')", 2, None),
    ("missing header", ["table", "{f}"], "1,2,3,4,5,6,7e5\n1,2,3,4,5,6,8e5\n",
     "{f}:1: no header: the first line is numbers, '1,2,3,4,5,6,7e5'; the first line must name "
     "the columns (x, y, z, vx, vy, vz, range and any others)", 2, None),
    ("header after comments names its line", ["table", "{f}"], "# pass 12\n\n#\nx,y,z\n",
     "{f}:4: missing column 'vx' (the header needs x, y, z, vx, vy, vz and range; found "
     "'x,y,z')", 2, None),
    ("only comments", ["table", "{f}"], "# nothing here\n\n",
     "{f}: no header: the input has only comment or blank lines, expected a header line naming "
     "the columns", 2, None),
    ("comment among the rows", ["table", "{f}"], HEADER + good(1) + "# second half\n" + good(2),
     "{f}:3: expected 9 columns, found 1 (a '#' comment: comment lines are skipped only before "
     "the header)", 2, 1),
    # A misspelt option or subcommand: the nearest name suggested.
    ("misspelt option", POINT + ["--range", "9e5", "--look-sdie", "left"], None,
     "The following arguments were not expected: --look-sdie left; did you mean --look-side? "
     "(see 'geolocate point --help')", 2, None),
    ("misspelt option before a missing one", ["point", "--wavelenght=0.05"], None,
     "The following argument was not expected: --wavelenght=0.05; did you mean --wavelength? "
     "(see 'geolocate point --help')", 2, None),
    ("subcommand in capitals", ["POINT"], None,
     "unknown subcommand 'POINT'; did you mean 'point'? (expected %s; see 'geolocate --help')"
     % SUBCOMMANDS, 2, None),
    ("a value without its option", ["point", "--platform", "40,10,700e3", "--heading", "0",
                                    "850e3"], None,
     "--range is required (see 'geolocate point --help')", 2, None),
    ("misspelt table option", ["table", "{f}", "--keep-gong"], HEADER,
     "The following argument was not expected: --keep-gong; did you mean --keep-going? (see "
     "'geolocate table --help')", 2, None),
    ("misspelt subcommand", ["pont", "--range", "9e5"], None,
     "unknown subcommand 'pont'; did you mean 'point'? (expected %s; see 'geolocate --help')"
     % SUBCOMMANDS, 2, None),
]
if HAS_TERRAIN:
    # Checked before any file is read.
    GEOCODE = ["geocode", "p.xml", "--dem", "d.tif", "--image", "i.tif", "-o", "o.tif"]
    CASES += [
        ("negative spacing", GEOCODE + ["--spacing", "-20"], None,
         "--spacing: '-20' is not a positive spacing (metres, or the CRS's units) (see "
         "'geolocate geocode --help')", 2, None),
        ("zero spacing", GEOCODE + ["--spacing", "0"], None,
         "--spacing: '0' is not a positive spacing (metres, or the CRS's units) (see "
         "'geolocate geocode --help')", 2, None),
        ("negative -tr", GEOCODE + ["-tr", "-20", "-20"], None,
         "-tr: '-20 -20' is not two positive spacings", 2, None),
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


def test_output_that_is_the_input_is_refused_and_the_input_kept(tmp_path):
    # 200 rows; and 10,032 rows whose first 4096 bytes end on a row boundary
    # (one row's id is padded with zeros to make it so).
    line = good(0)
    texts = [HEADER + line * 200]
    n_first = (4096 - len(HEADER)) // len(line)
    extra = 4096 - len(HEADER) - n_first * len(line)
    head = HEADER + "0" * extra + line * n_first
    assert len(head) == 4096
    texts.append(head + line * (10032 - n_first))
    for k, text in enumerate(texts):
        f = tmp_path / f"in{k}.csv"
        f.write_text(text)
        link = tmp_path / f"link{k}.csv"
        link.symlink_to(f)
        for out in (f, link):
            p = run(["table", str(f), "-o", str(out), "--quiet"])
            assert p.returncode == 2, p.stderr
            assert "is the input file" in p.stderr
            assert f.read_text() == text, f"input {k} changed by -o {out.name}"
    # Standard input given the same file.
    p = subprocess.run([TOOL, "table", "-o", str(f), "--quiet"], stdin=open(f), text=True,
                       capture_output=True, timeout=60)
    assert p.returncode == 2 and f.read_text() == texts[-1], p.stderr


def test_a_signal_leaves_the_previous_output(tmp_path):
    out = tmp_path / "out.csv"
    out.write_text("previous\n")
    p = subprocess.Popen([TOOL, "table", "-o", str(out), "--quiet"], stdin=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write((HEADER + "".join(good(i) for i in range(5000))).encode())
    p.stdin.flush()
    time.sleep(0.5)  # the rows are being written under the temporary name
    for sig in (signal.SIGINT, signal.SIGTERM):
        if sig == signal.SIGTERM:
            p = subprocess.Popen([TOOL, "table", "-o", str(out), "--quiet"],
                                 stdin=subprocess.PIPE, stderr=subprocess.PIPE)
            p.stdin.write((HEADER + good(1)).encode())
            p.stdin.flush()
            time.sleep(0.3)
        p.send_signal(sig)
        assert p.wait(timeout=10) == -sig
        p.stdin.close()
        p.stderr.close()
        assert out.read_text() == "previous\n"
        assert sorted(x.name for x in tmp_path.iterdir()) == ["out.csv"]
    # A run that ends replaces it, with the file's permissions.
    out.chmod(0o640)
    f = tmp_path / "in.csv"
    f.write_text(HEADER + good(1))
    run(["table", str(f), "-o", str(out)], check=0)
    assert out.read_text().count("\n") == 2 and (out.stat().st_mode & 0o777) == 0o640
    # A bad row ends the run with the rows before it, under the final name.
    f.write_text(HEADER + good(1) + "2,x\n")
    run(["table", str(f), "-o", str(out)], check=2)
    assert out.read_text().count("\n") == 2
    assert sorted(x.name for x in tmp_path.iterdir()) == ["in.csv", "out.csv"]


def _stderr_closed():
    os.close(2)


@pytest.mark.parametrize("how", ["closed", "full"])
def test_rows_survive_a_closed_or_full_standard_error(tmp_path, how):
    f = tmp_path / "in.csv"
    f.write_text(HEADER + good(1) + "2,1,abc,3,4,5,6,7,right\n" + good(3))
    kw = {"preexec_fn": _stderr_closed} if how == "closed" else {"stderr": open("/dev/full", "w")}
    p = subprocess.run([TOOL, "table", str(f), "--keep-going"], stdout=subprocess.PIPE,
                       text=True, timeout=60, **kw)
    assert p.returncode == 1
    assert [r.split(",")[0] for r in p.stdout.splitlines()] == ["id", "1", "2", "3"]


@pytest.mark.parametrize("args", [["--help"], ["--version"], ["table", "--help"]])
def test_help_and_version_on_a_full_disk(args):
    with open("/dev/full", "w") as full:
        p = subprocess.run([TOOL] + args, stdout=full, stderr=subprocess.PIPE, text=True,
                           timeout=60)
    assert p.returncode == 2
    assert p.stderr == "geolocate: cannot write to standard output: No space left on device\n"


def test_keep_going_keeps_a_bad_rows_own_fields(tmp_path):
    f = tmp_path / "in.csv"
    f.write_text(HEADER + '1,"5336528.3"junk,2,3,4,5,6,7,right\n'
                 + "2,1,2,3,4,5,6,7,right,extra,more\n" + '3,1,2,"open, "" quote\n')
    p = run(["table", str(f), "--keep-going"], check=1)
    rows = list(csv.reader(io.StringIO(p.stdout)))
    nan5 = ["nan"] * 5
    assert rows[1] == ["1", "5336528.3junk", "2", "3", "4", "5", "6", "7", "right"] + nan5
    # Extra fields after the results; an open quote closed, its text kept.
    assert rows[2] == ["2", "1", "2", "3", "4", "5", "6", "7", "right"] + nan5 + ["extra", "more"]
    assert rows[3] == ["3", "1", "2", 'open, " quote\n'.rstrip("\n")] + [""] * 5 + nan5
    assert len(rows) == 4


def test_keep_going_lists_ten_bad_lines_then_says_so(tmp_path):
    f = tmp_path / "in.csv"
    f.write_text(HEADER + "".join(f"{i},1,x,3,4,5,6,7,right\n" for i in range(12)) + good(12))
    p = run(["table", str(f), "--keep-going"], check=1)
    lines = p.stderr.splitlines()
    assert len(lines) == 12
    assert all(f"{f}:{i + 2}: column 3 (y): 'x' is not a number" in lines[i] for i in range(10))
    assert lines[10] == "geolocate: further bad lines not listed"
    assert lines[11] == "geolocate: 12 bad lines of 13 written as NaN results"


# From 700 km, 5,000 km reaches the sphere only beyond the horizon (incidence
# above 90 degrees): no ground point, as for a range shorter than the height.
def test_beyond_the_horizon_is_no_ground_point(tmp_path):
    assert 90.0 < math.degrees(geolocate(POSITION, VELOCITY, 5000e3, 0.0, RIGHT)[4])
    p = run(POINT + ["--range", "5000e3", "--json"], check=1)
    assert p.stdout.count("null") == 5
    p = run(["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "800e3", "--far",
             "5000e3", "--samples", "5", "--csv"], check=1)
    rows = list(csv.reader(io.StringIO(p.stdout)))[1:]
    beyond = [not geolocate(POSITION, VELOCITY, float(r[0]), 0.0, RIGHT)[4] < math.pi / 2
              for r in rows]
    assert beyond == [False, False, False, True, True]  # the horizon is near 3,070 km
    assert [r[1:] == ["nan"] * 5 for r in rows] == beyond
    assert p.stderr == "geolocate: 2 of 5 ranges have no ground point (nan)\n"
    p = run(["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "800e3", "--far",
             "5000e3", "--samples", "5", "--geojson"], check=1)
    assert len(json.loads(p.stdout)["features"][0]["geometry"]["coordinates"]) == 3
    f = tmp_path / "in.csv"
    f.write_text(HEADER + good(1) + good(2, 5000e3) + good(3, 1e3))
    p = run(["table", str(f)], check=0)
    assert [r[9:] for r in csv.reader(io.StringIO(p.stdout))][2:] == [["nan"] * 5] * 2
    assert p.stderr.startswith("geolocate: 2 rows of 3 without a ground point")
    run(["table", str(f), "--strict"], check=1)


# No ground point: the reason on standard error, never among the results; under --json
# also as a field, so that a program reading only the object learns why.
def test_no_ground_point_reason_on_standard_error_and_in_json():
    reason = ("no ground point: the range is shorter than the platform's height, or reaches the "
              "Earth only beyond the horizon")
    p = run(POINT + ["--range", "1e3"], check=1)
    assert "no ground point" not in p.stdout and len(p.stdout.splitlines()) == 5, p.stdout
    assert p.stderr == f"geolocate: {reason}\n"
    p = run(POINT + ["--range", "1e3", "--json"], check=1)
    got = json.loads(p.stdout)
    assert got["no_ground_point"] == reason and got["latitude"] is None
    assert p.stderr == f"geolocate: {reason}\n"
    # With a ground point the object is as before: no such field, nothing on standard error.
    p = run(POINT + ["--range", "850e3", "--json"], check=0)
    assert "no_ground_point" not in json.loads(p.stdout) and p.stderr == ""
    p = run(POINT + ["--range", "1e3", "--range-doppler", "--json"], check=1)
    assert json.loads(p.stdout)["no_ground_point"].startswith("no ground point: the range "
                                                              "cannot reach the surface")


# A velocity along the geocentric radius with 0.3 % of it horizontal: geolocated (it has a
# heading), with a warning, since no radar flies so; a level one gets none, nor one 40
# degrees from the horizontal. The threshold is 45 degrees.
def test_nearly_vertical_velocity_is_warned_about(tmp_path):
    radial = [c / math.hypot(*POSITION) for c in POSITION]
    east = [-math.sin(PLATFORM_LLH[1]), math.cos(PLATFORM_LLH[1]), 0.0]
    warning = ("geolocate: warning: --velocity is more vertical than horizontal (over 45 degrees "
               "from the horizontal): no radar images so, and the flight heading, so the look "
               "direction, rests on its small horizontal part; is it the position?\n")
    xyz = ",".join(repr(c) for c in POSITION)
    for up, warned in ((1.0, True), (0.003 * 0.0, False), (math.tan(math.radians(40)), False),
                       (math.tan(math.radians(50)), True)):
        horizontal = 0.003 if up == 1.0 else 1.0
        v = [7500.0 * (up * r + horizontal * e) for r, e in zip(radial, east)]
        p = run(["point", "--position", xyz, "--velocity", ",".join(map(repr, v)), "--range",
                 "850e3", "--json"], check=0)
        assert p.stderr == (warning if warned else ""), (up, p.stderr)
        got = json.loads(p.stdout)
        want = degrees_out(geolocate(POSITION, v, 850e3, 0.0, RIGHT))
        assert_same([got[k] for k in ("latitude", "longitude", "height", "look_angle",
                                      "incidence_angle")], want, f"up {up}")
    steep = [7500.0 * (r + 0.003 * e) for r, e in zip(radial, east)]
    f = tmp_path / "in.csv"
    f.write_text(HEADER + good(1) + f"2,{xyz},{','.join(map(repr, steep))},9e5,right\n"
                 + good(3))
    p = run(["table", str(f)], check=0)
    assert p.stderr == ("geolocate: warning: 1 row of 3 has a velocity more vertical than "
                        "horizontal (over 45 degrees from the horizontal): no radar images so, "
                        "and the look direction rests on the small horizontal part; are vx, vy, "
                        "vz the position?\n")
    assert len(p.stdout.splitlines()) == 4


# Comment lines before the header are skipped; the rows' line numbers still count them.
def test_comment_lines_before_the_header_are_skipped(tmp_path):
    f = tmp_path / "in.csv"
    f.write_text("# a pass, written by a script\n#\n\n" + HEADER + good(1) + "2,1,x,3,4,5,6,7,up\n")
    p = run(["table", str(f)], check=2)
    assert p.stdout.splitlines()[0] == HEADER.strip() + ",latitude,longitude,height,look_angle,"\
        "incidence_angle"
    assert len(p.stdout.splitlines()) == 2
    assert p.stderr == f"geolocate: {f}:6: column 3 (y): 'x' is not a number\n"


# A subcommand left out of the build is listed and says what it needs, whatever it is
# given (its --help too), with exit status 2; the rest of the tool works.
@pytest.mark.skipif(MINIMAL_TOOL is None, reason="no minimal build of the tool")
@pytest.mark.parametrize("sub,needs", [
    ("sentinel1", "libtinyxml2-dev and zlib1g-dev"),
    ("product", "libtinyxml2-dev and zlib1g-dev"),
    ("layers", "libgdal-dev, libproj-dev and proj-data"),
    ("geocode", "libgdal-dev, libproj-dev and proj-data"),
    ("coregister", "libgdal-dev, libproj-dev and proj-data"),
])
def test_a_subcommand_not_built_says_what_it_needs(sub, needs):
    for args in ([], ["--help"], ["annotation.xml", "--dem", "dem.tif", "-o", "x.tif"]):
        p = subprocess.run([MINIMAL_TOOL, sub] + args, capture_output=True, text=True,
                           timeout=60)
        assert (p.returncode, p.stdout) == (2, ""), (args, p)
        assert p.stderr == f"geolocate: {sub} was not built: it needs {needs}\n", args
    p = subprocess.run([MINIMAL_TOOL, "--help"], capture_output=True, text=True, timeout=60)
    line = [x for x in p.stdout.splitlines() if x.split()[:1] == [sub]]
    assert len(line) == 1 and line[0].endswith(f"(not built: needs {needs})"), p.stdout
    p = subprocess.run([MINIMAL_TOOL, "point", "--platform", "40,10,700e3", "--heading", "-12",
                        "--range", "850e3", "--json"], capture_output=True, text=True, timeout=60)
    assert p.returncode == 0 and json.loads(p.stdout)["latitude"] is not None


# table: rows whose platform is below the ellipsoid are counted as such among the rows
# without a ground point; without them the message is as before.
def test_table_counts_platforms_inside_the_earth(tmp_path):
    inside = [c * 0.9 for c in POSITION]  # 0.9 of 7.07e6 m: some 640 km deep
    f = tmp_path / "in.csv"
    f.write_text(HEADER + good(1) + f"2,{','.join(map(repr, inside))},{VXYZ},9e5,right\n"
                 + good(3, 1e3))
    p = run(["table", str(f)], check=0)
    assert p.stderr == ("geolocate: 2 rows of 3 without a ground point (nan results: the range "
                        "is too short, or the target is beyond the horizon; 1 with the platform "
                        "inside the Earth, below the ellipsoid)\n")
    f.write_text(HEADER + good(1) + good(3, 1e3))
    assert run(["table", str(f)], check=0).stderr == (
        "geolocate: 1 row of 2 without a ground point (nan results: the range is too short, or "
        "the target is beyond the horizon)\n")


# --heading with the Doppler at 0 (the default) is the zero-Doppler plane of a level
# velocity: accepted, and the same as that velocity given in full.
def test_heading_with_zero_doppler_is_accepted():
    common = ["--range", "850e3", "--range-doppler", "--json"]
    by_heading = run(["point", "--platform", "40,10,700e3", "--heading", "-12"] + common
                     + ["--doppler", "0"], check=0).stdout
    assert by_heading == run(["point", "--platform", "40,10,700e3", "--velocity", VXYZ] + common,
                             check=0).stdout


# A misspelt optional column would be copied through and its values never read: warned
# about, the run goes on with the option's value.
def test_a_misspelt_optional_column_is_warned_about(tmp_path):
    f = tmp_path / "in.csv"
    f.write_text("id,x,y,z,vx,vy,vz,range,look_sdie\n" + good(1).replace(",right", ",left"))
    p = run(["table", str(f)], check=0)
    assert p.stderr == (f"geolocate: warning: {f}:1: column 9 ('look_sdie') is copied through, "
                        "not read; did you mean 'look_side'?\n")
    row = p.stdout.splitlines()[1].split(",")
    assert_same([float(v) for v in row[9:]],
                degrees_out(geolocate(POSITION, VELOCITY, 850e3, 0.0, RIGHT)), "row 1")
