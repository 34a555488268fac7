# SPDX-License-Identifier: MIT
"""Reading Sentinel-1 Level-1 product annotation (the XML under a SAFE
product's ``annotation/``), plain or gzipped, with the standard library.

    >>> from geolocate import sentinel1
    >>> ann = sentinel1.read("s1b-iw1-slc-vv-....xml.gz")
    >>> ann.orbit.interpolate(ann.grid.azimuth_time)     # platform at each grid point
    >>> check = sentinel1.reproduce_grid(ann)             # ESA's grid, recomputed
    >>> check.horizontal_error.max(), check.height_error.max()

What is read, and in which units:

- the orbit state vectors (Earth-fixed, UTC times), as an ``Orbit``;
- the image timing: the zero-Doppler azimuth time of the first line and the
  line interval (s), the two-way slant-range time of the first sample (s),
  the range pixel spacing (m), the range sampling rate (Hz), the numbers of
  lines and samples, and the projection ("Slant Range" for SLC, "Ground
  Range" for GRD);
- the radar frequency (Hz) and from it the wavelength c / f (m);
- the look side: Sentinel-1 looks to the right of its track, always;
- the geolocation grid: for each point its azimuth time, two-way
  slant-range time, line and pixel, latitude and longitude (degrees), height
  above the WGS84 ellipsoid (m), incidence and elevation angles (degrees).

Times in the file are UTC strings with microseconds (2021-04-01T05:26:24.209736);
they are parsed to ``numpy.datetime64[ns]`` with no rounding. A two-way
slant-range time tau gives the slant range R = c tau / 2, with c = 299 792 458
m/s exactly (``slant_range``).

The line and pixel numbers of the grid map to times differently for each kind
of product (one line interval for stripmap SLC, one first time per burst for
IW and EW SLC, ground-range polynomials for GRD); the grid's own azimuth and
slant-range times hold for all of them, and are what ``reproduce_grid``
uses. The parsed document is kept (``Annotation.root``) so that further
parts of the annotation can be read from it without reading the file again.
"""

import zlib
import xml.etree.ElementTree as ET
from collections import namedtuple
from typing import Any, Dict, Optional

import numpy as np

from . import _engine, _limits
from ._common import LOOK_RIGHT
from .geodesy import enu_basis, geodetic_to_ecef
from .rangedoppler import SPEED_OF_LIGHT, Orbit, geolocate_doppler, radar_coordinates

__all__ = ["SPEED_OF_LIGHT", "Annotation", "ImageTiming", "GeolocationGrid", "GridCheck",
           "read", "parse", "parse_time", "slant_range", "reproduce_grid", "scene_fields"]


class AnnotationError(ValueError):
    """The file is not a Sentinel-1 annotation, or a part it needs is missing
    or malformed; the message names the file and the element."""


def parse_time(text: Any) -> Any:
    """UTC time strings as instants, exactly.

    Parameters
    ----------
    text : str or array_like of str
        ISO 8601, any number of fraction digits up to 9, optionally ending
        in Z.

    Returns
    -------
    numpy.datetime64 or ndarray of datetime64[ns]
        Of text's shape.

    Raises
    ------
    ValueError
        For blank text, "NaT" and times outside datetime64[ns] (1677 to
        2262).
    """
    a = np.asarray(text)
    if a.dtype.kind not in "US":
        raise TypeError("times must be strings, got dtype %s" % a.dtype)
    flat = [s[:-1] if s.endswith("Z") else s for s in a.ravel().tolist()]
    for s in flat:
        # NumPy reads both as NaT, which would pass for a time.
        if not s.strip() or s.strip().upper() == "NAT":
            raise ValueError("%r is not a UTC time" % s)
    # Each in the unit its text gives, then checked into nanoseconds. Text
    # with nine fraction digits is read straight into nanoseconds, which
    # wraps outside their span: its day, read alone, must fit too and be
    # the day of the time read.
    t = np.array([np.datetime64(s) for s in flat] or np.empty(0, "datetime64[ns]"))
    day = np.array([np.datetime64(s, "D") for s in flat] or np.empty(0, "datetime64[D]"))
    _engine.datetime_ns("UTC time", day)
    ns = _engine.datetime_ns("UTC time", t)
    wrapped = np.flatnonzero(ns.astype("datetime64[D]") != day)
    if wrapped.size:
        raise ValueError("UTC time: %s is outside the times datetime64[ns] can hold (%s)"
                         % (flat[wrapped[0]], _engine.NS_RANGE))
    return ns.reshape(a.shape)[()]


