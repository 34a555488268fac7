# SPDX-License-Identifier: MIT
"""The library's routines over NumPy (and Dask) arrays.

Angles are radians unless ``deg=True``; lengths are in the unit of the
ellipsoid's semi-major axis (metres for WGS84 and GRS80). Arguments
broadcast against one another like NumPy's own functions; a triple (an ECEF
position, say) is the last axis, of length 3. Every function calls one of
the library's batch routines over whole runs of samples, so its results
equal, bit for bit, those of the single-sample C routine. Latitudes beyond
a pole and masked arrays are refused with a ValueError and a TypeError.
"""

import ctypes
import enum
import functools
from collections import namedtuple
from typing import Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _dask, _engine
from ._engine import F8, I4, Operand, broadcast_shape, check_triple, real_array, run
from ._lib import LLH_TO_XYZ, SCH_TO_XYZ, XYZ_TO_LLH, XYZ_TO_SCH, SchFrame, lib
from .ellipsoid import WGS84, Ellipsoid

__all__ = [
    "LookSide", "LOOK_RIGHT", "LOOK_LEFT", "Geodetic", "SCH", "Geolocation",
    "geodetic_to_ecef", "ecef_to_geodetic", "east_radius", "north_radius", "heading_radius",
    "enu_basis", "SCHFrame", "geolocate", "last_ellipsoid",
]


class LookSide(enum.IntEnum):
    """The side the radar looks to, relative to the flight direction. The
    values are the library's codes, which it uses as a signed multiplier."""

    RIGHT = -1
    LEFT = 1


LOOK_RIGHT = LookSide.RIGHT
LOOK_LEFT = LookSide.LEFT

# An ellipsoid argument: an Ellipsoid or an (a, e2) pair.
EllipsoidLike = Union[Ellipsoid, Tuple[float, float]]
LookSideLike = Union[LookSide, int, str, ArrayLike]

Geodetic = namedtuple("Geodetic", "latitude longitude height")
SCH = namedtuple("SCH", "s c h")
Geolocation = namedtuple("Geolocation", "latitude longitude height look_angle incidence_angle")


# --- argument handling ----------------------------------------------------------


def _ellipsoid(e):
    if isinstance(e, Ellipsoid):
        return e
    if isinstance(e, tuple) and len(e) == 2:
        return Ellipsoid(*e)
    raise TypeError("ellipsoid must be an Ellipsoid (e.g. geolocate.WGS84) or an (a, e2) "
                    "tuple, got %r" % (e,))


def _any_dask(*xs):
    return any(_engine.is_dask(x) for x in xs)


def _shape_of(name, x, core=0):
    """Shape (sample part) of x without converting it; checks the dtype."""
    if _engine.is_dask(x):
        _engine.check_dtype(name, x)
        shape = tuple(x.shape)
        if any(s != s for s in shape):  # NaN: chunks of unknown size
            raise ValueError("%s is a Dask array of unknown chunk sizes (shape %s), as after "
                             "boolean indexing; call %s.compute_chunk_sizes() first"
                             % (name, shape, name))
    else:
        shape = real_array(name, x).shape
    if core:
        check_triple(name, shape)
        return shape[:-1]
    return shape


def _rad(x):
    return np.asarray(np.radians(x))


def _plain(shape, res):
    """NumPy's convention: a result of sample shape () is a scalar."""
    if shape != ():
        return res
    if isinstance(res, tuple):
        return type(res)(*(np.float64(r) if np.ndim(r) == 0 else r for r in res))
    return np.float64(res) if np.ndim(res) == 0 else res


def _no_out_with_dask(out):
    if out is not None:
        raise TypeError("out= is not supported with Dask arrays")


def _ptr(a):
    return ctypes.addressof(a)


