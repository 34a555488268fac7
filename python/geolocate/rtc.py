# SPDX-License-Identifier: MIT
"""Radiometric terrain correction (area projection, D. Small 2011): the
illuminated area A_gamma of every radar pixel over a DEM, its beta0
reference area A_beta from the scene's geometry, and the factors that turn
beta0 (or the ellipsoid's sigma0) into terrain-flattened gamma0, as an
xarray Dataset.

    >>> from geolocate import rtc, scene, terrain
    >>> s = scene.read_annotation("s1b-iw-grd-vv-....xml.gz")
    >>> dem = terrain.Dem.open("dem.tif")          # heights above EGM96
    >>> ds = rtc.layers(s, dem)                    # the DEM's part of the image
    >>> gamma0 = beta0 * ds.beta_to_gamma

The work is the library's geolocate_scene_rtc; lines are split over threads
(or Dask chunks), and any split gives the same bits (each pixel's sum is
taken in one fixed order). Layover: areas add; shadow: A_gamma 0, factors
NaN, status 12 (GEOLOCATE_STATUS_SHADOW).
"""

import ctypes
import functools
from typing import Any, Dict, Optional, Tuple

import numpy as np

from . import _engine
from ._lib import EllipsoidParams, lib
from ._optional import require
from ._scene_record import held, layers_record, outputs
from .ellipsoid import WGS84

__all__ = ["LAYERS", "SHADOW", "block", "layers", "dem_lines"]

LAYERS = ("area_gamma", "area_beta", "beta_to_gamma", "sigma_to_gamma")
SHADOW = 12  # GEOLOCATE_STATUS_SHADOW

_Layers = layers_record(LAYERS)


@functools.cache
def _declare():
    n, p = ctypes.c_size_t, ctypes.c_void_p
    lib.geolocate_scene_rtc.restype = n
    lib.geolocate_scene_rtc.argtypes = [p, p, p, n, n, p]


def block(scene: Any, dem: Any, first: int, count: int, *,
          ellipsoid: Any = WGS84) -> Dict[str, np.ndarray]:
    """The library's RTC layers for some image lines (geolocate_scene_rtc).

    Parameters
    ----------
    scene : scene.Scene
        (or its library record)
    dem : terrain.Dem
        Heights above the ellipsoid.
    first, count : int
        Lines first .. first + count - 1, every sample.
    ellipsoid : Ellipsoid, optional

    Returns
    -------
    dict of str to ndarray
        One (count, samples) array per layer of LAYERS, and "status".
    """
    _declare()
    rec = held(scene)
    out, lay = outputs(_Layers, LAYERS, (count, rec.record.samples))
    d = dem._struct() if hasattr(dem, "_struct") else dem
    e = EllipsoidParams(ellipsoid.a, ellipsoid.e2)
    lib.geolocate_scene_rtc(rec.address, ctypes.addressof(e), ctypes.addressof(d), first, count,
                            ctypes.addressof(lay))
    return out


def dem_lines(scene: Any, dem: Any, *, ellipsoid: Any = WGS84,
              margin: int = 2) -> Optional[Tuple[range, range]]:
    """The image lines and samples a DEM's nodes reach.

    Parameters
    ----------
    scene : scene.Scene
    dem : terrain.Dem
    ellipsoid : Ellipsoid, optional
    margin : int, optional
        Pixels added on every side (then cut to the image).

    Returns
    -------
    (range, range) or None
        Lines and samples, from the DEM's border nodes at their heights;
        None when the DEM maps nowhere in the image.
    """
    from .rangedoppler import Orbit, radar_coordinates
    h = dem.heights
    r, c = np.arange(h.shape[0]), np.arange(h.shape[1])
    border = np.unique(np.concatenate([
        np.stack([np.zeros_like(c), c], 1), np.stack([np.full_like(c, r[-1]), c], 1),
        np.stack([r, np.zeros_like(r)], 1), np.stack([r, np.full_like(r, c[-1])], 1)]), axis=0)
    lat = dem.first_latitude + border[:, 0] * dem.latitude_spacing
    lon = dem.first_longitude + border[:, 1] * dem.longitude_spacing
    hb = h[border[:, 0], border[:, 1]]
    ok = np.isfinite(hb)
    # One row of all the border nodes, each solved from its predecessor.
    t, rng, _, st = radar_coordinates(Orbit(scene.times, scene.positions, scene.velocities),
                                      lat[ok], lon[ok], hb[ok], ellipsoid=ellipsoid, deg=True,
                                      row_length=0)
    t, rng = t[st == 0], rng[st == 0]
    if t.size == 0:
        return None
    # Samples by the scene's own law (NaN outside the image); lines by the
    # time law, so that a DEM reaching past the image's ends still counts.
    sample = scene.pixel_of(t, rng)[1]
    lines = (t - scene.first_line_time) / scene.line_interval
    good = np.isfinite(sample)
    if not good.any():
        return None
    l0 = max(0, int(np.floor(lines.min())) - margin)
    l1 = min(scene.lines, int(np.ceil(lines.max())) + margin + 1)
    s0 = max(0, int(np.floor(np.nanmin(sample))) - margin)
    s1 = min(scene.samples, int(np.ceil(np.nanmax(sample))) + margin + 1)
    if l0 >= l1 or s0 >= s1:
        return None
    return range(l0, l1), range(s0, s1)


