# SPDX-License-Identifier: MIT
"""A whole radar scene over a DEM: geometry layers, the map-to-radar lookup
and terrain-corrected (geocoded) maps, as NumPy, xarray and Dask.

    >>> from geolocate import terrain, scene
    >>> s = scene.read_annotation("s1b-iw-grd-vv-....xml.gz")
    >>> dem = terrain.Dem.open("dem.tif")                # heights above EGM96
    >>> ds = terrain.layers(s, dem, every=10)            # an xarray.Dataset
    >>> lut = terrain.map_to_radar(s, dem)               # line, sample per DEM cell

The heavy work and every law of the scene are the library's
(geolocate_scene_layers, geolocate_scene_map_to_radar,
geolocate_scene_covers over a scene.Scene; geolocate_terrain_layers for an
explicit RadarGrid); this module reads DEMs with GDAL,
turns geoid heights into ellipsoidal ones with PROJ (pyproj, the EGM96 grid
egm96_15.gtx of Debian's proj-data), and splits lines over threads or Dask
chunks. A line's results depend on that line alone, so every split gives
the same bits.
"""

import ctypes
import math
import operator
from typing import Any, Optional, Sequence, Tuple

import numpy as np

from . import _engine, _lib
from ._lib import (DemRecord as _Dem, DemStatsRecord as _DemStats, EllipsoidParams,
                   LayersRecord as _Layers, RadarGridRecord as _Grid, lib)
from ._optional import require
from .ellipsoid import WGS84
from .rangedoppler import Orbit
from .scene import Scene

__all__ = ["Dem", "RadarGrid", "layers", "map_to_radar", "geocode",
           "write_geotiff", "STATUS", "LAYOVER", "SHADOW", "check_coverage"]

LAYOVER, SHADOW = 1, 2
# Every GEOLOCATE_STATUS_ code and its sentence, from the library (read on
# first use).
STATUS = _lib.STATUS_TEXT


def _addr(a):
    return a.ctypes.data


def _ell(e):
    return EllipsoidParams(e.a, e.e2)


# --- the DEM --------------------------------------------------------------------


