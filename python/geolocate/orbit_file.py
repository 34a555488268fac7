# SPDX-License-Identifier: MIT
"""Sentinel-1 orbit files: AUX_POEORB (precise) and AUX_RESORB (restituted).

ESA's Earth Explorer XML, plain, gzipped or zipped (a .zip holding one .EOF,
or a GDAL-style ``/vsizip/ARCHIVE.zip/MEMBER`` path), with the state vectors
in the Earth-fixed frame::

    >>> f = read("S1A_OPER_AUX_POEORB_OPOD_....EOF.zip")
    >>> f.times[0], f.positions.shape                    # UTC datetime64[ns]
    >>> orbit = f.around(first_time, last_time).orbit()  # a geolocate.Orbit

Each vector's time is its UTC; a vector without UTC takes its TAI, read in
UTC through the library's leap-second table (geolocate.time_systems).
"""

import ctypes
import gzip
import io
import os
import xml.etree.ElementTree as ET
import zipfile
from typing import Any, Tuple

import numpy as np

from . import time_systems
from ._lib import lib
from ._limits import METADATA_MAX_BYTES as MAX_BYTES
from ._limits import split_vsizip

__all__ = ["MIN_VECTORS", "OrbitFile", "OrbitFileError", "read", "product_span",
           "with_orbit_file", "orbit_shift"]

MIN_VECTORS = 4  # GEOLOCATE_ORBIT_MIN_POINTS (a test checks it against the header)
_declared = []


def _select_function():
    if not _declared:
        f = lib.geolocate_orbit_select
        f.restype = ctypes.c_int32
        f.argtypes = [ctypes.c_size_t, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                      ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_size_t)]
        _declared.append(f)
    return _declared[0]


class OrbitFileError(ValueError):
    """An orbit file that cannot be read, or that does not cover a product."""


def _read_capped(f, what):
    data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise OrbitFileError("%s holds more than %d MiB once decompressed"
                             % (what, MAX_BYTES >> 20))
    return data


def _bytes(path):
    """The file's XML bytes and the name to show in messages."""
    path = os.fspath(path)
    archive = member = None
    if path.startswith("/vsizip/"):
        archive, member = split_vsizip(path)
    elif zipfile.is_zipfile(path):
        archive, member = path, ""
    if archive is None:
        if os.path.isdir(path):
            raise OrbitFileError("'%s' is a directory, not an orbit file" % path)
        with open(path, "rb") as f:
            head = f.read(2)
        opener = gzip.open if head == b"\x1f\x8b" else open
        with opener(path, "rb") as f:
            return _read_capped(f, "'%s'" % path), path
    with zipfile.ZipFile(archive) as z:
        if not member:
            eofs = [n for n in z.namelist() if n.lower().endswith(".eof")]
            if len(eofs) != 1:
                raise OrbitFileError("'%s' holds %d orbit files (.EOF)%s; name one as "
                                     "/vsizip/%s/MEMBER" % (archive, len(eofs),
                                                            ": " + ", ".join(eofs) if eofs else "",
                                                            archive))
            member = eofs[0]
        try:
            with z.open(member) as f:
                data = _read_capped(f, "'%s' in '%s'" % (member, archive))
        except KeyError:
            raise OrbitFileError("'%s' has no member '%s'" % (archive, member)) from None
    if data[:2] == b"\x1f\x8b":
        data = _read_capped(gzip.GzipFile(fileobj=io.BytesIO(data)), member)
    return data, "%s in %s" % (member, archive)


def _stamp(osv, name, where):
    e = osv.find(name)
    if e is None or not e.text:
        return None
    text = e.text.strip()
    if text.startswith(name + "="):
        text = text[len(name) + 1:]
    try:
        return np.datetime64(text, "ns")
    except ValueError:
        raise OrbitFileError("%s: <%s> is %r, not a %s time"
                             % (where, name, e.text, name)) from None


def _number(osv, name, where):
    e = osv.find(name)
    if e is None or not e.text:
        raise OrbitFileError("%s: no <%s>" % (where, name))
    try:
        v = float(e.text)
    except ValueError:
        v = float("nan")
    if not np.isfinite(v):
        raise OrbitFileError("%s: <%s> is %r, not a finite number" % (where, name, e.text))
    return v


