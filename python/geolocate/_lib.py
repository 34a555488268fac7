# SPDX-License-Identifier: MIT
"""Loading the shared library and declaring its C prototypes for ctypes.

The library is looked for, in this order:

1. the file named by the environment variable ``GEOLOCATE_LIBRARY`` (a
   directory is taken to hold ``libgeolocate.so.1``);
2. the library that ``cmake --install`` put beside this package, whose
   location relative to the package is written into ``_install.py`` at
   install time;
3. ``libgeolocate.so.1`` on the system's library path (``ld.so.cache``,
   ``LD_LIBRARY_PATH``).

The first of these that exists is loaded and must pass the version check;
a later place is not tried when an earlier one is set but unusable, so a
wrong ``GEOLOCATE_LIBRARY`` is reported rather than silently bypassed.
"""

import ctypes
from collections.abc import Mapping
import os
import threading

from ._version import __version__

SONAME = "libgeolocate.so.1"

c_double_p = ctypes.c_void_p  # addresses are passed as integers: no per-call casts
c_int32 = ctypes.c_int32
c_size_t = ctypes.c_size_t
c_ptrdiff_t = ctypes.c_ssize_t


class EllipsoidParams(ctypes.Structure):
    _fields_ = [("semi_major_axis", ctypes.c_double), ("eccentricity_squared", ctypes.c_double)]


class SchFrame(ctypes.Structure):
    _fields_ = [
        ("sch_to_xyz", ctypes.c_double * 9),
        ("xyz_to_sch", ctypes.c_double * 9),
        ("sphere_center", ctypes.c_double * 3),
        ("sphere_radius", ctypes.c_double),
    ]


assert ctypes.sizeof(EllipsoidParams) == 16 and ctypes.sizeof(SchFrame) == 22 * 8

# Direction codes of latlon_ and convert_sch_to_xyz_ (and their batch
# forms), as geolocate.h names them: GEOLOCATE_LLH_TO_XYZ and so on. A test
# reads the header and checks these values.
LLH_TO_XYZ = 1
XYZ_TO_LLH = 2
SCH_TO_XYZ = 0
XYZ_TO_SCH = 1


# --- the records of the terrain and scene sections of geolocate.h -------------------
# Mirrors of the header's structures, field for field (a test compares the
# sizes the library's header gives).

_p = ctypes.c_void_p

RANGE_TERMS = 16    # GEOLOCATE_RANGE_TERMS
DOPPLER_TERMS = 16  # GEOLOCATE_DOPPLER_TERMS
SAMPLES_INCREASING, SAMPLES_DECREASING = 1, -1  # GEOLOCATE_SAMPLES_


class OrbitRecord(ctypes.Structure):
    """geolocate_orbit."""
    _fields_ = [("n", ctypes.c_size_t), ("times", _p), ("positions", _p), ("velocities", _p)]


class DemRecord(ctypes.Structure):
    """geolocate_dem."""
    _fields_ = [("rows", ctypes.c_size_t), ("cols", ctypes.c_size_t),
                ("first_latitude", ctypes.c_double), ("first_longitude", ctypes.c_double),
                ("latitude_spacing", ctypes.c_double), ("longitude_spacing", ctypes.c_double),
                ("heights", _p), ("row_stride", ctypes.c_ssize_t), ("no_data", ctypes.c_double)]


class DemStatsRecord(ctypes.Structure):
    """geolocate_dem_stats."""
    _fields_ = [("lowest", ctypes.c_double), ("highest", ctypes.c_double),
                ("mean", ctypes.c_double), ("valid", ctypes.c_size_t),
                ("first_row", ctypes.c_size_t), ("last_row", ctypes.c_size_t),
                ("first_col", ctypes.c_size_t), ("last_col", ctypes.c_size_t)]


