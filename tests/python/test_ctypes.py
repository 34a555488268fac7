# SPDX-License-Identifier: MIT
"""A Python caller: loads libgeolocate with ctypes, as a script would, calls
geolocate_wrapper with its scalars by value and reads ellipsoid_ with
in_dll."""
import ctypes
import math
import os

import pytest

import header

WGS84_A, WGS84_E2 = header.WGS84

Vec3 = ctypes.c_double * 3


class Ellipsoid(ctypes.Structure):
    _fields_ = [("semi_major_axis", ctypes.c_double), ("eccentricity_squared", ctypes.c_double)]


@pytest.fixture(scope="module")
def lib():
    lib = ctypes.CDLL(os.environ["GEOLOCATE_LIBRARY"])
    lib.geolocate_version.restype = ctypes.c_int32
    assert lib.geolocate_version() // 10000 == 1, "major version of the library"
    pd = ctypes.POINTER(ctypes.c_double)
    lib.geolocate_wrapper.argtypes = [pd, pd, ctypes.c_double, ctypes.c_double, ctypes.c_int32,
                                      ctypes.c_double, ctypes.c_double, pd, pd, pd]
    lib.geolocate_wrapper.restype = ctypes.c_int32
    lib.latlon_.argtypes = [ctypes.POINTER(Ellipsoid), pd, pd, ctypes.POINTER(ctypes.c_int32)]
    lib.latlon_.restype = None
    return lib


def platform(lib, lat, lon, height):
    """ECEF position at (lat, lon, height) and a northward velocity there."""
    pos = Vec3()
    lib.latlon_(ctypes.byref(Ellipsoid(WGS84_A, WGS84_E2)), pos, Vec3(lat, lon, height),
                ctypes.byref(ctypes.c_int32(header.LLH_TO_XYZ)))
    north = (-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat))
    return pos, Vec3(*(7500.0 * c for c in north))


def geolocate(lib, pos, vel, rng, side, a=WGS84_A, e2=WGS84_E2):
    target, look, inc = Vec3(), ctypes.c_double(), ctypes.c_double()
    status = lib.geolocate_wrapper(pos, vel, rng, 0.0, side, a, e2, target, ctypes.byref(look),
                                   ctypes.byref(inc))
    return status, list(target), look.value, inc.value


def test_wrapper_by_value_and_the_ellipsoid_record(lib):
    record = Ellipsoid.in_dll(lib, "ellipsoid_")
    pos, vel = platform(lib, math.radians(40), math.radians(10), 700e3)
    status, right, look, inc = geolocate(lib, pos, vel, 850e3, -1)
    assert status == 1
    assert right[1] > math.radians(10), "right of a northbound track is east"
    assert 0 < look < inc < math.pi / 2
    assert (record.semi_major_axis, record.eccentricity_squared) == (WGS84_A, WGS84_E2)
    # The left look is the mirror image across the track.
    _, left, look_l, _ = geolocate(lib, pos, vel, 850e3, 1)
    assert left[0] == pytest.approx(right[0], abs=1e-13)
    assert left[1] - math.radians(10) == pytest.approx(math.radians(10) - right[1], abs=1e-13)
    assert look_l == pytest.approx(look, abs=1e-13)
    # A sphere: the record follows the call.
    geolocate(lib, pos, vel, 850e3, -1, a=6371000.0, e2=0.0)
    assert (record.semi_major_axis, record.eccentricity_squared) == (6371000.0, 0.0)


def test_short_range_is_nan_and_still_returns_one(lib):
    pos, vel = platform(lib, 0.3, -2.0, 700e3)
    status, target, look, inc = geolocate(lib, pos, vel, 100e3, 1)
    assert status == 1
    assert all(math.isnan(x) for x in target + [look, inc])
