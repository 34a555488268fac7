# SPDX-License-Identifier: MIT
"""The layers of a scene over a DEM split over threads and over a Dask
cluster of two worker processes: the same bits as one call."""

import os

import pytest

pytest.importorskip("osgeo.gdal")
from test_terrain import Orbit, SyntheticScene, grid_over, hill_dem, np, terrain  # noqa: E402


def bits(a):
    return np.ascontiguousarray(a).view(np.uint8)


def test_threads_and_dask_cluster_give_the_same_bits(tmp_path):
    distributed = pytest.importorskip("distributed")
    dem = hill_dem(tmp_path)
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
