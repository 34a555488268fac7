# SPDX-License-Identifier: MIT
"""Pictures of a radar pass: the swath footprint on a latitude-longitude map
with the nadir track, and the look and incidence angles across the swath.

And the geometry layers of a real scene over a DEM (plot_layers)::

    python3 -m geolocate.plot layers s1b-iw-grd-vv-...-001.xml.gz --dem dem.tif \\
        --every 4 --output layers.png

As a command (PNG written with matplotlib's Agg backend)::

    python3 -m geolocate.plot --output swath.png
    python3 -m geolocate.plot --latitude 40 --longitude 10 --height 700e3 \\
        --heading -12 --near 800e3 --far 1000e3 --side left --output left.png
"""

import argparse
import math
from typing import Any, Optional, Sequence, Tuple

import numpy as np

from . import geodesy, geolocation
from ._optional import require
from ._common import LOOK_LEFT, LOOK_RIGHT, _look_side
from .ellipsoid import WGS84

__all__ = ["circular_pass", "plot_swath", "plot_layers", "main"]


def circular_pass(latitude: float, longitude: float, height: float, heading: float, *,
                  speed: float = 7500.0, duration: float = 60.0, samples: int = 61,
                  ellipsoid: Any = WGS84, deg: bool = False) -> Tuple[np.ndarray, np.ndarray]:
    """Platform states of a pass on a circle about the Earth's centre, held
    fixed in the Earth frame (no Earth rotation).

    Parameters
    ----------
    latitude, longitude, height : float
        The platform at mid-pass (radians, or degrees with ``deg=True``;
        metres), as everywhere in the package.
    heading : float
        Flight direction at mid-pass, clockwise from north.
    speed : float, optional
        m/s.
    duration : float, optional
        Seconds, centred on mid-pass.
    samples : int, optional
        Number of states.
    ellipsoid : Ellipsoid, optional
        WGS84 by default.
    deg : bool, optional
        Angles in degrees; radians by default.

    Returns
    -------
    position, velocity : ndarray
        Each of shape (samples, 3), ECEF, m and m/s.

    Raises
    ------
    ValueError
        A latitude beyond a pole, most often degrees given without
        ``deg=True``.
    """
    if not abs(latitude) <= (90.0 if deg else math.pi / 2):
        raise ValueError("circular_pass: latitude %r %s is beyond a pole%s" % (
            latitude, "deg" if deg else "rad", "" if deg else " (degrees need deg=True)"))
    p0 = geodesy.geodetic_to_ecef(latitude, longitude, height, ellipsoid=ellipsoid, deg=deg)
    h = math.radians(heading) if deg else heading
    enu = geodesy.enu_basis(latitude, longitude, deg=deg)
    d = enu @ np.array([math.sin(h), math.cos(h), 0.0])  # horizontal flight direction
    r = float(np.linalg.norm(p0))
    u = p0 / r
    f = d - (d @ u) * u
    f /= np.linalg.norm(f)
    w = speed / r
    t = np.linspace(-duration / 2.0, duration / 2.0, samples)[:, None]
    position = r * (np.cos(w * t) * u + np.sin(w * t) * f)
    velocity = speed * (-np.sin(w * t) * u + np.cos(w * t) * f)
    return position, velocity