class OrbitFile:
    """A Sentinel-1 orbit file's state vectors, as the file gives them (UTC
    instants); ``orbit()`` makes the package's Orbit of them.

    Parameters
    ----------
    source : str
        The file read (for messages).
    file_type : str
        "AUX_POEORB", "AUX_RESORB" ("" when the header has none).
    mission : str
        "Sentinel-1A", ...
    times : array_like, shape (n,)
        datetime64, UTC.
    positions, velocities : array_like, shape (n, 3)
        ECEF, m and m/s.
    """

    def __init__(self, source: str, file_type: str, mission: str, times: Any, positions: Any,
                 velocities: Any) -> None:
        self.source, self.file_type, self.mission = source, file_type, mission
        self.times = np.asarray(times, dtype="datetime64[ns]")
        self.positions = np.asarray(positions, dtype=np.float64).reshape(-1, 3)
        self.velocities = np.asarray(velocities, dtype=np.float64).reshape(-1, 3)

    def around(self, first: Any, last: Any) -> "OrbitFile":
        """The vectors a product spanning [first, last] needs.

        Parameters
        ----------
        first, last : datetime64
            UTC.

        Returns
        -------
        OrbitFile
            The vectors the library's geolocate_orbit_select picks (8 on
            either side, fewer where the file ends sooner).

        Raises
        ------
        OrbitFileError
            With both spans, when the file does not span [first, last].
        """
        first, last = np.datetime64(first, "ns"), np.datetime64(last, "ns")
        ns = np.ascontiguousarray(self.times.astype(np.int64))
        start, count = ctypes.c_size_t(), ctypes.c_size_t()
        if _select_function()(ns.size, ns.ctypes.data, int(first.astype(np.int64)),
                              int(last.astype(np.int64)), ctypes.byref(start),
                              ctypes.byref(count)) != 0:
            raise OrbitFileError(
                "the orbit file '%s' does not cover the product: its state vectors run from %s "
                "to %s UTC, the product from %s to %s UTC"
                % (self.source, self.times[0], self.times[-1], first, last))
        s, e = start.value, start.value + count.value
        return OrbitFile(self.source, self.file_type, self.mission, self.times[s:e],
                         self.positions[s:e], self.velocities[s:e])

    def orbit(self, epoch: Any = None) -> Any:
        """The package's Orbit of these vectors.

        Parameters
        ----------
        epoch : datetime64, optional
            Time 0; default the first vector's time.

        Returns
        -------
        geolocate.Orbit
        """
        from .rangedoppler import Orbit
        return Orbit(self.times, self.positions, self.velocities, epoch=epoch)

    def __repr__(self):
        return "OrbitFile(%r, %s, %d vectors %s .. %s UTC)" % (
            self.source, self.file_type or "?", self.times.size, self.times[0], self.times[-1])


