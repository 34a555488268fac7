# SPDX-License-Identifier: MIT
"""Synthetic Sentinel-1-style products, made by the project itself: an
annotation XML and a DEM GeoTIFF with relief, for tests, examples and a
first run without downloading anything.

    python3 -m geolocate.synthetic --product iw.xml --dem dem.tif --mode IW
    geolocate layers iw.xml --dem dem.tif --dem-heights ellipsoid -o layers.tif

The product (``write_product``):

- the orbit: a circular one (700 km, inclination 98.2 degrees) turned into
  the Earth-fixed frame at the Earth's rotation rate, as 16 state vectors 10
  s apart, ascending over about 42 N 12 E; positions and velocities are the
  closed forms, not an integration;
- the time: from 2024-02-29T23:59:10 UTC (a leap day), so that the image's
  lines fall after midnight, on 1 March, and the state vectors before it: a
  date law that is wrong for January or February shifts the image against
  its orbit;
- the image: zero Doppler, looking right, C band;
  ``SM``: a stripmap SLC of 300 lines x 240 samples;
  ``IW``: an SLC of 3 bursts of 100 lines, each starting 80 lines' time after
  the last (20 lines of overlap in time), 240 samples;
  ``GRD``: a ground-range image of 300 x 240 samples 60 m apart, with 5
  ground-range to slant-range records 0.6 s apart whose gr0 is not zero
  (250, 350, ... m), each a degree-5 fit of the ground range along the
  ellipsoid at its own time;
- the geolocation grid: 5 x 6 points whose azimuth time and slant range
  come from the closed forms of the timing (a burst's first time plus the
  line within it; the near range plus the sample's; for GRD the record
  nearest in time), independently of the library's scene routines, and
  whose ground points at height 0 come from the library
  (geolocate_doppler_). A reader that reproduces the grid's times and
  ranges from its lines and pixels follows the timing.

The DEM (``write_dem``): heights above the WGS 84 ellipsoid (read it with
``--dem-heights ellipsoid``, ``heights="ellipsoid"``) on a north-up
geographic grid of 0.001 degree, a plane of 300 m with two Gaussian hills
(600 m and 400 m, slopes below 20 degrees) and a ripple, over the box of the
scene's footprint scaled by ``extent`` about its centre: by default 0.7, a
DEM inside the scene, so that a geocoded map on its grid is full (every
cell has a pixel) while the layers leave the image's edges off the DEM;
above about 1.2, a DEM that holds the whole scene and a margin.
"""

import argparse
import math
import sys
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np

from .ellipsoid import WGS84
from .rangedoppler import SPEED_OF_LIGHT, Orbit, geolocate_doppler

__all__ = ["EPOCH", "orbit", "product", "write_product", "write_dem", "annotation_xml", "main"]

GM = 3.986004418e14      # m^3/s^2, WGS 84
EARTH_RATE = 7.292115e-5  # rad/s, WGS 84
RADAR_FREQUENCY = 5.405e9  # Hz
EPOCH = np.datetime64("2024-02-29T23:59:10", "ns")  # the first state vector
FIRST_LINE = 60.0        # s after the epoch: 2024-03-01T00:00:10
LINE_INTERVAL = 0.008    # s
SAMPLING_RATE = 4e6      # Hz: 37.5 m of slant range a sample
NEAR_RANGE = 850e3       # m
GROUND_SPACING = 60.0    # m, GRD


