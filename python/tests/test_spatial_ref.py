# SPDX-License-Identifier: MIT
"""The package's maps carry rioxarray's grid mapping (a ``spatial_ref``
coordinate with the CRS's WKT and the geotransform), so that ``.rio`` reads
their CRS and transform without ``write_crs``: checked by rioxarray itself
and by GDAL reading back the GeoTIFF rioxarray writes, on the Rome product
over its DEM, on the DEM's grid and on a UTM grid."""
import os

import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
terrain = pytest.importorskip("geolocate.terrain")
from geolocate import scene  # noqa: E402

ROME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                    "realworld", "rome")
GRD = "s1b-iw-grd-vv-20211223t051122-20211223t051147-030148-039993-001.xml.gz"


@pytest.fixture(scope="module")
def rome():
    if not os.path.isdir(ROME):
        pytest.skip("../shared/realworld/rome is absent")
    return (scene.read_annotation(os.path.join(ROME, GRD)),
            terrain.Dem.open(os.path.join(ROME, "Rome-30m-DEM.tif")))


def epsg(wkt):
    srs = osr.SpatialReference()
    srs.ImportFromWkt(wkt)
    srs.AutoIdentifyEPSG()
    return srs.GetAuthorityCode(None)


@pytest.mark.parametrize("crs, spacing", [(None, None), ("EPSG:32633", 300.0)])
def test_maps_carry_their_grid_mapping(rome, crs, spacing, tmp_path):
    s, dem = rome
    lut = terrain.map_to_radar(s, dem, crs=crs, spacing=spacing)
    gt = dem.geotransform() if crs is None else lut.attrs["geotransform"]
    ref = lut.spatial_ref.attrs
    assert epsg(ref["crs_wkt"]) == ("4326" if crs is None else "32633")
    assert [float(v) for v in ref["GeoTransform"].split()] == list(gt)
    m = lut["line"]   # a map as geocode makes it: a variable on the grid, its coordinates kept
    assert m.spatial_ref.attrs == ref
    rioxarray = pytest.importorskip("rioxarray")
    assert rioxarray
    assert m.rio.crs.to_epsg() == (4326 if crs is None else 32633)
    np.testing.assert_allclose(m.rio.transform().to_gdal(), gt, rtol=0, atol=1e-9)
    out = tmp_path / "map.tif"
    m.rio.to_raster(out)
    ds = gdal.Open(str(out))
    np.testing.assert_allclose(ds.GetGeoTransform(), gt, rtol=0, atol=1e-9)
    assert epsg(ds.GetProjection()) == ("4326" if crs is None else "32633")
