# SPDX-License-Identifier: MIT
"""Ellipsoids of revolution as checked, immutable values."""

import math
import numbers

from . import _lib

__all__ = ["Ellipsoid", "WGS84", "GRS80", "sphere"]


def _real(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, got %r" % (name, value))
    return float(value)


class Ellipsoid:
    """An ellipsoid of revolution given by its semi-major axis ``a`` (a
    length, metres for the Earth) and eccentricity squared ``e2``.

    ``a`` must be finite and > 0 and ``e2`` must satisfy 0 <= e2 < 1; a
    ValueError names the argument that is not. ``e2 = 0`` is a sphere.
    """

    __slots__ = ("_a", "_e2", "_name", "_params")

    def __init__(self, a, e2, name=None):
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
    def from_flattening(cls, a, inverse_flattening, name=None):
        """The ellipsoid of semi-major axis a and flattening 1/inverse_flattening,
        with e2 = f (2 - f)."""
        inv = _real("inverse flattening", inverse_flattening)
        if not (math.isfinite(inv) and inv >= 1.0):
            raise ValueError("inverse flattening must be finite and >= 1, got %r" % inv)
        f = 1.0 / inv
        return cls(a, f * (2.0 - f), name)

    def __setattr__(self, key, value):
        raise AttributeError("Ellipsoid is immutable")

    a = property(lambda self: self._a, doc="semi-major axis")
    e2 = property(lambda self: self._e2, doc="eccentricity squared")
    name = property(lambda self: self._name)

    @property
    def b(self):
        """Semi-minor axis a sqrt(1 - e2)."""
        return self._a * math.sqrt(1.0 - self._e2)

    @property
    def flattening(self):
        """f = 1 - sqrt(1 - e2)."""
        return 1.0 - math.sqrt(1.0 - self._e2)

    @property
    def is_sphere(self):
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


def sphere(radius):
    """A sphere of the given radius: the ellipsoid (radius, 0)."""
    return Ellipsoid(radius, 0.0, "sphere")


# WGS84: a = 6378137 m, 1/f = 298.257223563 (NIMA TR8350.2, 3rd ed., 2000,
# table 3.1); e2 = f (2 - f).
WGS84 = Ellipsoid.from_flattening(6378137.0, 298.257223563, "WGS84")



def _grs80_e2(a, gm, j2, omega):
    """e2 of the level ellipsoid of semi-major axis a, geocentric gravitational
    constant gm, dynamical form factor j2 and rotation rate omega: Moritz
    (1980), e2 = 3 J2 + (4/15) (omega^2 a^3 / GM) e^3 / (2 q0), solved by
    fixed-point iteration (it converges in a few steps from any e2 near the
    Earth's), with 2 q0 = (1 + 3/e'^2) atan e' - 3/e' summed as its series
    sum_{j>=1} (-1)^(j+1) 4 j e'^(2j+1) / ((2j+1)(2j+3)), since the closed
    form loses about 1e-13 of e2 to cancellation."""
    m = omega * omega * a * a * a / gm
    e2 = 3.0 * j2
    for _ in range(100):
        ep = math.sqrt(e2 / (1.0 - e2))  # second eccentricity e'
        two_q0 = 0.0
        for j in range(24, 0, -1):  # smallest terms first
            two_q0 += (-1) ** (j + 1) * 4.0 * j * ep ** (2 * j + 1) / ((2 * j + 1) * (2 * j + 3))
        nxt = 3.0 * j2 + (4.0 / 15.0) * m * (e2 * math.sqrt(e2)) / two_q0
        if nxt == e2:
            break
        e2 = nxt
    return e2


# GRS80 in its defining form: a = 6378137 m, GM = 3986005e8 m^3/s^2,
# J2 = 108263e-8, omega = 7292115e-11 rad/s (H. Moritz, "Geodetic Reference
# System 1980", Bulletin Geodesique 54 (1980) 395-405; reprinted J. Geodesy
# 74 (2000) 128-133). e2 comes out as the published derived constant
# 0.00669438002290 (1/f = 298.257222101) to all its digits; it is 2.6e-15
# above the e2 of the rounded 1/f that some libraries use in its place.
GRS80 = Ellipsoid(6378137.0, _grs80_e2(6378137.0, 3986005e8, 108263e-8, 7292115e-11), "GRS80")
