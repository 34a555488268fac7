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
        # The image form ships the Orbit to the workers (pickled).
        orbit = gl.Orbit(np.arange(21) * 1.5, *orbit)
        img = gl.doppler_image(orbit, (1.0, 0.25, 60), (800e3, 2e3, 50), chunks=(25, 20))
        got_img = client.compute(list(img), sync=True)
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(got[k], want[k], name)
    want_img = gl.doppler_image(orbit, (1.0, 0.25, 60), (800e3, 2e3, 50))
    for k, name in enumerate(gl.ImageGeolocation._fields):
        assert_bits(got_img[k], want_img[k], "image " + name)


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


def test_range_doppler_accepts_dask():
    """Pixel to ground, the terrain-height routine and the image form give the
    NumPy bits chunk by chunk; ground to pixel agrees to its tolerance (each
    chunk starts its own chain of warm starts)."""
    from geolocate.plot import circular_pass
    pos, vel = circular_pass(40.0, 10.0, 700e3, -12.0, duration=160.0, samples=17, deg=True)
    orbit = gl.Orbit(np.arange(17) * 10.0, pos, vel)
    t = np.linspace(3.0, 157.0, 40)
    p, v = orbit.interpolate(t)
    rng = np.linspace(800e3, 1000e3, 30)
    h = np.linspace(0.0, 3e3, 30)
    want = gl.geolocate_doppler(p[:, None], v[:, None], rng, 0.0, 0.0, gl.LOOK_RIGHT, h)
    got = gl.geolocate_doppler(da.from_array(p[:, None], chunks=(7, 1, 3)), v[:, None],
                               da.from_array(rng, chunks=11), 0.0, 0.0, gl.LOOK_RIGHT, h)
    assert isinstance(got.latitude, da.Array)
    for k, name in enumerate(gl.SolvedGeolocation._fields):
        assert_bits(got[k].compute(), want[k], name)
    hw = gl.geolocate_height(p[:, None], v[:, None], rng, 0.01, gl.LOOK_LEFT, h)
    hg = gl.geolocate_height(da.from_array(p[:, None], chunks=(9, 1, 3)), v[:, None], rng, 0.01,
                             gl.LOOK_LEFT, h)
    assert_bits(hg.longitude.compute(), hw.longitude, "height")
    img = gl.doppler_image(orbit, (2.0, 0.5, 64), (800e3, 5e3, 33), terrain_height=250.0)
    dimg = gl.doppler_image(orbit, (2.0, 0.5, 64), (800e3, 5e3, 33), terrain_height=250.0,
                            chunks=(10, 8))
    assert dimg.latitude.numblocks == (7, 5)
    for name in gl.ImageGeolocation._fields:
        assert_bits(getattr(dimg, name).compute(), getattr(img, name), "image " + name)
    back = gl.radar_coordinates(orbit, want.latitude, want.longitude, want.height)
    dback = gl.radar_coordinates(orbit, da.from_array(want.latitude, chunks=(13, 7)),
                                 want.longitude, want.height)
    assert np.abs(dback.azimuth_time.compute() - back.azimuth_time).max() <= 1e-9
    assert (dback.status.compute() == 0).all()
    dp, dv = orbit.interpolate(da.from_array(t, chunks=9))
    assert_bits(dp.compute(), p, "orbit positions")