def orbit(vectors: int = 16, step: float = 10.0, altitude: float = 700e3,
          inclination: Optional[float] = None, latitude: Optional[float] = None,
          longitude: Optional[float] = None, at: float = 70.0, *,
          deg: bool = True) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """A circular orbit in the Earth-fixed frame, ascending over a point.

    Parameters
    ----------
    vectors : int, optional
        How many state vectors.
    step : float, optional
        Seconds between them, the first at 0 (EPOCH).
    altitude : float, optional
        Above the equatorial radius, m.
    inclination, latitude, longitude : float, optional
        The orbit's inclination and the (geocentric) point it passes over
        at time ``at``; default 98.2, 42 and 12 degrees.
    at : float, optional
        Seconds from EPOCH.
    deg : bool, optional
        The angles in degrees (the default, as this fixture has always
        taken them), or radians with deg=False.

    Returns
    -------
    (ndarray, ndarray, ndarray)
        Times (s from EPOCH), positions (n, 3) m, velocities (n, 3) m/s.
    """
    rad = math.radians if deg else float
    inc = rad(98.2) if inclination is None else rad(inclination)
    lat = rad(42.0) if latitude is None else rad(latitude)
    lon = rad(12.0) if longitude is None else rad(longitude)
    r = WGS84.a + altitude
    n = math.sqrt(GM / r ** 3)
    u0 = math.asin(math.sin(lat) / math.sin(inc))
    node = lon + EARTH_RATE * at - math.atan2(math.cos(inc) * math.sin(u0),
                                                                   math.cos(u0))
    t = np.arange(vectors) * step
    u = u0 + n * (t - at)
    cu, su, co, so, ci, si = np.cos(u), np.sin(u), math.cos(node), math.sin(node), \
        math.cos(inc), math.sin(inc)
    xi = r * np.stack([co * cu - so * su * ci, so * cu + co * su * ci, su * si], -1)
    vi = r * n * np.stack([-co * su - so * cu * ci, -so * su + co * cu * ci, cu * si], -1)
    th = EARTH_RATE * t
    ct, st = np.cos(th), np.sin(th)
    p = np.stack([ct * xi[:, 0] + st * xi[:, 1], -st * xi[:, 0] + ct * xi[:, 1], xi[:, 2]], -1)
    v = np.stack([ct * vi[:, 0] + st * vi[:, 1], -st * vi[:, 0] + ct * vi[:, 1], vi[:, 2]], -1)
    # Earth-fixed velocity: less the frame's rotation, omega x p.
    v[:, 0] += EARTH_RATE * p[:, 1]
    v[:, 1] -= EARTH_RATE * p[:, 0]
    return t, p, v


def _utc(seconds):
    """Seconds after EPOCH as the annotation's UTC text (microseconds)."""
    ns = EPOCH + np.timedelta64(int(round(seconds * 1e6)) * 1000, "ns")
    return str(ns)[:26]


def _ground_points(orb, t, ranges, height=0.0):
    """Ground points (degrees, m, and the angles) at zero Doppler, looking
    right, of slant ranges at azimuth time t (or times)."""
    p, v = orb.interpolate(t)
    return geolocate_doppler(p, v, ranges, 0.0, 0.0, -1, height, deg=True)


def _range_records(orb, times, samples):
    """The GRD's ground-range to slant-range records at the given times:
    (gr0, grsr coefficients, sr0, srgr coefficients) each. Ground range g is
    the distance along the ellipsoid (at height 0, zero Doppler) from the
    point at the near range, summed over 1 m-spaced chords (within 1e-6 m
    of the arc for these curvatures)."""
    out = []
    for k, t in enumerate(times):
        far = NEAR_RANGE + 1.5 * samples * GROUND_SPACING
        r = np.linspace(NEAR_RANGE, far, 2001)
        g = _ground_points(orb, t, r)
        lat, lon = np.radians(g.latitude), np.radians(g.longitude)
        nn = WGS84.a / np.sqrt(1 - WGS84.e2 * np.sin(lat) ** 2)
        xyz = np.stack([nn * np.cos(lat) * np.cos(lon), nn * np.cos(lat) * np.sin(lon),
                        nn * (1 - WGS84.e2) * np.sin(lat)], -1)
        ground = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(xyz, axis=0), axis=1))])
        gr0 = 250.0 + 100.0 * k
        grsr = np.polynomial.polynomial.polyfit(ground - gr0, r, 5)
        sr0 = NEAR_RANGE
        srgr = np.polynomial.polynomial.polyfit(r - sr0, ground, 5)
        out.append((gr0, grsr, sr0, srgr))
    return out


