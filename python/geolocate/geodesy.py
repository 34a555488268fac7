# SPDX-License-Identifier: MIT
"""Geodetic and ECEF coordinates, radii of curvature and the east-north-up basis
over NumPy (and Dask) arrays.

Angles are radians unless ``deg=True``; lengths are in the unit of the
ellipsoid's semi-major axis (metres for WGS84 and GRS80). Arguments
broadcast against one another like NumPy's own functions; a triple (an ECEF
position, say) is the last axis, of length 3. Every function calls one of
the library's batch routines over whole runs of samples, so its results
equal, bit for bit, those of the single-sample C routine. Latitudes beyond
a pole and masked arrays are refused with a ValueError and a TypeError.
"""

import functools
from collections import namedtuple
from typing import Optional, Sequence

import numpy as np
from numpy.typing import ArrayLike

from . import _dask, _engine
from ._common import (DEG_PER_RAD, RAD_PER_DEG, EllipsoidLike, _any_dask, _done, _ellipsoid,
                      _finish_triple, _no_out_with_dask, _pack, _plain, _ptr, _rad, _shape_of,
                      _single_out, _triple_out, _triple_out_arrays)
from ._engine import Operand, broadcast_shape, real_array, run
from ._lib import LLH_TO_XYZ, XYZ_TO_LLH, lib
from .ellipsoid import WGS84

__all__ = ["Geodetic", "geodetic_to_ecef", "ecef_to_geodetic", "east_radius", "north_radius",
           "heading_radius", "enu_basis"]

Geodetic = namedtuple("Geodetic", "latitude longitude height")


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
    e = _ptr(ell._params)
    batch = lib.latlon_batch_fast if fast else lib.latlon_batch
    flat = _engine.flat_operands(shape, (lat, lon, h))
    if flat is not None and len(shape) > 0:
        res = None
        if out is not None:
            res = _engine.out_array("out", out, shape, (lat, lon, h), (3,))
            if not res.flags.c_contiguous:
                flat = None  # a strided out= array: the general path
        if flat is not None:
            return _g2e_chunked(flat, shape, deg, e, batch, threads, res)
    _engine.check_latitude("latitude", lat, deg)
    buf, copy_to = _single_out("out", out, shape, (lat, lon, h), (3,))
    if fast:
        llh = _pack((lat, lon, h), shape, (deg, deg, False))
        run(lambda n, a, s: batch(e, n, a[0], s[0], a[1], s[1], LLH_TO_XYZ), shape,
            [Operand(buf, shape, (3,), output=True), Operand(llh, shape, (3,))], threads)
    else:
        # The library reads the three arrays where they lie (broadcast ones
        # with stride 0) and converts degrees as np.radians does.
        scale = RAD_PER_DEG if deg else 1.0
        run(lambda n, a, s: lib.latlon_batch_arrays(e, n, a[0], s[0], a[1], s[1], a[2], s[2],
                                                    a[3], s[3], scale, LLH_TO_XYZ), shape,
            [Operand(buf, shape, (3,), output=True), Operand(lat, shape), Operand(lon, shape),
             Operand(h, shape)], threads)
    return _done(buf, copy_to)


# Samples packed at a time by the chunked paths, at most: the thread's
# scratch block of triples (6 MB, kept between calls). Every block costs a
# few hand-overs of the GIL (tens of microseconds each on a busy machine,
# as much as packing the block), so blocks are as long as a chunk of
# run_chunks' (up to 2 MIN_CHUNK samples) rather than cache-sized; a longer
# chunk is cut into equal blocks, not into full ones and a short remainder.
_BLOCK = 2 * _engine.MIN_CHUNK