def _triple_out(names, out, shape, inputs):
    """(buffer of shape (..., 3), the caller's three out arrays or None,
    whether the buffer is those arrays themselves).

    out may be None, or a sequence of three arrays; when the three are
    interleaved views of one (..., 3) array they are written directly."""
    if out is None:
        return np.empty(tuple(shape) + (3,)), None, False
    if len(out) != 3:
        raise ValueError("out must be a sequence of %d arrays (%s)" % (3, ", ".join(names)))
    outs = [_engine.out_array("out[%d] (%s)" % (i, n), o, shape, inputs)
            for i, (n, o) in enumerate(zip(names, out))]
    _engine.check_disjoint(list(zip(names, outs)))
    a, b, c = outs
    if (a.strides == b.strides == c.strides and a.flags.aligned
            and b.ctypes.data == a.ctypes.data + 8 and c.ctypes.data == a.ctypes.data + 16
            and all(s % 8 == 0 for s in a.strides)):
        view = np.lib.stride_tricks.as_strided(a, tuple(shape) + (3,), a.strides + (8,))
        return view, outs, True
    return np.empty(tuple(shape) + (3,)), outs, False


def _finish_triple(buf, outs, direct, deg_mask, wrap):
    parts = [buf[..., i] for i in range(3)]
    if outs is None:
        return wrap(*(np.degrees(p) if d else p for p, d in zip(parts, deg_mask)))
    for p, o, d in zip(parts, outs, deg_mask):
        if d:
            np.degrees(p, out=o)
        elif not direct:
            np.copyto(o, p)
    return wrap(*outs)


def _single_out(name, out, shape, inputs, core=()):
    if out is None:
        return np.empty(tuple(shape) + tuple(core)), None
    o = _engine.out_array(name, out, shape, inputs, core)
    buf = _engine.output_buffer(o, len(core))
    return buf, (o if buf is not o else None)


def _done(buf, copy_to):
    if copy_to is not None:
        np.copyto(copy_to, buf)
        return copy_to
    return buf


def _pack(arrays, shape, deg_mask=None):
    """Broadcast arrays into one (..., k) contiguous array (the triples the
    library reads), converting the ones flagged in deg_mask from degrees."""
    packed = np.empty(tuple(shape) + (len(arrays),))
    for i, a in enumerate(arrays):
        if deg_mask is not None and deg_mask[i]:
            np.radians(a, out=packed[..., i])
        else:
            packed[..., i] = a
    return packed


# --- geodetic and ECEF ------------------------------------------------------------


def geodetic_to_ecef(latitude: ArrayLike, longitude: ArrayLike, height: ArrayLike = 0.0, *,
                     ellipsoid: EllipsoidLike = WGS84, deg: bool = False,
                     out: Optional[np.ndarray] = None, threads: Optional[int] = None,
                     fast: bool = False
                     ) -> np.ndarray:
    """ECEF positions of geodetic coordinates (library routine latlon_,
    direction GEOLOCATE_LLH_TO_XYZ); exact to rounding.

    Parameters
    ----------
    latitude, longitude : array_like
        Geodetic latitude and east-positive longitude, rad (degrees with
        ``deg=True``); broadcast together with ``height``.
    height : array_like, optional
        Height along the normal, unit of a; 0 by default.
    ellipsoid : Ellipsoid or (a, e2), optional
        The ellipsoid; WGS84 by default.
    deg : bool, optional
        Angles in and out in degrees instead of radians.
    out : ndarray, optional
        Array of the result's shape to write into (float64).
    threads : int, optional
        Threads to split large inputs over; None: all cores.
    fast : bool, optional
        True: latlon_batch_fast (vector kernels, within nanometres of the
        exact results; see the header and docs/fast.md).

    Returns
    -------
    ndarray
        ECEF positions, shape (..., 3), unit of a.
    """
    ell = _ellipsoid(ellipsoid)
    args = (latitude, longitude, height)
    names = ("latitude", "longitude", "height")
    shape = broadcast_shape([(n, _shape_of(n, a)) for n, a in zip(names, args)])
    if _any_dask(*args):
        _no_out_with_dask(out)
        return _dask.apply(functools.partial(_g2e_block, ell, deg, fast), args, (0, 0, 0), shape,
                           (3,))
    lat, lon, h = (real_array(n, a) for n, a in zip(names, args))
    _engine.check_latitude("latitude", lat, deg)
    llh = _pack((lat, lon, h), shape, (deg, deg, False))
    buf, copy_to = _single_out("out", out, shape, (lat, lon, h), (3,))
    e = _ptr(ell._params)
    batch = lib.latlon_batch_fast if fast else lib.latlon_batch
    run(lambda n, a, s: batch(e, n, a[0], s[0], a[1], s[1], LLH_TO_XYZ), shape,
        [Operand(buf, shape, (3,), output=True), Operand(llh, shape, (3,))], threads)
    return _done(buf, copy_to)


