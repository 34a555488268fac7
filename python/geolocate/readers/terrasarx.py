# SPDX-License-Identifier: MIT
"""TerraSAR-X, TanDEM-X and PAZ level-1 products (the DLR level-1 product
format: a main XML whose root is <level1Product>, and ANNOTATION/GEOREF.xml
with its geolocation grid).

Read from the main XML:
- the state vectors platform/orbit/stateVec (Earth-fixed, posX.. m, velX..
  m/s) at their timeUTC; their GPS time (timeGPS + timeGPSFraction, s from
  1980-01-06) is compared with it and the offset reported;
- the look side productInfo/acquisitionInfo/lookDirection, the radar
  frequency instrument/radarParameters/centerFrequency;
- the image timing, zero Doppler (productSpecific/complexImageInfo/
  imageCoordinateType ZERODOPPLER): sceneInfo/start/timeUTC is the first
  line, sceneInfo/rangeTime/firstPixel the two-way time of the nearest
  sample. A slant-range image (imageRaster rowSpacing and columnSpacing in
  s) has numberOfRows lines rowSpacing apart and numberOfColumns samples
  columnSpacing apart. For a ground-range or geocoded product (MGD, GEC,
  EEC) the scene is the zero-Doppler frame the product was focused in and
  its GEOREF grid is given in: lines 1 / complexImageInfo/commonPRF apart
  from start to stop, samples 1 / commonRSF apart from firstPixel to
  lastPixel.

Read from GEOREF.xml:
- the geolocation grid gridPoint (t s from gridReferenceTime/
  tReferenceTimeUTC, tau s from tauReferenceTime, lat, lon deg, height m)
  as the check points;
- signalPropagationEffects: each rangeDelay and the azimuthShift, a
  polynomial in range time tau (coefficient exponent k of (tau -
  referencePoint)^k, s). The grid's and the image's range times include the
  delays and their azimuth times the shift: the geometric range time is tau
  minus the sum of the delays, the zero-Doppler time t minus the shift. With
  corrections=True (the default) the reader applies them to the image
  timing (their values at the referencePoint) and to every check point (at
  its own tau); Product.corrections says what was applied;
- referenceFrames/time/diffUTC_GPS, the GPS - UTC offset the product states.
"""

import pathlib
from typing import Any

import numpy as np

from .._common import LOOK_LEFT, LOOK_RIGHT
from ..rangedoppler import SPEED_OF_LIGHT
from ._xml import Doc, ProductError, find_file, load, utc
from .product import Product, orbit_of

__all__ = ["read"]

GPS_EPOCH = np.datetime64("1980-01-06T00:00:00", "ns")


def _main_in(folder):
    """The main XML of a product folder: the one named after the folder,
    else the first *.xml (plain or gzipped) at its top."""
    named = find_file(folder / (folder.name + ".xml"))
    if named.is_file():
        return named
    mains = sorted(q for q in folder.iterdir() if q.name.endswith((".xml", ".xml.gz"))
                   and q.is_file())
    if not mains:
        raise ProductError("%s: no main XML (*.xml) in the product folder" % folder)
    return mains[0]


def main_and_georef(path):
    """(main XML, GEOREF.xml) of a product folder, its main XML or its
    GEOREF.xml."""
    p = pathlib.Path(path)
    if p.is_dir():
        main = _main_in(p)
    elif p.parent.name == "ANNOTATION":
        main = _main_in(p.parent.parent)
    else:
        main = p
    return main, find_file(main.parent / "ANNOTATION" / "GEOREF.xml")


def _polynomial(doc, e):
    """(reference point, coefficients by exponent) of a TerraSAR-X
    polynomial element."""
    ref = doc.float("referencePoint", e)
    deg = doc.int("polynomialDegree", e)
    c = np.zeros(deg + 1)
    for k in doc.all("coefficient", e):
        n = int(k.get("exponent", "0"))
        if not 0 <= n <= deg:
            doc.fail("<coefficient exponent=\"%d\"> beyond polynomialDegree %d" % (n, deg))
        try:
            c[n] = float(k.text)
        except (TypeError, ValueError):
            doc.fail("<coefficient> is '%s', not a number" % k.text)
    return ref, c