def plot_swath(position: np.ndarray, velocity: np.ndarray, near_range: float, far_range: float,
               *, look_side: Any = LOOK_RIGHT, squint: float = 0.0, ellipsoid: Any = WGS84,
               samples: int = 101, path: Optional[str] = None, title: Optional[str] = None,
               figsize: Sequence[float] = (11.0, 5.6), dpi: int = 100,
               deg: bool = False) -> Any:
    """Draw the swath of a pass (needs matplotlib, Debian package
    python3-matplotlib).

    Left: the footprint between the near and far edges, the nadir track and
    the flight direction on a latitude-longitude map. Right: the look and
    incidence angles across the swath at mid-pass, against slant range.

    Parameters
    ----------
    position, velocity : ndarray
        ECEF states along the pass, shape (n, 3), n >= 2.
    near_range, far_range : float
        The slant-range interval of the swath, metres.
    look_side : LookSide, optional
        LOOK_RIGHT by default.
    squint : float, optional
        Radians, or degrees with deg=True.
    ellipsoid : Ellipsoid, optional
        WGS84 by default.
    samples : int, optional
        Samples across the swath.
    path : str, optional
        Also save the figure there as PNG.
    title : str, optional
    figsize : (float, float), optional
    dpi : int, optional
    deg : bool, optional
        Take squint in degrees.

    Returns
    -------
    matplotlib.figure.Figure
    """
    if deg:
        squint = math.radians(squint)
    # A bare Figure (no pyplot): no backend is chosen or changed, and the
    # PNG is drawn by Agg whatever the session's backend.
    Figure = require("matplotlib.figure", "python3-matplotlib", "plot_swath").Figure

    position = np.asarray(position, dtype=float)
    velocity = np.asarray(velocity, dtype=float)
    if position.ndim != 2 or position.shape[1] != 3 or position.shape[0] < 2:
        raise ValueError("position must have shape (n, 3) with n >= 2, got %s"
                         % (position.shape,))
    if velocity.shape != position.shape:
        raise ValueError("velocity must have the shape of position, %s, got %s"
                         % (position.shape, velocity.shape))
    if not (0.0 < near_range < far_range):
        raise ValueError("need 0 < near_range < far_range, got %r and %r"
                         % (near_range, far_range))
    side = _look_side(look_side)
    side_name = "right" if int(side) == LOOK_RIGHT else "left"

    ranges = np.linspace(near_range, far_range, samples)
    # Every state against every range: a (n, samples) image in one call.
    img = geolocation.geolocate(position[:, None, :], velocity[:, None, :], ranges, squint, side,
                         ellipsoid, deg=True)
    nadir = geodesy.ecef_to_geodetic(position, ellipsoid=ellipsoid, deg=True)
    mid = position.shape[0] // 2

    fig = Figure(figsize=figsize, dpi=dpi)
    ax_map, ax_ang = fig.subplots(1, 2, gridspec_kw={"width_ratios": [1.0, 1.15]})
    lat, lon = img.latitude, img.longitude
    ring_lon = np.concatenate([lon[:, 0], lon[::-1, -1], lon[:1, 0]])
    ring_lat = np.concatenate([lat[:, 0], lat[::-1, -1], lat[:1, 0]])
    ax_map.fill(ring_lon, ring_lat, color="tab:blue", alpha=0.25, lw=0,
                label="swath footprint (%s-looking)" % side_name)
    ax_map.plot(lon[:, 0], lat[:, 0], color="tab:blue", lw=1.2,
                label="near edge, %.0f km slant range" % (near_range / 1e3))
    ax_map.plot(lon[:, -1], lat[:, -1], color="tab:blue", lw=1.2, ls=":",
                label="far edge, %.0f km slant range" % (far_range / 1e3))
    ax_map.plot(nadir.longitude, nadir.latitude, color="black", ls="--", lw=1.2,
                label="nadir track")
    ax_map.annotate("", xy=(nadir.longitude[-1], nadir.latitude[-1]),
                    xytext=(nadir.longitude[-2], nadir.latitude[-2]),
                    arrowprops=dict(arrowstyle="-|>", color="black", lw=1.2))
    ax_map.plot(lon[mid], lat[mid], color="tab:red", lw=2.0,
                label="range line at mid-pass (right panel)")
    ax_map.set_xlabel("longitude (degrees east)")
    ax_map.set_ylabel("geodetic latitude (degrees north)")
    ax_map.set_aspect(1.0 / math.cos(math.radians(float(np.mean(lat)))), adjustable="datalim")
    ax_map.grid(True, alpha=0.3)
    ax_map.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, fontsize=8)
    ax_map.set_title("Footprint and nadir track (arrow: flight direction)", fontsize=10)

    km = ranges / 1e3
    ax_ang.plot(km, img.look_angle[mid], color="tab:green", lw=1.8,
                label="look angle (at the platform, from the sphere-centre direction)")
    ax_ang.plot(km, img.incidence_angle[mid], color="tab:orange", lw=1.8,
                label="incidence angle (at the ground, from the ellipsoid normal)")
    ax_ang.set_xlabel("slant range (km)")
    ax_ang.set_ylabel("angle (degrees)")
    ax_ang.grid(True, alpha=0.3)
    ax_ang.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=1, fontsize=8)
    ax_ang.set_title("Angles across the swath at mid-pass", fontsize=10)

    h = float(nadir.height[mid])
    if title is None:
        title = ("Radar swath: platform %.0f km above the ellipsoid, looking %s, squint %.1f deg"
                 % (h / 1e3, side_name, math.degrees(float(np.asarray(squint).mean()))))
    fig.suptitle(title, fontsize=11)
    fig.tight_layout()
    if path is not None:
        fig.savefig(path, format="png")
    return fig