def _g2e_block(ell, deg, fast, lat, lon, h):
    return geodetic_to_ecef(lat, lon, h, ellipsoid=ell, deg=deg, threads=1, fast=fast)


def ecef_to_geodetic(xyz: ArrayLike, *, ellipsoid: EllipsoidLike = WGS84, deg: bool = False,
                     out: Optional[Sequence[np.ndarray]] = None, threads: Optional[int] = None,
                     fast: bool = False
                     ) -> "Geodetic":
    """Geodetic coordinates of ECEF positions by Bowring's single-pass
    closed form (library routine latlon_, direction GEOLOCATE_XYZ_TO_LLH;
    docs/accuracy.md gives its measured error).

    Parameters
    ----------
    xyz : array_like
        ECEF positions, shape (..., 3), unit of a.
    ellipsoid : Ellipsoid or (a, e2), optional
        The ellipsoid; WGS84 by default.
    deg : bool, optional
        Angles in and out in degrees instead of radians.
    out : three ndarrays, optional
        Arrays of the result's shape for latitude, longitude and height.
    threads : int, optional
        Threads to split large inputs over; None: all cores.
    fast : bool, optional
        True: latlon_batch_fast (vector kernels, within nanometres of the
        exact results; see the header and docs/fast.md).

    Returns
    -------
    Geodetic
        Named tuple (latitude, longitude, height) of arrays of shape (...).
    """
    ell = _ellipsoid(ellipsoid)
    shape = _shape_of("xyz", xyz, core=1)
    if _any_dask(xyz):
        _no_out_with_dask(out)
        r = _dask.apply(functools.partial(_e2g_block, ell, deg, fast), (xyz,), (1,), shape, (3,))
        return Geodetic(r[..., 0], r[..., 1], r[..., 2])
    x = real_array("xyz", xyz)
    buf, outs, direct = _triple_out(Geodetic._fields, out, shape, (x,))
    e = _ptr(ell._params)
    batch = lib.latlon_batch_fast if fast else lib.latlon_batch
    run(lambda n, a, s: batch(e, n, a[0], s[0], a[1], s[1], XYZ_TO_LLH), shape,
        [Operand(x, shape, (3,)), Operand(buf, shape, (3,), output=True)], threads)
    return _plain(shape, _finish_triple(buf, outs, direct, (deg, deg, False), Geodetic))


def _e2g_block(ell, deg, fast, xyz):
    return np.stack(ecef_to_geodetic(xyz, ellipsoid=ell, deg=deg, threads=1, fast=fast), axis=-1)


# --- radii and basis ----------------------------------------------------------------


def _radius(fn, name, latitude, ellipsoid, deg, out, threads):
    ell = _ellipsoid(ellipsoid)
    shape = _shape_of("latitude", latitude)
    if _any_dask(latitude):
        _no_out_with_dask(out)
        return _dask.apply(functools.partial(_radius_block, name, ell, deg), (latitude,), (0,),
                           shape, ())
    lat = real_array("latitude", latitude)
    _engine.check_latitude("latitude", lat, deg)
    if deg:
        lat = _rad(lat)
    buf, copy_to = _single_out("out", out, shape, (lat,))
    e = _ptr(ell._params)
    run(lambda n, a, s: fn(e, n, a[0], s[0], a[1], s[1]), shape,
        [Operand(lat, shape), Operand(buf, shape, output=True)], threads)
    return _plain(shape, _done(buf, copy_to)) if out is None else _done(buf, copy_to)


