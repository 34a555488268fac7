# SPDX-License-Identifier: MIT
"""One definition of each named ellipsoid and direction code: the header's
macros, the library's exported records, the Python package and the
geolocate tool agree bit for bit.

GEOLOCATE_LIBRARY names the built library; PYTHONPATH holds the package's
source (python/) when the package is tested, and GEOLOCATE_TOOL the built
tool when there is one."""
import ctypes as C
import os
import re
import struct
import subprocess

import pytest

import header

lib = C.CDLL(os.environ["GEOLOCATE_LIBRARY"])


def bits(x):
    return struct.pack("<d", x).hex()


def record(name):
    r = (C.c_double * 2).in_dll(lib, name)
    return (r[0], r[1])


NAMED = [("wgs84", header.WGS84), ("grs80", header.GRS80)]


@pytest.mark.parametrize("name,want", NAMED, ids=[n for n, _ in NAMED])
def test_library_records_hold_the_headers_ellipsoids(name, want):
    got = record("geolocate_" + name)
    assert [bits(x) for x in got] == [bits(x) for x in want], (name, got, want)


def test_grs80_is_projs():
    # PROJ's GRS80: a = 6378137 m, rf = 298.257222101.
    assert header.M["GEOLOCATE_GRS80_A"] == 6378137.0
    assert header.M["GEOLOCATE_GRS80_INV_F"] == 298.257222101


def test_python_package_agrees():
    gl = pytest.importorskip("geolocate")
    from geolocate import _lib
    for name, want in NAMED:
        e = getattr(gl, name.upper())
        assert [bits(e.a), bits(e.e2)] == [bits(x) for x in want], name
    assert (_lib.LLH_TO_XYZ, _lib.XYZ_TO_LLH, _lib.SCH_TO_XYZ, _lib.XYZ_TO_SCH) == (
        header.LLH_TO_XYZ, header.XYZ_TO_LLH, header.SCH_TO_XYZ, header.XYZ_TO_SCH)
    assert (gl.LOOK_RIGHT, gl.LOOK_LEFT) == (header.M["GEOLOCATE_LOOK_RIGHT"],
                                              header.M["GEOLOCATE_LOOK_LEFT"])


@pytest.mark.skipif(not os.environ.get("GEOLOCATE_TOOL"), reason="the tool is not built")
@pytest.mark.parametrize("name,want", NAMED, ids=[n for n, _ in NAMED])
def test_tool_agrees(name, want):
    # The swath table's heading prints a and e2 with the shortest digits that
    # read back to the same double.
    out = subprocess.run([os.environ["GEOLOCATE_TOOL"], "swath", "--platform", "40,10,700e3",
                          "--heading", "0", "--near", "800e3", "--far", "900e3", "--samples",
                          "2", "--ellipsoid", name], capture_output=True, text=True, check=True)
    m = re.search(r"ellipsoid a = (\S+) m, e2 = (\S+)", out.stdout)
    assert m, out.stdout
    got = (float(m.group(1)), float(m.group(2)))
    assert [bits(x) for x in got] == [bits(x) for x in want], (name, got, want)


# --- the one status space -------------------------------------------------------------


def status_macros():
    return {k[len("GEOLOCATE_STATUS_"):]: v for k, v in header.M.items()
            if k.startswith("GEOLOCATE_STATUS_")}


def test_status_texts_come_from_the_library():
    lib.geolocate_status_text.restype = C.c_char_p
    lib.geolocate_status_text.argtypes = [C.c_int32]
    codes = status_macros()
    count = codes.pop("COUNT")
    assert sorted(codes.values()) == list(range(count))
    texts = {k: lib.geolocate_status_text(k).decode() for k in range(count)}
    assert len(set(texts.values())) == count
    assert lib.geolocate_status_text(count).decode() == "unknown status"
    # The older terrain names are the same values.
    for name in ("OK", "OUTSIDE_ORBIT", "OUTSIDE_DEM", "NO_DATA", "NO_SOLUTION",
                 "NOT_CONVERGED", "BAD_ORBIT"):
        with open(header.HEADER) as f:
            assert ("#define GEOLOCATE_TERRAIN_%s GEOLOCATE_STATUS_%s" % (name, name)) in f.read()
    pytest.importorskip("geolocate")
    from geolocate import _lib
    for name, value in codes.items():
        assert getattr(_lib, "STATUS_" + name) == value, name
    assert _lib.STATUS_COUNT == count
    assert _lib.STATUS_TEXT == texts
    assert (_lib.RANGE_TERMS, _lib.DOPPLER_TERMS) == (header.M["GEOLOCATE_RANGE_TERMS"],
                                                      header.M["GEOLOCATE_DOPPLER_TERMS"])
    terrain = pytest.importorskip("geolocate.terrain")
    assert terrain.STATUS == texts
    attrs = terrain.status_attrs()
    assert attrs["flag_values"] == list(range(count))
    assert len(attrs["flag_meanings"].split()) == count


def test_front_end_limits_agree():
    # The caps on declared sizes: written in the header, copied by the package.
    pytest.importorskip("geolocate")
    from geolocate import _limits
    assert _limits.METADATA_MAX_BYTES == header.M["GEOLOCATE_METADATA_MAX_BYTES"]
    assert _limits.GRID_MAX_CELLS == header.M["GEOLOCATE_GRID_MAX_CELLS"]


def test_time_systems_and_orbit_file_constants_agree():
    pytest.importorskip("geolocate")
    from geolocate import orbit_file, time_systems
    assert time_systems.SYSTEMS == {"UTC": header.M["GEOLOCATE_TIME_UTC"],
                                    "TAI": header.M["GEOLOCATE_TIME_TAI"],
                                    "GPS": header.M["GEOLOCATE_TIME_GPS"]}
    assert time_systems._BAD_INPUT == header.M["GEOLOCATE_STATUS_BAD_INPUT"]
    assert orbit_file.MIN_VECTORS == header.M["GEOLOCATE_ORBIT_MIN_POINTS"]
