# SPDX-License-Identifier: MIT
"""A radar product's geometry, as the library's scene record.

    >>> from geolocate import scene
    >>> s = scene.read_annotation("s1b-iw1-slc-vv-....xml.gz")   # a Sentinel-1 reader
    >>> t, r, status = s.radar([0, 1500], [0, 20000])            # pixel -> radar
    >>> line, sample, other_line, status = s.pixel(t, r)         # and back

A ``Scene`` holds what a product reader fills (the orbit, the look side, the
wavelength, the Doppler model, the image's size and line timing or bursts,
the range timing or ground-range polynomials, the sample order, the
product's own check points) and builds the library's ``geolocate_scene``
record over it. Every law that turns a pixel into radar coordinates and
back (a line's burst, the burst of a time in an overlap, the ground-range
record nearest in time, the sample order), the footprint and the coverage
test are the library's (the ``geolocate_scene_`` routines): this module only
reads and holds numbers. Readers of other products call the same
constructor.

Times are seconds on the orbit's clock: from ``epoch`` (a
``numpy.datetime64[ns]``, for a reader the first state vector's time).
Lines and samples count from 0; a pixel's (line, sample) is its centre.
"""

import ctypes
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np

from . import _engine, _lib, sentinel1
from ._lib import (BurstRecord, DopplerModelRecord, EllipsoidParams, OrbitRecord,
                   RangePolynomialRecord, SceneRecord, lib)
from .ellipsoid import WGS84
from .rangedoppler import SPEED_OF_LIGHT

__all__ = ["Scene", "SceneError", "read_annotation", "SPEED_OF_LIGHT", "SAMPLES_INCREASING",
           "SAMPLES_DECREASING"]

SAMPLES_INCREASING, SAMPLES_DECREASING = _lib.SAMPLES_INCREASING, _lib.SAMPLES_DECREASING

CHECK_POINT_FIELDS = ("line", "pixel", "azimuth_time", "slant_range", "latitude", "longitude",
                      "height")


class SceneError(ValueError):
    """The scene's fields are unusable; the message is the library's
    (geolocate_scene_check), naming the first field at fault."""


def _doubles(a):
    return np.ascontiguousarray(a, dtype=np.float64)


def _addr(a):
    return a.ctypes.data