def slant_range(slant_range_time: Any) -> Any:
    """Slant range of a two-way slant-range time: R = c tau / 2.

    Parameters
    ----------
    slant_range_time : array_like
        Seconds, two-way.

    Returns
    -------
    ndarray or float
        Metres.
    """
    return np.asarray(slant_range_time, dtype=np.float64) * (SPEED_OF_LIGHT / 2.0)


ImageTiming = namedtuple("ImageTiming", [
    "first_line_time",      # datetime64[ns], zero-Doppler azimuth time of line 0
    "line_interval",        # s between lines (azimuthTimeInterval)
    "first_range_time",     # s, two-way slant-range time of sample 0
    "range_pixel_spacing",  # m (in slant range for SLC, ground range for GRD)
    "range_sampling_rate",  # Hz
    "number_of_lines",
    "number_of_samples",
    "projection",           # "Slant Range" or "Ground Range"
])

GeolocationGrid = namedtuple("GeolocationGrid", [
    "azimuth_time",     # datetime64[ns]
    "slant_range_time", # s, two-way
    "line", "pixel",    # int64
    "latitude", "longitude",  # degrees
    "height",           # m above WGS84
    "incidence_angle", "elevation_angle",  # degrees, as ESA defines them
])


class Annotation:
    """One Sentinel-1 annotation file, as read by ``read`` or ``parse``.

    Parameters
    ----------
    root : xml.etree.ElementTree.Element
        The parsed file's root element, <product>.
    source : str, optional
        The file's name, for messages.

    Raises
    ------
    AnnotationError
        Naming the file and the element missing or malformed.

    Notes
    -----
    Attributes: ``mission`` (S1A, S1B ...), ``mode`` (IW, EW, SM ...),
    ``swath`` (IW1, S3 ...), ``product_type`` (SLC, GRD), ``polarisation``,
    ``pass_direction`` (Ascending or Descending), ``radar_frequency`` (Hz),
    ``wavelength`` (m), ``look_side`` (LOOK_RIGHT), ``orbit`` (an Orbit whose
    epoch is its first state vector's time), ``timing`` (ImageTiming),
    ``grid`` (GeolocationGrid), ``root`` (the parsed XML element tree) and
    ``source`` (the file's name)."""

    def __init__(self, root: Any, source: str = "<annotation>") -> None:
        self.root = root
        self.source = source
        if root.tag != "product":
            raise AnnotationError("%s: the root element is <%s>, not <product>: not a "
                                  "Sentinel-1 annotation file" % (source, root.tag))
        head = "adsHeader/"
        self.mission = self._text(head + "missionId")
        self.product_type = self._text(head + "productType")
        self.polarisation = self._text(head + "polarisation")
        self.mode = self._text(head + "mode")
        self.swath = self._text(head + "swath")
        info = "generalAnnotation/productInformation/"
        self.pass_direction = self._text(info + "pass")
        self.radar_frequency = self._float(info + "radarFrequency", positive=True)
        self.wavelength = SPEED_OF_LIGHT / self.radar_frequency
        self.look_side = LOOK_RIGHT  # Sentinel-1's antenna looks right of the track
        self.orbit = self._orbit()
        self.timing = self._timing()
        self.grid = self._grid()

    def __repr__(self):
        return "<Sentinel-1 annotation %s %s %s %s, %d state vectors, %d grid points>" % (
            self.mission, self.mode, self.swath, self.product_type, len(self.orbit.times),
            len(self.grid.line))

    # -- reading helpers ----------------------------------------------------

    def _find(self, path, where=None):
        e = (self.root if where is None else where).find(path)
        if e is None or e.text is None:
            raise AnnotationError("%s: no <%s> element" % (self.source, path))
        return e

    def _text(self, path, where=None):
        return self._find(path, where).text.strip()

    def _float(self, path, where=None, positive=False):
        """A finite number (positive with positive=True): "nan", "inf" and
        the like are refused, naming the element."""
        text = self._text(path, where)
        try:
            v = float(text)
        except ValueError:
            v = None
        if v is None or not np.isfinite(v) or (positive and not v > 0.0):
            raise AnnotationError("%s: <%s> is '%s', not a %sfinite number"
                                  % (self.source, path, text, "positive " if positive else ""))
        return v

    def _count(self, path, where=None):
        """An integer of at least 1."""
        text = self._text(path, where)
        try:
            v = int(text)
        except ValueError:
            v = 0
        if v < 1:
            raise AnnotationError("%s: <%s> is '%s', not a positive integer"
                                  % (self.source, path, text))
        return v

    def _column(self, items, path, kind):
        """One child value of every element of items, as an array."""
        texts = [self._text(path, e) for e in items]
        try:
            if kind == "time":
                out = parse_time(np.array(texts))
                bad = np.isnat(np.atleast_1d(out))
            else:
                out = np.array(texts, dtype=np.float64 if kind == "f" else np.int64)
                bad = ~np.isfinite(np.atleast_1d(out))
        except ValueError as err:
            raise AnnotationError("%s: <%s>: %s" % (self.source, path, err)) from None
        if bad.any():
            k = int(np.flatnonzero(bad)[0])
            raise AnnotationError("%s: <%s> of element %d is '%s', not a finite %s"
                                  % (self.source, path, k + 1, texts[k],
                                     "time" if kind == "time" else "number"))
        return out

    def _orbit(self):
        vectors = self.root.findall("generalAnnotation/orbitList/orbit")
        if not vectors:
            raise AnnotationError("%s: no orbit state vectors "
                                  "(generalAnnotation/orbitList/orbit)" % self.source)
        times = self._column(vectors, "time", "time")
        pos = np.stack([self._column(vectors, "position/" + c, "f") for c in "xyz"], axis=-1)
        vel = np.stack([self._column(vectors, "velocity/" + c, "f") for c in "xyz"], axis=-1)
        frames = {self._text("frame", e) for e in vectors if e.find("frame") is not None}
        if frames - {"Earth Fixed"}:
            raise AnnotationError("%s: state vectors in frame %s, expected Earth Fixed"
                                  % (self.source, ", ".join(sorted(frames))))
        try:
            return Orbit(times, pos, vel)
        except ValueError as err:
            raise AnnotationError("%s: orbit state vectors: %s" % (self.source, err)) from None

    def _timing(self):
        img = "imageAnnotation/imageInformation/"
        return ImageTiming(
            first_line_time=parse_time(self._text(img + "productFirstLineUtcTime")),
            line_interval=self._float(img + "azimuthTimeInterval", positive=True),
            first_range_time=self._float(img + "slantRangeTime", positive=True),
            range_pixel_spacing=self._float(img + "rangePixelSpacing", positive=True),
            range_sampling_rate=self._float("generalAnnotation/productInformation/"
                                            "rangeSamplingRate", positive=True),
            number_of_lines=self._count(img + "numberOfLines"),
            number_of_samples=self._count(img + "numberOfSamples"),
            projection=self._text("generalAnnotation/productInformation/projection"),
        )

    def _grid(self):
        pts = self.root.findall("geolocationGrid/geolocationGridPointList/geolocationGridPoint")
        if not pts:
            raise AnnotationError("%s: no geolocation grid points" % self.source)
        kinds = {"azimuth_time": "time", "line": "i", "pixel": "i"}
        tags = {"azimuth_time": "azimuthTime", "slant_range_time": "slantRangeTime",
                "line": "line", "pixel": "pixel", "latitude": "latitude",
                "longitude": "longitude", "height": "height",
                "incidence_angle": "incidenceAngle", "elevation_angle": "elevationAngle"}
        return GeolocationGrid(**{f: self._column(pts, tags[f], kinds.get(f, "f"))
                                  for f in GeolocationGrid._fields})

    # -- derived values -----------------------------------------------------

    @property
    def first_slant_range(self) -> float:
        """Slant range (m) of the first sample, c tau0 / 2."""
        return float(slant_range(self.timing.first_range_time))