class Dem:
    """A DEM on a regular latitude-longitude grid of ellipsoidal heights.

    The grid is given as a GeoTIFF's is, in degrees (geographic WGS 84):
    node (r, c), a cell's centre, at latitude first_latitude + r *
    latitude_spacing and longitude first_longitude + c * longitude_spacing.

    Parameters
    ----------
    heights : array_like, shape (rows, cols)
        Above the ellipsoid, m; NaN where there is no data; at least 2 x 2.
    first_latitude, first_longitude : float
        Degrees, of node (0, 0).
    latitude_spacing, longitude_spacing : float
        Degrees between nodes (negative for rows going south).
    source : str, optional
        The file read, for messages.
    """

    def __init__(self, heights: Any, first_latitude: float, first_longitude: float,
                 latitude_spacing: float, longitude_spacing: float, *,
                 source: str = "") -> None:
        self.heights = np.ascontiguousarray(heights, dtype=np.float64)
        if self.heights.ndim != 2 or min(self.heights.shape) < 2:
            raise ValueError("a DEM needs at least 2 x 2 nodes, got shape %s"
                             % (self.heights.shape,))
        self.first_latitude = float(first_latitude)
        self.first_longitude = float(first_longitude)
        self.latitude_spacing = float(latitude_spacing)
        self.longitude_spacing = float(longitude_spacing)
        self.source = source
        self._file = None  # (path, the array mapped from it): see memory_map

    def memory_map(self, path: Any) -> "Dem":
        """This DEM over a file: its heights written to ``path`` (NumPy's .npy
        format) and mapped from there, read-only.

        A mapped DEM pickles as its file's path and grid, not its heights:
        Dask workers (on this machine, or sharing its file system) map the
        file themselves, so a DEM is not sent to each of them. Results are
        the same bits.

        Parameters
        ----------
        path : str or path-like
            The file to write (overwritten).

        Returns
        -------
        Dem
            The same grid, heights memory-mapped from ``path``.
        """
        np.save(path, self.heights, allow_pickle=False)
        dem = Dem(_map_heights(path), self.first_latitude, self.first_longitude,
                  self.latitude_spacing, self.longitude_spacing, source=self.source)
        dem._file = (str(path), dem.heights)
        return dem

    def __getstate__(self):
        state = dict(self.__dict__)
        mapped = self._file is not None and self._file[1] is self.heights
        state["_file"] = self._file[0] if mapped else None
        if mapped:
            state["heights"] = None  # the file holds them
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        path = state.get("_file")
        self._file = None
        if path is not None:
            self.heights = _map_heights(path)
            self._file = (path, self.heights)

    @property
    def shape(self) -> Tuple[int, int]:
        """(rows, cols)."""
        return self.heights.shape

    @property
    def latitudes(self) -> np.ndarray:
        """The rows' latitudes, degrees."""
        return self.first_latitude + np.arange(self.shape[0]) * self.latitude_spacing

    @property
    def longitudes(self) -> np.ndarray:
        """The columns' longitudes, degrees."""
        return self.first_longitude + np.arange(self.shape[1]) * self.longitude_spacing

    def geotransform(self) -> Tuple[float, float, float, float, float, float]:
        """The DEM's GDAL geotransform.

        Returns
        -------
        tuple of 6 float
            Of the nodes as cell centres, degrees.
        """
        return (self.first_longitude - 0.5 * self.longitude_spacing, self.longitude_spacing, 0.0,
                self.first_latitude - 0.5 * self.latitude_spacing, 0.0, self.latitude_spacing)

    def _struct(self):
        r = np.radians
        return _Dem(self.shape[0], self.shape[1], r(self.first_latitude), r(self.first_longitude),
                    r(self.latitude_spacing), r(self.longitude_spacing), _addr(self.heights),
                    self.shape[1], np.nan)

    def statistics(self) -> Tuple[float, float, float, int, int, int, int, int]:
        """The DEM's statistics as they are now (geolocate_dem_statistics).

        Computed once per DEM and given to geolocate_scene_layers_stats, so
        that a block of rows does not pay a pass over the whole DEM.

        Returns
        -------
        tuple
            (lowest, highest, mean, valid, first_row, last_row, first_col,
            last_col), the fields of geolocate_dem_stats.
        """
        d, st = self._struct(), _DemStats()
        lib.geolocate_dem_statistics(ctypes.addressof(d), ctypes.addressof(st))
        return tuple(getattr(st, f) for f, _ in _DemStats._fields_)

    def height(self, latitude: Any, longitude: Any, *, deg: bool = True) -> np.ndarray:
        """Bilinear heights at points (geolocate_dem_height).

        Parameters
        ----------
        latitude, longitude : array_like
            Broadcast together: degrees (deg=True, the default, as the DEM's
            grid is given), or radians with deg=False.
        deg : bool, optional

        Returns
        -------
        ndarray
            m above the ellipsoid; NaN outside the DEM or on no data.
        """
        lat, lon = (np.asarray(x, dtype=np.float64) for x in (latitude, longitude))
        if deg:
            lat, lon = np.radians(lat), np.radians(lon)
        d = self._struct()
        out = np.empty(np.broadcast(lat, lon).shape)
        h = ctypes.c_double()
        for k, (a, b) in enumerate(zip(*(x.ravel() for x in np.broadcast_arrays(lat, lon)))):
            lib.geolocate_dem_height(ctypes.addressof(d), a, b, ctypes.addressof(h))
            out.flat[k] = h.value
        return out

    def cells(self, *, deg: bool = True) -> np.ndarray:
        """The geodetic coordinates of every node.

        Parameters
        ----------
        deg : bool, optional
            Latitude and longitude in degrees (the default, as the DEM's grid
            is given), or radians with deg=False.

        Returns
        -------
        ndarray, shape (rows, cols, 3)
            (latitude, longitude, height m) of each node.
        """
        lat, lon = np.meshgrid(self.latitudes, self.longitudes, indexing="ij")
        if not deg:
            lat, lon = np.radians(lat), np.radians(lon)
        return np.stack([lat, lon, self.heights], axis=-1)

    @classmethod
    def open(cls, path: Any, heights: str = "geoid", band: int = 1) -> "Dem":
        """Read any GDAL raster DEM.

        A projected raster is warped (bilinear) onto a geographic WGS 84 grid
        of about its own spacing.

        Parameters
        ----------
        path : str or path-like
        heights : str, optional
            "geoid" (default; above EGM96, as SRTM and Copernicus DEM are) or
            "ellipsoid" (above WGS 84).
        band : int, optional
            The raster band, from 1.

        Returns
        -------
        Dem
            Heights above the ellipsoid.

        Raises
        ------
        ValueError
            Naming the file, for a raster GDAL cannot read or that has no CRS.
        """
        gdal = require("osgeo.gdal", "python3-gdal", "reading and writing rasters")
        osr = require("osgeo.osr", "python3-gdal", "map coordinates of rasters")
        gdal.UseExceptions()
        if heights not in ("geoid", "ellipsoid"):
            raise ValueError("heights must be 'geoid' or 'ellipsoid', got %r" % (heights,))
        try:
            ds = gdal.Open(str(path))
        except RuntimeError as e:
            raise ValueError("%s: not a readable raster: %s" % (path, e)) from None
        _engine.check_cells("%s: a raster" % path, (ds.RasterYSize, ds.RasterXSize),
                            "crop it to the scene first (gdal_translate -projwin)")
        wkt = ds.GetProjection()
        if not wkt:
            raise ValueError("%s: the raster has no coordinate reference system" % path)
        srs = osr.SpatialReference(wkt=wkt)
        if not srs.IsGeographic():
            ds = gdal.Warp("", ds, format="MEM", dstSRS="EPSG:4326", resampleAlg="bilinear",
                           srcNodata=ds.GetRasterBand(band).GetNoDataValue(), dstNodata=np.nan,
                           outputType=gdal.GDT_Float64)
        b = ds.GetRasterBand(band)
        z = b.ReadAsArray().astype(np.float64)
        nd = b.GetNoDataValue()
        if nd is not None:
            z[z == nd] = np.nan
        gt = ds.GetGeoTransform()
        if gt[2] != 0.0 or gt[4] != 0.0:
            raise ValueError("%s: a rotated geotransform is not supported" % path)
        # The node of cell (r, c) is its centre.
        lat0, lon0 = gt[3] + 0.5 * gt[5], gt[0] + 0.5 * gt[1]
        dem = cls(z, lat0, lon0, gt[5], gt[1], source=str(path))
        if heights == "geoid":
            dem.heights = geoid_to_ellipsoid(*np.meshgrid(dem.latitudes, dem.longitudes,
                                                          indexing="ij"), dem.heights)
        return dem


