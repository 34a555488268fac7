# SPDX-License-Identifier: MIT
"""The layers of a scene over a DEM split over threads and over a Dask
cluster of two worker processes: the same bits as one call."""

import os
import pickle

import pytest

C = 299792458.0

pytest.importorskip("osgeo.gdal")
from test_terrain import Orbit, SyntheticScene, grid_over, hill_dem, np, terrain  # noqa: E402


def bits(a):
    return np.ascontiguousarray(a).view(np.uint8)


def _scene_over_relief():
    """A stripmap scene of the synthetic orbit, 70 x 45 pixels, and its
    relief on a DEM holding the footprint and a margin."""
    from geolocate import scene, synthetic
    t, p, v = synthetic.orbit()
    sc = scene.Scene(orbit=(t, p, v), look_side=-1, wavelength=0.0555, lines=70, samples=45,
                     first_line_time=60.0, line_interval=0.1, first_range_time=2 * 850e3 / C,
                     range_sampling_rate=1e6, epoch=synthetic.EPOCH)
    g, st = sc.footprint(0.0, deg=True)
    assert (st == 0).all()
    lat = np.arange(g[:, 0].max() + 0.05, g[:, 0].min() - 0.05, -0.004)
    lon = np.arange(g[:, 1].min() - 0.05, g[:, 1].max() + 0.05, 0.004)
    z = synthetic.dem_heights(*np.meshgrid(lat, lon, indexing="ij"), g[:, 0].mean(),
                              g[:, 1].mean())
    return sc, terrain.Dem(z, lat[0], lon[0], -0.004, 0.004, source="relief")


def test_threads_and_dask_cluster_give_the_same_bits(tmp_path):
    distributed = pytest.importorskip("distributed")
    dem = hill_dem(tmp_path)
    sc_img, relief = _scene_over_relief()
    img_one = terrain.layers(sc_img, relief, threads=1)
    img_every = terrain.layers(sc_img, relief, every=4, threads=3)
    g = grid_over(np.linspace(4.2, 4.4, 60), np.linspace(-1.5, 1.5, 23))
    one = terrain.layers(Orbit, dem, g, threads=1)
    many = terrain.layers(Orbit, dem, g, threads=4)
    lib = os.environ["GEOLOCATE_LIBRARY"]
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  host="127.0.0.1", dashboard_address=None,
                                  env={"GEOLOCATE_LIBRARY": lib}) as cluster, \
            distributed.Client(cluster):
        lazy = terrain.layers(Orbit, dem, g, chunks=5)
        assert lazy.latitude.chunks is not None
        done = lazy.compute()
        # A scene's layers: each chunk's task carries its rows; the scene
        # and the DEM are one key of the graph each, sent once to a worker.
        img_lazy = terrain.layers(sc_img, relief, chunks=9)
        assert img_lazy.height.chunks[0] == (9,) * 7 + (7,)
        shared = [k for k, v in dict(img_lazy.height.data.dask).items()
                  if not isinstance(k, tuple) and k.startswith("tuple-")]
        assert len(shared) == 1
        img_done = img_lazy.compute()
        # A DEM mapped from a file travels as its path: each worker maps it.
        mapped = relief.memory_map(tmp_path / "relief.npy")
        assert len(pickle.dumps(mapped)) < 1000 < relief.heights.nbytes
        img_every_done = terrain.layers(sc_img, mapped, every=4, chunks=3).compute()
        sc = SyntheticScene(np.linspace(-1.0, 1.0, 50), g.slant_ranges)
        lut_lazy = terrain.map_to_radar(sc, dem, chunks=17)
        assert lut_lazy.line.chunks is not None
        lut_done = lut_lazy.compute()
    lut = terrain.map_to_radar(sc, dem, threads=3)
    for k in lut.data_vars:
        assert bits(lut_done[k].values).tobytes() == bits(lut[k].values).tobytes(), k
    for k in one.data_vars:
        assert bits(many[k].values).tobytes() == bits(one[k].values).tobytes(), k
        assert bits(done[k].values).tobytes() == bits(one[k].values).tobytes(), k
    assert (img_one.status.values == 0).mean() > 0.9
    for k in img_one.data_vars:
        assert img_done[k].dtype == img_one[k].dtype, k
        assert bits(img_done[k].values).tobytes() == bits(img_one[k].values).tobytes(), k
        assert bits(img_every_done[k].values).tobytes() == \
            bits(img_every[k].values).tobytes(), k


def test_geocode_on_dask_equals_numpy(tmp_path):
    dem = hill_dem(tmp_path)
    ranges = grid_over(np.linspace(4.2, 4.4, 60)).slant_ranges
    sc = SyntheticScene(np.linspace(-1.0, 1.0, 50), ranges)
    image = np.arange(50 * 60, dtype=float).reshape(50, 60) + 0.5j
    want = terrain.geocode(sc, dem, image)
    lazy = terrain.geocode(sc, dem, image, chunks=13)
    assert lazy.chunks is not None
    got = lazy.compute()
    assert bits(got.values.view(np.float64)).tobytes() == \
        bits(want.values.view(np.float64)).tobytes()