class Scene:
    """A product's geometry: the fields of the library's geolocate_scene.

    Parameters
    ----------
    orbit : rangedoppler.Orbit, or anything with ``times`` (s), ``positions``
        and ``velocities`` ((n, 3), m and m/s, Earth-fixed), or such a tuple.
    look_side : -1 (right) or 1 (left).
    wavelength : m.
    lines, samples : the image's size.
    first_line_time : s, azimuth time of line 0 (not used with bursts).
    line_interval : s between lines.
    bursts : (first_line_time s, first_line, lines) per burst, in increasing
        time, or None for a stripmap or ground-range image.
    first_range_time : s, two-way slant-range time of the nearest sample of a
        slant-range image.
    range_sampling_rate : Hz.
    ground_range_spacing : m between samples of a ground-range image; 0 for
        a slant-range one.
    range_polynomials : (azimuth_time s, ground_range_origin m, coefficients)
        per record, in increasing time: slant range
        sum_k c_k (g - ground_range_origin)^k at ground range g.
    sample_order : 1 (sample 0 nearest) or -1 (sample 0 farthest).
    doppler : None (zero Doppler), or (reference_time s,
        reference_range_time s two-way, coefficients (azimuth_terms,
        range_terms) Hz per s^i s^j).
    epoch : numpy.datetime64, the time origin of every time here.
    check_points : the product's own geolocation points, a dict of equal
        arrays under CHECK_POINT_FIELDS (azimuth_time s, slant_range m,
        latitude and longitude degrees, height m), NaN where not given.
    metadata : a dict of strings (mission, mode, swath, product_type,
        polarisation, pass), also readable as attributes.
    path : the file read, for messages.
    orbit_extrapolation : s past either end of the orbit allowed (0: none;
        geolocate_scene's field of that name).

    Raises
    ------
    SceneError
        With the library's sentence, when the record is unusable.
    """

    def __init__(self, orbit: Any, look_side: int, wavelength: float, lines: int, samples: int,
                 *, first_line_time: float = 0.0, line_interval: float,
                 bursts: Optional[Sequence[Tuple[float, int, int]]] = None,
                 first_range_time: float = 0.0, range_sampling_rate: float = 0.0,
                 ground_range_spacing: float = 0.0,
                 range_polynomials: Optional[Sequence[Tuple[float, float, Any]]] = None,
                 sample_order: int = SAMPLES_INCREASING,
                 doppler: Optional[Tuple[float, float, Any]] = None, epoch: Any = None,
                 check_points: Optional[Dict[str, Any]] = None,
                 metadata: Optional[Dict[str, str]] = None, path: Any = "",
                 orbit_extrapolation: float = 0.0) -> None:
        # The fields as given, for pickling (the ctypes record holds
        # addresses, which do not travel): a copy is rebuilt from them.
        self._fields = dict(
            orbit=orbit, look_side=look_side, wavelength=wavelength, lines=lines, samples=samples,
            first_line_time=first_line_time, line_interval=line_interval, bursts=bursts,
            first_range_time=first_range_time, range_sampling_rate=range_sampling_rate,
            ground_range_spacing=ground_range_spacing, range_polynomials=range_polynomials,
            sample_order=sample_order, doppler=doppler, epoch=epoch, check_points=check_points,
            metadata=metadata, path=path, orbit_extrapolation=orbit_extrapolation)
        if isinstance(orbit, tuple):
            times, positions, velocities = orbit
        else:
            times, positions, velocities = orbit.times, orbit.positions, orbit.velocities
        self.orbit = orbit
        self.times = _doubles(times).ravel()
        self.positions = _doubles(positions).reshape(-1, 3)
        self.velocities = _doubles(velocities).reshape(-1, 3)
        self.look_side = int(look_side)
        self.wavelength = float(wavelength)
        self.lines, self.samples = int(lines), int(samples)
        self.first_line_time, self.line_interval = float(first_line_time), float(line_interval)
        self.bursts = [(float(t), int(f), int(n)) for t, f, n in (bursts or [])]
        self.first_range_time = float(first_range_time)
        self.range_sampling_rate = float(range_sampling_rate)
        self.ground_range_spacing = float(ground_range_spacing)
        self.range_polynomials = [(float(t), float(g), np.asarray(c, dtype=np.float64).ravel())
                                  for t, g, c in (range_polynomials or [])]
        self.sample_order = int(sample_order)
        self.orbit_extrapolation = float(orbit_extrapolation)
        self.doppler_model = doppler
        self.epoch = epoch
        self.path = str(path)
        self.metadata = dict(metadata or {})
        cp = check_points or {}
        n = len(next(iter(cp.values()))) if cp else 0
        self.check_points = {k: np.asarray(cp[k], dtype=np.float64) if k in cp
                             else np.full(n, np.nan) for k in CHECK_POINT_FIELDS}
        self._record = self._build()
        message = ctypes.create_string_buffer(256)
        st = lib.geolocate_scene_check(ctypes.addressof(self._record), message, 256)
        if st != _lib.STATUS_OK:
            raise SceneError("%s%s (%s)" % (self.path + ": " if self.path else "",
                                           message.value.decode(), _lib.status_text(st)))

    def _build(self):
        r = SceneRecord()
        r.orbit = OrbitRecord(self.times.size, _addr(self.times), _addr(self.positions),
                              _addr(self.velocities))
        r.look_side, r.wavelength = self.look_side, self.wavelength
        if self.doppler_model is not None:
            t0, tau0, c = self.doppler_model
            c = np.atleast_2d(np.asarray(c, dtype=np.float64))
            if c.size > _lib.DOPPLER_TERMS:
                raise SceneError("a Doppler model of %d x %d terms: at most %d in all"
                                 % (c.shape + (_lib.DOPPLER_TERMS,)))
            d = DopplerModelRecord(c.shape[0], c.shape[1], float(t0), float(tau0))
            for k, v in enumerate(c.ravel()):
                d.coefficients[k] = v
            r.doppler = d
        r.lines, r.samples = self.lines, self.samples
        r.first_line_time, r.line_interval = self.first_line_time, self.line_interval
        self._bursts = (BurstRecord * max(1, len(self.bursts)))(
            *[BurstRecord(t, f, n) for t, f, n in self.bursts])
        r.burst_count = len(self.bursts)
        r.bursts = ctypes.addressof(self._bursts) if self.bursts else None
        r.first_range_time, r.range_sampling_rate = self.first_range_time, \
            self.range_sampling_rate
        r.ground_range_spacing = self.ground_range_spacing
        polys = []
        for t, g, c in self.range_polynomials:
            if c.size > _lib.RANGE_TERMS or c.size == 0:
                raise SceneError("a range polynomial of %d coefficients: 1 to %d are taken"
                                 % (c.size, _lib.RANGE_TERMS))
            p = RangePolynomialRecord(t, g, c.size)
            for k, v in enumerate(c):
                p.coefficients[k] = v
            polys.append(p)
        self._polys = (RangePolynomialRecord * max(1, len(polys)))(*polys)
        r.range_polynomial_count = len(polys)
        r.range_polynomials = ctypes.addressof(self._polys) if polys else None
        r.sample_order = self.sample_order
        r.orbit_extrapolation = self.orbit_extrapolation
        return r

    def __reduce__(self):
        return (_scene_from, (self._fields,))

    def __getattr__(self, name):
        # The metadata's strings as attributes (mode, product_type ...).
        md = self.__dict__.get("metadata", {})
        if name in md:
            return md[name]
        raise AttributeError(name)

    def __repr__(self):
        return "<Scene %s %d x %d%s%s>" % (
            self.path or "", self.lines, self.samples,
            ", %d bursts" % len(self.bursts) if self.bursts else "",
            ", ground range" if self.ground_range else "")

    @property
    def record(self) -> SceneRecord:
        """The ctypes geolocate_scene (valid while the Scene lives)."""
        return self._record

    def _ptr(self):
        return ctypes.addressof(self._record)

    @property
    def ground_range(self) -> bool:
        """Whether the image is in ground range (its samples evenly spaced
        on the ground)."""
        return self.ground_range_spacing > 0.0

    @property
    def grid(self) -> Dict[str, np.ndarray]:
        """The check points (the old name of the product's grid)."""
        return self.check_points

    @property
    def burst_times(self) -> np.ndarray:
        """The bursts' first line times (s), in order."""
        return np.array([t for t, _, _ in self.bursts])

    def seconds(self, t: Any) -> np.ndarray:
        """Instants as seconds from the epoch, as the orbit and the tool count.

        Parameters
        ----------
        t : array_like of datetime64

        Returns
        -------
        ndarray of float64
            Whole nanoseconds from the epoch divided once by 1e9.
        """
        return _engine.seconds_from("t", t, self.epoch)

    # --- the library's laws -------------------------------------------------------

    def radar(self, lines: Any, samples: Any) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
        """Pixels to radar coordinates (geolocate_scene_radar).

        Parameters
        ----------
        lines, samples : array_like
            Fractional lines and samples, broadcast together.

        Returns
        -------
        (ndarray, ndarray, ndarray)
            Azimuth time (s), slant range (m) and status, of the broadcast
            shape.
        """
        ln, sm = np.broadcast_arrays(np.asarray(lines, dtype=np.float64),
                                     np.asarray(samples, dtype=np.float64))
        shape = ln.shape
        ln, sm = _doubles(ln).ravel(), _doubles(sm).ravel()
        n = ln.size
        t, r, st = np.empty(n), np.empty(n), np.empty(n, np.int32)
        lib.geolocate_scene_radar(self._ptr(), n, _addr(ln), _addr(sm), _addr(t), _addr(r),
                                  _addr(st))
        return t.reshape(shape), r.reshape(shape), st.reshape(shape)

    def pixel(self, azimuth_time: Any, slant_range: Any
              ) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
        """Radar coordinates to pixels (geolocate_scene_pixel).

        Parameters
        ----------
        azimuth_time, slant_range : array_like
            Seconds from the epoch and metres, broadcast together.

        Returns
        -------
        (ndarray, ndarray, ndarray, ndarray)
            line, sample, other_line and status: NaN outside the image (status
            OUTSIDE_IMAGE); other_line is the line in the burst not chosen
            where the time falls in two (NaN elsewhere).
        """
        t, r = np.broadcast_arrays(np.asarray(azimuth_time, dtype=np.float64),
                                   np.asarray(slant_range, dtype=np.float64))
        shape = t.shape
        t, r = _doubles(t).ravel(), _doubles(r).ravel()
        n = t.size
        ln, sm, ot = np.empty(n), np.empty(n), np.empty(n)
        st = np.empty(n, np.int32)
        lib.geolocate_scene_pixel(self._ptr(), n, _addr(t), _addr(r), _addr(ln), _addr(sm),
                                  _addr(ot), _addr(st))
        return ln.reshape(shape), sm.reshape(shape), ot.reshape(shape), st.reshape(shape)

    def doppler(self, azimuth_time: Any, slant_range: Any) -> np.ndarray:
        """The Doppler centroid at radar coordinates (geolocate_scene_doppler).

        Parameters
        ----------
        azimuth_time, slant_range : array_like
            Seconds from the epoch and metres, broadcast together.

        Returns
        -------
        ndarray
            Hz, from the scene's model (0 for zero Doppler).
        """
        f = np.vectorize(lambda t, r: lib.geolocate_scene_doppler(self._ptr(), t, r),
                         otypes=[np.float64])
        return f(azimuth_time, slant_range)

    def footprint(self, height: float = 0.0, *, ellipsoid: Any = WGS84,
                  deg: bool = False) -> Tuple[np.ndarray, np.ndarray]:
        """The ground points of the four corner pixels (geolocate_scene_footprint).

        Parameters
        ----------
        height : float, optional
            Above the ellipsoid, m.
        ellipsoid : Ellipsoid, optional
        deg : bool, optional
            Latitude and longitude in degrees.

        Returns
        -------
        (ndarray, ndarray)
            (4, 3) geodetic triples of the pixels (0, 0), (0, samples - 1),
            (lines - 1, samples - 1), (lines - 1, 0) (radians, or degrees with
            deg=True; NaN for a corner not found), and their statuses.
        """
        g, st = np.empty(12), np.empty(4, np.int32)
        e = EllipsoidParams(ellipsoid.a, ellipsoid.e2)
        lib.geolocate_scene_footprint(self._ptr(), ctypes.addressof(e), float(height), _addr(g),
                                      _addr(st))
        g = g.reshape(4, 3)
        if deg:
            g[:, :2] = np.degrees(g[:, :2])
        return g, st

    def covers(self, dem: Any, ellipsoid: Any = WGS84) -> int:
        """Whether a DEM reaches the image (geolocate_scene_covers).

        Parameters
        ----------
        dem : terrain.Dem
        ellipsoid : Ellipsoid, optional

        Returns
        -------
        int
            STATUS_OK (0) when it does; OUTSIDE_IMAGE, NO_DATA or the scene's
            status otherwise.
        """
        d = dem._struct()
        e = EllipsoidParams(ellipsoid.a, ellipsoid.e2)
        return int(lib.geolocate_scene_covers(self._ptr(), ctypes.addressof(e),
                                              ctypes.addressof(d)))

    # --- the older names, kept for callers -------------------------------------------

    def line_times(self, lines: Any) -> np.ndarray:
        """Azimuth times of image lines.

        Parameters
        ----------
        lines : array_like
            Integers or fractional.

        Returns
        -------
        ndarray
            Seconds from the epoch.
        """
        return self.radar(lines, 0.0)[0]

    def sample_ranges(self, samples: Any, line_time: Optional[float] = None) -> np.ndarray:
        """Slant ranges of samples.

        Parameters
        ----------
        samples : array_like
        line_time : float, optional
            The line seen then (for a ground-range image); default line 0.

        Returns
        -------
        ndarray
            Metres.
        """
        line = 0.0 if line_time is None or self.bursts else \
            (float(line_time) - self.first_line_time) / self.line_interval
        return self.radar(line, samples)[1]

    def radar_grid(self, lines: Any = None, samples: Any = None,
                   every: int = 1) -> Tuple[np.ndarray, np.ndarray]:
        """The radar coordinates of a grid of pixels.

        Parameters
        ----------
        lines, samples : array_like, optional
            Default every ``every``-th.
        every : int, optional

        Returns
        -------
        (ndarray, ndarray)
            azimuth_times (lines,) and slant_ranges: (samples,) for a
            slant-range image, (lines, samples) for a ground-range one.
        """
        lines = np.arange(0, self.lines, every) if lines is None else np.asarray(lines)
        samples = np.arange(0, self.samples, every) if samples is None else np.asarray(samples)
        t, r, _ = self.radar(lines[:, None], samples[None, :])
        t = t[:, 0] if samples.size else self.radar(lines, 0.0)[0]
        if not self.ground_range:
            r = r[0] if lines.size else self.radar(0.0, samples)[1]
        return t, r

    def pixel_of(self, azimuth_time: Any, slant_range: Any) -> Tuple[np.ndarray, np.ndarray]:
        """(line, sample) of radar coordinates.

        Parameters
        ----------
        azimuth_time, slant_range : array_like

        Returns
        -------
        (ndarray, ndarray)
            Fractional lines and samples, NaN outside the image.
        """
        return self.pixel(azimuth_time, slant_range)[:2]

    # --- readers ------------------------------------------------------------------------

    @classmethod
    def from_sentinel1(cls, path: Any, *, swath: Optional[str] = None,
                       polarisation: Optional[str] = None, orbit: Any = None) -> "Scene":
        """The Scene of a Sentinel-1 product.

        Parameters
        ----------
        path : str or path-like
            An annotation file (plain or gzipped), a SAFE folder, a zipped
            SAFE or a /vsizip/ path.
        swath, polarisation : str, optional
            Which annotation of a SAFE ("iw2", "vv") where it holds more
            than one.
        orbit : str, path-like or orbit_file.OrbitFile, optional
            An AUX_POEORB or AUX_RESORB file, whose vectors around the scene
            replace the annotation's (orbit_file.with_orbit_file).

        Returns
        -------
        Scene
            With the Annotation read as ``annotation``.
        """
        try:
            a = sentinel1.read(path, swath, polarisation)
        except OSError as e:
            raise ValueError("%s: not a readable annotation file: %s" % (path, e)) from None
        s = cls(**sentinel1.scene_fields(a))
        s.annotation = a
        if orbit is not None:
            from .orbit_file import with_orbit_file
            s = with_orbit_file(s, orbit)
        return s


def _scene_from(fields):
    return Scene(**fields)


def read_annotation(path: Any, *, swath: Optional[str] = None,
                    polarisation: Optional[str] = None, orbit: Any = None) -> Scene:
    """The Scene of a Sentinel-1 product (see Scene.from_sentinel1).

    Parameters
    ----------
    path : str or path-like
        An annotation file (plain or gzipped), SAFE folder, zip or /vsizip/
        path.
    swath, polarisation : str, optional
        Which annotation of a SAFE.
    orbit : str, path-like or orbit_file.OrbitFile, optional
        An orbit file whose orbit replaces the annotation's.

    Returns
    -------
    Scene
    """
    return Scene.from_sentinel1(path, swath=swath, polarisation=polarisation, orbit=orbit)