def _radius_block(name, ell, deg, lat):
    return globals()[name](lat, ellipsoid=ell, deg=deg, threads=1)


def east_radius(latitude: ArrayLike, *, ellipsoid: EllipsoidLike = WGS84, deg: bool = False,
                out: Optional[np.ndarray] = None, threads: Optional[int] = None) -> np.ndarray:
    """Prime-vertical (east-west) radius of curvature
    N = a / sqrt(1 - e2 sin^2 lat) (library routine reast_).

    Parameters
    ----------
    latitude : array_like
        Geodetic latitude, rad (degrees with ``deg=True``).
    ellipsoid : Ellipsoid or (a, e2), optional
        The ellipsoid; WGS84 by default.
    deg : bool, optional
        Angles in and out in degrees instead of radians.
    out : ndarray, optional
        Array of the result's shape to write into (float64).
    threads : int, optional
        Threads to split large inputs over; None: all cores.

    Returns
    -------
    ndarray
        The radius, unit of a, of the latitude's shape.
    """
    return _radius(lib.reast_batch, "east_radius", latitude, ellipsoid, deg, out, threads)


def north_radius(latitude: ArrayLike, *, ellipsoid: EllipsoidLike = WGS84, deg: bool = False,
                 out: Optional[np.ndarray] = None, threads: Optional[int] = None) -> np.ndarray:
    """Meridional (north-south) radius of curvature
    M = (1 - e2) a / (1 - e2 sin^2 lat)^1.5 (library routine rnorth_).

    Parameters
    ----------
    latitude : array_like
        Geodetic latitude, rad (degrees with ``deg=True``).
    ellipsoid : Ellipsoid or (a, e2), optional
        The ellipsoid; WGS84 by default.
    deg : bool, optional
        Angles in and out in degrees instead of radians.
    out : ndarray, optional
        Array of the result's shape to write into (float64).
    threads : int, optional
        Threads to split large inputs over; None: all cores.

    Returns
    -------
    ndarray
        The radius, unit of a, of the latitude's shape.
    """
    return _radius(lib.rnorth_batch, "north_radius", latitude, ellipsoid, deg, out, threads)


def heading_radius(heading: ArrayLike, latitude: ArrayLike, *, ellipsoid: EllipsoidLike = WGS84,
                   deg: bool = False, out: Optional[np.ndarray] = None,
                   threads: Optional[int] = None) -> np.ndarray:
    """Radius of curvature along a heading, by Euler's formula
    R = N M / (M sin^2 heading + N cos^2 heading) (library routine rdir_;
    heading before latitude, as there).

    Parameters
    ----------
    heading : array_like
        Heading clockwise from north, rad (degrees with ``deg=True``).
    latitude : array_like
        Geodetic latitude, rad (degrees with ``deg=True``).
    ellipsoid : Ellipsoid or (a, e2), optional
        The ellipsoid; WGS84 by default.
    deg : bool, optional
        Angles in and out in degrees instead of radians.
    out : ndarray, optional
        Array of the result's shape to write into (float64).
    threads : int, optional
        Threads to split large inputs over; None: all cores.

    Returns
    -------
    ndarray
        The radius, unit of a, of the broadcast shape.
    """
    ell = _ellipsoid(ellipsoid)
    shape = broadcast_shape([("heading", _shape_of("heading", heading)),
                             ("latitude", _shape_of("latitude", latitude))])
    if _any_dask(heading, latitude):
        _no_out_with_dask(out)
        return _dask.apply(functools.partial(_rdir_block, ell, deg), (heading, latitude), (0, 0),
                           shape, ())
    hdg, lat = real_array("heading", heading), real_array("latitude", latitude)
    _engine.check_latitude("latitude", lat, deg)
    if deg:
        hdg, lat = _rad(hdg), _rad(lat)
    buf, copy_to = _single_out("out", out, shape, (hdg, lat))
    e = _ptr(ell._params)
    run(lambda n, a, s: lib.rdir_batch(e, n, a[0], s[0], a[1], s[1], a[2], s[2]), shape,
        [Operand(hdg, shape), Operand(lat, shape), Operand(buf, shape, output=True)], threads)
    return _plain(shape, _done(buf, copy_to)) if out is None else _done(buf, copy_to)