def plot_layers(ds: Any, dem: Any, *, footprint: Optional[Tuple[Any, Any]] = None,
                geocoded: Optional[Tuple[Any, Tuple[float, float, float, float]]] = None,
                path: Optional[str] = None, title: Optional[str] = None,
                figsize: Tuple[float, float] = (13.0, 8.0), dpi: int = 100) -> Any:
    """Draw the layers of terrain.layers; also save them as PNG.

    Top: incidence and local incidence angles and the layover/shadow mask,
    in radar geometry. Bottom: the DEM (heights) with the scene's footprint
    over it (and the outline of the layers' pixels), the local incidence
    angle on the map or a terrain-corrected map, and the angles'
    histograms.

    Parameters
    ----------
    ds : xarray.Dataset
        The layers, as terrain.layers gives them.
    dem : terrain.Dem
    footprint : (latitudes, longitudes), optional
        An outline in degrees, e.g. of the product's geolocation grid.
    geocoded : (values, (west, east, south, north)), optional
        A terrain-corrected map (e.g. of `geolocate geocode`) to draw in
        place of the local incidence angle.
    path : str, optional
        Save the figure there as PNG.
    title : str, optional
    figsize : (float, float), optional
        Inches.
    dpi : int, optional

    Returns
    -------
    matplotlib.figure.Figure
    """
    from matplotlib.colors import ListedColormap
    from matplotlib.figure import Figure

    fig = Figure(figsize=figsize, dpi=dpi)
    axes = fig.subplots(2, 3)
    ext = [float(ds.sample[0]), float(ds.sample[-1]), float(ds.line[-1]), float(ds.line[0])]
    for ax, name, label in ((axes[0, 0], "incidence_angle", "incidence on the ellipsoid"),
                            (axes[0, 1], "local_incidence_angle", "local incidence on the DEM")):
        im = ax.imshow(ds[name].values, extent=ext, aspect="auto", cmap="viridis")
        fig.colorbar(im, ax=ax, label="degrees")
        ax.set_title(label, fontsize=10)
        ax.set_xlabel("sample")
        ax.set_ylabel("line")
    m = ds.mask.values.astype(float)
    m[ds.status.values != 0] = np.nan
    cmap = ListedColormap(["#dddddd", "#d62728", "#1f1f1f", "#9467bd"])
    im = axes[0, 2].imshow(m, extent=ext, aspect="auto", cmap=cmap, vmin=-0.5, vmax=3.5,
                           interpolation="nearest")
    cb = fig.colorbar(im, ax=axes[0, 2], ticks=[0, 1, 2, 3])
    cb.ax.set_yticklabels(["clear", "layover", "shadow", "both"])
    axes[0, 2].set_title("layover / shadow (white: off the DEM)", fontsize=10)
    axes[0, 2].set_xlabel("sample")
    dext = [dem.longitudes.min(), dem.longitudes.max(), dem.latitudes.min(),
            dem.latitudes.max()]
    h = dem.heights if dem.latitude_spacing < 0 else dem.heights[::-1]
    ax = axes[1, 0]
    im = ax.imshow(h, extent=dext, cmap="terrain", origin="upper")
    fig.colorbar(im, ax=ax, label="ellipsoidal height (m)")
    ok = ds.status.values == 0
    lat, lon = ds.latitude.values, ds.longitude.values
    xs, ys = [dext[0], dext[1]], [dext[2], dext[3]]
    if footprint is not None:
        flat, flon = (np.asarray(v, dtype=float) for v in footprint)
        ax.plot(flon, flat, color="tab:red", lw=1.5, label="product footprint")
        xs += [flon.min(), flon.max()]
        ys += [flat.min(), flat.max()]
    # The layers' pixels: the outline of the block, edge by edge.
    for k, sl in enumerate((np.s_[0, :], np.s_[:, -1], np.s_[-1, ::-1], np.s_[::-1, 0])):
        ax.plot(lon[sl], lat[sl], color="k", lw=1.0, label="layers" if k == 0 else None)
    pad = 0.05 * max(max(xs) - min(xs), max(ys) - min(ys))
    ax.set_xlim(min(xs) - pad, max(xs) + pad)
    ax.set_ylim(min(ys) - pad, max(ys) + pad)
    ax.legend(fontsize=7, loc="lower left")
    ax.set_title("DEM and the scene's footprint", fontsize=10)
    ax.set_xlabel("longitude (deg)")
    ax.set_ylabel("latitude (deg)")
    ax = axes[1, 1]
    if geocoded is None:
        sc = ax.scatter(lon[ok], lat[ok], c=ds.local_incidence_angle.values[ok], s=1.0,
                        cmap="viridis")
        fig.colorbar(sc, ax=ax, label="degrees")
        ax.set_title("local incidence on the map", fontsize=10)
    else:
        values, box = geocoded
        im = ax.imshow(values, extent=box, cmap="gray", origin="upper", interpolation="nearest")
        fig.colorbar(im, ax=ax, label="image value")
        ax.set_title("the image, terrain-corrected", fontsize=10)
    ax.set_xlim(dext[0], dext[1])
    ax.set_ylim(dext[2], dext[3])
    ax.set_xlabel("longitude (deg)")
    ax = axes[1, 2]
    ax.hist(ds.local_incidence_angle.values[ok], bins=60, color="tab:green", alpha=0.7,
            label="local incidence")
    ax.hist(ds.incidence_angle.values[ok], bins=60, color="tab:orange", alpha=0.7,
            label="ellipsoid incidence")
    ax.set_xlabel("degrees")
    ax.set_title("angles of the solved pixels", fontsize=10)
    ax.legend(fontsize=8)
    import os
    fig.suptitle(title or ("Geometry layers of %s over %s" % (
        os.path.basename(ds.attrs.get("source") or "the scene"),
        os.path.basename(ds.attrs.get("dem") or "the DEM"))), fontsize=10)
    fig.tight_layout()
    if path is not None:
        fig.savefig(path, format="png")
    return fig


