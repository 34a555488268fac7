# SPDX-License-Identifier: MIT
"""A radar product as a mission reader fills it: the fields of the
library's scene record (geolocate_scene in geolocate.h) with the product's
own check points, and the check of those points against the orbit.

Times are seconds from ``epoch`` (numpy.datetime64[ns], UTC); ranges are
metres of slant range, two-way times seconds (R = c tau / 2)."""

from typing import Any, Dict, Optional

import numpy as np

from .. import _engine
from ..geodesy import enu_basis, geodetic_to_ecef
from ..rangedoppler import SPEED_OF_LIGHT, Orbit, geolocate_doppler, radar_coordinates

__all__ = ["Product", "check", "CHECK_FIELDS", "SAMPLES_INCREASING", "SAMPLES_DECREASING"]

SAMPLES_INCREASING = 1
SAMPLES_DECREASING = -1

CHECK_FIELDS = ("line", "pixel", "azimuth_time", "slant_range", "latitude", "longitude",
                "height")


class Product:
    """One product's geometry (see the module's docstring).

    Parameters
    ----------
    **fields
        Any of the attributes below by name; the rest keep their defaults
        (empty strings, no Doppler, no bursts, NaN check points).

    Notes
    -----
    Attributes, as geolocate_scene names them where it has them:
      source, format, mission, mode, product_type, polarisation, pass_direction
      epoch             numpy.datetime64[ns], UTC: time 0
      orbit             an Orbit (times in s from the epoch)
      look_side         -1 right, 1 left
      wavelength        m
      doppler           dict(azimuth_terms, range_terms, reference_time,
                        reference_range_time, coefficients) or None (zero Doppler)
      lines, samples
      first_line_time, line_interval        s
      bursts            list of (first_line_time, first_line, lines)
      first_range_time  s two-way, of the nearest sample (slant range images)
      range_sampling_rate  Hz
      ground_range_spacing m (0: slant range)
      range_polynomials list of (azimuth_time, ground_range_origin, coefficients)
      sample_order      SAMPLES_INCREASING or SAMPLES_DECREASING
      line_order        1 lines in increasing time, -1 decreasing (not in the
                        scene record: a reader flips the lines' numbers)
      check             dict of arrays CHECK_FIELDS, NaN where absent; the
                        azimuth times and ranges are the product's own where it
                        states them
      check_doppler     True: check points lie on the product's Doppler
      reference_height  m, where check points carry no height (else NaN)
      corrections       dict: what the reader applied (name -> value, s) and
                        what it stated without applying
      notes             list of sentences on what the reader found
    """

    def __init__(self, **fields: Any) -> None:
        nan = np.nan
        self.format = self.mission = self.mode = self.product_type = ""
        self.polarisation = self.pass_direction = self.source = ""
        self.doppler = None
        self.bursts = []
        self.first_range_time = self.range_sampling_rate = 0.0
        self.ground_range_spacing = 0.0
        self.range_polynomials = []
        self.sample_order = SAMPLES_INCREASING
        self.line_order = 1
        self.check = {k: np.zeros(0) for k in CHECK_FIELDS}
        self.check_doppler = False
        self.reference_height = nan
        self.corrections = {}
        self.notes = []
        self.__dict__.update(fields)

    def __repr__(self):
        return "<%s %s %s %s: %d x %d, %d state vectors, %d check points>" % (
            self.format, self.mission, self.mode, self.product_type, self.lines, self.samples,
            len(self.orbit.times), len(self.check["line"]))

    def scene(self) -> Any:
        """The package's scene over this product.

        Returns
        -------
        geolocate.scene.Scene
            The library's scene record: its orbit, timing, Doppler model and
            check points.

        Raises
        ------
        ProductError
            For a product whose lines run in decreasing time (the record has
            no line order yet).
        """
        from ._xml import ProductError
        if self.line_order < 0:
            raise ProductError("%s: its lines run in decreasing time, which the scene record "
                               "cannot hold yet" % self.source)
        return self._build()

    def _record(self):
        """The scene record over this product's fields (lines in increasing
        time whatever line_order says), built once, for the pixel laws."""
        if getattr(self, "_laws", None) is None:
            self._laws = self._build()
        return self._laws

    def _build(self):
        from .. import scene
        d = self.doppler
        dop = None if not d or d["azimuth_terms"] == 0 else (
            d["reference_time"], d["reference_range_time"],
            np.asarray(d["coefficients"], np.float64).reshape(d["azimuth_terms"],
                                                              d["range_terms"]))
        h = np.where(np.isnan(self.check["height"]), self.reference_height, self.check["height"])
        return scene.Scene(
            self.orbit, self.look_side, self.wavelength, self.lines, self.samples,
            first_line_time=self.first_line_time, line_interval=self.line_interval,
            bursts=self.bursts or None, first_range_time=self.first_range_time,
            range_sampling_rate=self.range_sampling_rate,
            ground_range_spacing=self.ground_range_spacing,
            range_polynomials=self.range_polynomials or None, sample_order=self.sample_order,
            doppler=dop, epoch=self.epoch, check_points=dict(self.check, height=h),
            metadata={"mission": self.mission, "mode": self.mode, "swath": "",
                      "product_type": self.product_type, "polarisation": self.polarisation,
                      "pass": self.pass_direction}, path=self.source)

    def seconds(self, t: Any) -> np.ndarray:
        """Instants as seconds from the epoch.

        Parameters
        ----------
        t : array_like of datetime64

        Returns
        -------
        ndarray
            Exact to the nanosecond, one division by 1e9.
        """
        return _engine.seconds_from("t", t, self.epoch)

    def datetime(self, s: Any) -> np.ndarray:
        """Seconds from the epoch as instants.

        Parameters
        ----------
        s : array_like
            Seconds from the epoch.

        Returns
        -------
        ndarray of datetime64[ns]
            Rounded to the nanosecond.
        """
        return self.epoch + np.rint(np.asarray(s) * 1e9).astype(np.int64) * np.timedelta64(1, "ns")

    def _radar(self, line, sample):
        """(azimuth time, slant range) of pixels by the library's scene laws
        (geolocate_scene_radar); lines in decreasing time counted from the
        end."""
        line = np.asarray(line, np.float64)
        if self.line_order < 0:
            line = self.lines - 1 - line
        t, r, _ = self._record().radar(line, sample)
        return t, r

    def _pixel(self, t, r):
        """Fractional (line, sample) of radar coordinates, unbounded (the
        product's points may lie past its last sample, where
        geolocate_scene_pixel gives none): the inverse of the slant-range
        law, NaN for a ground-range image."""
        line = (np.asarray(t, np.float64) - self.first_line_time) / self.line_interval
        if self.line_order < 0:
            line = self.lines - 1 - line
        if self.ground_range_spacing > 0:
            return line, np.full(np.shape(line), np.nan)
        j = (np.asarray(r, np.float64) * (2.0 / SPEED_OF_LIGHT) - self.first_range_time) * \
            self.range_sampling_rate
        return line, (j if self.sample_order > 0 else self.samples - 1 - j)

    def doppler_at(self, t: Any, r: Any) -> Any:
        """The Doppler centroid of the product's model (geolocate_scene_doppler).

        Parameters
        ----------
        t : array_like
            Azimuth times, s from the epoch.
        r : array_like
            Slant ranges, m.

        Returns
        -------
        ndarray or float
            Hz; 0 for zero Doppler.
        """
        if not self.doppler or self.doppler["azimuth_terms"] == 0:
            return np.zeros(np.broadcast(np.asarray(t), np.asarray(r)).shape)
        return self._record().doppler(t, r)


