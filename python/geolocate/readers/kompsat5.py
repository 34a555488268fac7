# SPDX-License-Identifier: MIT
"""KOMPSAT-5 products: the auxiliary file *_Aux.xml (root <Auxiliary>).

Read (under Root/):
- the state vectors: ECEFSatellitePosition and ECEFSatelliteVelocity (x, y,
  z triples, m and m/s) at StateVectorsTimes (s after ReferenceUTC);
- LookSide, RadarFrequency (Hz); EllipsoidDesignator (WGS84: the library's
  WGS84 is used; the stated semi-axes are reported, EllipsoidSemiminorAxis
  being a rounding of WGS84's);
- the first sub-swath's zero-Doppler frame, SubSwaths/SubSwath/SBI:
  ZeroDopplerAzimuthFirstTime and LastTime (s after ReferenceUTC),
  ZeroDopplerRangeFirstTime and LastTime (two-way s), with lines 1 / PRF
  and samples 1 / SamplingRate apart (Hz, of that sub-swath);
- the corners NearEarly, FarEarly, NearLate, FarLate GeodeticCoordinates
  (latitude deg, longitude deg, height m), at the frame's first and last
  times and ranges, as the check points. The product states a Doppler
  centroid, but its frame and corners are in zero-Doppler geometry (the
  element names say so, and the corners sit within 1.3 us of zero Doppler).
"""

from typing import Any

import numpy as np

from .._common import LOOK_LEFT, LOOK_RIGHT
from ..rangedoppler import SPEED_OF_LIGHT
from ._xml import Doc, load
from .product import Product, orbit_of

__all__ = ["read"]

CORNERS = (("NearEarly", 0, 0), ("FarEarly", 0, 1), ("NearLate", 1, 0), ("FarLate", 1, 1))


def read(path: Any) -> Product:
    """The Product of a KOMPSAT-5 Aux.xml (plain or gzipped).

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
    if root.tag != "Auxiliary" or d.find("Root", required=False) is None:
        d.fail("not a KOMPSAT-5 Aux.xml (root <%s>, no Root)" % root.tag)
    r = d.find("Root")
    ref = d.time("ReferenceUTC", r)
    ts = d.floats("StateVectorsTimes", r)
    pos = d.floats("ECEFSatellitePosition", r)
    vel = d.floats("ECEFSatelliteVelocity", r)
    if pos.size != 3 * ts.size or vel.size != 3 * ts.size:
        d.fail("%d StateVectorsTimes but %d position and %d velocity numbers"
               % (ts.size, pos.size, vel.size))
    times = ref + np.rint(ts * 1e9).astype(np.int64).astype("timedelta64[ns]")
    epoch = times[0]
    orbit = orbit_of(times, pos.reshape(-1, 3), vel.reshape(-1, 3), epoch, source)
    look = d.text("LookSide", r).upper()
    if look not in ("LEFT", "RIGHT"):
        d.fail("<LookSide> is '%s', not LEFT or RIGHT" % look)
    sw = d.find("SubSwaths/SubSwath", r)
    sbi = d.find("SBI", sw)
    t0 = d.float("ZeroDopplerAzimuthFirstTime", sbi)
    t1 = d.float("ZeroDopplerAzimuthLastTime", sbi)
    r0 = d.float("ZeroDopplerRangeFirstTime", sbi)
    r1 = d.float("ZeroDopplerRangeLastTime", sbi)
    prf, fs = d.positive("PRF", sw), d.positive("SamplingRate", sw)
    lines = int(round((t1 - t0) * prf)) + 1
    samples = int(round((r1 - r0) * fs)) + 1
    shift = float(orbit.seconds(ref))
    rows = []
    for name, late, far in CORNERS:
        v = d.floats(name + "GeodeticCoordinates", sbi)
        if v.size != 3:
            d.fail("<%sGeodeticCoordinates> holds %d numbers, not latitude, longitude, height"
                   % (name, v.size))
        rows.append([late * (lines - 1.0), far * (samples - 1.0), shift + (t1 if late else t0),
                     (r1 if far else r0) * SPEED_OF_LIGHT / 2.0, v[0], v[1], v[2]])
    c = np.array(rows)
    axes = (d.text("EllipsoidDesignator", r, default=""),
            d.float("EllipsoidSemimajorAxis", r, default=np.nan),
            d.float("EllipsoidSemiminorAxis", r, default=np.nan))
    return Product(
        source=source, format="KOMPSAT-5", mission=d.text("SatelliteID", r),
        mode=d.text("AcquisitionMode", r, default=""),
        product_type=d.text("ProductType", r, default=""),
        polarisation=d.text("Polarisation", sw, default=""),
        pass_direction=d.text("OrbitDirection", r, default=""), epoch=epoch, orbit=orbit,
        look_side=int(LOOK_LEFT if look == "LEFT" else LOOK_RIGHT),
        wavelength=SPEED_OF_LIGHT / d.positive("RadarFrequency", r), lines=lines,
        samples=samples, first_line_time=shift + t0, line_interval=1.0 / prf,
        first_range_time=r0, range_sampling_rate=fs,
        check=dict(zip(("line", "pixel", "azimuth_time", "slant_range", "latitude", "longitude",
                        "height"), c.T)),
        notes=["ellipsoid stated as %s a = %r b = %r; the library's WGS84 is used" % axes,
               "the frame: %d lines at 1/PRF, %d samples at 1/SamplingRate" % (lines, samples)])
