# SPDX-License-Identifier: MIT
"""Dask arrays in, Dask arrays out, chunk by chunk; on a cluster of worker
processes the result equals the NumPy one bit for bit."""

import numpy as np
import pytest
from conftest import assert_bits

import geolocate as gl

da = pytest.importorskip("dask.array")


def _image(orbit):
    pos, vel = orbit
    rng = np.linspace(800e3, 1000e3, 300)
    return pos[:, None, :], vel[:, None, :], rng


def test_geolocate_on_a_local_cluster_of_two_processes(orbit):
    distributed = pytest.importorskip("distributed")
    pos, vel, rng = _image(orbit)
    want = gl.geolocate(pos, vel, rng, 0.002, gl.LOOK_LEFT)
    lib = gl.library_path()
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  host="127.0.0.1", dashboard_address=None,
                                  env={"GEOLOCATE_LIBRARY": lib}) as cluster, \
            distributed.Client(cluster) as client:
        # Each worker process loads the library itself, from GEOLOCATE_LIBRARY.
        paths = client.run(lambda: __import__("geolocate").library_path())
        assert len(paths) == 2 and set(paths.values()) == {lib}
        r = gl.geolocate(da.from_array(pos, chunks=(7, 1, 3)), vel, da.from_array(rng, chunks=100),
                         0.002, gl.LOOK_LEFT)
        assert isinstance(r.latitude, da.Array) and r.latitude.shape == want.latitude.shape
        assert r.latitude.numblocks == (3, 3)
        got = client.compute(list(r), sync=True)
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(got[k], want[k], name)


def test_conversions_accept_dask(orbit):
    pos, vel, rng = _image(orbit)
    xyz = da.from_array(pos[:, 0, :], chunks=(5, 3))
    g = gl.ecef_to_geodetic(xyz, deg=True)
    assert all(isinstance(x, da.Array) for x in g)
    want = gl.ecef_to_geodetic(pos[:, 0, :], deg=True)
    for k in range(3):
        assert_bits(g[k].compute(), want[k], gl.Geodetic._fields[k])
    back = gl.geodetic_to_ecef(g.latitude, g.longitude, g.height, deg=True)
    assert_bits(back.compute(), gl.geodetic_to_ecef(*want, deg=True), "xyz")
    frame = gl.SCHFrame(0.7, 0.2, 1.0)
    s = da.from_array(np.linspace(-1e5, 1e5, 40), chunks=10)
    assert_bits(frame.to_ecef(s, 5e3, 1e3).compute(), frame.to_ecef(s.compute(), 5e3, 1e3),
                "sch")
    lat = da.from_array(np.linspace(-1.5, 1.5, 40), chunks=15)
    assert_bits(gl.enu_basis(lat, 0.3).compute(), gl.enu_basis(lat.compute(), 0.3), "enu")
    assert_bits(gl.heading_radius(0.4, lat).compute(), gl.heading_radius(0.4, lat.compute()),
                "rdir")
    with pytest.raises(TypeError, match="out="):
        gl.ecef_to_geodetic(xyz, out=(np.empty(21),) * 3)