def check(product: Product, *, heights: Any = None,
          threads: Optional[int] = None) -> Dict[str, np.ndarray]:
    """The product's check points against its orbit, both ways.

    Each point is placed from the orbit at its azimuth time at its slant
    range (the product's own where it states them, else those of its line
    and pixel), at the product's Doppler there and at its height (or
    ``heights``, or the product's reference height); and each point's
    latitude, longitude and height is taken back to radar coordinates.

    Parameters
    ----------
    product : Product
    heights : array_like, optional
        m above the ellipsoid, in place of the points' own.
    threads : int, optional
        Threads (None: all cores).

    Returns
    -------
    dict of str to ndarray
        horizontal (m) and height (m) errors of the forward solution,
        azimuth_time (s) and slant_range (m) errors of the inverse, and
        line and pixel of the inverse (fractional, from the image timing)
        minus the point's own (NaN where it states none).
    """
    p, c = product, product.check
    t = np.array(c["azimuth_time"], np.float64)
    r = np.array(c["slant_range"], np.float64)
    lt, lr = p._radar(c["line"], c["pixel"])
    t = np.where(np.isnan(t), lt, t)
    r = np.where(np.isnan(r), lr, r)
    h = np.array(c["height"], np.float64) if heights is None else \
        np.broadcast_to(np.asarray(heights, np.float64), t.shape)
    h = np.where(np.isnan(h), p.reference_height, h)
    fd = p.doppler_at(t, r) if p.check_doppler else np.zeros(t.shape)
    pos, vel = p.orbit.interpolate(t)
    g = geolocate_doppler(pos, vel, r, fd, p.wavelength, p.look_side, h, deg=True,
                          threads=threads)
    lat, lon = np.asarray(c["latitude"]), np.asarray(c["longitude"])
    d = geodetic_to_ecef(g.latitude, g.longitude, g.height, deg=True) - \
        geodetic_to_ecef(lat, lon, h, deg=True)
    up = enu_basis(lat, lon, deg=True)[..., :, 2]
    du = np.sum(d * up, axis=-1)
    horizontal = np.sqrt(np.maximum(np.sum(d * d, axis=-1) - du * du, 0.0))
    inv = radar_coordinates(p.orbit, lat, lon, h, fd, p.wavelength, deg=True, threads=threads)
    return {"horizontal": horizontal, "height": np.abs(g.height - h),
            "azimuth_time": inv.azimuth_time - t, "slant_range": inv.slant_range - r,
            "inverse_time": inv.azimuth_time, "inverse_range": inv.slant_range,
            "line": p._pixel(inv.azimuth_time, inv.slant_range)[0] - np.asarray(c["line"]),
            "pixel": p._pixel(inv.azimuth_time, inv.slant_range)[1] - np.asarray(c["pixel"]),
            "status": inv.status}