class RadarGridRecord(ctypes.Structure):
    """geolocate_radar_grid."""
    _fields_ = [("lines", ctypes.c_size_t), ("samples", ctypes.c_size_t),
                ("azimuth_times", _p), ("slant_ranges", _p),
                ("slant_range_line_stride", ctypes.c_ssize_t),
                ("doppler", ctypes.c_double), ("wavelength", ctypes.c_double),
                ("look_side", ctypes.c_int32)]


class LayersRecord(ctypes.Structure):
    """geolocate_layers."""
    _fields_ = [(n, _p) for n in ("latitude", "longitude", "height", "incidence_angle",
                                  "local_incidence_angle", "look_angle", "line_of_sight",
                                  "mask", "status", "iterations")]


class BurstRecord(ctypes.Structure):
    """geolocate_burst."""
    _fields_ = [("first_line_time", ctypes.c_double), ("first_line", ctypes.c_size_t),
                ("lines", ctypes.c_size_t)]


class RangePolynomialRecord(ctypes.Structure):
    """geolocate_range_polynomial."""
    _fields_ = [("azimuth_time", ctypes.c_double), ("ground_range_origin", ctypes.c_double),
                ("terms", ctypes.c_size_t), ("coefficients", ctypes.c_double * RANGE_TERMS)]


class DopplerModelRecord(ctypes.Structure):
    """geolocate_doppler_model."""
    _fields_ = [("azimuth_terms", ctypes.c_size_t), ("range_terms", ctypes.c_size_t),
                ("reference_time", ctypes.c_double), ("reference_range_time", ctypes.c_double),
                ("coefficients", ctypes.c_double * DOPPLER_TERMS)]


class SceneRecord(ctypes.Structure):
    """geolocate_scene."""
    _fields_ = [("orbit", OrbitRecord), ("look_side", ctypes.c_int32),
                ("wavelength", ctypes.c_double), ("doppler", DopplerModelRecord),
                ("lines", ctypes.c_size_t), ("samples", ctypes.c_size_t),
                ("first_line_time", ctypes.c_double), ("line_interval", ctypes.c_double),
                ("burst_count", ctypes.c_size_t), ("bursts", _p),
                ("first_range_time", ctypes.c_double), ("range_sampling_rate", ctypes.c_double),
                ("ground_range_spacing", ctypes.c_double),
                ("range_polynomial_count", ctypes.c_size_t), ("range_polynomials", _p),
                ("sample_order", ctypes.c_int32), ("orbit_extrapolation", ctypes.c_double)]


# The GEOLOCATE_STATUS_ codes (the one status space); their sentences come
# from the library (status_text, STATUS_TEXT below).
STATUS_OK, STATUS_OUTSIDE_ORBIT, STATUS_OUTSIDE_DEM, STATUS_NO_DATA = 0, 1, 2, 3
STATUS_NO_SOLUTION, STATUS_NOT_CONVERGED, STATUS_BAD_ORBIT, STATUS_DEGENERATE = 4, 5, 6, 7
STATUS_BAD_INPUT, STATUS_UNLOOKED_SIDE, STATUS_OUTSIDE_IMAGE, STATUS_BAD_SCENE = 8, 9, 10, 11
STATUS_SHADOW, STATUS_EXTRAPOLATED, STATUS_COUNT = 12, 13, 14
FAMILY_HEIGHT, FAMILY_ORBIT, FAMILY_RADAR, FAMILY_IMAGE, FAMILY_DEM, FAMILY_TERRAIN = \
    1, 2, 3, 4, 5, 6


class LibraryError(ImportError):
    """The shared library is missing, unloadable or of another major version."""