def _map_heights(path):
    """The heights in the .npy file at path, mapped read-only."""
    heights = np.load(path, mmap_mode="r", allow_pickle=False)
    if heights.dtype != np.float64 or heights.ndim != 2 or not heights.flags.c_contiguous:
        raise ValueError("%s: not a DEM's heights (a C-ordered 2-D float64 array), got %s %s"
                         % (path, heights.dtype, heights.shape))
    return np.ascontiguousarray(heights)


def geoid_to_ellipsoid(latitude, longitude, height):
    """Heights above EGM96 to heights above WGS 84, through PROJ's own
    transformation (EPSG:4326+5773 -> EPSG:4979, the grid egm96_15.gtx)."""
    pyproj = require("pyproj", "python3-pyproj", "map coordinates and geoid heights")
    t = pyproj.Transformer.from_crs("EPSG:4326+5773", "EPSG:4979", always_xy=True)
    lat, lon, h = np.broadcast_arrays(latitude, longitude, height)
    _, _, out = t.transform(lon.ravel(), lat.ravel(), h.ravel(), errcheck=False)
    out = np.asarray(out, dtype=np.float64).reshape(lat.shape)
    if np.isinf(out[np.isfinite(h)]).any():
        raise ValueError("PROJ could not apply the EGM96 geoid (is proj-data installed? it "
                         "ships egm96_15.gtx)")
    return np.where(np.isfinite(h), out, np.nan)


# --- the radar grid -------------------------------------------------


class RadarGrid:
    """Pixels by their timing, for the terrain layers of an explicit grid.

    Parameters
    ----------
    azimuth_times : array_like, shape (lines,)
        Seconds on the orbit's clock.
    slant_ranges : array_like, shape (samples,) or (lines, samples)
        m; one row shared by all lines, or one per line.
    wavelength : float, optional
        m.
    doppler : float, optional
        Hz, one for the grid.
    look_side : int, optional
        -1 right, 1 left.
    lines, samples : array_like, optional
        The pixels' line and sample numbers in the image (default 0, 1, ...).
    """

    def __init__(self, azimuth_times: Any, slant_ranges: Any, *, wavelength: float = 0.0,
                 doppler: float = 0.0, look_side: int = -1, lines: Any = None,
                 samples: Any = None) -> None:
        # Seconds: datetime64 would pass as float nanoseconds (and NaT as
        # -9.2e18), so it is refused as not real numbers.
        self.azimuth_times = np.ascontiguousarray(
            _engine.real_array("azimuth_times", azimuth_times)).ravel()
        self.slant_ranges = np.ascontiguousarray(slant_ranges, dtype=np.float64)
        if self.slant_ranges.ndim == 2 and self.slant_ranges.shape[0] != \
                self.azimuth_times.size:
            raise ValueError("slant_ranges of shape %s for %d lines"
                             % (self.slant_ranges.shape, self.azimuth_times.size))
        self.wavelength, self.doppler, self.look_side = float(wavelength), float(doppler), \
            int(look_side)
        ns = self.slant_ranges.shape[-1]
        self.lines = np.arange(self.azimuth_times.size) if lines is None else np.asarray(lines)
        self.samples = np.arange(ns) if samples is None else np.asarray(samples)

    @property
    def shape(self) -> Tuple[int, int]:
        """(lines, samples)."""
        return (self.azimuth_times.size, self.slant_ranges.shape[-1])

    def _struct(self):
        stride = self.slant_ranges.shape[-1] if self.slant_ranges.ndim == 2 else 0
        return _Grid(self.shape[0], self.shape[1], _addr(self.azimuth_times),
                     _addr(self.slant_ranges), stride, self.doppler, self.wavelength,
                     self.look_side)

    def block(self, first: int, count: int) -> Tuple["RadarGrid", int]:
        """The grid holding some lines, and where they start in it.

        Parameters
        ----------
        first, count : int
            Lines first .. first + count - 1.

        Returns
        -------
        (RadarGrid, int)
            This grid and ``first``.
        """
        return self, first

    def range_span(self) -> Tuple[float, float]:
        """The nearest and farthest slant ranges.

        Returns
        -------
        (float, float)
            m, NaN ignored.
        """
        return float(np.nanmin(self.slant_ranges)), float(np.nanmax(self.slant_ranges))

    @classmethod
    def of_scene(cls, scene: Scene, every: int = 1) -> "RadarGrid":
        """A scene's pixels as an explicit grid.

        layers(scene, dem, every=) does the same without holding the grid.

        Parameters
        ----------
        scene : scene.Scene
        every : int, optional
            Every ``every``-th line and sample.

        Returns
        -------
        RadarGrid
            By the scene's own laws (scene.radar_grid).
        """
        lines = np.arange(0, scene.lines, every)
        samples = np.arange(0, scene.samples, every)
        t, r = scene.radar_grid(lines, samples)
        return cls(t, r, wavelength=scene.wavelength, look_side=scene.look_side, lines=lines,
                   samples=samples)


# --- layers -------------------------------------------------------------------------

FLOAT_LAYERS = ("latitude", "longitude", "height", "incidence_angle", "local_incidence_angle",
                "look_angle")
# The Dataset's variables, in order.
LAYER_VARIABLES = FLOAT_LAYERS + ("los_east", "los_north", "los_up", "mask", "status",
                                  "iterations")