def _stack(scene, dem, ellipsoid, first, count, samples):
    b = block(scene, dem, first, count, ellipsoid=ellipsoid)
    return np.stack([b[k][:, samples] for k in LAYERS]
                    + [b["status"][:, samples].astype(np.float64)], axis=-1)


def layers(scene: Any, dem: Any, *, lines: Any = None, samples: Any = None,
           ellipsoid: Any = WGS84, threads: Optional[int] = None,
           chunks: Optional[int] = None) -> Any:
    """The RTC layers over image lines and samples.

    Parameters
    ----------
    scene : scene.Scene
    dem : terrain.Dem
        Heights above the ellipsoid.
    lines, samples : range or array_like, optional
        Consecutive image lines and samples; default the part of the image
        the DEM reaches (``dem_lines``).
    ellipsoid : Ellipsoid, optional
    threads : int, optional
        Threads for the lines (None: all cores).
    chunks : int, optional
        None for NumPy over threads, or lines per Dask chunk (lazy).

    Returns
    -------
    xarray.Dataset
        area_gamma, area_beta, beta_to_gamma, sigma_to_gamma and status on
        coordinates line and sample; any split gives the same bits.

    Raises
    ------
    ValueError
        When the DEM reaches no pixel of the scene.
    """
    xr = require("xarray", "python3-xarray", "the RTC layers as an xarray.Dataset")
    if lines is None or samples is None:
        reach = dem_lines(scene, dem, ellipsoid=ellipsoid)
        if reach is None:
            raise ValueError("the DEM reaches no pixel of the scene")
        lines = reach[0] if lines is None else lines
        samples = reach[1] if samples is None else samples
    rec = held(scene)
    li, si = np.asarray(lines), np.asarray(samples)
    first, nl = int(li[0]), li.size
    if chunks is None:
        n = _engine.thread_count(threads)
        step = max(1, -(-nl // (4 * n)))
        parts = [(first + f, min(step, nl - f)) for f in range(0, nl, step)]
        a = np.concatenate(_engine.parallel_map(
            lambda fc: _stack(rec, dem, ellipsoid, fc[0], fc[1], si), parts, n), axis=0)
    else:
        dask = require("dask", "python3-dask", "Dask-backed RTC layers")
        da = require("dask.array", "python3-dask", "Dask-backed RTC layers")
        step = int(chunks)
        a = da.concatenate([da.from_delayed(
            dask.delayed(_stack)(rec, dem, ellipsoid, first + f, min(step, nl - f), si),
            shape=(min(step, nl - f), si.size, len(LAYERS) + 1), dtype=np.float64)
            for f in range(0, nl, step)], axis=0)
    units = {"area_gamma": "m2", "area_beta": "m2", "beta_to_gamma": "1", "sigma_to_gamma": "1"}
    data = {k: (("line", "sample"), a[..., j], {"units": units[k]}) for j, k in enumerate(LAYERS)}
    data["status"] = (("line", "sample"), a[..., len(LAYERS)].astype(np.int32), {})
    return xr.Dataset(data, coords={"line": li, "sample": si}, attrs={
        "title": "radiometric terrain correction (area projection)",
        "reference_area": "A_beta: slant-range extent x azimuth extent on the ellipsoid",
        "dem": getattr(dem, "source", "")})
