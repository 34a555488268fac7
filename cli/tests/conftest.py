# SPDX-License-Identifier: MIT
"""Shared helpers for the tests of the geolocate tool.

The expected values come from the library itself, called through ctypes:
geolocate_wrapper (one sample at a time, not the batch path the tool uses),
latlon_ and enubasis_. The tool prints numbers with the shortest digits that
read back to the same double, and converts angles with the same factors as
math.degrees and math.radians, so its numbers are compared to the bit.
"""
import ctypes
import math
import os
import subprocess

import pytest

TOOL = os.environ["GEOLOCATE_TOOL"]
# The sentinel1 subcommand is built only where tinyxml2 and zlib are found.
HAS_SENTINEL1 = os.environ.get("GEOLOCATE_CLI_SENTINEL1", "ON").upper() in ("ON", "1", "TRUE")
HAS_TERRAIN = os.environ.get("GEOLOCATE_CLI_TERRAIN", "ON").upper() in ("ON", "1", "TRUE")
# Every subcommand is registered, built or not (one left out says so).
SUBCOMMANDS = "layers, geocode, sentinel1, coregister, product, point, table or swath"
# The tool as a build without TinyXML-2, zlib, GDAL and PROJ makes it.
MINIMAL_TOOL = os.environ.get("GEOLOCATE_MINIMAL_TOOL")
LIB = ctypes.CDLL(os.environ["GEOLOCATE_LIB"])

D3 = ctypes.c_double * 3
D9 = ctypes.c_double * 9


class Ellipsoid(ctypes.Structure):
    _fields_ = [("a", ctypes.c_double), ("e2", ctypes.c_double)]


LIB.geolocate_wrapper.argtypes = [D3, D3, ctypes.c_double, ctypes.c_double, ctypes.c_int32,
                                  ctypes.c_double, ctypes.c_double, D3,
                                  ctypes.POINTER(ctypes.c_double),
                                  ctypes.POINTER(ctypes.c_double)]
LIB.geolocate_wrapper.restype = ctypes.c_int32
LIB.latlon_.argtypes = [ctypes.POINTER(Ellipsoid), D3, D3, ctypes.POINTER(ctypes.c_int32)]
LIB.enubasis_.argtypes = [ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double), D9]
LIB.matvec_.argtypes = [D9, D3, D3]

# The named ellipsoids as the library exports them (defined in geolocate.h),
# and latlon_'s direction codes (GEOLOCATE_LLH_TO_XYZ, GEOLOCATE_XYZ_TO_LLH).
def _record(name):
    r = Ellipsoid.in_dll(LIB, name)
    return (r.a, r.e2)


WGS84 = _record("geolocate_wgs84")
GRS80 = _record("geolocate_grs80")
LLH_TO_XYZ, XYZ_TO_LLH = 1, 2
RIGHT, LEFT = -1, 1


def geolocate(position, velocity, rng, squint, side, ell=WGS84):
    """Library result in radians: (lat, lon, h, look, incidence)."""
    t = D3()
    look = ctypes.c_double()
    inc = ctypes.c_double()
    LIB.geolocate_wrapper(D3(*position), D3(*velocity), rng, squint, side, ell[0], ell[1], t,
                          ctypes.byref(look), ctypes.byref(inc))
    return (t[0], t[1], t[2], look.value, inc.value)


def llh_to_xyz(llh, ell=WGS84):
    xyz = D3()
    LIB.latlon_(ctypes.byref(Ellipsoid(*ell)), xyz, D3(*llh), ctypes.byref(ctypes.c_int32(LLH_TO_XYZ)))
    return list(xyz)


def xyz_to_llh(xyz, ell=WGS84):
    llh = D3()
    LIB.latlon_(ctypes.byref(Ellipsoid(*ell)), D3(*xyz), llh, ctypes.byref(ctypes.c_int32(XYZ_TO_LLH)))
    return list(llh)


def level_velocity(lat, lon, heading):
    """Unit velocity along a heading at (lat, lon), as the tool's --heading forms it."""
    m = D9()
    LIB.enubasis_(ctypes.byref(ctypes.c_double(lat)), ctypes.byref(ctypes.c_double(lon)), m)
    v = D3()
    LIB.matvec_(m, D3(math.sin(heading), math.cos(heading), 0.0), v)
    return list(v)


def degrees_out(result):
    lat, lon, h, look, inc = result
    return (math.degrees(lat), math.degrees(lon), h, math.degrees(look), math.degrees(inc))


def same(got, want):
    """Bitwise equality of two doubles, NaN equal to NaN."""
    return (math.isnan(got) and math.isnan(want)) or got == want


def assert_same(got, want, what=""):
    assert len(got) == len(want), f"{what}: want {len(want)} values, got {len(got)}"
    for g, w in zip(got, want):
        assert same(g, w), f"{what}: want {w:.17g}, got {g:.17g}, tolerance 0 (round-trip digits)"


def run(args, stdin=None, check=None):
    p = subprocess.run([TOOL] + list(args), input=stdin, capture_output=True, text=True,
                       timeout=120)
    if check is not None:
        assert p.returncode == check, (p.returncode, p.stderr)
    return p


def tool(*args):
    """The tool run on args (each through str), its output captured."""
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)


def band(ds, name):
    """The band of a GDAL dataset whose description is name, as an array."""
    for k in range(1, ds.RasterCount + 1):
        if ds.GetRasterBand(k).GetDescription() == name:
            return ds.GetRasterBand(k).ReadAsArray()
    raise KeyError(name)


# A platform of the example pass: 700 km over 40 N 10 E, heading -12 degrees.
PLATFORM_LLH = (math.radians(40.0), math.radians(10.0), 700e3)
POSITION = llh_to_xyz(PLATFORM_LLH)
VELOCITY = [v * 7500.0 for v in level_velocity(PLATFORM_LLH[0], PLATFORM_LLH[1],
                                               math.radians(-12.0))]


@pytest.fixture
def tmp_csv(tmp_path):
    def write(text, name="in.csv"):
        p = tmp_path / name
        p.write_text(text)
        return str(p)
    return write
