# SPDX-License-Identifier: MIT
"""Range-Doppler geometry from orbit state vectors: the orbit interpolated
to any time, pixel to ground (slant range, Doppler, terrain height) and
ground to pixel (azimuth time and slant range of a ground point), over
NumPy and Dask arrays.

Doppler convention: f_D = 2 V . (T - P) / (lambda R), positive for a target
ahead of the platform. Zero Doppler (f_D = 0, where the wavelength is not
used) is the plane through the platform perpendicular to its full
Earth-fixed velocity, the geometry every focused product (Sentinel-1 among
them) is given in; ``geolocate``'s squint 0 is a different plane, vertical
and perpendicular to the horizontal velocity, and lands 0.4 to 2 km along
track from it on a real orbit.

Times of an Orbit are seconds from its epoch: give them as floats (the
epoch is then whatever the caller counts from, and may be named with
``epoch=``) or as ``numpy.datetime64`` (the epoch is then the first time
unless given). Every routine that takes a time takes either form, and
refuses NaT and datetime64 values outside what datetime64[ns] holds
(1677-09-21 to 2262-04-11) with a ValueError naming the argument, as it
refuses non-finite float seconds where a time must be known (the state
vectors' times and the epoch).
"""

import functools
from collections import namedtuple
from typing import Any, Optional, Tuple

import numpy as np

from . import _dask, _engine
from ._optional import require
from ._engine import F8, I4, Operand, broadcast_shape, real_array
from ._lib import OrbitRecord, lib
from ._common import LOOK_RIGHT, _any_dask, _ellipsoid, _look_side, _ptr, _shape_of
from .ellipsoid import WGS84
from .height import solve, stack, unstack

__all__ = ["SPEED_OF_LIGHT", "Orbit", "OrbitError", "RadarCoordinates", "geolocate_doppler",
           "radar_coordinates", "ImageGeolocation", "doppler_image"]

_NS = np.timedelta64(1, "ns")

# The speed of light in vacuum, m/s, exact by the definition of the metre
# (the library's GEOLOCATE_SPEED_OF_LIGHT): R = c tau / 2.
SPEED_OF_LIGHT = 299792458.0


class OrbitError(ValueError):
    """State vectors the library cannot interpolate, or a time outside them."""


