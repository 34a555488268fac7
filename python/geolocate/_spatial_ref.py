# SPDX-License-Identifier: MIT
"""The grid mapping of a map the package returns, as rioxarray and the CF
conventions read it: a scalar coordinate ``spatial_ref`` holding the CRS as
WKT (``crs_wkt``, and ``spatial_ref`` for GDAL) and the GDAL geotransform,
so that ``.rio.crs`` and ``.rio.transform()`` work without ``write_crs``."""
from ._optional import require


def spatial_ref(crs, geotransform):
    """(dims, value, attrs) of the ``spatial_ref`` coordinate of a map grid
    in crs (anything PROJ reads: EPSG:NNNN, a PROJ string, WKT) with the
    given GDAL geotransform."""
    osr = require("osgeo.osr", "python3-gdal", "the CRS of a map")
    srs = osr.SpatialReference()
    srs.SetFromUserInput(str(crs))
    wkt = srs.ExportToWkt()
    return ((), 0, {"crs_wkt": wkt, "spatial_ref": wkt,
                    "GeoTransform": " ".join(repr(float(v)) for v in geotransform)})
