# SPDX-License-Identifier: MIT
"""The ground point of a range sample (geolocate_) over NumPy (and Dask) arrays.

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
from typing import Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _dask, _engine
from ._common import (EllipsoidLike, LookSideLike, LOOK_RIGHT, _any_dask, _done, _ellipsoid,
                      _finish_triple, _look_side, _no_out_with_dask, _plain, _ptr, _rad,
                      _shape_of, _single_out, _triple_out)
from ._engine import Operand, broadcast_shape, real_array, run
from ._lib import lib
from .ellipsoid import WGS84

__all__ = ["Geolocation", "geolocate", "last_ellipsoid"]

Geolocation = namedtuple("Geolocation", "latitude longitude height look_angle incidence_angle")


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
