# SPDX-License-Identifier: MIT
"""RADARSAT Constellation Mission products: metadata/product.xml (root
<product> in the namespace rcmGsProductSchema).

Read:
- the state vectors sourceAttributes/orbitAndAttitude/orbitInformation/
  stateVector (timeStamp UTC, x/y/zPosition m, x/y/zVelocity m/s,
  Earth-fixed); the library interpolates as many as there are (a
  spotlight product may carry 7) and says so where it cannot;
- the look side sourceAttributes/radarParameters/antennaPointing, the
  frequency radarCenterFrequency (Hz);
- the zero-Doppler timing imageGenerationParameters/sarProcessingInformation/
  zeroDopplerTimeFirstLine and zeroDopplerTimeLastLine, the line spacing
  imageReferenceAttributes/rasterAttributes/sampledLineSpacingTime (s) and
  the orders lineTimeOrdering and pixelTimeOrdering: the image's line 0 is
  the earlier of the two times for Increasing, the later for Decreasing;
  its sample 0 is the nearest range for Increasing, the farthest for
  Decreasing (the scene's sample_order);
- the image size sceneAttributes/imageAttributes numLines, samplesPerLine;
- a ground-range product (productType GRD): the spacing sampledPixelSpacing
  (m) and every imageGenerationParameters/slantRangeToGroundRange record
  (zeroDopplerAzimuthTime, groundRangeOrigin m, groundToSlantRangeCoefficients
  m/m^k), ground range counted from the nearest sample; a slant-range one
  (SLC): slantRangeTimeToFirstRangeSample (two-way s) and 1 /
  sampledPixelSpacingTime;
- sarProcessingInformation/atmosphericPropagationDelay (us, two-way) and
  atmosphericCorrection, reported (not applied: the tie points are computed
  without it, see docs/sensors.md);
- the tie points imageReferenceAttributes/geographicInformation/
  geolocationGrid/imageTiePoint (line, pixel; latitude, longitude deg,
  height m) as the check points.
"""

from typing import Any

import numpy as np

from .._common import LOOK_LEFT, LOOK_RIGHT
from ..rangedoppler import SPEED_OF_LIGHT
from ._xml import Doc, load
from .product import SAMPLES_DECREASING, SAMPLES_INCREASING, Product, orbit_of

__all__ = ["read"]

NAMESPACE = "rcmGsProductSchema"


def _order(d, path):
    v = d.text(path)
    if v not in ("Increasing", "Decreasing"):
        d.fail("<%s> is '%s', not Increasing or Decreasing" % (path, v))
    return 1 if v == "Increasing" else -1


def read(path: Any) -> Product:
    """The Product of an RCM product.

    The product.xml, or the product folder holding metadata/product.xml.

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
    import pathlib
    p = pathlib.Path(path)
    if p.is_dir():
        p = p / "metadata" / "product.xml" if (p / "metadata").is_dir() else p / "product.xml"
    root, source = load(p)
    d = Doc(root, source)
    if root.tag != "product" or d.find("sourceAttributes/satellite", required=False) is None:
        d.fail("not an RCM product.xml (root <%s>, no sourceAttributes/satellite)" % root.tag)
    src = "sourceAttributes/"
    vecs = d.all(src + "orbitAndAttitude/orbitInformation/stateVector")
    times, pos, vel = d.vectors(vecs, "timeStamp", [c + "Position" for c in "xyz"],
                                [c + "Velocity" for c in "xyz"])
    epoch = times[0]
    orbit = orbit_of(times, pos, vel, epoch, source)
    look = d.text(src + "radarParameters/antennaPointing")
    if look.lower() not in ("right", "left"):
        d.fail("<antennaPointing> is '%s', not Right or Left" % look)
    freq = d.positive(src + "radarParameters/radarCenterFrequency")

    sar = "imageGenerationParameters/sarProcessingInformation/"
    first = d.time(sar + "zeroDopplerTimeFirstLine")
    last = d.time(sar + "zeroDopplerTimeLastLine")
    raster = "imageReferenceAttributes/rasterAttributes/"
    dt = d.positive(raster + "sampledLineSpacingTime")
    line_order = _order(d, raster + "lineTimeOrdering")
    sample_order = _order(d, raster + "pixelTimeOrdering")
    img = d.find("sceneAttributes/imageAttributes")
    lines, samples = d.int("numLines", img), d.int("samplesPerLine", img)
    t0 = min(first, last)
    notes = []
    span = abs((last - first).astype(np.int64)) / 1e9
    if lines > 1:
        notes.append("the first and last lines' times are %.9f s apart: %d lines at %.12g s, "
                     "%.3g lines off" % (span, lines, dt, span / dt - (lines - 1)))
    product_type = d.text("imageGenerationParameters/generalProcessingInformation/productType")
    conv = d.all("imageGenerationParameters/slantRangeToGroundRange", required=False)
    fields = {}
    if product_type.upper().startswith("GRD") or d.text(raster + "sampleType", default="") \
            .startswith("Magnitude"):
        if not conv:
            d.fail("a ground-range product without imageGenerationParameters/"
                   "slantRangeToGroundRange")
        polys = []
        for c in conv:
            polys.append((float(orbit.seconds(d.time("zeroDopplerAzimuthTime", c))),
                          d.float("groundRangeOrigin", c),
                          d.floats("groundToSlantRangeCoefficients", c)))
        polys.sort(key=lambda q: q[0])
        fields.update(ground_range_spacing=d.positive(raster + "sampledPixelSpacing"),
                      range_polynomials=polys)
    else:
        r0 = d.float("slantRangeTimeToFirstRangeSample", conv[0]) if conv else \
            2.0 * d.float("slantRangeNearEdge", img) / SPEED_OF_LIGHT
        fields.update(first_range_time=r0,
                      range_sampling_rate=1.0 / d.positive(raster + "sampledPixelSpacingTime"))
    delay = d.float(sar + "atmosphericPropagationDelay", default=0.0) * 1e-6
    corrected = d.text(sar + "atmosphericCorrection", default="false").lower() == "true"

    tie = d.all("imageReferenceAttributes/geographicInformation/geolocationGrid/imageTiePoint")
    col = {"line": [d.float("imageCoordinate/line", e) for e in tie],
           "pixel": [d.float("imageCoordinate/pixel", e) for e in tie],
           "latitude": [d.float("geodeticCoordinate/latitude", e) for e in tie],
           "longitude": [d.float("geodeticCoordinate/longitude", e) for e in tie],
           "height": [d.float("geodeticCoordinate/height", e) for e in tie]}
    col = {k: np.array(v) for k, v in col.items()}
    nan = np.full(len(tie), np.nan)
    col.update(azimuth_time=nan, slant_range=nan.copy())
    return Product(
        source=source, format="RCM", mission=d.text(src + "satellite"),
        mode=d.text(src + "beamModeMnemonic", default=""), product_type=product_type,
        polarisation=d.text(src + "radarParameters/polarizations", default=""),
        pass_direction=d.text(src + "orbitAndAttitude/orbitInformation/passDirection",
                              default=""),
        epoch=epoch, orbit=orbit,
        look_side=int(LOOK_RIGHT if look.lower() == "right" else LOOK_LEFT),
        wavelength=SPEED_OF_LIGHT / freq, lines=lines, samples=samples,
        first_line_time=float(orbit.seconds(t0)), line_interval=dt, line_order=line_order,
        sample_order=SAMPLES_INCREASING if sample_order > 0 else SAMPLES_DECREASING,
        check=col, corrections={"applied": False, "atmospheric_delay": delay,
                                "atmospheric_correction": corrected},
        notes=notes, **fields)
