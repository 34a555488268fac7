# SPDX-License-Identifier: MIT
"""The geometry of an InSAR pair: where the secondary sees each reference
pixel (coregistration offsets), the baselines, the flat-earth and
topographic phases, k_z and the height of ambiguity, as NumPy arrays or an
xarray Dataset; a stack of secondaries over Dask.

    >>> from geolocate import insar, scene, terrain
    >>> ref = scene.read_annotation("reference-iw2.xml.gz")
    >>> sec = scene.read_annotation("secondary-iw2.xml.gz")
    >>> ds = insar.geometry(ref, sec, height=0.0, every=50)     # xarray.Dataset
    >>> st = insar.stack(ref, [sec, sec2], dem=dem, chunks=200)  # one more axis

The work is the library's (geolocate_insar_pixels, geolocate_insar_lines_stats):
each reference line is one row of it, whose results depend on that line
alone, so any split of the lines (threads, Dask chunks) and any grouping of
secondaries gives the same bits as one call per secondary. Signs and
definitions are the header's: the perpendicular baseline is positive when
the secondary is above the reference's line of sight, k_z has its sign, the
phases are -4 pi / lambda times range differences.
"""

from typing import Any, Dict, Optional, Sequence
import ctypes
import functools

import numpy as np

from . import _engine
from ._lib import DemStatsRecord, EllipsoidParams, lib
from ._optional import require
from ._scene_record import held, layers_record, outputs
from .ellipsoid import WGS84

__all__ = ["LAYERS", "pixels", "geometry", "stack"]

# The layers, in the order of geolocate_insar_layers.
LAYERS = ("secondary_line", "secondary_sample", "secondary_time", "secondary_range",
          "perpendicular_baseline", "parallel_baseline", "along_track_baseline",
          "flat_earth_phase", "topographic_phase", "vertical_wavenumber",
          "height_of_ambiguity")
UNITS = {"secondary_line": "1", "secondary_sample": "1", "secondary_time": "s",
         "secondary_range": "m", "perpendicular_baseline": "m", "parallel_baseline": "m",
         "along_track_baseline": "m", "flat_earth_phase": "rad", "topographic_phase": "rad",
         "vertical_wavenumber": "rad/m", "height_of_ambiguity": "m"}

_Layers = layers_record(LAYERS)


@functools.cache
def _declare():
    n, p = ctypes.c_size_t, ctypes.c_void_p
    lib.geolocate_insar_pixels.restype = n
    lib.geolocate_insar_pixels.argtypes = [p, p, p, n, n, p, p, p, p]
    lib.geolocate_insar_lines.restype = n
    lib.geolocate_insar_lines.argtypes = [p, p, p, p, n, n, p]
    lib.geolocate_insar_lines_stats.restype = n
    lib.geolocate_insar_lines_stats.argtypes = [p, p, p, p, p, n, n, p]


def pixels(reference: Any, secondary: Any, lines: Any, samples: Any, heights: Any, *,
           row_length: int = 0, ellipsoid: Any = WGS84,
           bursts: bool = True) -> Dict[str, np.ndarray]:
    """The pair at reference pixels (geolocate_insar_pixels).

    Parameters
    ----------
    reference, secondary : scene.Scene
        The two scenes (or their library records).
    lines, samples : array_like
        Fractional reference lines and samples, broadcast together.
    heights : array_like
        Heights above the ellipsoid (m), broadcast with them.
    row_length : int, optional
        Rows of row_length pixels (0: one row) carry the secondary's solve
        along; each row starts afresh.
    ellipsoid : Ellipsoid, optional
    bursts : bool, optional
        Time the scenes' lines by their bursts (True) or by the first
        line's time law.

    Returns
    -------
    dict of str to ndarray
        One array of the pixels' shape per layer of LAYERS, and "status".
    """
    _declare()
    lines, samples, heights = np.broadcast_arrays(*(np.asarray(a, dtype=np.float64)
                                                    for a in (lines, samples, heights)))
    shape = lines.shape
    l, s, h = (np.ascontiguousarray(a).ravel() for a in (lines, samples, heights))
    out, rec = outputs(_Layers, LAYERS, l.size)
    ref, sec = held(reference, bursts=bursts), held(secondary, bursts=bursts)
    e = EllipsoidParams(ellipsoid.a, ellipsoid.e2)
    lib.geolocate_insar_pixels(ref.address, sec.address, ctypes.addressof(e), l.size, row_length,
                               l.ctypes.data, s.ctypes.data, h.ctypes.data, ctypes.addressof(rec))
    return {k: v.reshape(shape) for k, v in out.items()}


def _block(ref, sec, dem, height, ellipsoid, line_index, sample_index):
    """The pair over reference lines line_index (every sample of
    sample_index): (lines, samples, 12) float64, the status last."""
    nl, ns = line_index.size, sample_index.size
    if dem is None:
        l = np.repeat(line_index.astype(np.float64), ns)
        s = np.tile(sample_index.astype(np.float64), nl)
        out = pixels(ref, sec, l, s, np.full(l.size, float(height)), row_length=ns,
                     ellipsoid=ellipsoid)
    else:
        _declare()
        e = EllipsoidParams(ellipsoid.a, ellipsoid.e2)
        d = dem._struct() if hasattr(dem, "_struct") else dem
        # The DEM's statistics once a block, not at each line's call.
        st = DemStatsRecord()
        lib.geolocate_dem_statistics(ctypes.addressof(d), ctypes.addressof(st))
        full = ref.record.samples
        blocks = []
        for i in line_index:
            o, rec = outputs(_Layers, LAYERS, full)
            lib.geolocate_insar_lines_stats(ref.address, sec.address, ctypes.addressof(e),
                                            ctypes.addressof(d), ctypes.addressof(st), int(i),
                                            1, ctypes.addressof(rec))
            blocks.append({k: v[sample_index] for k, v in o.items()})
        out = {k: np.concatenate([b[k] for b in blocks]) if blocks else np.empty(0)
               for k in LAYERS + ("status",)}
    a = np.stack([out[k] for k in LAYERS] + [out["status"].astype(np.float64)], axis=-1)
    return a.reshape(nl, ns, len(LAYERS) + 1)


