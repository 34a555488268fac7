# SPDX-License-Identifier: MIT
"""The SCH local-sphere frame over NumPy (and Dask) arrays.

Angles are radians unless ``deg=True``; lengths are in the unit of the
ellipsoid's semi-major axis (metres for WGS84 and GRS80). Arguments
broadcast against one another like NumPy's own functions; a triple (an ECEF
position, say) is the last axis, of length 3. Every function calls one of
the library's batch routines over whole runs of samples, so its results
equal, bit for bit, those of the single-sample C routine. Latitudes beyond
a pole and masked arrays are refused with a ValueError and a TypeError.
"""

import ctypes
import functools
from collections import namedtuple
from typing import Optional, Sequence

import numpy as np
from numpy.typing import ArrayLike

from . import _dask, _engine
from ._common import (EllipsoidLike, _any_dask, _done, _ellipsoid, _finish_triple,
                      _no_out_with_dask, _pack, _plain, _ptr, _rad, _shape_of, _single_out,
                      _triple_out)
from ._engine import Operand, broadcast_shape, real_array, run
from ._lib import SCH_TO_XYZ, XYZ_TO_SCH, SchFrame, lib
from .ellipsoid import WGS84

__all__ = ["SCH", "SCHFrame"]

SCH = namedtuple("SCH", "s c h")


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
