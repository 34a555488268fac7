# SPDX-License-Identifier: MIT
"""Shared fixtures: the library's single-sample C routines, called one
sample at a time through ctypes, as the reference the batch path must
match bit for bit; and realistic platform states."""

import ctypes

import numpy as np
import pytest

import geolocate as gl
from geolocate import _lib
from geolocate.plot import circular_pass

lib = _lib.lib
D = ctypes.c_double


def addr(x):
    return ctypes.addressof(x)


def bits(a):
    """The bit patterns of a float64 array, so that NaN == NaN and -0 != +0."""
    return np.ascontiguousarray(np.asarray(a, dtype=np.float64)).view(np.uint64)


def assert_bits(got, want, what=""):
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    assert got.shape == want.shape, (what, got.shape, want.shape)
    bad = np.flatnonzero(bits(got).ravel() != bits(want).ravel())
    if bad.size:
        i = bad[0]
        pytest.fail("%s: %d of %d values differ; first at flat index %d: want %.17g got %.17g "
                    "(tolerance: bit for bit)" % (what, bad.size, got.size, i, want.ravel()[i],
                                                  got.ravel()[i]))


def c_geolocate(position, velocity, rho, squint, side, ell):
    """geolocate_ for one sample."""
    p = (D * 3)(*position)
    v = (D * 3)(*velocity)
    r, s, k = D(rho), D(squint), ctypes.c_int32(int(side))
    a, e2 = D(ell.a), D(ell.e2)
    t, look, inc = (D * 3)(), D(), D()
    lib.geolocate_(addr(p), addr(v), addr(r), addr(s), addr(k), addr(a), addr(e2), addr(t),
                   addr(look), addr(inc))
    return (t[0], t[1], t[2], look.value, inc.value)


def c_latlon(ell, xyz=None, llh=None):
    x = (D * 3)(*(xyz if xyz is not None else (0, 0, 0)))
    g = (D * 3)(*(llh if llh is not None else (0, 0, 0)))
    d = ctypes.c_int32(_lib.LLH_TO_XYZ if llh is not None else _lib.XYZ_TO_LLH)
    lib.latlon_(addr(ell._params), addr(x), addr(g), addr(d))
    return tuple(x) if llh is not None else tuple(g)


@pytest.fixture(scope="session")
def orbit():
    """A 700 km pass over 40 N 10 E heading 12 degrees west of north (the
    Sentinel-1 class), 21 states over 30 s."""
    return circular_pass(40.0, 10.0, 700e3, -12.0, duration=30.0, samples=21, deg=True)


@pytest.fixture(scope="session")
def ranges():
    return np.linspace(800e3, 1000e3, 37)