def _dataset(xr, a, line_index, sample_index, attrs):
    data = {k: (("line", "sample"), a[..., j], {"units": UNITS[k]}) for j, k in enumerate(LAYERS)}
    data["status"] = (("line", "sample"), a[..., len(LAYERS)].astype(np.int32), {})
    return xr.Dataset(data, coords={"line": line_index, "sample": sample_index}, attrs=attrs)


def _indices(reference, every):
    return np.arange(0, reference.lines, every), np.arange(0, reference.samples, every)


def _lazy(ref, sec, dem, height, ellipsoid, li, si, chunks):
    dask = require("dask", "python3-dask", "Dask-backed InSAR layers")
    da = require("dask.array", "python3-dask", "Dask-backed InSAR layers")
    step = int(chunks)
    parts = [da.from_delayed(dask.delayed(_block)(ref, sec, dem, height, ellipsoid,
                                                  li[f:f + step], si),
                             shape=(li[f:f + step].size, si.size, len(LAYERS) + 1),
                             dtype=np.float64) for f in range(0, li.size, step)]
    return da.concatenate(parts, axis=0)


def _eager(ref, sec, dem, height, ellipsoid, li, si, threads):
    n = _engine.thread_count(threads)
    step = max(1, -(-li.size // (4 * n)))
    parts = [li[f:f + step] for f in range(0, li.size, step)]
    blocks = _engine.parallel_map(lambda part: _block(ref, sec, dem, height, ellipsoid, part, si),
                                  parts, n)
    return np.concatenate(blocks, axis=0)


def geometry(reference: Any, secondary: Any, *, dem: Any = None, height: float = 0.0,
             every: int = 1, ellipsoid: Any = WGS84, threads: Optional[int] = None,
             chunks: Optional[int] = None, bursts: bool = True) -> Any:
    """The pair at every ``every``-th line and sample of the reference.

    Parameters
    ----------
    reference, secondary : scene.Scene
    dem : terrain.Dem, optional
        Heights above the ellipsoid; None for one height everywhere.
    height : float, optional
        The height (m) without a DEM.
    every : int, optional
        The step in lines and samples.
    ellipsoid : Ellipsoid, optional
    threads : int, optional
        Threads for the lines (None: all cores).
    chunks : int, optional
        None for NumPy over threads, or reference lines per Dask chunk
        (lazy).
    bursts : bool, optional
        As for ``pixels``.

    Returns
    -------
    xarray.Dataset
        LAYERS and status on (line, sample); any split gives the same bits.
    """
    xr = require("xarray", "python3-xarray", "the InSAR layers as an xarray.Dataset")
    ref, sec = held(reference, bursts=bursts), held(secondary, bursts=bursts)
    li, si = _indices(ref.record, every)
    if chunks is None:
        a = _eager(ref, sec, dem, height, ellipsoid, li, si, threads)
    else:
        a = _lazy(ref, sec, dem, height, ellipsoid, li, si, chunks)
    return _dataset(xr, a, li, si, {"title": "InSAR pair geometry",
                                    "height": "DEM" if dem is not None else float(height)})


def stack(reference: Any, secondaries: Sequence[Any], *, dem: Any = None, height: float = 0.0,
          every: int = 1, ellipsoid: Any = WGS84, chunks: int = 256,
          bursts: bool = True) -> Any:
    """``geometry`` for several secondaries against one reference, over Dask.

    Parameters
    ----------
    reference : scene.Scene
    secondaries : sequence of scene.Scene
    dem, height, every, ellipsoid, bursts
        As for ``geometry``.
    chunks : int, optional
        Reference lines per Dask chunk.

    Returns
    -------
    xarray.Dataset
        LAYERS and status stacked along a new first axis "secondary"
        (lazy); each secondary's layers are the same bits as ``geometry``
        gives for it alone.
    """
    xr = require("xarray", "python3-xarray", "the InSAR stack as an xarray.Dataset")
    da = require("dask.array", "python3-dask", "the InSAR stack over Dask")
    ref = held(reference, bursts=bursts)
    li, si = _indices(ref.record, every)
    arrays = [_lazy(ref, held(s, bursts=bursts), dem, height, ellipsoid, li, si, chunks)
              for s in secondaries]
    a = da.stack(arrays, axis=0)
    data = {k: (("secondary", "line", "sample"), a[..., j], {"units": UNITS[k]})
            for j, k in enumerate(LAYERS)}
    data["status"] = (("secondary", "line", "sample"), a[..., len(LAYERS)].astype(np.int32), {})
    return xr.Dataset(data, coords={"secondary": np.arange(len(arrays)), "line": li,
                                    "sample": si},
                      attrs={"title": "InSAR pair geometry, a stack of secondaries"})