class Orbit:
    """Earth-fixed state vectors of a platform, interpolated by the library
    (geolocate_orbit_interpolate: positions from the positions and
    velocities from the velocities, each by a polynomial through the 8
    neighbouring vectors; no extrapolation). The package's one orbit: every
    routine that takes state vectors (range-Doppler, the terrain layers,
    map to radar) takes an Orbit, and ``Orbit.of`` makes one of anything
    holding ``times``, ``positions`` and ``velocities`` (a scene.Scene).

    Parameters
    ----------
    times : array_like, shape (n,)
        Strictly increasing: seconds (floats) from the epoch, or
        numpy.datetime64.
    positions : array_like, shape (n, 3)
        ECEF (unit of a; metres for the Earth).
    velocities : array_like, shape (n, 3)
        ECEF, per second.
    epoch : numpy.datetime64, optional
        The instant time 0 stands for; default the first time when times
        are datetime64, None for float times.

    Attributes
    ----------
    times, positions, velocities : ndarray
        Read-only copies; ``times`` holds the seconds from the epoch.
    epoch : numpy.datetime64 or None
        ``seconds(t)`` turns datetime64 times into seconds from it and
        ``datetime(s)`` back.
    record : OrbitRecord
        The library's geolocate_orbit over the arrays, built once.

    Raises
    ------
    ValueError
        For arrays of the wrong shape; OrbitError (a ValueError) for times
        not finite and strictly increasing or vectors not finite.
    """

    def __init__(self, times: Any, positions: Any, velocities: Any, *,
                 epoch: Any = None) -> None:
        t = np.asarray(times)
        if epoch is not None:
            epoch = _engine.datetime_ns("epoch", _datetime("epoch", epoch))[()]
        if t.dtype.kind == "M":
            t = _engine.datetime_ns("times", t)
            if epoch is None and t.size:
                epoch = t.flat[0]
        self.epoch = epoch
        self.times = self._seconds(t, "times") if t.dtype.kind == "M" else real_array("times", t).copy()
        self.positions = real_array("positions", positions).copy()
        self.velocities = real_array("velocities", velocities).copy()
        n = self.times.shape
        if len(n) != 1:
            raise ValueError("times must be one-dimensional, got shape %s" % (n,))
        for name, a in (("positions", self.positions), ("velocities", self.velocities)):
            if a.shape != (n[0], 3):
                raise ValueError("%s must have shape (%d, 3) for %d times, got %s"
                                 % (name, n[0], n[0], a.shape))
        for a in (self.times, self.positions, self.velocities):
            a.flags.writeable = False
        self._check()
        # The library's record over the arrays, which this object owns and
        # never changes: built once, valid while the Orbit lives.
        self._record = OrbitRecord(n[0], self.times.ctypes.data, self.positions.ctypes.data,
                                   self.velocities.ctypes.data)

    @classmethod
    def of(cls, orbit: Any) -> "Orbit":
        """The Orbit of anything that holds state vectors.

        Parameters
        ----------
        orbit : Orbit, object or tuple
            An Orbit (returned as it is); an object with ``times``,
            ``positions`` and ``velocities`` (and optionally ``epoch``), as a
            scene.Scene; or a (times, positions, velocities) tuple.

        Returns
        -------
        Orbit
            Over the same numbers (copies, read-only).
        """
        if isinstance(orbit, cls):
            return orbit
        if isinstance(orbit, tuple):
            return cls(*orbit)
        epoch = getattr(orbit, "epoch", None)
        return cls(orbit.times, np.reshape(orbit.positions, (-1, 3)),
                   np.reshape(orbit.velocities, (-1, 3)), epoch=epoch)

    @property
    def record(self) -> OrbitRecord:
        """The library's geolocate_orbit over this orbit's arrays (a ctypes
        record, valid while the Orbit lives)."""
        return self._record

    def _check(self):
        t = self.times
        if not np.isfinite(t).all():
            raise OrbitError("the orbit's times must be finite")
        bad = np.flatnonzero(np.diff(t) <= 0)
        if bad.size:
            raise OrbitError("the orbit's times must be strictly increasing: time %d (%r) "
                             "follows %r" % (bad[0] + 1, t[bad[0] + 1], t[bad[0]]))
        if not (np.isfinite(self.positions).all() and np.isfinite(self.velocities).all()):
            raise OrbitError("the orbit's positions and velocities must be finite")

    def __reduce__(self):
        return (_orbit_from, (self.times, self.positions, self.velocities, self.epoch))

    def __repr__(self):
        span = (self.times[0], self.times[-1]) if self.times.size else (np.nan, np.nan)
        return "Orbit(%d state vectors, %.3f s to %.3f s from %s)" % (
            self.times.size, span[0], span[1], self.epoch if self.epoch is not None else "t = 0")

    @property
    def span(self) -> Tuple[float, float]:
        """(first, last) time, seconds from the epoch."""
        return (float(self.times[0]), float(self.times[-1]))

    def seconds(self, t: Any) -> Any:
        """Times as float seconds from the epoch.

        Parameters
        ----------
        t : array_like or dask array
            numpy.datetime64 times, converted to the nanosecond and then
            divided once by 1e9; anything else is taken as seconds already.

        Returns
        -------
        ndarray or dask array
            float64 seconds from the epoch.

        Raises
        ------
        ValueError
            For NaT, a time datetime64[ns] cannot hold, or one more than
            292 years from the epoch.
        """
        return self._seconds(t, "time")

    def _seconds(self, t, name):
        if _engine.is_dask(t):
            if np.dtype(t.dtype).kind == "M":
                return t.map_blocks(self._seconds, name, dtype=F8)
            return t
        a = np.asarray(t)
        if a.dtype.kind != "M":
            return real_array(name, a)
        if self.epoch is None:
            raise TypeError("this orbit's times are seconds from an unnamed epoch: give times "
                            "as seconds, or build the Orbit with epoch=")
        return _engine.seconds_from(name, a, self.epoch, "the orbit's epoch")

    def datetime(self, seconds: Any) -> np.ndarray:
        """Seconds from the epoch as instants.

        Parameters
        ----------
        seconds : array_like
            Seconds from the epoch.

        Returns
        -------
        ndarray of datetime64[ns]
            Rounded to the nanosecond; NaN (a time not found, as
            radar_coordinates gives) is NaT.

        Raises
        ------
        ValueError
            For a time datetime64[ns] cannot hold.
        """
        if self.epoch is None:
            raise TypeError("this orbit has no epoch to count from")
        s = real_array("seconds", seconds)
        ns = np.rint(s * 1e9) + float(self.epoch.view(np.int64))
        nan = np.isnan(s)
        # Within int64, NaT (its most negative value) excluded.
        bad = ~nan & ~((ns > -(2.0 ** 63)) & (ns < 2.0 ** 63))
        if bad.any():
            raise ValueError("seconds: %r s from the epoch %s is outside the times "
                             "datetime64[ns] can hold (%s)" % (
                                 float(s.ravel()[np.flatnonzero(bad.ravel())[0]]), self.epoch,
                                 _engine.NS_RANGE))
        d = np.rint(np.where(nan, 0.0, s) * 1e9).astype(np.int64) * _NS
        return np.where(nan, np.datetime64("NaT", "ns"), self.epoch + d)[()]

    def interpolate(self, t: Any) -> Tuple[Any, Any]:
        """Position and velocity at times.

        One library call per time (about a microsecond each); a whole
        image's lines are better served by ``doppler_image``, which
        interpolates once per line in C.

        Parameters
        ----------
        t : array_like or dask array
            Times of any shape: seconds from the epoch or datetime64.

        Returns
        -------
        (ndarray, ndarray)
            Positions and velocities, each of shape t.shape + (3,).

        Raises
        ------
        OrbitError
            For a time outside the state vectors' span.
        """
        s = self.seconds(t)
        if _engine.is_dask(s):
            r = _dask.apply(functools.partial(_interp_block, self), (s,), (0,), s.shape, (6,))
            return r[..., :3], r[..., 3:]
        s = np.asarray(s, np.float64)
        pos, vel = np.empty(s.shape + (3,)), np.empty(s.shape + (3,))
        status = np.empty(s.shape, I4)
        self._interpolate(s, pos, vel, status)
        bad = np.flatnonzero(status.ravel() != 0)
        if bad.size:
            i = bad[0]
            raise OrbitError("cannot interpolate the orbit at %d of %d times; the first, %r s, "
                             "%s" % (bad.size, s.size, s.ravel()[i],
                                     _orbit_status_text(status.ravel()[i], self)))
        return pos, vel

    def _interpolate(self, s, pos, vel, status):
        # One library call per time; the state vectors are passed once.
        n = self.times.size
        tp, pp, vp = (a.ctypes.data for a in (self.times, self.positions, self.velocities))
        flat_s, flat_p, flat_v = s.ravel(), pos.reshape(-1, 3), vel.reshape(-1, 3)
        flat_st = status.ravel()
        f = lib.geolocate_orbit_interpolate
        pa, va = flat_p.ctypes.data, flat_v.ctypes.data
        for k in range(flat_s.size):
            flat_st[k] = f(n, tp, pp, vp, float(flat_s[k]), pa + 24 * k, va + 24 * k)


