# SPDX-License-Identifier: MIT
"""A scene over a DEM: layers, map-to-radar lookup, geocoding, GeoTIFF and
xarray/Dask output.

Synthetic: a circular polar orbit held fixed in the Earth frame, crossing
the equator northwards at longitude 0 at t = 0, looking right (east). At
t = 0 its zero-Doppler plane is the equatorial plane, where the WGS 84
normal is radial and the surface a circle of radius a: the geometry of that
line has closed forms. DEMs are written by the tests as GeoTIFFs with GDAL.

Real: ../shared/realworld/rome (a 30 m DEM above EGM96 and two Sentinel-1
annotations; contains modified Copernicus Sentinel data 2021, 2022).
"""

import math
import os
import pathlib

import numpy as np
import pytest

import geolocate as gl
from geolocate import scene as s1
from geolocate import terrain

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
gdal.UseExceptions()

A = 6378137.0
E2 = (1 / 298.257223563) * (2 - 1 / 298.257223563)
RADIUS = A + 700e3
SPEED = 7500.0
OMEGA = SPEED / RADIUS

SHARED = pathlib.Path(os.environ.get(
    "GEOLOCATE_SHARED", pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
ROME = SHARED / "realworld" / "rome"


def state(t):
    t = np.asarray(t, dtype=np.float64)[..., None]
    p = RADIUS * np.concatenate([np.cos(OMEGA * t), 0 * t, np.sin(OMEGA * t)], -1)
    v = SPEED * np.concatenate([-np.sin(OMEGA * t), 0 * t, np.cos(OMEGA * t)], -1)
    return p, v


class Orbit:
    times = np.arange(-100.0, 100.1, 10.0)
    positions, velocities = state(times)


def ecef(lat, lon, h):
    """Geodetic degrees -> ECEF, written out (independent of the library)."""
    la, lo = np.radians(lat), np.radians(lon)
    n = A / np.sqrt(1 - E2 * np.sin(la) ** 2)
    return np.stack([(n + h) * np.cos(la) * np.cos(lo), (n + h) * np.cos(la) * np.sin(lo),
                     (n * (1 - E2) + h) * np.sin(la)], -1)


def equator_range(lon, h):
    """Slant range from the platform at t = 0 to (0, lon, h)."""
    rt = A + h
    return np.sqrt(RADIUS ** 2 + rt ** 2 - 2 * RADIUS * rt * np.cos(np.radians(lon)))


def write_dem(path, z, lat0, lon0, d, crs="EPSG:4326", nodata=-32768.0, geoid=False,
              dtype=gdal.GDT_Float32):
    """A GeoTIFF of nodes z[r, c] at (lat0 - r d, lon0 + c d) (cell centres);
    for a projected crs lat0/lon0/d are northing/easting/metres."""
    rows, cols = z.shape
    ds = gdal.GetDriverByName("GTiff").Create(str(path), cols, rows, 1, dtype)
    ds.SetGeoTransform((lon0 - d / 2, d, 0.0, lat0 + d / 2, 0.0, -d))
    srs = osr.SpatialReference()
    srs.SetFromUserInput(crs + ("+5773" if geoid else ""))
    ds.SetProjection(srs.ExportToWkt())
    b = ds.GetRasterBand(1)
    b.SetNoDataValue(nodata)
    b.WriteArray(np.where(np.isnan(z), nodata, z))
    ds = None
    return path


LON0, LON1, LAT_HALF, D = 3.6, 5.0, 0.1, 0.002


def dem_grid():
    lats = LAT_HALF - np.arange(int(2 * LAT_HALF / D) + 1) * D
    lons = LON0 + np.arange(int((LON1 - LON0) / D) + 1) * D
    return np.meshgrid(lats, lons, indexing="ij")


def grid_over(lons, times=(0.0,), h=0.0):
    """A radar grid whose ranges reach the equator at the given longitudes."""
    return terrain.RadarGrid(np.asarray(times, float), equator_range(np.asarray(lons), h),
                             wavelength=0.0555)


def synthetic_dem(tmp_path, name, z, **kw):
    return terrain.Dem.open(write_dem(tmp_path / (name + ".tif"), z, LAT_HALF, LON0, D, **kw),
                            heights="ellipsoid")


# --- flat and tilted planes --------------------------------------------------------


@pytest.mark.parametrize("h0", [0.0, 250.0, -80.0])
def test_flat_dem_gives_the_constant_height_solution(tmp_path, h0):
    lat, lon = dem_grid()
    dem = synthetic_dem(tmp_path, "flat", np.full(lat.shape, h0))
    times = np.linspace(-1.0, 1.0, 5)
    g = grid_over(np.linspace(4.1, 4.5, 40), times, h0)
    ds = terrain.layers(Orbit, dem, g, threads=1)
    assert (ds.status.values == 0).all()
    assert (ds.mask.values == 0).all()
    x = ecef(ds.latitude.values, ds.longitude.values, ds.height.values)
    p, v = state(times)
    d = x - p[:, None, :]
    r = np.linalg.norm(d, axis=-1)
    np.testing.assert_allclose(r, np.broadcast_to(g.slant_ranges, r.shape), rtol=0, atol=1e-6)
    np.testing.assert_allclose((d * v[:, None, :]).sum(-1) / SPEED, 0, atol=1e-6)
    np.testing.assert_allclose(ds.height.values, h0, atol=1e-3)
    np.testing.assert_allclose(ds.local_incidence_angle, ds.incidence_angle, atol=1e-9)
    # Line t = 0 on the equator: the incidence has its closed form.
    lon_r = np.radians(ds.longitude.values[2])
    rt = A + h0
    want = np.degrees(np.arctan2(RADIUS * np.sin(lon_r), RADIUS * np.cos(lon_r) - rt))
    np.testing.assert_allclose(ds.latitude.values[2], 0, atol=1e-12)
    np.testing.assert_allclose(ds.incidence_angle.values[2], want, atol=1e-9)
    los = np.stack([ds.los_east, ds.los_north, ds.los_up], -1)
    np.testing.assert_allclose(np.linalg.norm(los, axis=-1), 1, atol=1e-14)
    assert (ds.los_east.values < 0).all()  # the platform is to the west


@pytest.mark.parametrize("slope_deg", [-20.0, 10.0, 25.0])
def test_tilted_plane_local_incidence_is_its_closed_form(tmp_path, slope_deg):
    lat, lon = dem_grid()
    # h rising eastwards: dh/dx = tan(slope) at the equator, per degree of
    # longitude dh/dlon = tan(slope) a pi / 180 (on the surface h ~ 0).
    k = math.tan(math.radians(slope_deg)) * A * math.pi / 180
    z = 100.0 + k * (lon - 4.3)
    dem = synthetic_dem(tmp_path, "tilt", z, dtype=gdal.GDT_Float64)
    ds = terrain.layers(Orbit, dem, grid_over(np.linspace(4.25, 4.35, 25)), threads=1)
    assert (ds.status.values == 0).all()
    lon_r = np.radians(ds.longitude.values[0])
    h = ds.height.values[0]
    rt = A + h
    theta = np.arctan2(RADIUS * np.sin(lon_r), RADIUS * np.cos(lon_r) - rt)
    # The plane's slope per radian of longitude, per metre east at the
    # point's height (the metre of a radian on the equator is a + h).
    dz = k * 180 / math.pi
    alpha = np.arctan(dz / rt)
    np.testing.assert_allclose(np.radians(ds.local_incidence_angle.values[0]), theta - alpha,
                               atol=1e-9)
    np.testing.assert_allclose(dem.height(ds.latitude.values[0], ds.longitude.values[0]), h,
                               atol=1e-3)


# --- relief: hill round trip, ridge layover and shadow --------------------------------


def test_map_cell_to_radar_and_back_within_a_centimetre(tmp_path):
    lat, lon = dem_grid()
    z = 50.0 + 1500.0 * np.exp(-(((lon - 4.3) / 0.05) ** 2 + (lat / 0.05) ** 2))
    dem = synthetic_dem(tmp_path, "hill", z)
    cells = dem.cells()[20:80:3, 300:420:3].reshape(-1, 3)
    at, sr, _, st = gl.radar_coordinates(Orbit, cells[:, 0], cells[:, 1], cells[:, 2], deg=True,
                                         row_length=0)
    assert (st == 0).all()
    # Each cell as a one-pixel line of its own.
    g = terrain.RadarGrid(at, sr[:, None], wavelength=0.0555)
    ds = terrain.layers(Orbit, dem, g, threads=1)
    ok = ds.status.values[:, 0] == 0
    assert ok.mean() > 0.95  # the rest lie on slopes that lay over (documented)
    back = ecef(ds.latitude.values[:, 0], ds.longitude.values[:, 0], ds.height.values[:, 0])
    want = ecef(cells[:, 0], cells[:, 1], cells[:, 2])
    err = np.linalg.norm(back - want, axis=-1)[ok]
    assert err.max() < 0.01, err.max()


def ridge(lon, base, top, crest, front_deg, back_deg):
    """Heights of a ridge along the meridian at `crest`: a front slope
    (facing the radar, west) and a back slope, in degrees from horizontal."""
    x = np.radians(lon - crest) * A  # metres east of the crest
    front = top + x * math.tan(math.radians(front_deg))
    back = top - x * math.tan(math.radians(back_deg))
    return np.maximum(base, np.where(x < 0, front, back))


def test_ridge_layover_and_shadow_match_the_geometry(tmp_path):
    base, top, crest = 0.0, 800.0, 4.3
    d = 0.0001
    lats = 0.01 - np.arange(201) * d
    lons = 4.2 + np.arange(2001) * d
    lat, lon = np.meshgrid(lats, lons, indexing="ij")
    z = ridge(lon, base, top, crest, 60.0, 75.0)
    dem = terrain.Dem.open(write_dem(tmp_path / "ridge.tif", z, 0.01, 4.2, d),
                           heights="ellipsoid")
    ranges = np.arange(equator_range(4.25, 0), equator_range(4.38, 0), 5.0)
    g = terrain.RadarGrid([0.0], ranges, wavelength=0.0555)
    ds = terrain.layers(Orbit, dem, g, threads=1)
    m = ds.mask.values[0]
    # Closed form on the equator: the front foot, the crest and the end of
    # the crest's shadow on the base (where the grazing ray over the crest
    # meets the circle of radius a + base).
    x_f = -top / math.tan(math.radians(60.0))
    foot = crest + math.degrees(x_f / A)
    r_foot, r_crest = equator_range(foot, base), equator_range(crest, top)
    pc = np.array([(A + top) * math.cos(math.radians(crest)),
                   (A + top) * math.sin(math.radians(crest))])
    p = np.array([RADIUS, 0.0])
    u = (pc - p) / np.linalg.norm(pc - p)
    # |p + s u| = a + base: the nearer root, where the ray first meets it.
    bq = 2 * p @ u
    s = (-bq - math.sqrt(bq * bq - 4 * (p @ p - (A + base) ** 2))) / 2
    e = p + s * u
    r_end = np.linalg.norm(e - p)
    lay = (ranges >= r_crest) & (ranges <= r_foot)
    sha = (ranges > r_foot) & (ranges < r_end)

    def agree(got, want, what):
        bad = np.flatnonzero(got != want)
        # Only pixels within two of an edge may differ (the profile's sampling).
        edges = np.flatnonzero(np.diff(want.astype(int)) != 0)
        far = [b for b in bad if np.min(np.abs(edges - b)) > 2] if edges.size else list(bad)
        assert not far, (what, far[:5], ranges[far[:5]] if far else None)

    assert lay.sum() > 10 and sha.sum() > 10
    agree((m & terrain.LAYOVER) != 0, lay, "layover")
    agree((m & terrain.SHADOW) != 0, sha, "shadow")


# --- DEM input: projected, geoid, holes, missing coverage ------------------------------


def test_projected_dem_is_warped_to_geographic(tmp_path):
    # A flat DEM in UTM zone 31N covering the swath.
    e0, n0 = 400000.0, 20000.0
    z = np.full((200, 800), 300.0)
    dem = terrain.Dem.open(write_dem(tmp_path / "utm.tif", z, n0, e0, 250.0, crs="EPSG:32631"),
                           heights="ellipsoid")
    assert abs(dem.latitude_spacing) > 0 and dem.heights[np.isfinite(dem.heights)].size
    ds = terrain.layers(Orbit, dem, grid_over(np.linspace(3.3, 3.5, 10), h=300.0), threads=1)
    assert (ds.status.values == 0).all()
    np.testing.assert_allclose(ds.height.values, 300.0, atol=1e-3)


def test_geoid_heights_agree_with_proj(tmp_path):
    lat, lon = dem_grid()
    dem = terrain.Dem.open(write_dem(tmp_path / "g.tif", np.full(lat.shape, 10.0), LAT_HALF,
                                     LON0, D, geoid=True))
    src, dst = osr.SpatialReference(), osr.SpatialReference()
    src.SetFromUserInput("EPSG:4326+5773")
    dst.SetFromUserInput("EPSG:4979")
    ct = osr.CoordinateTransformation(src, dst)
    for r, c in [(0, 0), (50, 300), (100, 650)]:
        la, lo = dem.latitudes[r], dem.longitudes[c]
        want = ct.TransformPoint(la, lo, 10.0)[2]  # EPSG axis order: lat, lon
        assert abs(dem.heights[r, c] - want) < 1e-6, (la, lo, dem.heights[r, c], want)
    assert abs(dem.heights[0, 0] - 10.0) > 1.0  # the geoid is tens of metres off here


def test_no_data_holes_and_missing_coverage(tmp_path):
    lat, lon = dem_grid()
    z = np.full(lat.shape, 100.0)
    z[:, (lon[0] > 4.29) & (lon[0] < 4.31)] = np.nan
    dem = synthetic_dem(tmp_path, "holes", z)
    ds = terrain.layers(Orbit, dem, grid_over(np.linspace(4.2, 4.4, 81), h=100.0), threads=1)
    st = ds.status.values[0]
    hole = (ds.sample.values >= 0) & (np.abs(np.linspace(4.2, 4.4, 81) - 4.3) < 0.008)
    assert (st[hole] == 3).all() and np.isnan(ds.height.values[0][hole]).all()
    assert (st[np.abs(np.linspace(4.2, 4.4, 81) - 4.3) > 0.015] == 0).all()
    # A DEM beside the scene: every pixel outside, and a clear error.
    far = synthetic_dem(tmp_path, "far", np.full(lat.shape, 100.0))
    g = grid_over(np.linspace(5.5, 5.8, 10))
    with pytest.raises(ValueError, match="far.tif does not cover"):
        terrain.layers(Orbit, far, g, threads=1)
    with pytest.raises(ValueError, match="not a readable raster"):
        terrain.Dem.open(tmp_path / "nothing.tif")


# --- threads, Dask and output ---------------------------------------------------------


def hill_dem(tmp_path):
    lat, lon = dem_grid()
    return synthetic_dem(tmp_path, "hill", 50.0 + 900.0 * np.exp(
        -(((lon - 4.3) / 0.03) ** 2 + (lat / 0.03) ** 2)))


def test_geocode_and_geotiff_round_trip(tmp_path):
    dem = hill_dem(tmp_path)
    nl, ns = 200, 120
    times = np.linspace(-1.0, 1.0, nl)
    lons = np.linspace(4.2, 4.4, ns)
    sc = SyntheticScene(times, equator_range(lons, 0.0))
    # An image that is its own (line, sample): geocoding must return them.
    line, sample = np.meshgrid(np.arange(nl, dtype=float), np.arange(ns, dtype=float),
                               indexing="ij")
    image = line + 1j * sample
    lut = terrain.map_to_radar(sc, dem, threads=2)
    out = terrain.geocode(sc, dem, image, method="bilinear", lookup=lut)
    inside = np.isfinite(lut.line.values)
    assert 0.05 < inside.mean() < 1.0
    assert np.isnan(out.values[~inside]).all()
    # Bilinear is exact on a linear image, between the outer pixel centres.
    inner = inside & (lut.line.values >= 0) & (lut.line.values <= nl - 1) & \
        (lut.sample.values >= 0) & (lut.sample.values <= ns - 1)
    np.testing.assert_allclose(out.values.real[inner], lut.line.values[inner], atol=1e-9)
    np.testing.assert_allclose(out.values.imag[inner], lut.sample.values[inner], atol=1e-9)
    near = terrain.geocode(sc, dem, image.real, method="nearest", lookup=lut)
    assert np.all(np.abs(near.values[inside] - lut.line.values[inside]) <= 0.5)
    path = tmp_path / "map.tif"
    terrain.write_geotiff(path, [out.values.real, out.values.imag], dem.geotransform(),
                          names=["line", "sample"])
    ds = gdal.Open(str(path))
    assert ds.GetGeoTransform() == pytest.approx(dem.geotransform(), abs=1e-15)
    assert osr.SpatialReference(wkt=ds.GetProjection()).GetAuthorityCode(None) == "4326"
    assert ds.GetRasterBand(2).GetDescription() == "sample"
    assert math.isnan(ds.GetRasterBand(1).GetNoDataValue())
    assert ds.GetMetadata("IMAGE_STRUCTURE")["COMPRESSION"] == "DEFLATE"
    np.testing.assert_array_equal(ds.GetRasterBand(1).ReadAsArray(), out.values.real)


def utm_round_trip(sc, orbit, dem, crs, spacing, extent=None, wavelength=0.0555):
    """map_to_radar on a grid in crs, then every solved cell back to the
    ground over the DEM (a one-pixel line each): the distances from the cell
    centres in the CRS's plane (m), the height errors against the DEM, and
    the lookup."""
    pyproj = pytest.importorskip("pyproj")
    lut = terrain.map_to_radar(sc, dem, crs=crs, spacing=spacing, extent=extent, threads=2)
    x, y = np.meshgrid(lut.x.values, lut.y.values)
    ok = lut.status.values == 0
    at, sr = lut.azimuth_time.values[ok], lut.slant_range.values[ok]
    ds = terrain.layers(orbit, dem, terrain.RadarGrid(at, sr[:, None], wavelength=wavelength),
                        threads=2)
    back = ds.status.values[:, 0] == 0
    fwd = pyproj.Transformer.from_crs("EPSG:4326", crs, always_xy=True)
    bx, by = fwd.transform(ds.longitude.values[back, 0], ds.latitude.values[back, 0])
    dist = np.hypot(bx - x[ok][back], by - y[ok][back])
    dh = ds.height.values[back, 0] - dem.height(ds.latitude.values[back, 0],
                                                ds.longitude.values[back, 0])
    return lut, ok, back, dist, dh


def check_map_geotiff(path, lut, epsg):
    terrain.write_geotiff(path, [lut.line.values], lut.attrs["geotransform"],
                          crs=lut.attrs["crs"], names=["line"])
    ds = gdal.Open(str(path))
    assert osr.SpatialReference(wkt=ds.GetProjection()).GetAuthorityCode(None) == str(epsg)
    assert ds.GetGeoTransform() == pytest.approx(lut.attrs["geotransform"], abs=1e-9)
    assert (ds.RasterYSize, ds.RasterXSize) == lut.line.shape


def test_utm_map_grid_cell_to_radar_and_back_within_a_centimetre(tmp_path):
    pyproj = pytest.importorskip("pyproj")
    dem = hill_dem(tmp_path)
    sc = SyntheticScene(np.linspace(-1.0, 1.0, 200), equator_range(np.linspace(4.2, 4.4, 120),
                                                                  0.0))
    # UTM zone 31 north (central meridian 3 E), across the equator.
    t = pyproj.Transformer.from_crs("EPSG:4326", "EPSG:32631", always_xy=True)
    x0, y0 = t.transform(4.15, -0.04)
    x1, y1 = t.transform(4.45, 0.04)
    lut, ok, back, dist, dh = utm_round_trip(sc, Orbit, dem, "EPSG:32631", 250.0,
                                             (x0, y0, x1, y1))
    assert lut.line.shape == (math.ceil((y1 - y0) / 250.0), math.ceil((x1 - x0) / 250.0))
    assert lut.attrs["geotransform"] == (x0, 250.0, 0.0, y1, 0.0, -250.0)
    assert ok.all() and back.mean() > 0.95
    assert 0.2 < np.isfinite(lut.line.values).mean() < 1.0  # the scene is narrower
    assert dist.max() < 0.01, dist.max()
    assert np.abs(dh).max() < 1e-3
    check_map_geotiff(tmp_path / "utm.tif", lut, 32631)
    # The default extent is the DEM's, converted; the same cells give the
    # same bits whatever the split.
    whole = terrain.map_to_radar(sc, dem, crs="EPSG:32631", spacing=2000.0, threads=1)
    lazy = terrain.map_to_radar(sc, dem, crs="EPSG:32631", spacing=2000.0, chunks=3)
    np.testing.assert_array_equal(lazy.line.values, whole.line.values)
    lo = t.transform(dem.longitudes.min(), 0.0)[0]
    assert whole.attrs["geotransform"][0] == pytest.approx(lo, abs=1.0)
    with pytest.raises(ValueError, match="spacing"):
        terrain.map_to_radar(sc, dem, crs="EPSG:32631")
    with pytest.raises(ValueError, match="need crs"):
        terrain.map_to_radar(sc, dem, spacing=100.0)


class SyntheticScene:
    """The interface map_to_radar needs: an orbit and pixel_of."""
    times, positions, velocities = Orbit.times, Orbit.positions, Orbit.velocities

    def __init__(self, times, ranges):
        self.t, self.r = times, ranges

    def pixel_of(self, at, sr):
        line = np.interp(at, self.t, np.arange(self.t.size), left=np.nan, right=np.nan)
        sample = np.interp(sr, self.r, np.arange(self.r.size), left=np.nan, right=np.nan)
        out = np.isnan(line) | np.isnan(sample)
        return np.where(out, np.nan, line), np.where(out, np.nan, sample)


# --- real data: Rome --------------------------------------------------------------------


def rome(name):
    if not ROME.is_dir():
        pytest.skip("%s is absent: the real-data tests need ../shared/realworld/rome" % ROME)
    return next(ROME.glob(name))


@pytest.fixture(scope="module")
def rome_dem():
    return terrain.Dem.open(rome("Rome-30m-DEM.tif"))


def test_rome_grd_layers_and_lookup(rome_dem):
    sc = s1.read_annotation(rome("s1b-iw-grd-*.xml.gz"))
    # The annotation's own grid through the timing model.
    g = sc.grid
    np.testing.assert_allclose(sc.line_times(g["line"]), g["azimuth_time"], atol=3e-4)
    j = np.array([sc.sample_ranges(p, t) for p, t in zip(g["pixel"], g["azimuth_time"])])
    assert np.abs(j - g["slant_range"]).max() < 1e-6  # the nearest polynomial record
    line, sample = sc.pixel_of(g["azimuth_time"], g["slant_range"])
    ok = np.isfinite(sample)
    assert ok.sum() >= g["pixel"].size - 2  # the grid's last points may sit past the edge
    assert np.abs(sample[ok] - g["pixel"][ok]).max() < 1e-6
    lut = terrain.map_to_radar(sc, rome_dem)
    line, sample = lut.line.values, lut.sample.values
    assert (lut.status.values == 0).all() and np.isfinite(line).all()
    # Inside the product's geolocation grid, as its footprint says.
    assert line.min() > g["line"].min() and line.max() < g["line"].max()
    assert sample.min() > g["pixel"].min() and sample.max() < g["pixel"].max()
    lines = np.arange(int(line.min()), int(line.max()) + 1, 20)
    samples = np.arange(int(sample.min()), int(sample.max()) + 1, 20)
    t, r = sc.radar_grid(lines, samples)
    grid = terrain.RadarGrid(t, r, wavelength=sc.wavelength, lines=lines, samples=samples)
    ds = terrain.layers(sc, rome_dem, grid)
    ok = ds.status.values == 0
    assert ok.mean() > 0.7
    # Each layer point, sent back through the lookup, is its own pixel.
    pts = np.stack([ds.latitude.values[ok], ds.longitude.values[ok], ds.height.values[ok]], -1)
    at, sr, _, st = gl.radar_coordinates(sc, pts[:, 0], pts[:, 1], pts[:, 2], deg=True,
                                         row_length=0)
    assert (st == 0).all()
    np.testing.assert_allclose(at, np.broadcast_to(t[:, None], ok.shape)[ok], atol=1e-9)
    np.testing.assert_allclose(sr, r[ok], atol=1e-5)
    # ESA's grid points on the DEM, geolocated over it from their own line
    # and pixel: within a pixel (10 m) where the two terrains agree (here the
    # one point inside, 6.5 m apart in height: 6.7 m along the ground).
    h_dem = rome_dem.height(g["latitude"], g["longitude"])
    on = np.flatnonzero(np.isfinite(h_dem) & (np.abs(h_dem - g["height"]) < 10.0))
    assert on.size >= 1
    for k in on:
        t1, r1 = sc.radar_grid([g["line"][k]], [g["pixel"][k]])
        p1 = terrain.layers(sc, rome_dem, terrain.RadarGrid(t1, r1, wavelength=sc.wavelength))
        assert p1.status.values[0, 0] == 0
        dn = np.radians(float(p1.latitude[0, 0]) - g["latitude"][k]) * 6.37e6
        de = np.radians(float(p1.longitude[0, 0]) - g["longitude"][k]) * 6.37e6 * \
            math.cos(math.radians(g["latitude"][k]))
        assert math.hypot(dn, de) < 10.0, (k, dn, de)
    # Real relief: local incidence spreads far beyond the ellipsoid's.
    inc, loc = ds.incidence_angle.values[ok], ds.local_incidence_angle.values[ok]
    assert inc.max() - inc.min() < 1.0 and loc.max() - loc.min() > 20.0


def test_rome_utm_map_grid_cell_to_radar_and_back(rome_dem, tmp_path):
    """A UTM zone 33 map over the Rome DEM from the real GRD product: each
    cell's radar coordinates lead back to the cell. Contains modified
    Copernicus Sentinel data 2021."""
    sc = s1.read_annotation(rome("s1b-iw-grd-*.xml.gz"))
    lut, ok, back, dist, dh = utm_round_trip(sc, sc, rome_dem, "EPSG:32633", 300.0,
                                             wavelength=sc.wavelength)
    assert ok.mean() > 0.9 and back.mean() > 0.9
    assert np.isfinite(lut.line.values[ok]).all()
    assert dist.max() < 0.01, dist.max()
    assert np.abs(dh).max() < 1e-3
    check_map_geotiff(tmp_path / "rome_utm.tif", lut, 32633)


def test_rome_slc_misses_the_dem_with_a_clear_error(rome_dem):
    sc = s1.read_annotation(rome("s1a-iw1-slc-*.xml.gz"))
    assert sc.burst_times.size == 9
    np.testing.assert_allclose(sc.line_times(sc.grid["line"]), sc.grid["azimuth_time"],
                               atol=3e-4)
    # This sub-swath ends about 20 km west of the DEM.
    with pytest.raises(ValueError, match="does not cover the scene"):
        terrain.layers(sc, rome_dem, every=500)
    lut = terrain.map_to_radar(sc, rome_dem)
    assert np.isnan(lut.sample.values).all()


def test_plot_layers_writes_a_png(tmp_path):
    from geolocate import plot
    dem = hill_dem(tmp_path)
    ds = terrain.layers(Orbit, dem, grid_over(np.linspace(4.2, 4.4, 40), np.linspace(-1, 1, 9)))
    out = tmp_path / "layers.png"
    fig = plot.plot_layers(ds, dem, footprint=([-0.05, 0.05, 0.05, -0.05, -0.05],
                                               [4.2, 4.2, 4.4, 4.4, 4.2]), path=out)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and len(fig.axes) >= 6


def test_scene_layers_with_the_dems_statistics_are_the_same_bits(tmp_path):
    # The synthetic GRD over its relief padded with no-data: the package's
    # layers (statistics once per DEM, geolocate_scene_layers_stats per
    # block) against geolocate_scene_layers on the whole image at once.
    from geolocate import synthetic
    d = synthetic.write_product(tmp_path / "grd.xml", "GRD")
    synthetic.write_dem(tmp_path / "dem.tif", d, 1.3)
    sc = s1.read_annotation(str(tmp_path / "grd.xml"))
    dem = terrain.Dem.open(str(tmp_path / "dem.tif"), heights="ellipsoid")
    h = np.full((dem.shape[0] + 40, dem.shape[1] + 60), np.nan)
    h[13:13 + dem.shape[0], 27:27 + dem.shape[1]] = dem.heights
    s = dem.latitude_spacing, dem.longitude_spacing
    padded = terrain.Dem(h, dem.first_latitude - 13 * s[0], dem.first_longitude - 27 * s[1], *s)
    every = 7
    nl = -(-sc.lines // every)
    ns = -(-sc.samples // every)
    whole = terrain._layer_arrays(nl, ns)
    terrain._scene_rows(sc, padded, None, terrain.WGS84, every, 0, nl, whole, 0)
    ds = terrain.layers(sc, padded, every=every, threads=4)
    assert (ds.status.values == 0).mean() > 0.5
    blocks = terrain._layer_rows(terrain._scene_rows, (sc, padded, padded.statistics(),
                                                       terrain.WGS84, every), nl, ns, 4, None)
    for k, v in whole.items():
        assert blocks[k].tobytes() == v.tobytes(), k
    np.testing.assert_array_equal(ds.height.values, whole["height"])