def _blocks(a, b):
    """[a, b) as (start, count) of equal blocks of at most _BLOCK samples."""
    nb = -(-(b - a) // _BLOCK)
    size = -(-(b - a) // nb)
    return [(k, min(size, b - k)) for k in range(a, b, size)]


def _g2e_chunked(flat, shape, deg, e, batch, threads, res=None):
    """geodetic_to_ecef over flat inputs: the latitudes checked on the
    calling thread meanwhile, each chunk converted, packed and computed on
    one pool thread, in blocks of a scratch array (the same operations as
    the general path, on slices, so the same bits)."""
    total = int(np.prod(shape, dtype=np.int64))
    if res is None:
        res = np.empty(tuple(shape) + (3,))
    rflat = res.reshape(-1, 3)
    limit = 90.0 if deg else 0.5 * np.pi

    def check():
        # On the calling thread while the pool computes: two passes that
        # would otherwise cost each pool thread two more hand-overs of the
        # GIL. The extremes without a temporary array (fmin and fmax pass
        # over NaN, which is allowed and gives NaN results); the first value
        # at fault is named, and the results, whatever the threads made of
        # it, are not returned.
        lat = flat[0]
        if np.fmax.reduce(lat, axis=None) > limit or np.fmin.reduce(lat, axis=None) < -limit:
            _engine.check_latitude("latitude", lat, deg)

    def packed(a, b):
        blocks = _blocks(a, b)
        blk = _engine.scratch(blocks[0][1], 3)
        for k, m in blocks:
            for i, (x, d) in enumerate(zip(flat, (deg, deg, False))):
                v = x[k:k + m] if x.ndim else x
                if d:
                    np.radians(v, out=blk[:m, i])
                else:
                    blk[:m, i] = v
            batch(e, m, rflat[k].ctypes.data, 3, blk.ctypes.data, 3, LLH_TO_XYZ)

    # The exact kernel reads the three arrays itself (a scalar with stride
    # 0), degrees converted as np.radians does: a chunk is one call, with
    # the GIL released throughout, as a C caller would make it.
    scale = RAD_PER_DEG if deg else 1.0
    addr = [x.ctypes.data for x in flat]
    step = [8 if x.ndim else 0 for x in flat]
    stride = [1 if x.ndim else 0 for x in flat]
    rbase = rflat.ctypes.data

    def direct(a, b):
        lib.latlon_batch_arrays(e, b - a, rbase + 24 * a, 3, addr[0] + step[0] * a, stride[0],
                                addr[1] + step[1] * a, stride[1], addr[2] + step[2] * a,
                                stride[2], scale, LLH_TO_XYZ)

    if batch is lib.latlon_batch_fast:
        _engine.run_chunks(packed, total, threads, check)
    else:
        _engine.run_chunks(direct, total, threads, check, _engine.MIN_CALL_CHUNK)
    return res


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
    e = _ptr(ell._params)
    batch = lib.latlon_batch_fast if fast else lib.latlon_batch
    if len(shape) > 0 and x.shape == tuple(shape) + (3,) and x.flags.c_contiguous:
        if out is None:
            return _e2g_chunked(x.reshape(-1, 3), shape, deg, e, batch, threads)
        outs = _triple_out_arrays(Geodetic._fields, out, shape, (x,))
        if not fast and all(o.flags.c_contiguous and o.flags.aligned for o in outs):
            # Written where they lie by the library, as the results it allocates.
            return _e2g_chunked(x.reshape(-1, 3), shape, deg, e, batch, threads, outs)
    buf, outs, direct = _triple_out(Geodetic._fields, out, shape, (x,))
    run(lambda n, a, s: batch(e, n, a[0], s[0], a[1], s[1], XYZ_TO_LLH), shape,
        [Operand(x, shape, (3,)), Operand(buf, shape, (3,), output=True)], threads)
    return _plain(shape, _finish_triple(buf, outs, direct, (deg, deg, False), Geodetic))


def _e2g_chunked(xflat, shape, deg, e, batch, threads, outs=None):
    """ecef_to_geodetic over a contiguous (n, 3) input into three
    contiguous results (``outs``, or new arrays): each chunk one library
    call on one pool thread, which writes the three results (in degrees as
    np.degrees gives them); the fast kernel's chunk computed into a scratch
    block of triples and unpacked. The same operations as the general path,
    on slices, so the same bits."""
    total = xflat.shape[0]
    if outs is None:
        outs = [np.empty(tuple(shape)) for _ in range(3)]
    flat = [o.reshape(-1) for o in outs]

    def unpacked(a, b):
        blocks = _blocks(a, b)
        blk = _engine.scratch(blocks[0][1], 3)
        for k, m in blocks:
            batch(e, m, xflat[k].ctypes.data, 3, blk.ctypes.data, 3, XYZ_TO_LLH)
            for i, d in enumerate((deg, deg, False)):
                if d:
                    np.degrees(blk[:m, i], out=flat[i][k:k + m])
                else:
                    flat[i][k:k + m] = blk[:m, i]

    # The exact kernel writes the three results itself, degrees converted
    # as np.degrees does: a chunk is one call, the GIL released throughout.
    scale = DEG_PER_RAD if deg else 1.0
    xbase = xflat.ctypes.data
    obase = [f.ctypes.data for f in flat]

    def direct(a, b):
        lib.latlon_batch_arrays(e, b - a, xbase + 24 * a, 3, obase[0] + 8 * a, 1,
                                obase[1] + 8 * a, 1, obase[2] + 8 * a, 1, scale, XYZ_TO_LLH)

    if batch is lib.latlon_batch_fast:
        _engine.run_chunks(unpacked, total, threads)
    else:
        _engine.run_chunks(direct, total, threads, min_chunk=_engine.MIN_CALL_CHUNK)
    return Geodetic(*outs)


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