def parse(data: Any, source: str = "<annotation>") -> Annotation:
    """An Annotation from the contents of an annotation file.

    Parameters
    ----------
    data : bytes or str
        The file's contents, plain XML or gzipped.
    source : str, optional
        Its name, for messages.

    Returns
    -------
    Annotation

    Raises
    ------
    AnnotationError
        For bad gzip data, XML that is not well-formed, or a part missing.
    """
    if isinstance(data, str):
        data = data.encode("utf-8")
    if data[:2] == b"\x1f\x8b":
        try:
            data = _limits.gunzip(data, source)
        except (OSError, EOFError, zlib.error) as err:
            raise AnnotationError("%s: bad gzip data: %s" % (source, err)) from None
        except ValueError as err:
            raise AnnotationError(str(err)) from None
    try:
        root = ET.fromstring(data)
    except ET.ParseError as err:
        raise AnnotationError("%s: not well-formed XML: %s" % (source, err)) from None
    return Annotation(root, source)


def read(path: Any, swath: Optional[str] = None,
         polarisation: Optional[str] = None) -> Annotation:
    """The Annotation in a file, a SAFE folder or a zipped SAFE.

    Parameters
    ----------
    path : str or path-like
        An annotation file (plain XML or gzipped, told apart by the gzip
        magic number, not by the name), a SAFE folder, a zipped SAFE or a
        /vsizip/ path (geolocate.safe).
    swath : str, optional
        Which swath ("iw2") where the product holds more than one.
    polarisation : str, optional
        Which polarisation ("vv") where it holds more than one.

    Returns
    -------
    Annotation
    """
    from .safe import annotation_bytes
    data, source = annotation_bytes(path, swath, polarisation)
    return parse(data, source)