def _rdir_block(ell, deg, hdg, lat):
    return heading_radius(hdg, lat, ellipsoid=ell, deg=deg, threads=1)


def enu_basis(latitude: ArrayLike, longitude: ArrayLike, *, deg: bool = False,
              out: Optional[np.ndarray] = None, threads: Optional[int] = None) -> np.ndarray:
    """The east-north-up basis (library routine enubasis_).

    Parameters
    ----------
    latitude, longitude : array_like
        Geodetic latitude and longitude, rad (degrees with ``deg=True``).
    deg : bool, optional
        Angles in degrees instead of radians.
    out : ndarray, optional
        Array of shape (..., 3, 3) to write into.
    threads : int, optional
        Threads to split large inputs over; None: all cores.

    Returns
    -------
    ndarray
        Shape (..., 3, 3): column 0 is east, 1 north, 2 up, in ECEF. It maps
        ENU components to ECEF (``ecef = m @ enu``); its transpose maps ECEF
        to ENU.
    """
    shape = broadcast_shape([("latitude", _shape_of("latitude", latitude)),
                             ("longitude", _shape_of("longitude", longitude))])
    if _any_dask(latitude, longitude):
        _no_out_with_dask(out)
        return _dask.apply(functools.partial(_enu_block, deg), (latitude, longitude), (0, 0),
                           shape, (3, 3))
    lat, lon = real_array("latitude", latitude), real_array("longitude", longitude)
    _engine.check_latitude("latitude", lat, deg)
    if deg:
        lat, lon = _rad(lat), _rad(lon)
    # The library stores each matrix column by column: write it into the
    # transposed view, so that result[..., i, j] is element (i, j).
    copy_to = None
    if out is None:
        buf = np.empty(tuple(shape) + (3, 3))
    else:
        o = _engine.out_array("out", out, shape, (lat, lon), (3, 3))
        buf = _engine.output_buffer(o.swapaxes(-1, -2), 2)
        if not np.shares_memory(buf, o):
            copy_to = o
    run(lambda n, a, s: lib.enubasis_batch(n, a[0], s[0], a[1], s[1], a[2], s[2]), shape,
        [Operand(lat, shape), Operand(lon, shape), Operand(buf, shape, (3, 3), output=True)],
        threads)
    if copy_to is not None:
        np.copyto(copy_to, buf.swapaxes(-1, -2))
    return out if out is not None else buf.swapaxes(-1, -2)


def _enu_block(deg, lat, lon):
    return enu_basis(lat, lon, deg=deg, threads=1)


# --- SCH frame ------------------------------------------------------------------------