def read(path: Any) -> OrbitFile:
    """Read an orbit file.

    Parameters
    ----------
    path : str or path-like
        Plain, .gz, .zip, or /vsizip/ARCHIVE.zip/MEMBER.

    Returns
    -------
    OrbitFile

    Raises
    ------
    OrbitFileError
        Naming the file and the element at fault: not an Earth Explorer
        file, a frame other than EARTH_FIXED, a missing or bad component,
        times not strictly increasing, fewer than 4 vectors.
    """
    data, source = _bytes(path)
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        raise OrbitFileError("'%s' is not well-formed XML: %s" % (source, e)) from None
    if root.tag != "Earth_Explorer_File":
        raise OrbitFileError("'%s' is not an Earth Explorer file (no <Earth_Explorer_File>): "
                             "not a Sentinel-1 orbit file" % source)
    file_type = root.findtext("Earth_Explorer_Header/Fixed_Header/File_Type") or ""
    mission = root.findtext("Earth_Explorer_Header/Fixed_Header/Mission") or ""
    frame = root.findtext("Earth_Explorer_Header/Variable_Header/Ref_Frame")
    if frame is not None and frame != "EARTH_FIXED":
        raise OrbitFileError("'%s': the state vectors are in frame %s, not EARTH_FIXED"
                             % (source, frame))
    osvs = root.find("Data_Block/List_of_OSVs")
    if osvs is None:
        raise OrbitFileError("'%s': no <Data_Block><List_of_OSVs>" % source)
    times, pos, vel = [], [], []
    for k, osv in enumerate(osvs.findall("OSV")):
        where = "'%s', state vector %d" % (source, k + 1)
        t = _stamp(osv, "UTC", where)
        if t is None:
            tai = _stamp(osv, "TAI", where)
            if tai is None:
                raise OrbitFileError("%s: neither <UTC> nor <TAI>" % where)
            t = time_systems.convert(tai, "TAI", "UTC")
        if times and not t > times[-1]:
            raise OrbitFileError("%s: its time %s is not after the previous vector's %s"
                                 % (where, t, times[-1]))
        times.append(t)
        pos.append([_number(osv, c, where) for c in ("X", "Y", "Z")])
        vel.append([_number(osv, c, where) for c in ("VX", "VY", "VZ")])
    if len(times) < MIN_VECTORS:
        raise OrbitFileError("'%s' holds %d state vectors, fewer than the %d the interpolation "
                             "needs" % (source, len(times), MIN_VECTORS))
    return OrbitFile(source, file_type, mission, np.array(times, dtype="datetime64[ns]"),
                     pos, vel)


def product_span(scene: Any) -> Tuple[np.datetime64, np.datetime64]:
    """The azimuth times a scene spans, its lines' and its check points'.

    Parameters
    ----------
    scene : scene.Scene

    Returns
    -------
    (datetime64[ns], datetime64[ns])
        (first, last), UTC, whole nanoseconds outwards.
    """
    lines = np.arange(scene.lines, dtype=np.float64)
    t = np.asarray(scene.radar(lines, np.zeros_like(lines))[0], dtype=np.float64)
    t = np.concatenate([t, np.asarray(scene.check_points.get("azimuth_time", []), dtype=float)])
    t = t[np.isfinite(t)]
    epoch = np.datetime64(scene.epoch, "ns")
    return (epoch + np.timedelta64(int(np.floor(t.min() * 1e9)), "ns"),
            epoch + np.timedelta64(int(np.ceil(t.max() * 1e9)), "ns"))


def with_orbit_file(scene: Any, orbit: Any) -> Any:
    """The scene with its orbit replaced by an orbit file's vectors around its span.

    Parameters
    ----------
    scene : scene.Scene
    orbit : str, path-like or OrbitFile

    Returns
    -------
    scene.Scene
        Its epoch kept; the annotation's own orbit in
        ``annotation_orbit``, the file's name in ``orbit_file``.

    Raises
    ------
    OrbitFileError
        When the file does not cover the scene.
    """
    from .scene import Scene
    f = orbit if isinstance(orbit, OrbitFile) else read(orbit)
    first, last = product_span(scene)
    fields = dict(scene._fields)
    fields["orbit"] = f.around(first, last).orbit(epoch=scene.epoch)
    out = Scene(**fields)
    out.annotation_orbit = scene.orbit
    out.orbit_file = f.source
    if hasattr(scene, "annotation"):
        out.annotation = scene.annotation
    return out


def orbit_shift(reference: Any, other: Any, times: Any
                ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """How far one orbit's positions lie from another's, in the track frame.

    Parameters
    ----------
    reference, other : geolocate.Orbit
    times : array_like of datetime64

    Returns
    -------
    (ndarray, ndarray, ndarray)
        (along, across, radial) metres: along the reference's velocity, to
        the right of the track (v x up) and up, as the tool's grid check
        prints them.
    """
    p, v = reference.interpolate(times)
    q = other.interpolate(times)[0]
    a = v / np.linalg.norm(v, axis=-1)[..., None]
    up = p - np.sum(p * a, axis=-1)[..., None] * a
    up /= np.linalg.norm(up, axis=-1)[..., None]
    right = np.cross(a, up)
    d = q - p
    return tuple(np.sum(d * u, axis=-1) for u in (a, right, up))