def check_version(library_version, package_version=__version__):
    """Raise LibraryError unless the library's MAJOR*10000+MINOR*100+PATCH
    has the package's major number."""
    want = int(package_version.split(".")[0])
    got = library_version // 10000
    if got != want:
        lib = "%d.%d.%d" % (got, library_version // 100 % 100, library_version % 100)
        raise LibraryError(
            "libgeolocate %s is not compatible with the geolocate Python package %s: "
            "the major versions differ (set GEOLOCATE_LIBRARY to a libgeolocate %d.x)"
            % (lib, package_version, want)
        )


def _candidates():
    env = os.environ.get("GEOLOCATE_LIBRARY")
    if env:
        path = os.path.join(env, SONAME) if os.path.isdir(env) else env
        return [("GEOLOCATE_LIBRARY", path)]
    out = []
    try:
        from . import _install  # written by cmake --install
    except ImportError:
        pass
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.normpath(os.path.join(here, _install.LIBRARY))
        if os.path.exists(path):
            return [("installed beside the package", path)]
        out.append(("installed beside the package (missing)", path))
    out.append(("system library path", SONAME))
    return out


def _declare(lib):
    d, p, i, n, s = ctypes.c_double, c_double_p, c_int32, c_size_t, c_ptrdiff_t
    proto = {
        "geolocate_version": (i, []),
        "geolocate_last_ellipsoid": (None, [p]),
        "matvec_": (None, [p, p, p]),
        "lincomb_": (None, [p, p, p, p, p]),
        "tranmat_": (None, [p, p]),
        "norm_": (None, [p, p]),
        "latlon_": (None, [p, p, p, p]),
        "reast_": (d, [p, p, p]),
        "rnorth_": (d, [p, p, p]),
        "rdir_": (d, [p, p, p, p]),
        "enubasis_": (None, [p, p, p]),
        "radar_to_xyz_": (None, [p, p, p]),
        "convert_sch_to_xyz_": (None, [p, p, p, p]),
        "geolocate_": (None, [p] * 10),
        "geolocate_wrapper": (i, [p, p, d, d, i, d, d, p, p, p]),
        "geolocate_batch": (None, [n, p, s, p, s, p, s, p, s, p, s, p, p, s, p, s, p, s]),
        "latlon_batch": (None, [p, n, p, s, p, s, i]),
        "latlon_batch_arrays": (None, [p, n, p, s, p, s, p, s, p, s, d, i]),
        "geolocate_batch_fast": (None, [n, p, s, p, s, p, s, p, s, p, s, p, p, s, p, s, p, s]),
        "latlon_batch_fast": (None, [p, n, p, s, p, s, i]),
        "geolocate_fast_level": (i, []),
        "reast_batch": (None, [p, n, p, s, p, s]),
        "rnorth_batch": (None, [p, n, p, s, p, s]),
        "rdir_batch": (None, [p, n, p, s, p, s, p, s]),
        "enubasis_batch": (None, [n, p, s, p, s, p, s]),
        "convert_sch_to_xyz_batch": (None, [p, n, p, s, p, s, i]),
        "geolocate_height_batch": (n, [n] + [p, s] * 6 + [p] + [p, s] * 5),
        "geolocate_orbit_interpolate": (i, [n, p, p, p, d, p, p]),
        "geolocate_doppler_batch": (n, [n] + [p, s] * 7 + [p] + [p, s] * 5),
        "geolocate_radar_coordinates_batch": (n, [n, p, p, p, p, n, p, s, p, s, d]
                                              + [p, s] * 4),
        "geolocate_doppler_image": (n, [n, p, p, p, n, n, p, d, d, n, n, p, d, d, p, s, s, d, i,
                                        p, s, s, p, p, p, p, p, p, p, s]),
        "geolocate_dem_height": (i, [p, d, d, p]),
        "geolocate_terrain_layers": (n, [p, p, p, p, n, n, p]),
        "geolocate_dem_statistics": (i, [p, p]),
        "geolocate_terrain_radar_coordinates": (n, [p, p, n, n, p, d, d, p, p, p]),
        "geolocate_status_text": (ctypes.c_char_p, [i]),
        "geolocate_status_of": (i, [i, i]),
        "geolocate_scene_check": (i, [p, ctypes.c_char_p, n]),
        "geolocate_scene_radar": (n, [p, n, p, p, p, p, p]),
        "geolocate_scene_pixel": (n, [p, n, p, p, p, p, p, p]),
        "geolocate_scene_doppler": (d, [p, d, d]),
        "geolocate_scene_footprint": (n, [p, p, d, p, p]),
        "geolocate_scene_covers": (i, [p, p, p]),
        "geolocate_scene_layers": (n, [p, p, p, n, n, n, n, p]),
        "geolocate_scene_layers_stats": (n, [p, p, p, p, n, n, n, n, p]),
        "geolocate_scene_map_to_radar": (n, [p, p, n, n, p, p, p, p, p, p]),
        "geolocate_scene_image": (n, [p, p, n, n, p, s, s, p, p, p, p, p, p]),
        "geolocate_orbit_state": (i, [p, d, p, p]),
        "geolocate_orbit_radar_coordinates": (i, [p, p, p, d, d, p, p, p]),
    }
    for name, (res, args) in proto.items():
        try:
            f = getattr(lib, name)
        except AttributeError:
            raise LibraryError("%s does not export %s: it is not a libgeolocate %s"
                               % (lib._name, name, __version__)) from None
        f.restype = res
        f.argtypes = args


def load():
    """Find, load, declare and version-check the library; return the CDLL."""
    tried = []
    for where, path in _candidates():
        if "(missing)" in where:
            tried.append("%s: %s does not exist" % (where, path))
            continue
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            if where == "GEOLOCATE_LIBRARY":
                raise LibraryError("cannot load GEOLOCATE_LIBRARY=%s: %s" % (path, e)) from None
            tried.append("%s: %s" % (where, e))
            continue
        if not hasattr(lib, "geolocate_version"):
            raise LibraryError("%s (%s) is not libgeolocate: no geolocate_version" % (path, where))
        lib.geolocate_version.restype = c_int32
        lib.geolocate_version.argtypes = []
        check_version(lib.geolocate_version())
        _declare(lib)
        lib.path = path
        return lib
    raise LibraryError("libgeolocate not found; tried\n  " + "\n  ".join(tried)
                       + "\nSet GEOLOCATE_LIBRARY to the path of libgeolocate.so.1.")


class _Library:
    """The shared library, found, loaded and checked on first use, so that
    importing the package needs no library (and a missing one is reported
    by the first call that needs it, with LibraryError); then the same CDLL
    for the rest of the process. Attributes are the CDLL's."""

    def __init__(self):
        self._cdll = None
        self._lock = threading.Lock()

    def cdll(self):
        if self._cdll is None:
            with self._lock:
                if self._cdll is None:
                    self._cdll = load()
        return self._cdll

    def __getattr__(self, name):
        return getattr(self.cdll(), name)


lib = _Library()


def version():
    """The loaded library's MAJOR * 10000 + MINOR * 100 + PATCH."""
    return lib.geolocate_version()


def record(name):
    """The library's exported ellipsoid_params record `name`."""
    try:
        return EllipsoidParams.in_dll(lib.cdll(), name)
    except ValueError:
        raise LibraryError("%s does not export %s: it is not a libgeolocate %s"
                           % (lib.path, name, __version__)) from None


def status_text(code):
    """The library's sentence for a GEOLOCATE_STATUS_ code ("unknown status"
    for any other value)."""
    return lib.geolocate_status_text(int(code)).decode()


class _StatusTable(Mapping):
    """Every GEOLOCATE_STATUS_ code and its sentence, read from the library
    when first looked at (importing the package loads no library)."""

    def __getitem__(self, code):
        if code not in range(STATUS_COUNT):
            raise KeyError(code)
        return status_text(code)

    def __iter__(self):
        return iter(range(STATUS_COUNT))

    def __len__(self):
        return STATUS_COUNT

    def __repr__(self):
        return repr(dict(self))


# The package's one status table.
STATUS_TEXT = _StatusTable()