class SCHFrame:
    """The SCH frame at an origin (latitude, longitude, on the ellipsoid) along
    a heading (clockwise from north): a sphere touching the ellipsoid there,
    of the radius of curvature along the heading (library routine
    radar_to_xyz_). Points are (s, c, h): s the arc length along the
    heading, c across it (positive to the left), h the height above the
    sphere, all in the unit of a.

    Parameters
    ----------
    latitude, longitude : float
        The origin on the ellipsoid, rad (degrees with ``deg=True``).
    heading : float
        Clockwise from north, rad (degrees with ``deg=True``).
    ellipsoid : Ellipsoid or (a, e2), optional
        WGS84 by default.
    deg : bool, optional
        Angles in degrees instead of radians.

    Attributes
    ----------
    sphere_radius : float
    sphere_center : ndarray
        ECEF, shape (3,).
    sch_to_xyz, xyz_to_sch : ndarray
        3 x 3; the columns of sch_to_xyz are the up, S and C axes in ECEF.
    """

    def __init__(self, latitude: float, longitude: float, heading: float,
                 ellipsoid: EllipsoidLike = WGS84, *, deg: bool = False) -> None:
        ell = _ellipsoid(ellipsoid)
        origin = []
        for name, v in (("latitude", latitude), ("longitude", longitude), ("heading", heading)):
            a = real_array(name, v)
            if a.shape != ():
                raise ValueError("%s of an SCH frame must be a scalar, got shape %s"
                                 % (name, a.shape))
            if name == "latitude":
                _engine.check_latitude("latitude", a, deg)
            origin.append(float(_rad(a)) if deg else float(a))
        self.ellipsoid = ell
        self.origin = tuple(origin)  # radians
        self._origin = (ctypes.c_double * 3)(*origin)
        self._frame = SchFrame()
        lib.radar_to_xyz_(_ptr(ell._params), _ptr(self._origin), _ptr(self._frame))
        f = self._frame
        self.sphere_radius = f.sphere_radius
        self.sphere_center = np.array(f.sphere_center[:])
        self.sch_to_xyz = np.array(f.sch_to_xyz[:]).reshape(3, 3).T.copy()
        self.xyz_to_sch = np.array(f.xyz_to_sch[:]).reshape(3, 3).T.copy()
        for a in (self.sphere_center, self.sch_to_xyz, self.xyz_to_sch):
            a.flags.writeable = False

    def __reduce__(self):
        return (SCHFrame, self.origin + (self.ellipsoid,))

    def __repr__(self):
        return "SCHFrame(latitude=%r, longitude=%r, heading=%r, ellipsoid=%r)" % (
            self.origin + (self.ellipsoid,))

    def to_ecef(self, s: ArrayLike, c: ArrayLike, h: ArrayLike = 0.0, *,
                out: Optional[np.ndarray] = None, threads: Optional[int] = None) -> np.ndarray:
        """ECEF positions of SCH points (library routine convert_sch_to_xyz_,
        direction GEOLOCATE_SCH_TO_XYZ).

        Parameters
        ----------
        s, c, h : array_like
            Arc length along the heading, arc length across it (positive to
            the left) and height above the sphere, unit of a; broadcast.
        out : ndarray, optional
            Array of shape (..., 3) to write into.
        threads : int, optional
            Threads to split large inputs over; None: all cores.

        Returns
        -------
        ndarray
            ECEF positions, shape (..., 3).
        """
        names = ("s", "c", "h")
        args = (s, c, h)
        shape = broadcast_shape([(n, _shape_of(n, a)) for n, a in zip(names, args)])
        if _any_dask(*args):
            _no_out_with_dask(out)
            return _dask.apply(functools.partial(_sch_to_block, self), args, (0, 0, 0), shape, (3,))
        arrs = [real_array(n, a) for n, a in zip(names, args)]
        sch = _pack(arrs, shape)
        buf, copy_to = _single_out("out", out, shape, arrs, (3,))
        f = _ptr(self._frame)
        run(lambda n, a, st: lib.convert_sch_to_xyz_batch(f, n, a[0], st[0], a[1], st[1],
                                                          SCH_TO_XYZ),
            shape, [Operand(sch, shape, (3,)), Operand(buf, shape, (3,), output=True)], threads)
        return _done(buf, copy_to)

    def from_ecef(self, xyz: ArrayLike, *, out: Optional[Sequence[np.ndarray]] = None,
                  threads: Optional[int] = None) -> "SCH":
        """SCH coordinates of ECEF positions (library routine
        convert_sch_to_xyz_, direction GEOLOCATE_XYZ_TO_SCH).

        Parameters
        ----------
        xyz : array_like
            ECEF positions, shape (..., 3).
        out : three ndarrays, optional
            Arrays of shape (...) for s, c and h.
        threads : int, optional
            Threads to split large inputs over; None: all cores.

        Returns
        -------
        SCH
            Named tuple (s, c, h) of arrays of shape (...).
        """
        shape = _shape_of("xyz", xyz, core=1)
        if _any_dask(xyz):
            _no_out_with_dask(out)
            r = _dask.apply(functools.partial(_sch_from_block, self), (xyz,), (1,), shape, (3,))
            return SCH(r[..., 0], r[..., 1], r[..., 2])
        x = real_array("xyz", xyz)
        if not x.flags.writeable:  # the library's xyz argument is not const
            x = x.copy()
        buf, outs, direct = _triple_out(SCH._fields, out, shape, (x,))
        f = _ptr(self._frame)
        run(lambda n, a, st: lib.convert_sch_to_xyz_batch(f, n, a[0], st[0], a[1], st[1],
                                                          XYZ_TO_SCH),
            shape, [Operand(buf, shape, (3,), output=True), Operand(x, shape, (3,))], threads)
        return _plain(shape, _finish_triple(buf, outs, direct, (False, False, False), SCH))