def _layer_arrays(count, ns):
    """Uninitialised arrays for count rows of ns pixels of every layer the
    library fills, named as its geolocate_layers record's fields."""
    out = {k: np.empty((count, ns)) for k in FLOAT_LAYERS}
    out["line_of_sight"] = np.empty((count, ns, 3))
    out["mask"] = np.empty((count, ns), np.uint8)
    out["status"] = np.empty((count, ns), np.int32)
    out["iterations"] = np.empty((count, ns), np.int32)
    return out


def _rows_record(out, at, count):
    """The geolocate_layers record of rows at .. at + count - 1 of out's
    arrays (whole rows of C-ordered arrays: contiguous)."""
    return _Layers(**{k: _addr(v[at:at + count]) for k, v in out.items()})


def layers_block(orbit, grid, dem, first, count, ellipsoid=WGS84):
    """The library's layers for lines first .. first + count - 1: a dict of
    arrays (angles in radians, line_of_sight (count, samples, 3))."""
    out = _layer_arrays(count, grid.shape[1])
    rec = _rows_record(out, 0, count)
    orbit = Orbit.of(orbit)
    g, d, e = grid._struct(), dem._struct(), _ell(ellipsoid)
    lib.geolocate_terrain_layers(ctypes.addressof(orbit.record), ctypes.addressof(e),
                                 ctypes.addressof(d),
                                 ctypes.addressof(g), first, count, ctypes.addressof(rec))
    return out


# The layers given in degrees, and the one factor that turns the library's
# radians into them (a product rounded once, on any split).
DEGREE_LAYERS = ("latitude", "longitude", "incidence_angle", "local_incidence_angle",
                 "look_angle")
TO_DEGREES = 180.0 / np.pi


def _to_degrees(out, at, count):
    for k in DEGREE_LAYERS:
        v = out[k][at:at + count]
        np.multiply(v, TO_DEGREES, out=v)


def _grid_rows(orbit, grid, dem, ellipsoid, first, count, out, at):
    """Lines first .. first + count - 1 of an explicit grid
    (geolocate_terrain_layers) into rows at .. of out, angles in degrees."""
    g, start = grid.block(first, count)
    rec = _rows_record(out, at, count)
    gs, d, e = g._struct(), dem._struct(), _ell(ellipsoid)
    lib.geolocate_terrain_layers(ctypes.addressof(orbit.record), ctypes.addressof(e),
                                 ctypes.addressof(d), ctypes.addressof(gs), start, count,
                                 ctypes.addressof(rec))
    _to_degrees(out, at, count)


def _scene_rows(scene, dem, stats, ellipsoid, every, first, count, out, at):
    """Output rows first .. first + count - 1 of a scene's every-th lines and
    samples into rows at .. of out, angles in degrees: by
    geolocate_scene_layers_stats given the DEM's statistics (a
    Dem.statistics tuple: no pass over the DEM per block), else by
    geolocate_scene_layers (the same bits)."""
    rec = _rows_record(out, at, count)
    d, e = dem._struct(), _ell(ellipsoid)
    if stats is None:
        lib.geolocate_scene_layers(scene._ptr(), ctypes.addressof(e), ctypes.addressof(d), every,
                                   every, first, count, ctypes.addressof(rec))
    else:
        st = _DemStats(*stats)
        lib.geolocate_scene_layers_stats(scene._ptr(), ctypes.addressof(e), ctypes.addressof(d),
                                         ctypes.addressof(st), every, every, first, count,
                                         ctypes.addressof(rec))
    _to_degrees(out, at, count)


def _layers_chunk(fill, args, first, count, ns):
    """One Dask chunk: rows first .. first + count - 1 of the layers, built
    on the worker from the shared arguments (fill's, before first)."""
    out = _layer_arrays(count, ns)
    fill(*args, first, count, out, 0)
    return out