def _datetime(name, x):
    """An epoch as datetime64 in its own unit (for a checked conversion)."""
    try:
        return np.datetime64(x)
    except (ValueError, TypeError) as e:
        raise ValueError("%s: %r is not a time: %s" % (name, x, e)) from None


def _orbit_from(times, positions, velocities, epoch):
    return Orbit(times, positions, velocities, epoch=epoch)


def _interp_block(orbit, s):
    p, v = orbit.interpolate(s)
    return np.concatenate([p, v], axis=-1)


def _orbit_status_text(code, orbit):
    span = orbit.span if orbit.times.size else (np.nan, np.nan)
    return {1: "is outside the state vectors' span [%r, %r] s (no extrapolation)" % span,
            2: "needs more state vectors than the %d given" % orbit.times.size,
            3: "finds the state vectors' times not strictly increasing or not finite"}.get(
                int(code), "failed with status %d" % code)


# --- pixel to ground ---------------------------------------------------------------


def geolocate_doppler(position: Any, velocity: Any, slant_range: Any, doppler: Any = 0.0,
                      wavelength: Any = 0.0, look_side: Any = LOOK_RIGHT,
                      terrain_height: Any = 0.0, ellipsoid: Any = WGS84, *, deg: bool = False,
                      threads: Optional[int] = None) -> Any:
    """Ground points of range-Doppler samples (library routine
    geolocate_doppler_, through geolocate_doppler_batch): the point T at the
    slant range from the platform, at the Doppler f_D = 2 V . (T - P) /
    (lambda R) and at terrain_height above the ellipsoid.

    Parameters
    ----------
    position, velocity : array_like or dask array, shape (..., 3)
        ECEF: the platform at the sample's azimuth time
        (``Orbit.interpolate``), the velocity Earth-fixed, per second.
    slant_range : array_like or dask array
        Unit of a (c tau / 2 for a two-way time tau).
    doppler : array_like or dask array, optional
        Hz, positive ahead; 0 (the default) is zero Doppler.
    wavelength : array_like or dask array, optional
        Unit of a; not used where doppler is 0.
    look_side : LookSide or array_like, optional
        LOOK_RIGHT (Sentinel-1) or LOOK_LEFT, or an array of them.
    terrain_height : array_like or dask array, optional
        Unit of a, per sample or one for all.
    ellipsoid : Ellipsoid, optional
    deg : bool, optional
        Give the angles in degrees.
    threads : int, optional
        Threads (None: all cores); the bits do not depend on it.

    All arrays broadcast like NumPy's operands.

    Returns
    -------
    SolvedGeolocation
        latitude, longitude, height, look_angle, incidence_angle,
        iterations, status; angles in radians (degrees with deg=True); NaN
        where status is not Status.OK.
    """
    ell = _ellipsoid(ellipsoid)
    side = _look_side(look_side)
    args = (position, velocity, slant_range, doppler, wavelength, terrain_height)
    named = [("position", _shape_of("position", position, 1)),
             ("velocity", _shape_of("velocity", velocity, 1)),
             ("slant_range", _shape_of("slant_range", slant_range)),
             ("doppler", _shape_of("doppler", doppler)),
             ("wavelength", _shape_of("wavelength", wavelength)), ("look_side", side.shape),
             ("terrain_height", _shape_of("terrain_height", terrain_height))]
    shape = broadcast_shape(named)
    if _any_dask(*args):
        r = _dask.apply(functools.partial(_doppler_block, ell, deg), args[:5] + (side, args[5]),
                        (1, 1, 0, 0, 0, 0, 0), shape, (7,))
        return unstack(r)
    pos, vel = real_array("position", position), real_array("velocity", velocity)
    rng, fd = real_array("slant_range", slant_range), real_array("doppler", doppler)
    lam, ht = real_array("wavelength", wavelength), real_array("terrain_height", terrain_height)
    e = _ptr(ell._params)

    def call(n, a, s):
        lib.geolocate_doppler_batch(n, a[0], s[0], a[1], s[1], a[2], s[2], a[3], s[3], a[4], s[4],
                                    a[5], s[5], a[6], s[6], e, a[7], s[7], a[8], s[8], a[9], s[9],
                                    a[10], s[10], a[11], s[11])

    return solve(call, shape, [Operand(pos, shape, (3,)), Operand(vel, shape, (3,)),
                               Operand(rng, shape), Operand(fd, shape), Operand(lam, shape),
                               Operand(side, shape), Operand(ht, shape)], deg, threads)


