# SPDX-License-Identifier: MIT
"""Sizes no grid in memory can have: refused with the size, before anything
is allocated, and lazy arrays kept lazy unless their chunks would make more
blocks than Dask can schedule.

Pins the fault where a DEM declaring 200,000^2 nodes (Dem.open) and
doppler_image(chunks=) over 10^12 lines ended in a bare MemoryError."""

import numpy as np
import pytest

import geolocate as gl
from geolocate.plot import circular_pass

LINES = 10 ** 12


@pytest.fixture(scope="module")
def orbit():
    pos, vel = circular_pass(40.0, 10.0, 700e3, -12.0, duration=160.0, samples=17, deg=True)
    return gl.Orbit(np.arange(17) * 10.0, pos, vel)


def test_a_dem_declaring_too_many_nodes_is_refused(tmp_path):
    pytest.importorskip("osgeo.gdal")
    from geolocate import terrain
    # A raster of 200,000 x 200,000 nodes (4e10, 160 GB of Float32) declared
    # in a VRT of a few hundred bytes.
    p = tmp_path / "huge.vrt"
    p.write_text('<VRTDataset rasterXSize="200000" rasterYSize="200000"><SRS>EPSG:4326</SRS>'
                 "<GeoTransform>10.0, 1e-4, 0.0, 45.0, 0.0, -1e-4</GeoTransform>"
                 '<VRTRasterBand dataType="Float32" band="1"/></VRTDataset>')
    with pytest.raises(ValueError, match=r"a raster of 200000 x 200000 = 40000000000 cells is "
                       r"more than the 4294967296 \(GEOLOCATE_GRID_MAX_CELLS\)") as e:
        terrain.Dem.open(p)
    assert str(p) in str(e.value)


def test_an_image_too_large_for_memory_is_refused(orbit):
    with pytest.raises(ValueError, match=r"an image of 1000000000000 x 100 = 100000000000000 "
                       r"cells .* pass chunks= for lazy Dask arrays"):
        gl.doppler_image(orbit, (0.0, 1e-10, LINES), (8e5, 10.0, 100))


@pytest.mark.parametrize("chunks,blocks", [((1000, 100), 10 ** 9), (1000, 10 ** 9),
                                           ("auto", 5960465)])
def test_too_many_lazy_blocks_are_refused(orbit, chunks, blocks):
    pytest.importorskip("dask.array")
    with pytest.raises(ValueError, match=r"chunks .* cut 1000000000000 x 100 into %d blocks, "
                       r"more than the 1000000 .* give larger chunks" % blocks):
        gl.doppler_image(orbit, (0.0, 1e-10, LINES), (8e5, 10.0, 100), chunks=chunks)


def test_a_huge_lazy_image_stays_lazy(orbit):
    pytest.importorskip("dask.array")
    r = gl.doppler_image(orbit, (0.0, 1e-10, LINES), (8e5, 10.0, 100), chunks=(10 ** 11, -1))
    assert r.latitude.shape == (LINES, 100) and r.latitude.numblocks == (10, 1)
    assert r.status.dtype == np.int32

