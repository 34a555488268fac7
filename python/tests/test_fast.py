# SPDX-License-Identifier: MIT
"""fast=True: the package's whole-array functions through the library's fast
forms, bit for bit what one C call of the fast form gives, the same bits on
any number of threads and in Dask blocks, and within the header's bounds of
the exact results. Exact stays the default."""

import ctypes

import numpy as np
import pytest
from conftest import assert_bits, lib

import geolocate as gl


def c_fast_geolocate(pos, vel, rng, side, ell):
    """One geolocate_batch_fast call over a range line (platform strides 0)."""
    n = rng.size
    pos, vel, rng = (np.ascontiguousarray(a, dtype=np.float64) for a in (pos, vel, rng))
    sq, sd = np.zeros(1), np.full(1, side, np.int32)
    tgt, look, inc = np.empty((n, 3)), np.empty(n), np.empty(n)
    lib.geolocate_batch_fast(n, pos.ctypes.data, 0, vel.ctypes.data, 0, rng.ctypes.data, 1,
                             sq.ctypes.data, 0, sd.ctypes.data, 0,
                             ctypes.addressof(ell._params), tgt.ctypes.data, 3,
                             look.ctypes.data, 1, inc.ctypes.data, 1)
    return tgt[:, 0], tgt[:, 1], tgt[:, 2], look, inc


def test_fast_geolocate_is_the_c_fast_form_and_near_the_exact(orbit):
    pos, vel = orbit
    rng = np.linspace(700e3, 1100e3, 1001)  # from short of the nadir (NaN) outwards
    fast = gl.geolocate(pos[:, None, :], vel[:, None, :], rng, 0.0, gl.LOOK_RIGHT, fast=True,
                        threads=3)
    exact = gl.geolocate(pos[:, None, :], vel[:, None, :], rng, 0.0, gl.LOOK_RIGHT)
    for i in (0, 7, 20):
        want = c_fast_geolocate(pos[i], vel[i], rng, gl.LOOK_RIGHT, gl.WGS84)
        for k, name in enumerate(gl.Geolocation._fields):
            assert_bits(fast[k][i], want[k], name)
    # Within the header's bounds of the exact results, NaN where they are NaN.
    for k, tol in enumerate((1e-15, 1e-15, 30e-9, 4e-16, 2e-12)):
        e, f = exact[k], fast[k]
        assert np.array_equal(np.isnan(e), np.isnan(f)), gl.Geolocation._fields[k]
        assert np.nanmax(np.abs(f - e)) <= tol, gl.Geolocation._fields[k]
    assert not np.array_equal(fast.height, exact.height)  # the fast form did run


def test_fast_conversions_near_the_exact_and_thread_independent():
    g = np.random.default_rng(5)
    n = 20000
    lat, lon = np.arcsin(g.uniform(-0.99, 0.99, n)), g.uniform(-np.pi, np.pi, n)
    h = g.uniform(-1e3, 1e6, n)
    xyz = gl.geodetic_to_ecef(lat, lon, h)
    fx1 = gl.geodetic_to_ecef(lat, lon, h, fast=True, threads=1)
    fx4 = gl.geodetic_to_ecef(lat, lon, h, fast=True, threads=4)
    assert_bits(fx4, fx1, "forward on 4 threads")
    assert np.max(np.abs(fx1 - xyz)) <= 4e-9
    back = gl.ecef_to_geodetic(xyz)
    f1 = gl.ecef_to_geodetic(xyz, fast=True, threads=1)
    f4 = gl.ecef_to_geodetic(xyz, fast=True, threads=4)
    for k in range(3):
        assert_bits(f4[k], f1[k], "inverse on 4 threads")
    assert np.max(np.abs(f1.latitude - back.latitude)) <= 1e-15
    assert np.max(np.abs(f1.height - back.height) / (1 + np.abs(np.tan(back.latitude)))) <= 4e-9


def test_fast_through_dask_gives_the_same_bits(orbit):
    da = pytest.importorskip("dask.array")
    pos, vel = orbit
    rng = np.linspace(800e3, 1000e3, 64)
    want = gl.geolocate(pos[:, None, :], vel[:, None, :], rng, fast=True)
    got = gl.geolocate(da.from_array(pos[:, None, :], chunks=(5, 1, 3)), vel[:, None, :],
                       da.from_array(rng, chunks=16), fast=True)
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(np.asarray(got[k]), want[k], name)
    xyz = gl.geodetic_to_ecef(0.3, np.linspace(-3, 3, 50), 100.0)
    got = gl.ecef_to_geodetic(da.from_array(xyz, chunks=(7, 3)), fast=True)
    want = gl.ecef_to_geodetic(xyz, fast=True)
    for k in range(3):
        assert_bits(np.asarray(got[k]), want[k], "latlon")