def _doppler_block(ell, deg, pos, vel, rng, fd, lam, side, ht):
    return stack(geolocate_doppler(pos, vel, rng, fd, lam, side, ht, ell, deg=deg, threads=1))


# --- ground to pixel ---------------------------------------------------------------

RadarCoordinates = namedtuple("RadarCoordinates", "azimuth_time slant_range iterations status")

# Targets per library call of radar_coordinates: fixed, so that the start
# each target gets from its predecessor, and so the bits, do not depend on
# the number of threads.
RADAR_BLOCK = 4096


def radar_coordinates(orbit: Any, latitude: Any, longitude: Any, height: Any = 0.0,
                      doppler: Any = 0.0, wavelength: Any = 0.0, ellipsoid: Any = WGS84, *,
                      deg: bool = False, row_length: Optional[int] = None,
                      threads: Optional[int] = None) -> RadarCoordinates:
    """Azimuth time and slant range at which ground points are seen at a
    Doppler: ground to pixel (library routine
    geolocate_radar_coordinates_batch), the map-to-radar lookup included.

    Parameters
    ----------
    orbit : Orbit
        The state vectors (or anything ``Orbit.of`` takes, as a
        scene.Scene).
    latitude, longitude : array_like or dask array
        The targets' geodetic coordinates: radians, or degrees with
        ``deg=True``.
    height : array_like or dask array, optional
        Height above the ellipsoid, unit of a.
    doppler : array_like or dask array, optional
        Hz per target, positive ahead; 0 for zero Doppler.
    wavelength : float, optional
        One for all, unit of a; unused at 0 Hz.
    ellipsoid : Ellipsoid, optional
    deg : bool, optional
        Take latitude and longitude in degrees.
    row_length : int, optional
        None (the default): the targets are solved in blocks of RADAR_BLOCK
        in C order, each target's Newton iteration starting from its
        predecessor's solution. A number: the targets form rows of that
        many in C order (0: one row of all), each row starting afresh, as a
        map grid's rows do in geolocate_terrain_radar_coordinates (the
        same times and ranges, bit for bit) and geolocate_scene_map_to_radar
        (its times within 6.7e-13 s, its ranges within 8.4e-9 m, measured:
        it starts each target from a prediction); rows are split over
        threads at row boundaries.
    threads : int, optional
        Threads for the blocks or rows; the bits do not depend on it.

    Returns
    -------
    RadarCoordinates
        azimuth_time (seconds from the orbit's epoch, see
        ``Orbit.datetime``), slant_range, iterations and status (a
        GEOLOCATE_RADAR_ code: 0 OK, 1 outside the orbit's span, 2 not
        converged, 3 bad orbit, 4 bad input), each of the targets' shape;
        NaN where the status is not 0.

    Notes
    -----
    Dask chunks are blocks (or rows) of their own, so a Dask result agrees
    with the NumPy one to the routine's tolerance (1e-10 s), not bit for
    bit, unless the chunks hold whole rows.
    """
    orbit = Orbit.of(orbit)
    ell = _ellipsoid(ellipsoid)
    args = (latitude, longitude, height, doppler)
    names = ("latitude", "longitude", "height", "doppler")
    shape = broadcast_shape([(n, _shape_of(n, a)) for n, a in zip(names, args)])
    lam = real_array("wavelength", wavelength)
    if lam.shape != ():
        raise ValueError("wavelength must be one number for all targets, got shape %s"
                         % (lam.shape,))
    if row_length is not None and (isinstance(row_length, bool) or
                                   not isinstance(row_length, (int, np.integer)) or
                                   row_length < 0):
        raise ValueError("row_length must be a non-negative integer or None, got %r"
                         % (row_length,))
    if _any_dask(*args):
        r = _dask.apply(functools.partial(_radar_block, orbit, float(lam), ell, deg, row_length),
                        args, (0, 0, 0, 0), shape, (4,))
        return RadarCoordinates(r[..., 0], r[..., 1], r[..., 2].astype(I4),
                                r[..., 3].astype(I4))
    lat, lon, h, fd = (real_array(n, a) for n, a in zip(names, args))
    target = np.empty(tuple(shape) + (3,))
    target[..., 0] = np.radians(lat) if deg else lat
    target[..., 1] = np.radians(lon) if deg else lon
    target[..., 2] = h
    fd = np.ascontiguousarray(np.broadcast_to(fd, shape))
    total = int(np.prod(shape, dtype=np.int64))
    t, r = np.empty(shape), np.empty(shape)
    steps, status = np.empty(shape, I4), np.empty(shape, I4)
    e = _ptr(ell._params)
    n = orbit.times.size
    ot, op, ov = (a.ctypes.data for a in (orbit.times, orbit.positions, orbit.velocities))
    base = [target.ctypes.data, fd.ctypes.data, t.ctypes.data, r.ctypes.data, steps.ctypes.data,
            status.ctypes.data]
    size = [24, 8, 8, 8, 4, 4]
    # One library call a block (or a row): each call's first target starts
    # afresh, each next one from its predecessor.
    step = RADAR_BLOCK if row_length is None else (row_length or max(total, 1))

    def block(start):
        count = min(step, total - start)
        a = [b + start * s for b, s in zip(base, size)]
        lib.geolocate_radar_coordinates_batch(n, ot, op, ov, e, count, a[0], 3, a[1], 1,
                                              float(lam), a[2], 1, a[3], 1, a[4], 1, a[5], 1)

    _engine.parallel_map(block, range(0, total, step), threads)
    res = RadarCoordinates(t, r, steps, status)
    return RadarCoordinates(*(x[()] for x in res)) if shape == () else res