def grid_outline(grid):
    """The outline (latitudes, longitudes) of a geolocation grid given as a
    dict of line, pixel, latitude, longitude arrays."""
    lines, pixels = np.unique(grid["line"]), np.unique(grid["pixel"])
    lat = np.full((lines.size, pixels.size), np.nan)
    lon = np.full_like(lat, np.nan)
    i, j = np.searchsorted(lines, grid["line"]), np.searchsorted(pixels, grid["pixel"])
    lat[i, j], lon[i, j] = grid["latitude"], grid["longitude"]
    ring = [np.s_[0, :], np.s_[:, -1], np.s_[-1, ::-1], np.s_[::-1, 0]]
    return (np.concatenate([lat[r] for r in ring]), np.concatenate([lon[r] for r in ring]))


def read_map(path):
    """A geographic GeoTIFF's first band and its (west, east, south, north)
    extent in degrees, for plot_layers' ``geocoded``."""
    gdal = require("osgeo.gdal", "python3-gdal", "reading a map")
    gdal.UseExceptions()
    ds = gdal.Open(str(path))
    x0, dx, _, y0, _, dy = ds.GetGeoTransform()
    values = ds.GetRasterBand(1).ReadAsArray().astype(float)
    x1, y1 = x0 + dx * ds.RasterXSize, y0 + dy * ds.RasterYSize
    return values, (min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1))