def product(mode: str = "IW") -> Dict[str, Any]:
    """The synthetic product's numbers.

    Parameters
    ----------
    mode : str, optional
        "IW" (three bursts), "SM" (stripmap) or "GRD" (ground range).

    Returns
    -------
    dict
        The timing (closed forms), the orbit and the check points (see the
        module's docstring).
    """
    mode = mode.upper()
    if mode not in ("IW", "SM", "GRD"):
        raise ValueError("mode must be IW, SM or GRD, got %r" % (mode,))
    t, p, v = orbit()
    orb = Orbit(t, p, v)
    samples = 240
    d = dict(mode=mode, times=t, positions=p, velocities=v, samples=samples, bursts=[],
             records=[], first_range_time=2.0 * NEAR_RANGE / SPEED_OF_LIGHT)
    if mode == "IW":
        per, step = 100, 80
        d["bursts"] = [(FIRST_LINE + k * step * LINE_INTERVAL, k * per, per) for k in range(3)]
        d["lines"] = 3 * per
    else:
        d["lines"] = 300
    if mode == "GRD":
        rec_times = FIRST_LINE + 0.6 * np.arange(5)
        d["records"] = list(zip(rec_times, _range_records(orb, rec_times, samples)))

    def line_time(line):
        if d["bursts"]:
            b = d["bursts"][min(int(line // 100), 2)]
            return b[0] + (line - b[1]) * LINE_INTERVAL
        return FIRST_LINE + line * LINE_INTERVAL

    def sample_range(sample, tl):
        if d["records"]:
            k = int(np.argmin([abs(tl - rt) for rt, _ in d["records"]]))
            gr0, grsr = d["records"][k][1][:2]
            return np.polynomial.polynomial.polyval(sample * GROUND_SPACING - gr0, grsr)
        return (d["first_range_time"] + sample / SAMPLING_RATE) * (SPEED_OF_LIGHT / 2.0)

    lines = np.linspace(0, d["lines"] - 1, 5).round()
    if d["bursts"]:
        lines = np.array([0.0, 90.0, 150.0, 185.0, 299.0])  # 90, 185: in overlaps
    pixels = np.linspace(0, samples - 1, 6).round()
    cp = {k: [] for k in ("line", "pixel", "azimuth_time", "slant_range")}
    for ln in lines:
        for px in pixels:
            tl = line_time(ln)
            cp["line"].append(ln)
            cp["pixel"].append(px)
            cp["azimuth_time"].append(tl)
            cp["slant_range"].append(sample_range(px, tl))
    cp = {k: np.array(x) for k, x in cp.items()}
    # Times written to the microsecond, as the files do.
    cp["azimuth_time"] = np.round(cp["azimuth_time"] * 1e6) / 1e6
    g = _ground_points(orb, cp["azimuth_time"], cp["slant_range"])
    cp.update(latitude=g.latitude, longitude=g.longitude, height=g.height,
              incidence_angle=g.incidence_angle, elevation_angle=g.look_angle)
    d["check_points"] = cp
    corners = [(0, 0), (0, samples - 1), (d["lines"] - 1, samples - 1), (d["lines"] - 1, 0)]
    ct = [line_time(ln) for ln, _ in corners]
    g = _ground_points(orb, np.array(ct), np.array([sample_range(s, tc)
                                                    for (_, s), tc in zip(corners, ct)]))
    d["footprint"] = np.stack([g.latitude, g.longitude], -1)
    return d


def _numbers(a):
    return " ".join(repr(float(x)) for x in a)


def annotation_xml(d: Dict[str, Any]) -> str:
    """The annotation file's text of a synthetic product.

    Parameters
    ----------
    d : dict
        ``product(...)``'s numbers.

    Returns
    -------
    str
        The XML.
    """
    mode = d["mode"]
    kind = "GRD" if mode == "GRD" else "SLC"
    orbits = "".join(
        "<orbit><time>%s</time><frame>Earth Fixed</frame><position><x>%r</x><y>%r</y><z>%r</z>"
        "</position><velocity><x>%r</x><y>%r</y><z>%r</z></velocity></orbit>\n"
        % ((_utc(t),) + tuple(map(float, p)) + tuple(map(float, v)))
        for t, p, v in zip(d["times"], d["positions"], d["velocities"]))
    cp = d["check_points"]
    points = "".join(
        "<geolocationGridPoint><azimuthTime>%s</azimuthTime><slantRangeTime>%r</slantRangeTime>"
        "<line>%d</line><pixel>%d</pixel><latitude>%r</latitude><longitude>%r</longitude>"
        "<height>%r</height><incidenceAngle>%r</incidenceAngle>"
        "<elevationAngle>%r</elevationAngle></geolocationGridPoint>\n"
        % (_utc(cp["azimuth_time"][k]), float(cp["slant_range"][k] * 2.0 / SPEED_OF_LIGHT),
           cp["line"][k], cp["pixel"][k], float(cp["latitude"][k]), float(cp["longitude"][k]),
           float(cp["height"][k]), float(cp["incidence_angle"][k]),
           float(cp["elevation_angle"][k]))
        for k in range(cp["line"].size))
    bursts = ""
    if d["bursts"]:
        bursts = ("<swathTiming><linesPerBurst>%d</linesPerBurst><samplesPerBurst>%d"
                  "</samplesPerBurst><burstList count=\"%d\">%s</burstList></swathTiming>\n"
                  % (d["bursts"][0][2], d["samples"], len(d["bursts"]),
                     "".join("<burst><azimuthTime>%s</azimuthTime></burst>" % _utc(b[0])
                             for b in d["bursts"])))
    conversions = ""
    if d["records"]:
        conversions = ("<coordinateConversion><coordinateConversionList count=\"%d\">%s"
                       "</coordinateConversionList></coordinateConversion>\n"
                       % (len(d["records"]), "".join(
                           "<coordinateConversion><azimuthTime>%s</azimuthTime><slantRangeTime>"
                           "%r</slantRangeTime><sr0>%r</sr0><srgrCoefficients count=\"6\">%s"
                           "</srgrCoefficients><gr0>%r</gr0><grsrCoefficients count=\"6\">%s"
                           "</grsrCoefficients></coordinateConversion>"
                           % (_utc(t), 2.0 * sr0 / SPEED_OF_LIGHT, sr0, _numbers(srgr), gr0,
                              _numbers(grsr))
                           for t, (gr0, grsr, sr0, srgr) in d["records"])))
    swath = {"IW": "IW1", "SM": "S3", "GRD": "IW"}[mode]
    mode_name = "SM" if mode == "SM" else "IW"
    spacing = GROUND_SPACING if mode == "GRD" else SPEED_OF_LIGHT / 2.0 / SAMPLING_RATE
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<product>
<adsHeader><missionId>S1A</missionId><productType>{kind}</productType>
<polarisation>VV</polarisation><mode>{mode_name}</mode><swath>{swath}</swath>
<startTime>{_utc(FIRST_LINE)}</startTime></adsHeader>
<generalAnnotation><productInformation><pass>Ascending</pass>
<radarFrequency>{RADAR_FREQUENCY!r}</radarFrequency>
<rangeSamplingRate>{SAMPLING_RATE!r}</rangeSamplingRate>
<projection>{"Ground Range" if mode == "GRD" else "Slant Range"}</projection>
</productInformation>
<orbitList count="{len(d["times"])}">
{orbits}</orbitList></generalAnnotation>
<imageAnnotation><imageInformation>
<productFirstLineUtcTime>{_utc(FIRST_LINE)}</productFirstLineUtcTime>
<azimuthTimeInterval>{LINE_INTERVAL!r}</azimuthTimeInterval>
<slantRangeTime>{d["first_range_time"]!r}</slantRangeTime>
<rangePixelSpacing>{spacing!r}</rangePixelSpacing>
<numberOfLines>{d["lines"]}</numberOfLines><numberOfSamples>{d["samples"]}</numberOfSamples>
</imageInformation></imageAnnotation>
{bursts}<geolocationGrid><geolocationGridPointList count="{cp["line"].size}">
{points}</geolocationGridPointList></geolocationGrid>
{conversions}</product>
"""


def write_product(path: Any, mode: str = "IW") -> Dict[str, Any]:
    """Write the annotation of a synthetic product.

    Parameters
    ----------
    path : str or path-like
        The XML file to write.
    mode : str, optional
        As for ``product``.

    Returns
    -------
    dict
        ``product(mode)``.
    """
    d = product(mode)
    with open(path, "w") as f:
        f.write(annotation_xml(d))
    return d


def dem_heights(lat, lon, lat0, lon0):
    """The synthetic relief (m above the ellipsoid) at degrees, about a centre."""
    y, x = lat - lat0, (lon - lon0) * math.cos(math.radians(lat0))
    return (300.0 + 600.0 * np.exp(-((x - 0.01) ** 2 + (y + 0.01) ** 2) / 0.02 ** 2)
            + 400.0 * np.exp(-((x + 0.03) ** 2 + (y - 0.02) ** 2) / 0.015 ** 2)
            + 20.0 * np.sin(x / 0.004) * np.cos(y / 0.005))


def write_dem(path: Any, d: Dict[str, Any], extent: float = 0.7, spacing: float = 0.001,
              box: Optional[Tuple[float, float, float, float]] = None
              ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Write a DEM GeoTIFF (ellipsoidal heights, EPSG:4326, Float64) over a
    synthetic product.

    Parameters
    ----------
    path : str or path-like
    d : dict
        ``product(...)``'s numbers.
    extent : float, optional
        The footprint's box scaled by this about its centre.
    spacing : float, optional
        Degrees between nodes (a GeoTIFF's grid, in its CRS's units).
    box : (south, north, west, east), optional
        Degrees, in place of the footprint's box.

    Returns
    -------
    (ndarray, ndarray, ndarray)
        Latitudes and longitudes (degrees) and heights of its nodes.
    """
    from ._optional import require
    gdal = require("osgeo.gdal", "python3-gdal", "writing the synthetic DEM")
    osr = require("osgeo.osr", "python3-gdal", "writing the synthetic DEM")
    gdal.UseExceptions()
    f = d["footprint"]
    lat0, lon0 = f[:, 0].mean(), f[:, 1].mean()
    half_lat = 0.5 * extent * (f[:, 0].max() - f[:, 0].min())
    half_lon = 0.5 * extent * (f[:, 1].max() - f[:, 1].min())
    north, west = lat0 + half_lat, lon0 - half_lon
    rows, cols = int(2 * half_lat / spacing) + 1, int(2 * half_lon / spacing) + 1
    if box is not None:
        south, north, west, east = box
        rows, cols = int((north - south) / spacing) + 1, int((east - west) / spacing) + 1
    lat = north - np.arange(rows) * spacing
    lon = west + np.arange(cols) * spacing
    z = dem_heights(*np.meshgrid(lat, lon, indexing="ij"), lat0, lon0)
    ds = gdal.GetDriverByName("GTiff").Create(str(path), cols, rows, 1, gdal.GDT_Float64)
    ds.SetGeoTransform((west - spacing / 2, spacing, 0.0, north + spacing / 2, 0.0, -spacing))
    srs = osr.SpatialReference()
    srs.SetFromUserInput("EPSG:4326")
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(z)
    ds.FlushCache()
    ds = None
    return lat, lon, z


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``python3 -m geolocate.synthetic``: write a product and a DEM.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments (default sys.argv[1:]).

    Returns
    -------
    int
        The exit status.
    """
    ap = argparse.ArgumentParser(
        prog="python3 -m geolocate.synthetic",
        description="Write a synthetic Sentinel-1-style annotation and a DEM GeoTIFF "
                    "(ellipsoidal heights: give the tool --dem-heights ellipsoid).")
    ap.add_argument("--product", required=True, help="the annotation XML to write")
    ap.add_argument("--dem", required=True, help="the DEM GeoTIFF to write")
    ap.add_argument("--mode", default="IW", choices=["IW", "SM", "GRD"],
                    help="IW: SLC bursts; SM: stripmap SLC; GRD: ground range (default IW)")
    ap.add_argument("--extent", type=float, default=0.7,
                    help="the DEM's box as a fraction of the scene's footprint's, about its "
                         "centre (default 0.7: inside the scene; 1.3: the scene and a margin)")
    a = ap.parse_args(argv)
    d = write_product(a.product, a.mode)
    lat, lon, _ = write_dem(a.dem, d, a.extent)
    print("%s: %s, %d x %d pixels; %s: %d x %d nodes, latitude %.4f to %.4f, longitude %.4f "
          "to %.4f" % (a.product, a.mode, d["lines"], d["samples"], a.dem, lat.size, lon.size,
                       lat.min(), lat.max(), lon.min(), lon.max()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