def _radar_block(orbit, lam, ell, deg, row_length, lat, lon, h, fd):
    return stack(radar_coordinates(orbit, lat, lon, h, fd, lam, ell, deg=deg,
                                   row_length=row_length, threads=1))


# --- a whole image -------------------------------------------------------------------

ImageGeolocation = namedtuple("ImageGeolocation",
                              "latitude longitude height look_angle incidence_angle status")

# Lines per library call when an image is split over threads.
IMAGE_LINES = 16


def _axis(name, axis, convert):
    """An image axis: an array of values, or (first, step, count) of the
    regular law. Returns (values or None, first, step, count)."""
    if isinstance(axis, tuple):
        if len(axis) != 3:
            raise ValueError("%s must be an array or (first, step, count), got %r" % (name, axis))
        first, step, count = axis
        if isinstance(count, bool) or not isinstance(count, (int, np.integer)) or count < 0:
            raise ValueError("%s: the count must be a non-negative integer, got %r"
                             % (name, count))
        if np.asarray(step).dtype.kind == "m":
            # A timedelta64 step in seconds (float() would give its count
            # of its own unit).
            if np.isnat(step):
                raise ValueError("%s: the step is NaT (not a time interval)" % name)
            step = np.timedelta64(step) / np.timedelta64(1, "s")
        return None, float(convert(first)), float(step), int(count)
    v = np.ascontiguousarray(convert(axis), dtype=np.float64)
    if v.ndim != 1:
        raise ValueError("%s must be one-dimensional, got shape %s" % (name, v.shape))
    return v, 0.0, 0.0, v.size