def _evaluate(poly, tau):
    ref, c = poly
    return np.polynomial.polynomial.polyval(np.asarray(tau, np.float64) - ref, c)


def read(path: Any, *, corrections: bool = True) -> Product:
    """The Product of a TerraSAR-X / TanDEM-X / PAZ level-1 product.

    Parameters
    ----------
    path : str or path-like
        Its folder, main XML or GEOREF.xml (plain or gzipped).
    corrections : bool, optional
        Apply the range delays and the azimuth shift GEOREF.xml states
        (the module's docstring says how).

    Returns
    -------
    Product

    Raises
    ------
    ProductError
        Naming the file and the element missing or malformed.
    """
    main, georef = main_and_georef(path)
    root, source = load(main)
    d = Doc(root, source)
    if root.tag != "level1Product":
        d.fail("the root element is <%s>, not <level1Product>: not a TerraSAR-X level-1 "
               "main XML" % root.tag)
    info = "productInfo/"
    acq = info + "acquisitionInfo/"
    look = d.text(acq + "lookDirection").upper()
    if look not in ("RIGHT", "LEFT"):
        d.fail("<lookDirection> is '%s', not RIGHT or LEFT" % look)
    coord = d.text("productSpecific/complexImageInfo/imageCoordinateType", default="ZERODOPPLER")
    if coord.upper() != "ZERODOPPLER":
        d.fail("<imageCoordinateType> is '%s': only ZERODOPPLER products are read" % coord)
    freq = d.positive("instrument/radarParameters/centerFrequency")

    # The orbit.
    vecs = d.all("platform/orbit/stateVec")
    times, pos, vel = d.vectors(vecs, "timeUTC", ("posX", "posY", "posZ"),
                                ("velX", "velY", "velZ"))
    notes = []
    gps = [(v.findtext("timeGPS"), v.findtext("timeGPSFraction")) for v in vecs]
    gps_minus_utc = None
    if all(g[0] is not None for g in gps):
        ns = np.array([int(g[0]) * 10**9 + int(round(float(g[1] or 0) * 1e9)) for g in gps])
        off = (GPS_EPOCH + ns.astype("timedelta64[ns]")) - times
        gps_minus_utc = off.astype(np.int64) / 1e9
        ref = d.text("platform/orbit/orbitHeader/stateVectorRefTime", default="")
        notes.append("state vectors stated in %s time; timeGPS - timeUTC = %.6f .. %.6f s"
                     % (ref or "an unstated", gps_minus_utc.min(), gps_minus_utc.max()))
    epoch = times[0]
    orbit = orbit_of(times, pos, vel, epoch, source)

    # The image timing.
    start = d.time(info + "sceneInfo/start/timeUTC")
    stop = d.time(info + "sceneInfo/stop/timeUTC")
    r0 = d.float(info + "sceneInfo/rangeTime/firstPixel")
    r1 = d.float(info + "sceneInfo/rangeTime/lastPixel")
    raster = info + "imageDataInfo/imageRaster/"
    units = (d.find(raster + "rowSpacing").get("units", ""),
             d.find(raster + "columnSpacing").get("units", ""))
    if units == ("s", "s"):
        lines, samples = d.int(raster + "numberOfRows"), d.int(raster + "numberOfColumns")
        dt = d.positive(raster + "rowSpacing")
        rate = 1.0 / d.positive(raster + "columnSpacing")
    else:
        dt = 1.0 / d.positive("productSpecific/complexImageInfo/commonPRF")
        rate = d.positive("productSpecific/complexImageInfo/commonRSF")
        lines = int(round((stop - start).astype(np.int64) / 1e9 / dt)) + 1
        samples = int(round((r1 - r0) * rate)) + 1
        notes.append("product variant %s, its raster in %s: the scene is the zero-Doppler frame "
                     "it was focused in, %d lines at 1/commonPRF, %d samples at 1/commonRSF"
                     % (d.text(info + "productVariantInfo/productVariant", default="?"),
                        units[0] or "unstated units", lines, samples))

    # GEOREF: the grid and the stated corrections.
    groot, gsource = load(georef)
    g = Doc(groot, gsource)
    if groot.tag != "geoReference":
        g.fail("the root element is <%s>, not <geoReference>" % groot.tag)
    delays = [(e.get("source", "") + " " + e.get("modelName", ""), _polynomial(g, e))
              for e in g.all("signalPropagationEffects/rangeDelay", required=False)]
    shifts = [(e.get("source", "") + " " + e.get("modelName", ""), _polynomial(g, e))
              for e in g.all("signalPropagationEffects/azimuthShift", required=False)]
    diff = g.float("referenceFrames/time/diffUTC_GPS", default=np.nan)
    if gps_minus_utc is not None and np.isfinite(diff):
        worst = np.max(np.abs(gps_minus_utc - diff))
        notes.append("GEOREF states diffUTC_GPS = %g s; the vectors' GPS and UTC times agree "
                     "with it within %.3g s" % (diff, worst))
    t_ref = g.time("geolocationGrid/gridReferenceTime/tReferenceTimeUTC")
    tau_ref = g.float("geolocationGrid/gridReferenceTime/tauReferenceTime")
    pts = g.all("geolocationGrid/gridPoint")
    col = {k: np.array([g.float(k, p) for p in pts]) for k in ("t", "tau", "lat", "lon", "height")}
    tau = tau_ref + col["tau"]
    t = orbit.seconds(t_ref) + col["t"]

    applied = {}
    delay_pts = sum((_evaluate(p, tau) for _, p in delays), np.zeros(tau.shape))
    shift_pts = sum((_evaluate(p, tau) for _, p in shifts), np.zeros(tau.shape))
    delay0 = sum((float(_evaluate(p, p[0])) for _, p in delays), 0.0)
    shift0 = sum((float(_evaluate(p, p[0])) for _, p in shifts), 0.0)
    for name, p in delays + shifts:
        applied[name.strip()] = float(_evaluate(p, p[0]))
    if corrections:
        tau = tau - delay_pts
        t = t - shift_pts
        r0 = r0 - delay0
        start = start - np.timedelta64(int(round(shift0 * 1e9)), "ns")
    n = len(pts)
    nan = np.full(n, np.nan)
    return Product(
        source=source, format="TerraSAR-X", mission=d.text(info + "missionInfo/mission"),
        mode=d.text(acq + "imagingMode"),
        product_type=d.text(info + "productVariantInfo/productType"),
        polarisation=d.text(acq + "polarisationList/polLayer", default=""),
        pass_direction=d.text(info + "missionInfo/orbitDirection", default=""),
        epoch=epoch, orbit=orbit, look_side=int(LOOK_RIGHT if look == "RIGHT" else LOOK_LEFT),
        wavelength=SPEED_OF_LIGHT / freq, lines=lines, samples=samples,
        first_line_time=float(orbit.seconds(start)), line_interval=dt,
        first_range_time=r0, range_sampling_rate=rate,
        check={"line": nan, "pixel": nan.copy(), "azimuth_time": t,
               "slant_range": tau * (SPEED_OF_LIGHT / 2.0), "latitude": col["lat"],
               "longitude": col["lon"], "height": col["height"]},
        corrections={"applied": bool(corrections), "range_delay": delay0,
                     "azimuth_shift": shift0, "terms": applied,
                     "gps_minus_utc": diff},
        notes=notes)
