# SPDX-License-Identifier: MIT
"""Gaofen-3 products: the product's meta.xml (root <product>, with
<satellite>GF3).

Read:
- the state vectors GPS/GPSParam (TimeStamp, x/y/zPosition m,
  x/y/zVelocity m/s, Earth-fixed; the product stores them at single
  precision);
- sensor/lookDirection (R or L), sensor/RadarCenterFrequency (GHz);
- the image frame imageinfo: lines 1 / eqvPRF (Hz) apart from
  imagingTime/start to imagingTime/end; samples c / (2 eqvFs) apart (eqvFs in
  MHz) from nearRange, a one-way slant range (m), 2 (refRange - nearRange)
  / spacing of them (refRange the middle of the swath: the far corners sit
  on the last sample so counted within 0.03 samples);
- the Doppler centroid processinfo/AzFdc0 (Hz): the product is focused at
  it, not at zero Doppler, whatever IsZeroDopplerSteering says. Its sign is
  the opposite of this library's (positive ahead): the scene's Doppler
  model is the constant -AzFdc0. AzFdc1 (its slope, in units the format
  does not state) is reported, not used;
- the corners imageinfo/corner topLeft .. bottomRight (latitude,
  longitude), the check points: they carry no height and are checked at
  processinfo/DEM (m), the product's reference height; their order in
  radar geometry being unstated, each is matched to the image corner nearest
  its own radar coordinates.
"""

from typing import Any

import numpy as np

from .._common import LOOK_LEFT, LOOK_RIGHT
from ..rangedoppler import SPEED_OF_LIGHT
from ._xml import Doc, load
from .product import Product, corner_check, orbit_of

__all__ = ["read"]

CORNERS = ("topLeft", "topRight", "bottomLeft", "bottomRight")


def read(path: Any) -> Product:
    """The Product of a Gaofen-3 meta.xml (plain or gzipped).

    Parameters
    ----------
    path : str or path-like

    Returns
    -------
    Product

    Raises
    ------
    ProductError
        Naming the file and the element missing or malformed.
    """
    root, source = load(path)
    d = Doc(root, source)
    if root.tag != "product" or not d.text("satellite", default="").startswith("GF3"):
        d.fail("not a Gaofen-3 meta.xml (root <%s>, satellite '%s')"
               % (root.tag, d.text("satellite", default="")))
    vecs = d.all("GPS/GPSParam")
    times, pos, vel = d.vectors(vecs, "TimeStamp", [c + "Position" for c in "xyz"],
                                [c + "Velocity" for c in "xyz"])
    epoch = times[0]
    orbit = orbit_of(times, pos, vel, epoch, source)
    look = d.text("sensor/lookDirection").upper()
    if look not in ("L", "R"):
        d.fail("<lookDirection> is '%s', not R or L" % look)
    ii = d.find("imageinfo")
    start = d.time("imagingTime/start", ii)
    end = d.time("imagingTime/end", ii)
    prf = d.positive("eqvPRF", ii)
    fs = d.positive("eqvFs", ii) * 1e6
    near, mid = d.positive("nearRange", ii), d.positive("refRange", ii)
    spacing = SPEED_OF_LIGHT / (2.0 * fs)
    lines = int(round((end - start).astype(np.int64) / 1e9 * prf)) + 1
    samples = int(round(2.0 * (mid - near) / spacing))
    fdc = d.float("processinfo/AzFdc0")
    product = Product(
        source=source, format="Gaofen-3", mission=d.text("satellite"),
        mode=d.text("sensor/imagingMode", default=""),
        product_type=d.text("productinfo/productType", default=""),
        polarisation=d.text("productinfo/productPolar", default=""),
        pass_direction=d.text("Direction", default=""), epoch=epoch, orbit=orbit,
        look_side=int(LOOK_LEFT if look == "L" else LOOK_RIGHT),
        wavelength=SPEED_OF_LIGHT / (d.positive("sensor/RadarCenterFrequency") * 1e9),
        lines=lines, samples=samples, first_line_time=float(orbit.seconds(start)),
        line_interval=1.0 / prf, first_range_time=2.0 * near / SPEED_OF_LIGHT,
        range_sampling_rate=fs,
        doppler={"azimuth_terms": 1, "range_terms": 1, "reference_time": 0.0,
                 "reference_range_time": 0.0, "coefficients": [-fdc]},
        check_doppler=True,
        corrections={"applied": False, "AzFdc0": fdc,
                     "AzFdc1": d.float("processinfo/AzFdc1", default=np.nan)},
        notes=["focused at the Doppler centroid -AzFdc0 = %g Hz (this library's sign)" % -fdc,
               "the frame: %d lines at 1/eqvPRF, %d samples at c/(2 eqvFs)" % (lines, samples)])
    lat = np.array([d.float("corner/%s/latitude" % k, ii) for k in CORNERS])
    lon = np.array([d.float("corner/%s/longitude" % k, ii) for k in CORNERS])
    href = d.float("processinfo/DEM")
    h = np.full(lat.shape, href)
    product.check = corner_check(product, lat, lon, h)
    product.reference_height = href
    product.notes.append("the corners carry no height: checked at processinfo/DEM %.3f m, each "
                         "at the image corner nearest it" % href)
    return product