def match_corners(product, latitude, longitude, height):
    """The image corner (line, sample) each ground point is nearest to, in
    the image's own lines and samples: for corner coordinates whose order
    the format does not state. The points are taken to radar coordinates
    (at the product's Doppler when check_doppler) and each is given the
    corner pixel nearest its own fractional pixel."""
    p = product
    lat, lon = np.asarray(latitude, np.float64), np.asarray(longitude, np.float64)
    h = np.broadcast_to(np.asarray(height, np.float64), lat.shape)
    fd = np.zeros(lat.shape)
    if p.check_doppler:
        for _ in range(3):  # the Doppler depends on the range found
            inv = radar_coordinates(p.orbit, lat, lon, h, fd, p.wavelength, deg=True)
            fd = p.doppler_at(inv.azimuth_time, inv.slant_range)
    inv = radar_coordinates(p.orbit, lat, lon, h, fd, p.wavelength, deg=True)
    line, sample = p._pixel(inv.azimuth_time, inv.slant_range)
    lines = np.where(line < (p.lines - 1) / 2.0, 0.0, p.lines - 1.0)
    samples = np.where(sample < (p.samples - 1) / 2.0, 0.0, p.samples - 1.0)
    return lines, samples


def corner_check(product, latitude, longitude, height):
    """The check points of ground corners whose image corner the format does
    not state: each given the corner match_corners finds, with no azimuth
    time or slant range of its own."""
    line, pixel = match_corners(product, latitude, longitude, height)
    nan = np.full(np.shape(latitude), np.nan)
    return {"line": line, "pixel": pixel, "azimuth_time": nan, "slant_range": nan.copy(),
            "latitude": latitude, "longitude": longitude, "height": height}


def orbit_of(times, positions, velocities, epoch, source):
    """An Orbit from datetime64 times, or a ProductError naming the file."""
    from ._xml import ProductError
    try:
        return Orbit(np.asarray(times, "datetime64[ns]"), positions, velocities, epoch=epoch)
    except ValueError as e:
        raise ProductError("%s: orbit state vectors: %s" % (source, e)) from None
