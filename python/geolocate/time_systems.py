# SPDX-License-Identifier: MIT
"""UTC, TAI and GPS time, through the library's leap-second table.

A time is a NumPy datetime64 (any unit; nanoseconds are returned) or int64
nanoseconds since 1970-01-01 on the calendar of its own system: the same
date string read as UTC, TAI or GPS time names three instants.

    >>> convert(np.datetime64("2021-09-22T20:54:40"), "UTC", "GPS")
    numpy.datetime64('2021-09-22T20:54:58.000000000')

TAI - UTC is a whole number of seconds from 1972-01-01 (10 s) to the
table's last entry, 2017-01-01 (37 s), which holds for every later time;
GPS time is TAI - 19 s. The table and how to extend it are in geolocate.h
("Time systems").
"""

import ctypes
from typing import Any

import numpy as np

from ._lib import lib

__all__ = ["SYSTEMS", "offset", "convert"]

SYSTEMS = {"UTC": 0, "TAI": 1, "GPS": 2}  # GEOLOCATE_TIME_ of geolocate.h
_BAD_INPUT = 8  # GEOLOCATE_STATUS_BAD_INPUT
_declared = []


def _offset_function():
    if not _declared:
        f = lib.geolocate_time_offset
        f.restype = ctypes.c_int32
        f.argtypes = [ctypes.c_int64, ctypes.c_int32, ctypes.c_int32,
                      ctypes.POINTER(ctypes.c_int64)]
        _declared.append(f)
    return _declared[0]


def _system(name, what):
    try:
        return SYSTEMS[str(name).upper()]
    except KeyError:
        raise ValueError("%s: unknown time system %r (one of %s)"
                         % (what, name, ", ".join(SYSTEMS))) from None


def offset(time: Any, from_system: str, to_system: str) -> Any:
    """What to add to a time of one system to read the same instant in another.

    Parameters
    ----------
    time : datetime64 or int64 nanoseconds, or an array of them
        On the calendar of from_system.
    from_system, to_system : str
        "UTC", "TAI" or "GPS" (any case).

    Returns
    -------
    numpy.timedelta64 or ndarray of timedelta64[ns]
        Of time's shape.

    Raises
    ------
    ValueError
        For an unknown system, or a time before 1972-01-01 UTC where UTC is
        one of the two.
    """
    a = _system(from_system, "from_system")
    b = _system(to_system, "to_system")
    t = np.asarray(time)
    ns = (t.astype("datetime64[ns]").astype(np.int64) if np.issubdtype(t.dtype, np.datetime64)
          else t.astype(np.int64))
    f = _offset_function()
    out = np.empty(ns.shape, dtype=np.int64)
    d = ctypes.c_int64()
    for k, v in np.ndenumerate(ns):
        if f(int(v), a, b, ctypes.byref(d)) != 0:
            raise ValueError("time %s (%s) cannot be read in %s: before 1972-01-01 UTC, where "
                             "the leap-second table starts, or outside int64 nanoseconds"
                             % (np.datetime64(int(v), "ns"), from_system, to_system))
        out[k] = d.value
    return out.astype("timedelta64[ns]") if out.ndim else np.timedelta64(int(out), "ns")


def convert(time: Any, from_system: str, to_system: str) -> Any:
    """The instant ``time`` of one system read in another.

    Parameters
    ----------
    time : datetime64 or int64 nanoseconds, or an array of them
    from_system, to_system : str
        "UTC", "TAI" or "GPS".

    Returns
    -------
    datetime64[ns] or int64 nanoseconds
        As time is given, of its shape.
    """
    t = np.asarray(time)
    d = offset(t, from_system, to_system)
    if np.issubdtype(t.dtype, np.datetime64):
        r = t.astype("datetime64[ns]") + d
    else:
        r = t.astype(np.int64) + np.asarray(d).astype(np.int64)
    return r[()] if r.ndim == 0 else r
