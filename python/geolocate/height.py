# SPDX-License-Identifier: MIT
"""Geolocation at a terrain height on the true ellipsoid (library routine
geolocate_height_, through geolocate_height_batch), over NumPy and Dask
arrays. The results of the iterative routines carry, besides the
geolocation, the Newton steps taken and a status per sample."""

import enum
import functools
from typing import Any, Optional
from collections import namedtuple

import numpy as np

from . import _dask
from ._engine import I4, Operand, broadcast_shape, real_array, run
from ._lib import lib
from ._common import LOOK_RIGHT, _any_dask, _ellipsoid, _look_side, _ptr, _rad, _shape_of
from .ellipsoid import WGS84

__all__ = ["Status", "SolvedGeolocation", "geolocate_height"]


class Status(enum.IntEnum):
    """Status of one sample of an iterative geolocation (the library's
    GEOLOCATE_HEIGHT_ codes, which the range-Doppler routines share)."""

    OK = 0
    NO_SOLUTION = 1      # the range cannot reach the surface at that height
    DEGENERATE = 2       # a non-finite input or a tangent line of sight
    NOT_CONVERGED = 3    # the step cap was reached


SolvedGeolocation = namedtuple(
    "SolvedGeolocation",
    "latitude longitude height look_angle incidence_angle iterations status")


def solve(call, shape, inputs, deg, threads):
    """Run a batch routine of the iterative family: inputs are Operands in
    the routine's order; the outputs (target triple, look, incidence,
    iterations, status) are made here. call(n, addresses, strides) gets the
    inputs' addresses and strides followed by the outputs'."""
    target = np.empty(tuple(shape) + (3,))
    look, inc = np.empty(shape), np.empty(shape)
    steps, status = np.empty(shape, I4), np.empty(shape, I4)
    outs = [Operand(target, shape, (3,), output=True), Operand(look, shape, output=True),
            Operand(inc, shape, output=True), Operand(steps, shape, output=True),
            Operand(status, shape, output=True)]
    run(call, shape, list(inputs) + outs, threads)
    lat, lon, h = target[..., 0], target[..., 1], target[..., 2]
    if deg:
        lat, lon, look, inc = np.degrees(lat), np.degrees(lon), np.degrees(look), np.degrees(inc)
    r = SolvedGeolocation(lat, lon, h, look, inc, steps, status)
    return SolvedGeolocation(*(np.asarray(x)[()] for x in r)) if shape == () else r


def stack(r):
    """A SolvedGeolocation as one (..., 7) float64 array (for Dask blocks)."""
    return np.stack([np.asarray(x, np.float64) for x in r], axis=-1)


def unstack(r):
    """The inverse of stack, for a Dask array: the counts back to int32."""
    return SolvedGeolocation(*(r[..., i] if i < 5 else r[..., i].astype(I4) for i in range(7)))


def geolocate_height(position: Any, velocity: Any, slant_range: Any, squint: Any = 0.0,
                     look_side: Any = LOOK_RIGHT, terrain_height: Any = 0.0,
                     ellipsoid: Any = WGS84, *, deg: bool = False,
                     threads: Optional[int] = None) -> "SolvedGeolocation":
    """Geolocate range samples at a terrain height above the true ellipsoid
    (library routine geolocate_height_): geolocate_'s look plane (squint
    from the horizontal velocity), the point in it at the slant range whose
    height above the ellipsoid is terrain_height, by Newton's method. For
    the zero-Doppler geometry of a focused product use
    ``geolocate_doppler``, not squint 0.

    Parameters
    ----------
    position, velocity : array_like or dask array, shape (..., 3)
        The platform, ECEF, as for ``geolocate``.
    slant_range : array_like or dask array
        Unit of a.
    squint : array_like or dask array, optional
        Radians (degrees with deg=True), as for ``geolocate``.
    look_side : LookSide or array_like, optional
    terrain_height : array_like or dask array, optional
        Unit of a, per sample or one for all.
    ellipsoid : Ellipsoid, optional
    deg : bool, optional
        Squint in, and angles out, in degrees.
    threads : int, optional
        Threads (None: all cores); the bits do not depend on it.

    Returns
    -------
    SolvedGeolocation
        latitude, longitude, height, look_angle, incidence_angle (from the
        ellipsoid's normal at the target), iterations, status (a ``Status``
        code per sample); NaN where the status is not OK.
    """
    ell = _ellipsoid(ellipsoid)
    side = _look_side(look_side)
    args = (position, velocity, slant_range, squint, terrain_height)
    named = [("position", _shape_of("position", position, 1)),
             ("velocity", _shape_of("velocity", velocity, 1)),
             ("slant_range", _shape_of("slant_range", slant_range)),
             ("squint", _shape_of("squint", squint)), ("look_side", side.shape),
             ("terrain_height", _shape_of("terrain_height", terrain_height))]
    shape = broadcast_shape(named)
    if _any_dask(*args):
        r = _dask.apply(functools.partial(_height_block, ell, deg), args[:4] + (side, args[4]),
                        (1, 1, 0, 0, 0, 0), shape, (7,))
        return unstack(r)
    pos, vel = real_array("position", position), real_array("velocity", velocity)
    rng, sq = real_array("slant_range", slant_range), real_array("squint", squint)
    ht = real_array("terrain_height", terrain_height)
    if deg:
        sq = _rad(sq)
    e = _ptr(ell._params)

    def call(n, a, s):
        lib.geolocate_height_batch(n, a[0], s[0], a[1], s[1], a[2], s[2], a[3], s[3], a[4], s[4],
                                   a[5], s[5], e, a[6], s[6], a[7], s[7], a[8], s[8], a[9], s[9],
                                   a[10], s[10])

    return solve(call, shape, [Operand(pos, shape, (3,)), Operand(vel, shape, (3,)),
                               Operand(rng, shape), Operand(sq, shape), Operand(side, shape),
                               Operand(ht, shape)], deg, threads)


def _height_block(ell, deg, pos, vel, rng, sq, side, ht):
    return stack(geolocate_height(pos, vel, rng, sq, side, ht, ell, deg=deg, threads=1))
