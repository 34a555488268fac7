# SPDX-License-Identifier: MIT
"""geolocate: radar geometry for SAR and InSAR over NumPy and Dask arrays.

A pure-Python package over the shared library libgeolocate (through
ctypes). Whole images go through the library's batch routines in one call
per run of samples, split over all cores by default; every result equals,
bit for bit, what the library's single-sample routine gives.

    >>> import geolocate as gl
    >>> r = gl.geolocate(position, velocity, ranges, look_side=gl.LOOK_RIGHT)
    >>> r.latitude, r.incidence_angle

Focused products (Sentinel-1 and the like) are in range-Doppler geometry:

    >>> orbit = gl.Orbit(times, positions, velocities)   # state vectors
    >>> pos, vel = orbit.interpolate(azimuth_times)
    >>> g = gl.geolocate_doppler(pos, vel, slant_ranges, terrain_height=h)
    >>> t, r = gl.radar_coordinates(orbit, lat, lon, h)[:2]  # and back
    >>> ann = gl.sentinel1.read("annotation.xml.gz")        # a product's own

The library is loaded on first use (importing the package needs none). It is
found through the environment variable GEOLOCATE_LIBRARY,
then beside the installed package, then on the system's library path; a
library of another major version is refused.
"""

from ._lib import LibraryError
from ._version import __version__
from ._common import LOOK_LEFT, LOOK_RIGHT, LookSide
from .geodesy import (Geodetic, east_radius, ecef_to_geodetic, enu_basis, geodetic_to_ecef,
                      heading_radius, north_radius)
from .geolocation import Geolocation, geolocate, last_ellipsoid
from .sch import SCH, SCHFrame
from .ellipsoid import GRS80, WGS84, Ellipsoid, sphere
from .height import SolvedGeolocation, Status, geolocate_height
from .rangedoppler import (SPEED_OF_LIGHT, ImageGeolocation, Orbit, OrbitError, RadarCoordinates,
                           doppler_image, geolocate_doppler, radar_coordinates)
from . import readers, sentinel1
from .readers import read_product
from .vector import lincomb, matvec, norm, tranmat

# The library's own names for the same routines.
reast, rnorth, rdir, enubasis = east_radius, north_radius, heading_radius, enu_basis


def library_version() -> "tuple[int, int, int]":
    """The loaded library's version.

    Returns
    -------
    (int, int, int)
        (major, minor, patch) of the libgeolocate loaded.
    """
    from ._lib import version
    v = version()
    return (v // 10000, v // 100 % 100, v % 100)


def library_path() -> str:
    """The file the library was loaded from.

    Returns
    -------
    str
        The path given to ctypes (GEOLOCATE_LIBRARY, the installed library,
        or the soname on the system's library path).
    """
    from ._lib import lib
    return lib.path


__all__ = [
    "__version__", "library_version", "library_path", "LibraryError",
    "Ellipsoid", "WGS84", "GRS80", "sphere",
    "LookSide", "LOOK_RIGHT", "LOOK_LEFT", "Geodetic", "SCH", "Geolocation",
    "geodetic_to_ecef", "ecef_to_geodetic", "east_radius", "north_radius", "heading_radius",
    "enu_basis", "reast", "rnorth", "rdir", "enubasis", "SCHFrame", "geolocate",
    "last_ellipsoid", "matvec", "lincomb", "tranmat", "norm",
    "Status", "SolvedGeolocation", "geolocate_height", "Orbit", "OrbitError",
    "geolocate_doppler", "RadarCoordinates", "radar_coordinates", "ImageGeolocation",
    "doppler_image", "sentinel1", "SPEED_OF_LIGHT", "readers", "read_product",
]