def _layer_rows(fill, args, nl, ns, threads, chunks):
    """The layers' arrays (a dict, as _layer_arrays) of rows [0, nl), filled
    by fill(*args, first, count, out, at): on threads, each block of rows
    written in place into whole arrays; or, with chunks, as Dask arrays of
    that many rows a chunk. The chunks' tasks carry only their rows: the
    shared arguments (the scene or orbit, the DEM) are one key of the graph
    each, sent to a worker once rather than with every task, and each
    chunk's radar grid is made on its worker from the scene's own timing."""
    if chunks is None:
        out = _layer_arrays(nl, ns)
        n = _engine.thread_count(threads)
        step = max(1, -(-nl // (4 * n)))
        _engine.parallel_map(lambda f: fill(*args, f, min(step, nl - f), out, f),
                             range(0, nl, step), n)
        return out
    dask = require("dask", "python3-dask", "Dask-backed layers")
    da = require("dask.array", "python3-dask", "Dask-backed layers")
    from dask.highlevelgraph import HighLevelGraph
    step = int(chunks)
    if step < 1:
        raise ValueError("chunks must be a positive number of lines, got %r" % (chunks,))
    shared = dask.delayed(tuple(args), pure=False)
    parts = [(f, min(step, nl - f)) for f in range(0, nl, step)]
    blocks = [dask.delayed(_layers_chunk, pure=True)(fill, shared, f, c, ns) for f, c in parts]
    # Each layer's block i is one item of chunk i's dict: one task a layer
    # and chunk, where from_delayed and concatenate would add two more
    # (the scheduler's cost per task, some tenths of a millisecond, is a
    # share of a chunk's work).
    token = dask.base.tokenize(blocks[0].key if blocks else None, nl, ns, step)
    out = {}
    for k, v in _layer_arrays(0, ns).items():
        name = "layers-%s-%s" % (k, token)
        tail = (0,) * (v.ndim - 1)
        layer = {(name, i) + tail: (operator.getitem, b.key, k) for i, b in enumerate(blocks)}
        graph = HighLevelGraph.from_collections(name, layer, dependencies=blocks)
        out[k] = da.Array(graph, name, chunks=(tuple(c for _, c in parts),) +
                          tuple((n,) for n in v.shape[1:]), dtype=v.dtype, meta=v)
    return out


def status_attrs():
    """The CF flag attributes of a status variable: every code of the
    library's status space with its sentence."""
    return {"flag_values": list(STATUS),
            "flag_meanings": " ".join(t.replace(" ", "_").replace("'", "")
                                      for t in STATUS.values())}


def layers(scene_or_orbit: Any, dem: Dem, grid: Optional[RadarGrid] = None, *,
           every: int = 1, ellipsoid: Any = WGS84, threads: Optional[int] = None,
           chunks: Optional[int] = None) -> Any:
    """The geometry layers of a radar grid over a DEM.

    Parameters
    ----------
    scene_or_orbit : scene.Scene or rangedoppler.Orbit
        A Scene, whose every ``every``-th line and sample are computed by
        geolocate_scene_layers (the scene's own timing), unless grid is
        given; or state vectors (anything ``Orbit.of`` takes), with an
        explicit grid.
    dem : Dem
    grid : RadarGrid, optional
    every : int, optional
    ellipsoid : Ellipsoid, optional
    threads : int, optional
        Threads for the lines (None: all cores).
    chunks : int, optional
        None for NumPy, or a number of lines per Dask chunk (lazy; run
        where dask's scheduler says).

    Returns
    -------
    xarray.Dataset
        Variables latitude, longitude, incidence_angle,
        local_incidence_angle, look_angle (degrees, each with its units
        attribute), height (m), los_east/north/up, mask (bit 1 layover, 2
        shadow), status (the library's codes, named in its flag_meanings),
        iterations; coordinates line, sample and azimuth_time.

    Raises
    ------
    ValueError
        When the DEM does not cover the scene.
    """
    xr = require("xarray", "python3-xarray", "layers as an xarray.Dataset")
    source = getattr(scene_or_orbit, "path", "")
    if grid is None:
        if not isinstance(scene_or_orbit, Scene):
            raise TypeError("layers of state vectors need a grid (a RadarGrid); a scene.Scene "
                            "gives its own")
        sc, every = scene_or_orbit, int(every)
        if every < 1:
            raise ValueError("every must be at least 1, got %r" % (every,))
        check_coverage(sc, dem, ellipsoid)
        lines, samples = np.arange(0, sc.lines, every), np.arange(0, sc.samples, every)
        stats = dem.statistics()  # once per DEM, not once per block
        out = _layer_rows(_scene_rows, (sc, dem, stats, ellipsoid, every), lines.size,
                          samples.size, threads, chunks)
        times = sc.radar(lines, 0.0)[0]
        ranges = None if sc.ground_range else sc.radar(0.0, samples)[1]
    else:
        orbit = Orbit.of(scene_or_orbit)
        nl, ns = grid.shape
        out = _layer_rows(_grid_rows, (orbit, grid, dem, ellipsoid), nl, ns, threads, chunks)
        st = out["status"]
        if chunks is None and st.size and not (st == 0).any() and \
                np.isin(st, (_lib.STATUS_OUTSIDE_DEM, _lib.STATUS_NO_DATA)).all():
            raise ValueError("%s does not cover the grid: every pixel is outside it or on "
                             "no data" % (dem.source or "the DEM"))
        lines, samples, times = grid.lines, grid.samples, grid.azimuth_times
        ranges = getattr(grid, "slant_ranges", None)
        ranges = ranges if ranges is not None and ranges.ndim == 1 else None
    los = out["line_of_sight"]
    values = dict(out, los_east=los[..., 0], los_north=los[..., 1], los_up=los[..., 2])
    data = {}
    for name in LAYER_VARIABLES:
        if name in DEGREE_LAYERS:
            attrs = {"units": "degree"}
        elif name == "mask":
            attrs = {"flag_masks": [LAYOVER, SHADOW], "flag_meanings": "layover shadow"}
        elif name == "status":
            attrs = status_attrs()
        else:
            attrs = {"units": "m"} if name == "height" else {}
        data[name] = (("line", "sample"), values[name], attrs)
    coords = {"line": lines, "sample": samples, "azimuth_time": ("line", times)}
    if ranges is not None:
        coords["slant_range"] = ("sample", ranges)
    return xr.Dataset(data, coords=coords, attrs={
        "title": "radar geometry layers over a DEM", "dem": dem.source,
        "height": "above the WGS 84 ellipsoid", "line_of_sight":
        "unit vector from the ground to the platform, east-north-up", "source": source})


def _extent(lat, lon):
    return "latitude %.4f to %.4f, longitude %.4f to %.4f" % (
        np.nanmin(lat), np.nanmax(lat), np.nanmin(lon), np.nanmax(lon))


def check_coverage(scene: Scene, dem: Dem, ellipsoid: Any = WGS84) -> None:
    """Refuse a DEM that does not reach the scene's image
    (geolocate_scene_covers).

    Parameters
    ----------
    scene : scene.Scene
    dem : Dem
    ellipsoid : Ellipsoid, optional

    Returns
    -------
    None

    Raises
    ------
    ValueError
        Naming the DEM and giving both extents (the DEM's, the scene's
        footprint).
    """
    st = scene.covers(dem, ellipsoid)
    if st == _lib.STATUS_OK:
        return
    name = dem.source or "the DEM"
    box = _extent(dem.latitudes, dem.longitudes)
    if st == _lib.STATUS_NO_DATA:
        raise ValueError("%s (%s) holds no heights" % (name, box))
    if st != _lib.STATUS_OUTSIDE_IMAGE:
        raise ValueError("%s: the scene cannot be tested against %s: %s"
                         % (scene.path, name, _lib.status_text(st)))
    g, cst = scene.footprint(0.0, ellipsoid=ellipsoid, deg=True)
    foot = _extent(g[:, 0], g[:, 1]) if (cst == 0).all() else \
        "unknown: its corners are not on the ground"
    raise ValueError("%s does not cover the scene: none of its nodes (%s) is inside the "
                     "image, whose footprint is %s" % (name, box, foot))


# --- map to radar -----------------------------------------------------------------


class MapGrid:
    """A terrain correction's output grid in any CRS pyproj knows (EPSG:NNNN,
    a PROJ string, WKT): north up, square cells of spacing (the CRS's
    units) from the extent's (xmin, ymax) corner, whole cells covering the
    extent (xmin, ymin, xmax, ymax). Its cell centres go to WGS 84 through
    pyproj, heights from the DEM."""

    def __init__(self, crs, spacing, extent):
        spacing = float(spacing)
        if not spacing > 0:
            raise ValueError("spacing must be positive (the CRS's units), got %r" % (spacing,))
        xmin, ymin, xmax, ymax = (float(v) for v in extent)
        if not (xmin < xmax and ymin < ymax):
            raise ValueError("extent %r is empty (xmin < xmax and ymin < ymax needed)"
                             % (extent,))
        self.crs, self.spacing = crs, spacing
        self.cols = int(math.ceil((xmax - xmin) / spacing))
        self.rows = int(math.ceil((ymax - ymin) / spacing))
        self.xmin, self.ymax = xmin, ymax

    @classmethod
    def over(cls, dem, crs, spacing, extent=None):
        """The grid over extent, or over the DEM's nodes' extent converted
        into the CRS (its outline densified, as the tool does)."""
        if extent is None:
            pyproj = require("pyproj", "python3-pyproj", "map coordinates and geoid heights")
            t = pyproj.Transformer.from_crs(crs, "EPSG:4326", always_xy=True)
            la, lo = dem.latitudes, dem.longitudes
            extent = t.transform_bounds(min(lo[0], lo[-1]), min(la[0], la[-1]),
                                        max(lo[0], lo[-1]), max(la[0], la[-1]),
                                        densify_pts=21, direction="INVERSE")
        return cls(crs, spacing, extent)

    @property
    def shape(self):
        return (self.rows, self.cols)

    @property
    def x(self):
        return self.xmin + (np.arange(self.cols) + 0.5) * self.spacing

    @property
    def y(self):
        return self.ymax - (np.arange(self.rows) + 0.5) * self.spacing

    def geotransform(self):
        return (self.xmin, self.spacing, 0.0, self.ymax, 0.0, -self.spacing)

    def latlon(self, r0, r1):
        """Latitude and longitude (degrees) of the centres of rows r0 .. r1 - 1."""
        pyproj = require("pyproj", "python3-pyproj", "map coordinates and geoid heights")
        t = pyproj.Transformer.from_crs(self.crs, "EPSG:4326", always_xy=True)
        x, y = np.meshgrid(self.x, self.y[r0:r1])
        lon, lat = t.transform(x, y, errcheck=False)
        bad = ~(np.isfinite(lon) & np.isfinite(lat))
        return np.where(bad, np.nan, lat), np.where(bad, np.nan, lon)

    def cells(self, dem, r0, r1):
        """Geodetic (lat, lon, h) of the centres of rows r0 .. r1 - 1, h from the DEM."""
        lat, lon = self.latlon(r0, r1)
        return np.stack([lat, lon, dem.height(lat, lon)], axis=-1)


def scene_map_to_radar(scene, targets, *, row_length=0, ellipsoid=WGS84):
    """(line, sample, azimuth_time, slant_range, status) of geodetic targets
    (..., 3), degrees and metres, through geolocate_scene_map_to_radar: NaN
    and UNLOOKED_SIDE for a target on the side the radar does not look at,
    OUTSIDE_IMAGE for one outside the image."""
    t = np.asarray(targets, dtype=np.float64)
    shape = t.shape[:-1]
    x = np.ascontiguousarray(t.reshape(-1, 3).copy())
    x[:, :2] = np.radians(x[:, :2])
    n = x.shape[0]
    out = [np.empty(n) for _ in range(4)]
    st = np.empty(n, np.int32)
    e = _ell(ellipsoid)
    lib.geolocate_scene_map_to_radar(scene._ptr(), ctypes.addressof(e), n, row_length, _addr(x),
                                     *[_addr(o) for o in out], _addr(st))
    return tuple(o.reshape(shape) for o in out) + (st.reshape(shape),)


def _terrain_radar(orbit, targets, row_length, ellipsoid):
    """(azimuth_time, slant_range, status) of geodetic targets (..., 3),
    degrees and metres, through geolocate_terrain_radar_coordinates (its
    GEOLOCATE_STATUS_ codes): rows of row_length points start afresh."""
    t = np.asarray(targets, dtype=np.float64)
    shape = t.shape[:-1]
    x = np.ascontiguousarray(t.reshape(-1, 3).copy())
    x[:, :2] = np.radians(x[:, :2])
    n = x.shape[0]
    at, sr, st = np.empty(n), np.empty(n), np.empty(n, np.int32)
    e = _ell(ellipsoid)
    lib.geolocate_terrain_radar_coordinates(ctypes.addressof(orbit.record), ctypes.addressof(e),
                                            n, row_length, _addr(x), 0.0, 0.0, _addr(at),
                                            _addr(sr), _addr(st))
    return at.reshape(shape), sr.reshape(shape), st.reshape(shape)


def _lookup_block(scene, dem, r0, r1, ellipsoid, grid=None):
    """line, sample, azimuth_time, slant_range, status of map rows r0 .. r1 - 1
    (the DEM's, or grid's), stacked on a last axis of 5 (float64). A
    scene.Scene goes through the library's map-to-radar (the look side and
    the pixel laws included); any other object with state vectors and
    pixel_of (the older interface) through the side-blind
    geolocate_terrain_radar_coordinates and its own pixel_of."""
    cells = dem.cells()[r0:r1] if grid is None else grid.cells(dem, r0, r1)
    if isinstance(scene, Scene):
        line, sample, at, sr, st = scene_map_to_radar(scene, cells, row_length=cells.shape[1],
                                                      ellipsoid=ellipsoid)
    else:
        at, sr, st = _terrain_radar(Orbit.of(scene), cells, cells.shape[1], ellipsoid)
        line, sample = scene.pixel_of(at, sr)
    # A cell without a DEM height is the DEM's no data, whatever the solver
    # made of its NaN height.
    st = np.where(np.isnan(cells[..., 2]), _lib.STATUS_NO_DATA, st)
    return np.stack([line, sample, at, sr, st.astype(np.float64)], axis=-1)


def map_to_radar(scene: Any, dem: Dem, *, threads: Optional[int] = None,
                 ellipsoid: Any = WGS84, chunks: Optional[int] = None, crs: Any = None,
                 spacing: Optional[float] = None,
                 extent: Optional[Tuple[float, float, float, float]] = None) -> Any:
    """The map-to-radar lookup: every map cell's radar pixel.

    The grid is the DEM's latitude/longitude nodes, or, with crs, a MapGrid
    in that CRS, cells given by their centres. Each row starts afresh, so
    every split gives the same bits.

    Parameters
    ----------
    scene : scene.Scene
        (or an object with state vectors and pixel_of, the older interface)
    dem : Dem
    threads : int, optional
        Threads for the rows (None: all cores).
    ellipsoid : Ellipsoid, optional
    chunks : int, optional
        Rows per Dask chunk (a lazy Dataset); None for NumPy.
    crs : optional
        Any CRS pyproj knows (EPSG:NNNN, a PROJ string, WKT).
    spacing : float, optional
        The cell size, in the CRS's units (needed with crs).
    extent : (xmin, ymin, xmax, ymax), optional
        In the CRS's units; default the DEM's, converted.

    Returns
    -------
    xarray.Dataset
        line and sample (fractional, NaN outside the scene), azimuth_time
        (s), slant_range (m) and status, on the grid's coordinates (with
        crs: x, y and the attributes crs and geotransform).
    """
    xr = require("xarray", "python3-xarray", "layers as an xarray.Dataset")
    grid = None
    if crs is not None:
        if spacing is None:
            raise ValueError("crs needs spacing (the cell size in the CRS's units)")
        grid = MapGrid.over(dem, crs, spacing, extent)
    elif extent is not None or spacing is not None:
        raise ValueError("spacing and extent need crs (they are in the CRS's units)")
    rows, cols = dem.shape if grid is None else grid.shape
    if chunks is None:
        n = _engine.thread_count(threads)
        step = max(1, -(-rows // (4 * n)))
        parts = [(r, min(r + step, rows)) for r in range(0, rows, step)]
        run = (lambda p: _lookup_block(scene, dem, p[0], p[1], ellipsoid, grid))
        res = _engine.parallel_map(run, parts, n)
        a = np.concatenate(res, axis=0)
    else:
        dask = require("dask", "python3-dask", "Dask-backed layers")
        da = require("dask.array", "python3-dask", "Dask-backed layers")
        step = int(chunks)
        a = da.concatenate([da.from_delayed(
            dask.delayed(_lookup_block)(scene, dem, r, min(r + step, rows), ellipsoid, grid),
            shape=(min(r + step, rows) - r, cols, 5), dtype=np.float64)
            for r in range(0, rows, step)], axis=0)
    attrs = {"dem": dem.source, "source": getattr(scene, "path", "")}
    if grid is None:
        dims = ("latitude", "longitude")
        coords = {"latitude": dem.latitudes, "longitude": dem.longitudes}
    else:
        dims = ("y", "x")
        coords = {"y": grid.y, "x": grid.x}
        attrs.update(crs=crs, geotransform=grid.geotransform())
    # rioxarray's grid mapping, so that .rio reads the CRS and transform.
    from ._spatial_ref import spatial_ref
    coords["spatial_ref"] = spatial_ref("EPSG:4326" if grid is None else crs,
                                        dem.geotransform() if grid is None else grid.geotransform())
    return xr.Dataset(
        {"line": (dims, a[..., 0]), "sample": (dims, a[..., 1]),
         "azimuth_time": (dims, a[..., 2], {"units": "s"}),
         "slant_range": (dims, a[..., 3], {"units": "m"}),
         "status": (dims, a[..., 4].astype(np.int32), status_attrs())},
        coords=coords, attrs=attrs)


# --- geocoding ----------------------------------------------------------------------


def resample(image, line, sample, method="bilinear"):
    """Values of a radar image (real or complex, (lines, samples)) at
    fractional pixel positions; NaN outside the image or where a position is
    NaN. method: "nearest" or "bilinear"."""
    image = np.asarray(image)
    nl, ns = image.shape
    out_dtype = np.complex128 if np.iscomplexobj(image) else np.float64
    out = np.full(np.shape(line), np.nan, dtype=out_dtype)
    ok = np.isfinite(line) & np.isfinite(sample) & (line >= -0.5) & (line <= nl - 0.5) & \
        (sample >= -0.5) & (sample <= ns - 0.5)
    li, si = line[ok], sample[ok]
    if method == "nearest":
        r = np.clip(np.rint(li).astype(int), 0, nl - 1)
        c = np.clip(np.rint(si).astype(int), 0, ns - 1)
        out[ok] = image[r, c]
    elif method == "bilinear":
        r0 = np.clip(np.floor(li).astype(int), 0, nl - 2)
        c0 = np.clip(np.floor(si).astype(int), 0, ns - 2)
        u = np.clip(li - r0, 0.0, 1.0)
        v = np.clip(si - c0, 0.0, 1.0)
        img = image.astype(out_dtype)
        top = img[r0, c0] * (1 - v) + img[r0, c0 + 1] * v
        bot = img[r0 + 1, c0] * (1 - v) + img[r0 + 1, c0 + 1] * v
        out[ok] = top * (1 - u) + bot * u
    else:
        raise ValueError("method must be 'nearest' or 'bilinear', got %r" % (method,))
    return out


def geocode(scene: Any, dem: Dem, image: Any, *, method: str = "bilinear",
            threads: Optional[int] = None, lookup: Any = None, chunks: Optional[int] = None,
            crs: Any = None, spacing: Optional[float] = None,
            extent: Optional[Tuple[float, float, float, float]] = None) -> Any:
    """A radar-geometry image on a map grid (terrain correction).

    Parameters
    ----------
    scene : scene.Scene
    dem : Dem
    image : array_like, shape (lines, samples)
        Real or complex.
    method : str, optional
        "nearest" or "bilinear".
    threads : int, optional
    lookup : xarray.Dataset, optional
        A ``map_to_radar`` result to reuse (Dask-backed: the map is lazy).
    chunks, crs, spacing, extent : optional
        As for ``map_to_radar``.

    Returns
    -------
    xarray.DataArray
        "value" on the DEM's grid (or the CRS's), NaN outside the scene.
    """
    lut = map_to_radar(scene, dem, threads=threads, chunks=chunks, crs=crs, spacing=spacing,
                       extent=extent) if lookup is None else lookup
    line, sample = lut["line"].data, lut["sample"].data
    if _engine.is_dask(line):
        da = require("dask.array", "python3-dask", "Dask-backed layers")
        dtype = np.complex128 if np.iscomplexobj(image) else np.float64
        v = da.map_blocks(lambda ln, sm: resample(image, ln, sm, method), line, sample,
                          dtype=dtype)
    else:
        v = resample(image, line, sample, method)
    return lut["line"].copy(data=v).rename("value").assign_attrs(lut.attrs)


# --- GeoTIFF ------------------------------------------------------------------------


def write_geotiff(path: Any, bands: Sequence[Any], geotransform: Sequence[float],
                  crs: str = "EPSG:4326", nodata: Optional[float] = np.nan,
                  names: Optional[Sequence[str]] = None) -> None:
    """Write 2-D arrays as one GeoTIFF band each (DEFLATE, tiled).

    Parameters
    ----------
    path : str or path-like
    bands : sequence of array_like
        2-D, of one shape.
    geotransform : sequence of 6 float
        GDAL's.
    crs : str, optional
        Any CRS GDAL takes.
    nodata : float, optional
        The no-data value of floating bands (None: none).
    names : sequence of str, optional
        The bands' descriptions.

    Returns
    -------
    None
    """
    gdal = require("osgeo.gdal", "python3-gdal", "reading and writing rasters")
    osr = require("osgeo.osr", "python3-gdal", "map coordinates of rasters")
    gdal.UseExceptions()
    bands = [np.asarray(b) for b in bands]
    dt = {np.dtype(np.float64): gdal.GDT_Float64, np.dtype(np.float32): gdal.GDT_Float32,
          np.dtype(np.uint8): gdal.GDT_Byte, np.dtype(np.int32): gdal.GDT_Int32,
          np.dtype(np.complex128): gdal.GDT_CFloat64, np.dtype(np.complex64): gdal.GDT_CFloat32}
    dtype = np.result_type(*bands)
    rows, cols = bands[0].shape
    ds = gdal.GetDriverByName("GTiff").Create(
        str(path), cols, rows, len(bands), dt[np.dtype(dtype)],
        ["COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=IF_SAFER"])
    ds.SetGeoTransform(geotransform)
    srs = osr.SpatialReference()
    srs.SetFromUserInput(crs)
    ds.SetProjection(srs.ExportToWkt())
    for k, b in enumerate(bands):
        band = ds.GetRasterBand(k + 1)
        if nodata is not None and np.dtype(dtype).kind == "f":
            band.SetNoDataValue(float(nodata))
        band.WriteArray(b.astype(dtype))
        if names:
            band.SetDescription(names[k])
    ds.FlushCache()
    ds = None