def _sch_to_block(frame, s, c, h):
    return frame.to_ecef(s, c, h, threads=1)


def _sch_from_block(frame, xyz):
    return np.stack(frame.from_ecef(xyz, threads=1), axis=-1)


# --- geolocation ------------------------------------------------------------------------


def _look_side(look_side):
    if _engine.is_dask(look_side):
        raise TypeError("look_side must be LOOK_RIGHT, LOOK_LEFT or a NumPy array of them, "
                        "not a Dask array")
    if isinstance(look_side, str):
        look_side = look_side.lower()
        if look_side not in ("right", "left"):
            raise ValueError("look_side must be LOOK_RIGHT, LOOK_LEFT, 'right' or 'left', got %r"
                             % look_side)
        return np.asarray(LOOK_RIGHT if look_side == "right" else LOOK_LEFT, I4)
    a = np.asarray(look_side)
    if a.dtype.kind not in "iu":
        raise TypeError("look_side must be LOOK_RIGHT (-1) or LOOK_LEFT (+1) (integers), got %r"
                        % (look_side,))
    bad = (a != -1) & (a != 1)
    if bad.any():
        raise ValueError("look_side must be LOOK_RIGHT (-1) or LOOK_LEFT (+1), got %r"
                         % (a[bad].flat[0],))
    return a.astype(I4)


