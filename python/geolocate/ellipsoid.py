# SPDX-License-Identifier: MIT
"""Ellipsoids of revolution as checked, immutable values."""

import math
import numbers
from typing import Optional

from . import _lib

__all__ = ["Ellipsoid", "WGS84", "GRS80", "sphere"]


def _real(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, got %r" % (name, value))
    return float(value)


class Ellipsoid:
    """An ellipsoid of revolution given by its semi-major axis ``a`` (a
    length, metres for the Earth) and eccentricity squared ``e2``.

    Parameters
    ----------
    a : float
        Semi-major axis, finite and > 0.
    e2 : float
        Eccentricity squared, 0 <= e2 < 1; 0 is a sphere.
    name : str, optional
        A name for messages and repr.

    Raises
    ------
    ValueError
        Naming the argument out of its domain.
    """

    __slots__ = ("_a", "_e2", "_name", "_params")

    def __init__(self, a: float, e2: float, name: Optional[str] = None) -> None:
        a = _real("semi-major axis a", a)
        e2 = _real("eccentricity squared e2", e2)
        if not (math.isfinite(a) and a > 0.0):
            raise ValueError("semi-major axis a must be finite and > 0, got %r" % a)
        if not (0.0 <= e2 < 1.0):
            raise ValueError("eccentricity squared e2 must satisfy 0 <= e2 < 1, got %r" % e2)
        object.__setattr__(self, "_a", a)
        object.__setattr__(self, "_e2", e2)
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_params", _lib.EllipsoidParams(a, e2))

    @classmethod
    def from_flattening(cls, a: float, inverse_flattening: float,
                        name: Optional[str] = None) -> "Ellipsoid":
        """The ellipsoid of a semi-major axis and an inverse flattening.

        Parameters
        ----------
        a : float
            Semi-major axis, finite and > 0.
        inverse_flattening : float
            1/f, finite and >= 1.
        name : str, optional

        Returns
        -------
        Ellipsoid
            With e2 = f (2 - f), f = 1 / inverse_flattening, in that order
            (GEOLOCATE_E2_FROM_INV_F in geolocate.h).
        """
        inv = _real("inverse flattening", inverse_flattening)
        if not (math.isfinite(inv) and inv >= 1.0):
            raise ValueError("inverse flattening must be finite and >= 1, got %r" % inv)
        f = 1.0 / inv
        return cls(a, f * (2.0 - f), name)

    def __setattr__(self, key, value):
        raise AttributeError("Ellipsoid is immutable")

    @property
    def a(self) -> float:
        """Semi-major axis."""
        return self._a

    @property
    def e2(self) -> float:
        """Eccentricity squared."""
        return self._e2

    @property
    def name(self) -> Optional[str]:
        """The name given, or None."""
        return self._name

    @property
    def b(self) -> float:
        """Semi-minor axis a sqrt(1 - e2)."""
        return self._a * math.sqrt(1.0 - self._e2)

    @property
    def flattening(self) -> float:
        """f = 1 - sqrt(1 - e2)."""
        return 1.0 - math.sqrt(1.0 - self._e2)

    @property
    def is_sphere(self) -> bool:
        """Whether e2 is 0."""
        return self._e2 == 0.0

    def __eq__(self, other):
        if not isinstance(other, Ellipsoid):
            return NotImplemented
        return (self._a, self._e2) == (other._a, other._e2)

    def __hash__(self):
        return hash((self._a, self._e2))

    def __iter__(self):
        return iter((self._a, self._e2))

    def __reduce__(self):
        return (Ellipsoid, (self._a, self._e2, self._name))

    def __repr__(self):
        if self._name:
            return "Ellipsoid(a=%r, e2=%r, name=%r)" % (self._a, self._e2, self._name)
        return "Ellipsoid(a=%r, e2=%r)" % (self._a, self._e2)


def sphere(radius: float) -> Ellipsoid:
    """A sphere as an ellipsoid.

    Parameters
    ----------
    radius : float
        Finite and > 0.

    Returns
    -------
    Ellipsoid
        (radius, 0).
    """
    return Ellipsoid(radius, 0.0, "sphere")


# The named ellipsoids, in their defining form as geolocate.h defines them
# (a, 1/f; WGS84 from NIMA TR8350.2, 3rd ed., 2000, table 3.1; GRS80 from
# Moritz (1980) with 1/f = 298.257222101 as PROJ takes it), with e2 = f (2 -
# f) formed in the header's order, so that they hold the bits of the
# library's records geolocate_wgs84 and geolocate_grs80 without loading it
# (tests/python/test_constants.py checks both against the header).
WGS84 = Ellipsoid.from_flattening(6378137.0, 298.257223563, "WGS84")
GRS80 = Ellipsoid.from_flattening(6378137.0, 298.257222101, "GRS80")