def _plane(name, x, shape):
    """A per-pixel input broadcast to the image's (lines, samples): the array
    and its strides in elements (0 for a broadcast axis)."""
    a = real_array(name, x)
    try:
        a = np.broadcast_to(a, shape)
    except ValueError:
        raise ValueError("%s of shape %s does not broadcast to the image's %s"
                         % (name, a.shape, shape)) from None
    if any(s % 8 for s in a.strides):
        a = np.ascontiguousarray(a)
    return a, a.strides[0] // 8, a.strides[1] // 8


def doppler_image(orbit: Orbit, azimuth_time: Any, slant_range: Any, doppler: Any = 0.0,
                  wavelength: float = 0.0, look_side: Any = LOOK_RIGHT,
                  terrain_height: Any = 0.0, ellipsoid: Any = WGS84, *, deg: bool = False,
                  threads: Optional[int] = None, chunks: Any = None) -> ImageGeolocation:
    """Every pixel of a radar image to the ground (library routine
    geolocate_doppler_image): the orbit interpolated once per line.

    Parameters
    ----------
    orbit : Orbit
    azimuth_time : array_like or tuple
        The lines' times: an array (seconds from the orbit's epoch, or
        datetime64), or (first, interval, lines) for
        t_i = first + i interval.
    slant_range : array_like or tuple
        The samples' ranges: an array, or (first, spacing, samples) for
        R_j = first + j spacing (unit of a).
    doppler, terrain_height : array_like or dask array, optional
        Per pixel (Hz; unit of a), broadcast to (lines, samples).
    wavelength : float, optional
        One for the image, unit of a.
    look_side : LookSide, optional
        One for the image.
    ellipsoid : Ellipsoid, optional
    deg : bool, optional
        Give the angles in degrees.
    threads : int, optional
        Threads for the lines (None: all cores).
    chunks : optional
        None: NumPy arrays out, the lines split over ``threads``; else Dask
        arrays of these chunks ((lines, samples), as dask.array takes
        them), one library call per block.

    Returns
    -------
    ImageGeolocation
        latitude, longitude, height, look_angle, incidence_angle (radians,
        or degrees with deg=True) and status, each of shape (lines,
        samples). Any split (threads, chunks) gives the same bits as one
        call.
    """
    ell = _ellipsoid(ellipsoid)
    side = _look_side(look_side)
    if side.shape != ():
        raise ValueError("look_side must be one value for the image")
    lt, t0, dt, lines = _axis("azimuth_time", azimuth_time,
                              lambda t: orbit._seconds(t, "azimuth_time"))
    rs, r0, dr, samples = _axis("slant_range", slant_range, lambda x: x)
    shape = (lines, samples)
    lam = float(real_array("wavelength", wavelength))
    if chunks is not None or _any_dask(doppler, terrain_height):
        if chunks is not None:
            _dask.check_blocks("doppler_image", shape, chunks)
        da = require("dask.array", "python3-dask", "Dask arrays")
        fd = da.broadcast_to(da.asarray(doppler), shape)
        ht = da.broadcast_to(da.asarray(terrain_height), shape)
        if chunks is not None:
            fd, ht = fd.rechunk(chunks), ht.rechunk(chunks)
        ht = ht.rechunk(fd.chunks)
        block = functools.partial(_image_block, orbit, lt, t0, dt, rs, r0, dr, lam, int(side),
                                  ell, deg)
        r = da.map_blocks(block, fd, ht, dtype=np.float64, new_axis=2, chunks=fd.chunks + ((6,),))
        return ImageGeolocation(*(r[..., i] if i < 5 else r[..., i].astype(I4)
                                  for i in range(6)))
    _engine.check_cells("doppler_image: an image", shape,
                        "pass chunks= for lazy Dask arrays, or compute the image in parts")
    fd, fls, fss = _plane("doppler", doppler, shape)
    ht, hls, hss = _plane("terrain_height", terrain_height, shape)
    out = [np.empty(shape) for _ in range(5)] + [np.empty(shape, I4)]
    _image_lines(orbit, lt, t0, dt, 0, rs, r0, dr, 0, fd, fls, fss, lam, int(side), ht, hls, hss,
                 ell, out, threads)
    if deg:
        for i in (0, 1, 3, 4):
            np.degrees(out[i], out=out[i])
    return ImageGeolocation(*out)