def geolocate(position: ArrayLike, velocity: ArrayLike, slant_range: ArrayLike,
              squint: ArrayLike = 0.0, look_side: LookSideLike = LOOK_RIGHT,
              ellipsoid: EllipsoidLike = WGS84, *, deg: bool = False,
              out: Optional[Sequence[np.ndarray]] = None, threads: Optional[int] = None,
              fast: bool = False
              ) -> "Geolocation":
    """Geolocate range samples of a side-looking radar (library routine
    geolocate_, through geolocate_batch).

    Parameters
    ----------
    position : array_like
        Platform ECEF positions, shape (..., 3), unit of a.
    velocity : array_like
        Platform ECEF velocities, shape (..., 3), any unit: only the
        horizontal direction at the nadir is used.
    slant_range : array_like
        Unit of a; broadcasts with the positions' (...).
    squint : array_like, optional
        Rad (degrees with ``deg=True``); positive looks forward.
    look_side : LookSide, 'right', 'left' or array of -1 and +1, optional
        LOOK_RIGHT by default.
    ellipsoid : Ellipsoid or (a, e2), optional
        WGS84 by default.
    deg : bool, optional
        Angles in and out in degrees instead of radians.
    out : five ndarrays, optional
        Float64 arrays of the broadcast shape to write the results into.
    threads : int, optional
        Threads to split large inputs over; None: all cores.
    fast : bool, optional
        True: geolocate_batch_fast (vector kernels, within nanometres of the
        exact results; see the header and docs/fast.md).

    Returns
    -------
    Geolocation
        Named tuple (latitude, longitude, height, look_angle,
        incidence_angle): angles in rad (degrees with ``deg=True``), height
        above the ellipsoid. Impossible geometry (a range shorter than the
        platform's height or not positive, a velocity with no horizontal
        part, say) gives NaN, as in the library.
    """
    ell = _ellipsoid(ellipsoid)
    side = _look_side(look_side)
    named = [("position", _shape_of("position", position, 1)),
             ("velocity", _shape_of("velocity", velocity, 1)),
             ("slant_range", _shape_of("slant_range", slant_range)),
             ("squint", _shape_of("squint", squint)), ("look_side", side.shape)]
    shape = broadcast_shape(named)
    if _any_dask(position, velocity, slant_range, squint):
        _no_out_with_dask(out)
        r = _dask.apply(functools.partial(_geolocate_block, ell, deg, fast),
                        (position, velocity, slant_range, squint, side), (1, 1, 0, 0, 0),
                        shape, (5,))
        return Geolocation(*(r[..., i] for i in range(5)))
    pos, vel = real_array("position", position), real_array("velocity", velocity)
    rng, sq = real_array("slant_range", slant_range), real_array("squint", squint)
    if deg:
        sq = _rad(sq)
    inputs = (pos, vel, rng, sq)
    if out is None:
        target, outs, direct = np.empty(tuple(shape) + (3,)), None, False
        look, inc = np.empty(shape), np.empty(shape)
        look_copy = inc_copy = None
    else:
        if len(out) != 5:
            raise ValueError("out must be a sequence of 5 arrays (%s)"
                             % ", ".join(Geolocation._fields))
        target, outs, direct = _triple_out(Geolocation._fields[:3], out[:3], shape, inputs)
        look, look_copy = _single_out("out[3] (look_angle)", out[3], shape, inputs)
        inc, inc_copy = _single_out("out[4] (incidence_angle)", out[4], shape, inputs)
        _engine.check_disjoint([("out[%d]" % i, o) for i, o in enumerate(out)])
    e = _ptr(ell._params)

    batch = lib.geolocate_batch_fast if fast else lib.geolocate_batch

    def call(n, a, s):
        batch(n, a[0], s[0], a[1], s[1], a[2], s[2], a[3], s[3], a[4], s[4], e, a[5], s[5], a[6],
              s[6], a[7], s[7])

    run(call, shape, [Operand(pos, shape, (3,)), Operand(vel, shape, (3,)), Operand(rng, shape),
                      Operand(sq, shape), Operand(side, shape),
                      Operand(target, shape, (3,), output=True),
                      Operand(look, shape, output=True), Operand(inc, shape, output=True)],
        threads)
    lat, lon, h = _finish_triple(target, outs, direct, (deg, deg, False), lambda *x: x)
    angles = []
    for buf, dst in ((look, look_copy), (inc, inc_copy)):
        if deg:
            angles.append(np.degrees(buf, out=dst if dst is not None else buf))
        else:
            angles.append(_done(buf, dst))
    res = Geolocation(lat, lon, h, *angles)
    return _plain(shape, res) if out is None else res


def _geolocate_block(ell, deg, fast, pos, vel, rng, sq, side):
    shape = np.broadcast_shapes(pos.shape[:-1], vel.shape[:-1], rng.shape, sq.shape, side.shape)
    buf = np.empty(tuple(shape) + (5,))
    geolocate(pos, vel, rng, sq, side, ell, deg=deg, threads=1, fast=fast,
              out=tuple(buf[..., i] for i in range(5)))
    return buf


def last_ellipsoid() -> Tuple[float, float]:
    """The ellipsoid of the most recent geolocation in this process.

    Read with geolocate_last_ellipsoid, so it is safe while other threads
    geolocate.

    Returns
    -------
    (float, float)
        (a, e2) as stored in the library's record ellipsoid_; (0.0, 0.0)
        before the first geolocation.
    """
    from ._lib import EllipsoidParams
    r = EllipsoidParams()
    lib.geolocate_last_ellipsoid(_ptr(r))
    return (r.semi_major_axis, r.eccentricity_squared)
