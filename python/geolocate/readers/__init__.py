# SPDX-License-Identifier: MIT
"""Readers of the products of other missions, each filling a Product (the
fields of the library's scene record, with the product's own check points),
and read_product, which tells the format from the content.

    >>> import geolocate as gl
    >>> p = gl.readers.read("TSX1_SAR__SSC______SM_S_SRA_.../")   # or a file
    >>> p.format, p.orbit, p.lines, p.samples, p.notes
    >>> gl.readers.check(p)["horizontal"].max()     # the product's own points
    >>> s = gl.read_product("TSX1_SAR__SSC______SM_S_SRA_.../")   # its scene
    >>> gl.terrain.layers(s, dem)

Formats (docs/sensors.md gives each one's measured figures):
  TerraSAR-X / TanDEM-X / PAZ level 1  terrasarx  main XML <level1Product>,
                                                  ANNOTATION/GEOREF.xml
  RCM                                  rcm        metadata/product.xml
  ICEYE                                iceye      metadata XML <Metadata>
  KOMPSAT-5                            kompsat5   *_Aux.xml <Auxiliary>
  SAOCOM L1A                           saocom     .xemt and Data/slc-*.xml
  Gaofen-3                             gaofen3    meta.xml <product> GF3
  Sentinel-1                           (geolocate.sentinel1, the annotation)
"""

import pathlib
from typing import Any, Optional

from ._xml import ProductError, find_file, parse, read_bytes
from .product import CHECK_FIELDS, SAMPLES_DECREASING, SAMPLES_INCREASING, Product, check
from . import gaofen3, iceye, kompsat5, rcm, saocom, terrasarx

__all__ = ["ProductError", "Product", "check", "read", "read_product", "detect", "CHECK_FIELDS",
           "SAMPLES_INCREASING", "SAMPLES_DECREASING", "terrasarx", "rcm", "iceye",
           "kompsat5", "saocom", "gaofen3"]

FORMATS = ("terrasarx", "rcm", "iceye", "kompsat5", "saocom", "gaofen3", "sentinel1")


def _of_root(tag, ns, root):
    if tag == "level1Product":
        return "terrasarx"
    if tag == "geoReference":
        return "terrasarx"
    if tag == "product" and ns == rcm.NAMESPACE:
        return "rcm"
    if tag == "product" and (root.findtext("satellite") or "").startswith("GF3"):
        return "gaofen3"
    if tag == "product" and root.find("adsHeader") is not None:
        return "sentinel1"
    if tag == "Metadata" and root.find("Orbit_State_Vectors") is not None:
        return "iceye"
    if tag == "Auxiliary":
        return "kompsat5"
    if tag in ("xemt", "SAOCOM_XMLProduct"):
        return "saocom"
    return None


def detect(path: Any) -> str:
    """The format of a product, from the content.

    Parameters
    ----------
    path : str or path-like
        A product's folder or metadata file.

    Returns
    -------
    str
        One of FORMATS, told by the root element and its namespace, or the
        folder's layout.

    Raises
    ------
    ProductError
        Saying what was found, where no format matches.
    """
    p = pathlib.Path(path)
    if p.is_dir():
        if (p / "metadata" / "product.xml").exists() or \
                (p / "metadata" / "product.xml.gz").exists():
            return "rcm"
        if (p / "ANNOTATION").is_dir():
            return "terrasarx"
        if list(p.glob("*.xemt")) or list(p.glob("*.xemt.gz")):
            return "saocom"
        if (p / "annotation").is_dir():
            return "sentinel1"
        raise ProductError("%s: a folder of no product layout this package reads (no "
                           "metadata/product.xml, ANNOTATION/, *.xemt or annotation/)" % p)
    p = find_file(p)
    root, ns = parse(read_bytes(p), str(p))
    f = _of_root(root.tag, ns, root)
    if f is None:
        raise ProductError("%s: root element <%s>%s is no product format this package reads"
                           % (p, root.tag, " in namespace %s" % ns if ns else ""))
    return f


def read(path: Any, *, format: Optional[str] = None, **options: Any) -> Product:
    """The Product of a product's folder or metadata file.

    Parameters
    ----------
    path : str or path-like
    format : str, optional
        One of FORMATS but sentinel1 (which geolocate.sentinel1 reads);
        default told from the content (``detect``).
    **options
        For the format's reader: corrections= for TerraSAR-X,
        polarisation= for SAOCOM.

    Returns
    -------
    Product
    """
    f = format or detect(path)
    if f == "sentinel1":
        raise ProductError("%s: a Sentinel-1 product: geolocate.read_product or "
                           "geolocate.sentinel1 read it" % path)
    if f not in FORMATS:
        raise ValueError("format %r is none of %s" % (f, ", ".join(FORMATS)))
    return globals()[f].read(path, **options)


def read_product(path: Any, *, format: Optional[str] = None, **options: Any) -> Any:
    """The scene of any product this package reads.

    Parameters
    ----------
    path : str or path-like
        A Sentinel-1 annotation, or a product of the formats above.
    format : str, optional
        One of FORMATS; default told from the content.
    **options
        As for ``read``.

    Returns
    -------
    geolocate.scene.Scene
        The library's scene record, which the scene, terrain, rtc and insar
        functions take (for the formats above, ``read(...).scene()``).
    """
    f = format or detect(path)
    if f == "sentinel1":
        if pathlib.Path(path).is_dir():
            raise ProductError("%s: a Sentinel-1 product folder: give one of its "
                               "annotation/*.xml" % path)
        from .. import scene
        return scene.read_annotation(path)
    return read(path, format=f, **options).scene()