GridCheck = namedtuple("GridCheck", [
    "latitude", "longitude", "height",   # recomputed, degrees and m
    "horizontal_error",  # m, horizontal distance from ESA's point
    "height_error",      # m, |recomputed - ESA's| height
    "azimuth_time_error",  # s, ground-to-pixel azimuth time minus the grid's
    "slant_range_error",   # m, ground-to-pixel slant range minus c tau / 2
])


def reproduce_grid(annotation: Annotation, *, threads: Optional[int] = None) -> "GridCheck":
    """Recompute the annotation's geolocation grid from its orbit and timing.

    Each grid point is placed from the orbit interpolated to its azimuth time
    at the slant range c tau / 2, at zero Doppler and at the point's own
    height on WGS84 (pixel to ground); each of ESA's points is also taken
    back to its azimuth time and slant range (ground to pixel).

    Parameters
    ----------
    annotation : Annotation
    threads : int, optional
        Threads (None: all cores).

    Returns
    -------
    GridCheck
        Arrays, one value per grid point.
    """
    ann, g = annotation, annotation.grid
    orbit = ann.orbit
    pos, vel = orbit.interpolate(g.azimuth_time)
    rng = slant_range(g.slant_range_time)
    r = geolocate_doppler(pos, vel, rng, 0.0, 0.0, ann.look_side, g.height, deg=True,
                          threads=threads)
    # Horizontal distance: the difference of the two points in ECEF, less its
    # component along the normal at ESA's point.
    d = (geodetic_to_ecef(r.latitude, r.longitude, r.height, deg=True)
         - geodetic_to_ecef(g.latitude, g.longitude, g.height, deg=True))
    up = enu_basis(g.latitude, g.longitude, deg=True)[..., :, 2]
    d_up = np.sum(d * up, axis=-1)
    horizontal = np.sqrt(np.maximum(np.sum(d * d, axis=-1) - d_up * d_up, 0.0))
    inv = radar_coordinates(orbit, g.latitude, g.longitude, g.height, deg=True, threads=threads)
    dt = (inv.azimuth_time - orbit.seconds(g.azimuth_time))
    return GridCheck(r.latitude, r.longitude, r.height, horizontal, np.abs(r.height - g.height),
                     dt, inv.slant_range - rng)


