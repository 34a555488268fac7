# SPDX-License-Identifier: MIT
"""geolocate.rtc over the real Rome DEM and GRD of ../shared/realworld/rome:
the reference area from the scene's own geometry (its azimuth extent is the
geometric line spacing on the ellipsoid, 10.109 to 10.112 m, not the
annotated 10.000 m), the factors where the DEM reaches, and the same bits
over Dask chunks as over threads. The closed forms are tests/rtc's.

Contains modified Copernicus Sentinel data 2021; DEM derived from Copernicus
DEM."""

import os
import pathlib

import numpy as np
import pytest

from geolocate import rtc, scene

SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
ROME = SHARED / "realworld" / "rome"
GRD = ROME / "s1b-iw-grd-vv-20211223t051122-20211223t051147-030148-039993-001.xml.gz"
DEM = ROME / "Rome-30m-DEM.tif"


@pytest.mark.skipif(not GRD.exists(), reason="../shared/realworld/rome is absent")
def test_rome_grd_reference_area_factors_and_splits():
    pytest.importorskip("xarray")
    pytest.importorskip("osgeo.gdal")
    pytest.importorskip("pyproj")
    from geolocate import terrain
    s = scene.read_annotation(GRD)
    dem = terrain.Dem.open(DEM)
    lines, samples = rtc.dem_lines(s, dem)
    assert (lines.start, lines.stop) == (7469, 8687)
    part = range(8000, 8060)
    ds = rtc.layers(s, dem, lines=part, samples=samples)
    ok = ds.status.values == 0
    assert ok.mean() > 0.6
    # The azimuth extent: A_beta over the pixel's slant-range extent.
    dx = []
    for i, line in enumerate(part):
        t = s.line_times(line)
        j = np.asarray(samples, dtype=float)
        dr = s.sample_ranges(j + 0.5, t) - s.sample_ranges(j - 0.5, t)
        dx.append(ds.area_beta.values[i] / dr)
    dx = np.array(dx)
    assert 10.108 < dx.min() < dx.max() < 10.112
    f = ds.beta_to_gamma.values[ok]
    assert 0.4 < np.percentile(f, 1) < np.median(f) < np.percentile(f, 99) < 2.5
    assert np.all(np.isnan(ds.beta_to_gamma.values[~ok]))
    pytest.importorskip("dask")
    lazy = rtc.layers(s, dem, lines=part, samples=samples, chunks=7).compute()
    for k in rtc.LAYERS + ("status",):
        a, b = ds[k].values, lazy[k].values
        assert np.array_equal(np.ascontiguousarray(a).view(np.uint8),
                              np.ascontiguousarray(b).view(np.uint8)), k