def layers_main(argv):
    from . import scene as s1
    from . import terrain
    ap = argparse.ArgumentParser(
        prog="python3 -m geolocate.plot layers",
        description="Draw a Sentinel-1 scene's geometry layers over a DEM as a PNG: "
                    "incidence, local incidence, layover/shadow and the footprint.")
    ap.add_argument("product", help="the product's annotation XML (plain or gzipped)")
    ap.add_argument("--dem", required=True, help="any GDAL raster DEM")
    ap.add_argument("--dem-heights", choices=("geoid", "ellipsoid"), default="geoid")
    ap.add_argument("--every", type=int, default=1, help="every N-th line and sample")
    ap.add_argument("--crop", action="store_true",
                    help="only the lines and samples that see the DEM")
    ap.add_argument("--map", metavar="GEOTIFF",
                    help="a geographic map of the scene (e.g. of geolocate geocode) to draw "
                         "in place of the local incidence on the map")
    ap.add_argument("--dpi", type=float, default=100.0, help="pixels per inch (13 x 8 inches)")
    ap.add_argument("--output", "-o", default="layers.png", help="PNG file to write")
    args = ap.parse_args(argv)
    try:
        geocoded = read_map(args.map) if args.map else None
        sc = s1.read_annotation(args.product)
        dem = terrain.Dem.open(args.dem, heights=args.dem_heights)
        grid = None
        if args.crop:
            lut = terrain.map_to_radar(sc, dem)
            ln, sm = lut.line.values, lut.sample.values
            if not np.isfinite(ln).any():
                raise ValueError("%s does not cover the scene of %s" % (args.dem, args.product))
            lines = np.arange(int(np.nanmin(ln)), int(np.nanmax(ln)) + 1, args.every)
            samples = np.arange(int(np.nanmin(sm)), int(np.nanmax(sm)) + 1, args.every)
            t, r = sc.radar_grid(lines, samples)
            grid = terrain.RadarGrid(t, r, wavelength=sc.wavelength, lines=lines,
                                     samples=samples)
        ds = terrain.layers(sc, dem, grid, every=args.every)
        plot_layers(ds, dem, footprint=grid_outline(sc.grid), geocoded=geocoded,
                    path=args.output, dpi=args.dpi)
    except (ValueError, OSError, RuntimeError) as e:
        ap.error(str(e))
    print(args.output)
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``python3 -m geolocate.plot``: the swath picture, or ``layers``.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments (default sys.argv[1:]).

    Returns
    -------
    int
        The exit status.
    """
    import sys
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv and argv[0] == "layers":
        return layers_main(argv[1:])
    ap = argparse.ArgumentParser(
        prog="python3 -m geolocate.plot",
        description="Draw the swath of a radar pass on a circular orbit (WGS84) as a PNG.",
        epilog="The other picture: 'python3 -m geolocate.plot layers PRODUCT --dem DEM' draws "
               "a Sentinel-1 scene's geometry layers over a DEM (see 'layers --help').")
    ap.add_argument("--latitude", type=float, default=40.0, help="mid-pass latitude, deg")
    ap.add_argument("--longitude", type=float, default=10.0, help="mid-pass longitude, deg")
    ap.add_argument("--height", type=float, default=700e3, help="platform height, m")
    ap.add_argument("--heading", type=float, default=-12.0,
                    help="flight heading clockwise from north, deg")
    ap.add_argument("--speed", type=float, default=7500.0, help="platform speed, m/s")
    ap.add_argument("--duration", type=float, default=60.0, help="length of the pass, s")
    ap.add_argument("--near", type=float, default=800e3, help="near slant range, m")
    ap.add_argument("--far", type=float, default=1000e3, help="far slant range, m")
    ap.add_argument("--squint", type=float, default=0.0, help="squint, deg")
    ap.add_argument("--side", choices=("right", "left"), default="right", help="look side")
    ap.add_argument("--width", type=float, default=11.0, help="figure width, inches")
    ap.add_argument("--height-inches", type=float, default=5.6, help="figure height, inches")
    ap.add_argument("--dpi", type=float, default=100.0, help="pixels per inch")
    ap.add_argument("--output", "-o", default="swath.png", help="PNG file to write")
    args = ap.parse_args(argv)
    try:
        pos, vel = circular_pass(args.latitude, args.longitude, args.height, args.heading,
                                 speed=args.speed, duration=args.duration, deg=True)
        plot_swath(pos, vel, args.near, args.far,
                   look_side=LOOK_RIGHT if args.side == "right" else LOOK_LEFT,
                   squint=math.radians(args.squint), path=args.output,
                   figsize=(args.width, args.height_inches), dpi=args.dpi)
    except (ValueError, TypeError) as e:
        ap.error(str(e))
    print(args.output)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
