# SPDX-License-Identifier: MIT
"""SAOCOM level-1A products: the product folder with its .xemt (root
<xemt>, namespace http://www.conae.gov.ar/CUSS/XEMT) and Data/slc-*.xml
(root <SAOCOM_XMLProduct>), one per polarisation.

Read from the slc XML (its first Channel):
- the state vectors StateVectorData: pSV_m and vSV_mOs (x, y, z triples, m
  and m/s, Earth-fixed), nSV_n of them, dtSV_s apart from t_ref_Utc;
- DataSetInfo/SideLooking, DataSetInfo/fc_hz;
- the zero-Doppler image RasterInfo: Lines lines LinesStep (s) apart from
  LinesStart (UTC), Samples samples SamplesStep (two-way s) apart from
  SamplesStart (two-way s); the Projection must be SLANT RANGE. Times read
  like 14-NOV-2021 22:17:23.058780018675 (digits past the nanosecond
  rounded).
Read from the .xemt: the frame's vertices features/scene/frame/vertex (lat,
lon, deg), the check points. They carry no height; they are checked at 0 m,
and the order of the corners being unstated, each is matched to the image
corner nearest its own radar coordinates.
"""

import pathlib
from typing import Any, Optional

import numpy as np

from .._common import LOOK_LEFT, LOOK_RIGHT
from ..rangedoppler import SPEED_OF_LIGHT
from ._xml import Doc, ProductError, load
from .product import Product, corner_check, orbit_of

__all__ = ["read"]

XEMT_NAMESPACE = "http://www.conae.gov.ar/CUSS/XEMT"


def _strip_gz(name):
    return name[:-3] if name.endswith(".gz") else name


def files(path, polarisation=None):
    """(slc XML, .xemt or None) of a product folder, its .xemt or an slc XML."""
    p = pathlib.Path(path)
    folder = p if p.is_dir() else (p.parent.parent if p.parent.name == "Data" else p.parent)
    xemt = sorted(folder.glob("*.xemt")) + sorted(folder.glob("*.xemt.gz"))
    if p.is_file() and _strip_gz(p.name).endswith(".xml"):
        return p, (xemt[0] if xemt else None)
    slcs = sorted(q for q in (folder / "Data").glob("slc-*") if _strip_gz(q.name).endswith(".xml"))
    if polarisation:
        want = "-" + polarisation.lower()
        slcs = [q for q in slcs if _strip_gz(q.name)[:-4].lower().endswith(want)]
    if not slcs:
        raise ProductError("%s: no Data/slc-*%s.xml in the SAOCOM product folder"
                           % (folder, "-" + polarisation.lower() if polarisation else ""))
    return slcs[0], (xemt[0] if xemt else None)


def read(path: Any, *, polarisation: Optional[str] = None) -> Product:
    """The Product of a SAOCOM L1A product.

    Parameters
    ----------
    path : str or path-like
        Its folder, .xemt or slc XML.
    polarisation : str, optional
        Which channel's slc XML, where the folder holds several.

    Returns
    -------
    Product

    Raises
    ------
    ProductError
        Naming the file and the element missing or malformed.
    """
    slc, xemt = files(path, polarisation)
    root, source = load(slc)
    d = Doc(root, source)
    if root.tag != "SAOCOM_XMLProduct":
        d.fail("the root element is <%s>, not <SAOCOM_XMLProduct>" % root.tag)
    ch = d.find("Channel")
    sv = d.find("StateVectorData", ch)
    n = d.int("nSV_n", sv)
    pos = np.array([float(v.text) for v in d.all("pSV_m/val", sv)])
    vel = np.array([float(v.text) for v in d.all("vSV_mOs/val", sv)])
    if pos.size != 3 * n or vel.size != 3 * n:
        d.fail("nSV_n is %d but pSV_m holds %d and vSV_mOs %d numbers"
               % (n, pos.size, vel.size))
    t_ref = d.time("t_ref_Utc", sv)
    step = d.positive("dtSV_s", sv)
    times = t_ref + np.rint(np.arange(n) * step * 1e9).astype(np.int64).astype("timedelta64[ns]")
    epoch = times[0]
    orbit = orbit_of(times, pos.reshape(-1, 3), vel.reshape(-1, 3), epoch, source)
    ds = d.find("DataSetInfo", ch)
    look = d.text("SideLooking", ds).upper()
    if look not in ("LEFT", "RIGHT"):
        d.fail("<SideLooking> is '%s', not LEFT or RIGHT" % look)
    proj = d.text("Projection", ds, default="SLANT RANGE")
    if proj.upper() != "SLANT RANGE":
        d.fail("<Projection> is '%s': only SLANT RANGE products are read" % proj)
    ri = d.find("RasterInfo", ch)
    product = Product(
        source=source, format="SAOCOM", mission=d.text("SensorName", ds),
        mode=d.text("AcquisitionMode", ds, default=""),
        product_type=d.text("ImageType", ds, default=""),
        polarisation=d.text("SwathInfo/Polarization", ch, default=""),
        pass_direction=d.text("OrbitDirection", sv, default=""), epoch=epoch, orbit=orbit,
        look_side=int(LOOK_LEFT if look == "LEFT" else LOOK_RIGHT),
        wavelength=SPEED_OF_LIGHT / d.positive("fc_hz", ds),
        lines=d.int("Lines", ri), samples=d.int("Samples", ri),
        first_line_time=float(orbit.seconds(d.time("LinesStart", ri))),
        line_interval=d.positive("LinesStep", ri),
        first_range_time=d.float("SamplesStart", ri),
        range_sampling_rate=1.0 / d.positive("SamplesStep", ri))
    if xemt is None:
        product.notes.append("no .xemt beside the product: no check points")
        return product
    xroot, xsource = load(xemt)
    x = Doc(xroot, xsource)
    vs = x.all(".//features/scene/frame/vertex")
    lat = np.array([x.float("lat", v) for v in vs])
    lon = np.array([x.float("lon", v) for v in vs])
    h = np.zeros(lat.shape)
    product.check = corner_check(product, lat, lon, h)
    product.reference_height = 0.0
    product.notes.append("the %d frame vertices of %s carry no height: checked at 0 m, each "
                         "at the image corner nearest it" % (lat.size, xsource))
    return product