def _floats(text):
    return np.array([float(v) for v in text.split()])


def scene_fields(annotation: Annotation) -> Dict[str, Any]:
    """The keyword arguments of scene.Scene for an Annotation.

    Parameters
    ----------
    annotation : Annotation

    Returns
    -------
    dict
        The orbit and timing, with what a whole scene adds: the bursts of
        an IW/EW SLC (image line b linesPerBurst + i is line i of burst b)
        and the ground-range to slant-range records of a GRD (their gr0 and
        grsrCoefficients). Times are seconds from the orbit's epoch (its
        first state vector).
    """
    a, root = annotation, annotation.root
    orbit, tm = a.orbit, a.timing
    ground = a.product_type == "GRD"
    fields = dict(orbit=orbit, look_side=int(a.look_side), wavelength=a.wavelength,
                  lines=tm.number_of_lines, samples=tm.number_of_samples,
                  first_line_time=float(orbit.seconds(tm.first_line_time)),
                  line_interval=tm.line_interval, first_range_time=tm.first_range_time,
                  range_sampling_rate=tm.range_sampling_rate, epoch=orbit.epoch,
                  path=a.source,
                  metadata=dict(mission=a.mission, mode=a.mode, swath=a.swath,
                                product_type=a.product_type, polarisation=a.polarisation,
                                pass_direction=a.pass_direction))
    bursts = root.findall("swathTiming/burstList/burst")
    if bursts and not ground:
        per = a._count("swathTiming/linesPerBurst")
        starts = np.atleast_1d(orbit.seconds(a._column(bursts, "azimuthTime", "time")))
        fields["bursts"] = [(float(t), k * per, per) for k, t in enumerate(starts)]
    if ground:
        conv = root.findall("coordinateConversion/coordinateConversionList/"
                            "coordinateConversion")
        if not conv:
            raise AnnotationError("%s: a GRD product without ground-range to slant-range "
                                  "polynomials (coordinateConversion)" % a.source)
        times = np.atleast_1d(orbit.seconds(a._column(conv, "azimuthTime", "time")))
        gr0 = np.atleast_1d(a._column(conv, "gr0", "f"))
        polys = []
        for k, c in enumerate(conv):
            text = a._text("grsrCoefficients", c)
            try:
                coeffs = _floats(text)
            except ValueError:
                coeffs = np.array([np.nan])
            if coeffs.size == 0 or not np.isfinite(coeffs).all():
                raise AnnotationError("%s: <grsrCoefficients> of record %d is '%s', not finite "
                                      "numbers" % (a.source, k + 1, text))
            polys.append((float(times[k]), float(gr0[k]), coeffs))
        fields.update(ground_range_spacing=tm.range_pixel_spacing, range_polynomials=polys)
    g = a.grid
    fields["check_points"] = {
        "line": g.line, "pixel": g.pixel, "azimuth_time": orbit.seconds(g.azimuth_time),
        "slant_range": slant_range(g.slant_range_time), "latitude": g.latitude,
        "longitude": g.longitude, "height": g.height}
    return fields