def _image_lines(orbit, lt, t0, dt, line0, rs, r0, dr, sample0, fd, fls, fss, lam, side, ht, hls,
                 hss, ell, out, threads):
    """The block of lines and samples from (line0, sample0) of the image,
    as large as the packed (lines, samples) arrays of out, split over
    threads in runs of IMAGE_LINES lines. lt and rs are the whole image's
    line times and ranges (or None for the regular laws); fd and ht the
    block's own Doppler and height planes."""
    lines, samples = out[0].shape
    if lines == 0 or samples == 0:
        return
    e = _ptr(ell._params)
    n = orbit.times.size
    ot, op, ov = (a.ctypes.data for a in (orbit.times, orbit.positions, orbit.velocities))
    rp = rs.ctypes.data if rs is not None else None

    def run_lines(k0):
        k = min(IMAGE_LINES, lines - k0)
        ltp = lt.ctypes.data + 8 * (line0 + k0) if lt is not None else None
        rsp = rp + 8 * sample0 if rp is not None else None
        o = [x.ctypes.data + x.itemsize * k0 * samples for x in out]
        lib.geolocate_doppler_image(
            n, ot, op, ov, line0 + k0, k, ltp, t0, dt, sample0, samples,
            rsp, r0, dr,
            fd.ctypes.data + 8 * k0 * fls, fls, fss, lam, side,
            ht.ctypes.data + 8 * k0 * hls, hls, hss, e, o[0], o[1], o[2], o[4], o[3], o[5],
            samples)

    nthreads = min(_engine.thread_count(threads), max(1, lines * samples // _engine.MIN_PER_THREAD))
    _engine.parallel_map(run_lines, range(0, lines, IMAGE_LINES), nthreads)


def _image_block(orbit, lt, t0, dt, rs, r0, dr, lam, side, ell, deg, fd, ht, block_info=None):
    (l0, l1), (s0, s1) = block_info[0]["array-location"]
    shape = (l1 - l0, s1 - s0)
    fd, fls, fss = _plane("doppler", fd, shape)
    ht, hls, hss = _plane("terrain_height", ht, shape)
    out = [np.empty(shape) for _ in range(5)] + [np.empty(shape, I4)]
    _image_lines(orbit, lt, t0, dt, l0, rs, r0, dr, s0, fd, fls, fss, lam, side, ht, hls, hss,
                 ell, out, 1)
    if deg:
        for i in (0, 1, 3, 4):
            np.degrees(out[i], out=out[i])
    return np.stack([np.asarray(x, np.float64) for x in out], axis=-1)
