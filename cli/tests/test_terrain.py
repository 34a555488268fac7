# SPDX-License-Identifier: MIT
"""geolocate layers and geolocate geocode, on a small synthetic product.

The tests write a stripmap-style annotation for a circular polar orbit held
fixed in the Earth frame (the Python package's terrain tests use the same
one), a DEM GeoTIFF and a radar image, run the tool and read its GeoTIFFs
back with GDAL; the expected values come from the Python package over the
same library, which reads the same annotation.
"""
import math
import os

import numpy as np
import pytest

gdal = pytest.importorskip("osgeo.gdal")
osr = pytest.importorskip("osgeo.osr")
terrain = pytest.importorskip("geolocate.terrain")
from geolocate import scene as s1  # noqa: E402
from conftest import band, tool  # noqa: E402

gdal.UseExceptions()
A = 6378137.0
RADIUS = A + 700e3
SPEED = 7500.0
OMEGA = SPEED / RADIUS
C = 299792458.0
EPOCH = np.datetime64("2026-01-01T00:00:00", "ns")  # the orbit's t = -100 s


def utc(t):
    return str(EPOCH + np.timedelta64(int(round((t + 100.0) * 1e9)), "ns"))[:26]


def annotation(path, lines=120, samples=100, orbit=True, t0=-0.6, dt=0.01, fs=1.6e6,
               tau0=2 * 859.5e3 / C):
    vec = ""
    for t in np.arange(-100.0, 100.1, 10.0) if orbit else []:
        p = RADIUS * np.array([math.cos(OMEGA * t), 0.0, math.sin(OMEGA * t)])
        v = SPEED * np.array([-math.sin(OMEGA * t), 0.0, math.cos(OMEGA * t)])
        vec += ("<orbit><time>%s</time><frame>Earth Fixed</frame><position><x>%r</x><y>%r</y>"
                "<z>%r</z></position><velocity><x>%r</x><y>%r</y><z>%r</z></velocity></orbit>"
                % ((utc(t),) + tuple(p) + tuple(v)))
    path.write_text(f"""<?xml version="1.0"?>
<product><adsHeader><missionId>S1A</missionId><productType>SLC</productType>
<polarisation>VV</polarisation><mode>SM</mode><swath>S3</swath></adsHeader>
<generalAnnotation><productInformation><pass>Ascending</pass>
<radarFrequency>5.405e9</radarFrequency><rangeSamplingRate>{fs!r}</rangeSamplingRate>
<projection>Slant Range</projection></productInformation>
<orbitList count="21">{vec}</orbitList></generalAnnotation>
<imageAnnotation><imageInformation><productFirstLineUtcTime>{utc(t0)}</productFirstLineUtcTime>
<azimuthTimeInterval>{dt!r}</azimuthTimeInterval><slantRangeTime>{tau0!r}</slantRangeTime>
<rangePixelSpacing>{C / 2 / fs!r}</rangePixelSpacing><numberOfLines>{lines}</numberOfLines>
<numberOfSamples>{samples}</numberOfSamples></imageInformation></imageAnnotation>
<geolocationGrid><geolocationGridPointList count="1"><geolocationGridPoint>
<azimuthTime>{utc(t0)}</azimuthTime><slantRangeTime>{tau0!r}</slantRangeTime><line>0</line>
<pixel>0</pixel><latitude>-0.03</latitude><longitude>4.2</longitude><height>0</height>
<incidenceAngle>40</incidenceAngle><elevationAngle>35</elevationAngle></geolocationGridPoint>
</geolocationGridPointList></geolocationGrid></product>
""")
    return path


def write_raster(path, z, gt=None, crs="EPSG:4326", geoid=False, dtype=gdal.GDT_Float32):
    rows, cols = z.shape
    ds = gdal.GetDriverByName("GTiff").Create(str(path), cols, rows, 1, dtype)
    if gt:
        ds.SetGeoTransform(gt)
        srs = osr.SpatialReference()
        srs.SetFromUserInput(crs + ("+5773" if geoid else ""))
        ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(z)
    ds = None
    return path


def hill(path, lon0=4.1, geoid=False):
    d = 0.002
    lats = 0.08 - np.arange(81) * d
    lons = lon0 + np.arange(201) * d
    lat, lon = np.meshgrid(lats, lons, indexing="ij")
    z = 50.0 + 700.0 * np.exp(-(((lon - 4.3) / 0.03) ** 2 + (lat / 0.03) ** 2))
    return write_raster(path, z, (lon0 - d / 2, d, 0, 0.08 + d / 2, 0, -d), geoid=geoid)


@pytest.mark.parametrize("every", [1, 3])
def test_layers_match_the_package(tmp_path, every):
    prod = annotation(tmp_path / "s1.xml")
    dem = hill(tmp_path / "dem.tif", geoid=True)
    out = tmp_path / "layers.tif"
    r = tool("layers", prod, "--dem", dem, "-o", out, "--every", every, "--threads", 3, "-q")
    assert r.returncode == 0, r.stderr
    ds = gdal.Open(str(out))
    sc = s1.read_annotation(prod)
    want = terrain.layers(sc, terrain.Dem.open(dem), every=every, threads=1)
    assert (ds.RasterYSize, ds.RasterXSize) == want.latitude.shape
    assert ds.GetGCPCount() == 1
    # PROJ through C and through pyproj round the geoid's heights apart by
    # up to about 1e-9 m; everything else follows from the same library.
    for name, tol in (("latitude", 1e-11), ("longitude", 1e-11), ("height", 1e-6),
                      ("incidence_angle", 1e-9), ("local_incidence_angle", 1e-7),
                      ("look_angle", 1e-9), ("los_east", 1e-10), ("los_north", 1e-10),
                      ("los_up", 1e-10)):
        np.testing.assert_allclose(band(ds, name), want[name].values, rtol=0, atol=tol,
                                   err_msg=name)
    np.testing.assert_array_equal(band(ds, "layover_shadow_mask"), want.mask.values)
    np.testing.assert_array_equal(band(ds, "status"), want.status.values)
    assert (want.status.values == 0).mean() > 0.9


@pytest.mark.parametrize("resampling,complex_image", [("bilinear", False), ("nearest", True)])
def test_geocode_puts_each_cell_on_its_pixel(tmp_path, resampling, complex_image):
    prod = annotation(tmp_path / "s1.xml")
    dem = hill(tmp_path / "dem.tif")
    line, sample = np.meshgrid(np.arange(120.0), np.arange(100.0), indexing="ij")
    img = line + 1j * sample if complex_image else line
    image = write_raster(tmp_path / "img.tif", img,
                         dtype=gdal.GDT_CFloat64 if complex_image else gdal.GDT_Float64)
    out = tmp_path / "map.tif"
    r = tool("geocode", prod, "--dem", dem, "--image", image, "-o", out, "--resampling",
            resampling, "--dem-heights", "ellipsoid", "-q")
    assert r.returncode == 0, r.stderr
    ds = gdal.Open(str(out))
    d = terrain.Dem.open(dem, heights="ellipsoid")
    assert ds.GetGeoTransform() == pytest.approx(d.geotransform(), abs=1e-12)
    assert osr.SpatialReference(wkt=ds.GetProjection()).GetAuthorityCode(None) == "4326"
    assert math.isnan(ds.GetRasterBand(1).GetNoDataValue())
    assert ds.GetMetadata("IMAGE_STRUCTURE")["COMPRESSION"] == "DEFLATE"
    got = ds.GetRasterBand(1).ReadAsArray()
    lut = terrain.map_to_radar(s1.read_annotation(prod), d)
    inside = np.isfinite(lut.line.values)
    assert 0.05 < inside.mean() < 0.95
    assert np.isnan(got[~inside]).all() and np.isfinite(got[inside]).all()
    want = lut.line.values[inside]
    if resampling == "bilinear":
        inner = inside & (lut.line.values <= 119) & (lut.line.values >= 0)
        np.testing.assert_allclose(got[inner].real, lut.line.values[inner], atol=1e-6)
    else:
        assert np.abs(got[inside].real - want).max() <= 0.5 + 1e-9
        assert np.abs(got[inside].imag - lut.sample.values[inside]).max() <= 0.5 + 1e-9
    # --spacing resamples the DEM's extent onto a coarser grid.
    coarse = tmp_path / "coarse.tif"
    r = tool("geocode", prod, "--dem", dem, "--image", image, "-o", coarse, "--spacing", 1000,
            "-q")
    assert r.returncode == 0, r.stderr
    c = gdal.Open(str(coarse))
    assert c.GetGeoTransform()[1] == pytest.approx(1000 / 111319.49, rel=1e-3)


@pytest.mark.parametrize("extent", [None, (630e3, -5e3, 660e3, 6e3)])
def test_geocode_onto_a_utm_grid_matches_the_package(tmp_path, extent):
    """--crs / --spacing / --extent: the map in UTM zone 31, its CRS and
    geotransform as GDAL reads them, and its values those of the package's
    geocode on the same grid (PROJ in C against pyproj: the cells agree to
    nanometres)."""
    prod = annotation(tmp_path / "s1.xml")
    dem = hill(tmp_path / "dem.tif")
    line, sample = np.meshgrid(np.arange(120.0), np.arange(100.0), indexing="ij")
    image = write_raster(tmp_path / "img.tif", line + 1j * sample, dtype=gdal.GDT_CFloat64)
    out = tmp_path / "utm.tif"
    more = ["--extent", ",".join(map(str, extent))] if extent else []
    r = tool("geocode", prod, "--dem", dem, "--image", image, "-o", out, "--dem-heights",
            "ellipsoid", "--crs", "EPSG:32631", "--spacing", 400, *more, "-q")
    assert r.returncode == 0, r.stderr
    ds = gdal.Open(str(out))
    assert osr.SpatialReference(wkt=ds.GetProjection()).GetAuthorityCode(None) == "32631"
    d = terrain.Dem.open(dem, heights="ellipsoid")
    want = terrain.geocode(s1.read_annotation(prod), d, gdal.Open(str(image)).ReadAsArray(),
                           crs="EPSG:32631", spacing=400.0, extent=extent)
    assert ds.GetGeoTransform() == pytest.approx(want.attrs["geotransform"], abs=1e-6)
    if extent:
        assert ds.GetGeoTransform() == (630e3, 400.0, 0.0, 6e3, 0.0, -400.0)
    got = ds.GetRasterBand(1).ReadAsArray()
    assert got.shape == want.shape
    inside = np.isfinite(want.values)
    assert 0.05 < inside.mean() < 0.95
    np.testing.assert_array_equal(np.isfinite(got), inside)
    np.testing.assert_allclose(got[inside], want.values[inside], rtol=0, atol=1e-6)
    # What the options refuse, and why.
    for args, message in ((["--crs", "EPSG:32631"], "--crs needs --spacing"),
                          (["--extent", "0,0,1,1"], "--extent needs --crs"),
                          (["--crs", "EPSG:32631", "--spacing", 100, "--extent", "1,2,3"],
                           "is not xmin,ymin,xmax,ymax"),
                          (["--crs", "EPSG:32631", "--spacing", 100, "--extent", "5,0,1,1"],
                           "is empty"),
                          (["--crs", "EPSG:999999", "--spacing", 100], "PROJ does not know")):
        r = tool("geocode", prod, "--dem", dem, "--image", image, "-o", tmp_path / "x.tif",
                *args, "-q")
        assert r.returncode == 2 and message in r.stderr, (args, r.stderr)


def test_errors_name_the_file_and_the_fault(tmp_path):
    prod = annotation(tmp_path / "s1.xml")
    dem = hill(tmp_path / "dem.tif")
    far = hill(tmp_path / "far.tif", lon0=6.0)
    junk = tmp_path / "junk.tif"
    junk.write_bytes(b"not a raster")
    no_orbit = annotation(tmp_path / "no_orbit.xml", orbit=False)
    image = write_raster(tmp_path / "img.tif", np.zeros((120, 100)))
    small = write_raster(tmp_path / "small.tif", np.zeros((10, 10)))
    out = tmp_path / "o.tif"
    cases = [
        (["layers", prod, "--dem", far, "-o", out], "far.tif' does not cover the scene"),
        (["layers", prod, "--dem", junk, "-o", out], "cannot read the DEM '%s'" % junk),
        (["layers", no_orbit, "--dem", dem, "-o", out], "no orbit state vectors"),
        (["geocode", prod, "--dem", dem, "--image", junk, "-o", out],
         "cannot read the raster '%s'" % junk),
        (["geocode", prod, "--dem", dem, "--image", small, "-o", out], "is 10 x 10"),
        (["geocode", prod, "--dem", far, "--image", image, "-o", out], "does not cover"),
        (["layers", prod, "--dem", dem, "--dem-heights", "msl", "-o", out], "'msl' is not"),
    ]
    for args, message in cases:
        r = tool(*args)
        assert r.returncode == 2 and message in r.stderr, (args, r.stderr)


@pytest.mark.parametrize("every", [1, 3])
def test_rtc_band_and_geocode_rtc_match_the_package(tmp_path, every):
    """layers --rtc's beta_to_gamma band against the package's rtc.block on
    the same scene (with --every N, the scene of N x N product pixels), and
    geocode --rtc's map against the package's geocode of beta0 times that
    factor; a complex image is refused."""
    from geolocate import rtc
    prod = annotation(tmp_path / "s1.xml")
    dem = hill(tmp_path / "dem.tif")
    out = tmp_path / "layers.tif"
    r = tool("layers", prod, "--dem", dem, "--dem-heights", "ellipsoid", "-o", out, "--every",
            every, "--rtc", "--threads", 3, "-q")
    assert r.returncode == 0, r.stderr
    ds = gdal.Open(str(out))
    assert ds.GetRasterBand(ds.RasterCount).GetDescription() == "beta_to_gamma"
    sc = s1.read_annotation(prod)
    f = dict(sc._fields)
    f.update(lines=-(-sc.lines // every), samples=-(-sc.samples // every),
             line_interval=sc.line_interval * every,
             range_sampling_rate=sc.range_sampling_rate / every)
    coarse = s1.Scene(**f)
    d = terrain.Dem.open(dem, heights="ellipsoid")
    want = rtc.block(coarse, d, 0, coarse.lines)
    got = band(ds, "beta_to_gamma")
    ok = want["status"] == 0
    assert ok.mean() > 0.5
    np.testing.assert_array_equal(np.isnan(got), ~ok)
    np.testing.assert_allclose(got[ok], want["beta_to_gamma"][ok], rtol=1e-9, atol=0)
    if every != 1:
        return
    line, sample = np.meshgrid(np.arange(120.0), np.arange(100.0), indexing="ij")
    beta0 = 0.2 + 0.001 * line + 0.002 * sample
    image = write_raster(tmp_path / "beta0.tif", beta0, dtype=gdal.GDT_Float64)
    gmap = tmp_path / "gamma0.tif"
    r = tool("geocode", prod, "--dem", dem, "--dem-heights", "ellipsoid", "--image", image, "-o",
            gmap, "--rtc", "-q")
    assert r.returncode == 0, r.stderr
    gds = gdal.Open(str(gmap))
    got = gds.GetRasterBand(1).ReadAsArray()
    want = terrain.geocode(sc, d, beta0 * want["beta_to_gamma"]).values
    np.testing.assert_array_equal(np.isnan(got), np.isnan(want))
    assert np.isfinite(want).mean() > 0.05
    fin = np.isfinite(want)
    np.testing.assert_allclose(got[fin], want[fin], rtol=1e-9, atol=0)
    cplx = write_raster(tmp_path / "slc.tif", beta0 + 1j, dtype=gdal.GDT_CFloat64)
    r = tool("geocode", prod, "--dem", dem, "--image", cplx, "-o", tmp_path / "x.tif", "--rtc",
            "-q")
    assert r.returncode == 2 and "slc.tif' is complex" in r.stderr, r.stderr
    assert not (tmp_path / "x.tif").exists()


ROME = os.path.join(os.environ.get("GEOLOCATE_SHARED", os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "shared")), "realworld", "rome")


def test_rome_grd_layers_match_the_package(tmp_path):
    """The tool's GRD timing (C++) against the package's (Python), on the
    real product over Rome. Contains modified Copernicus Sentinel data 2021."""
    import glob
    prods = glob.glob(os.path.join(ROME, "s1b-iw-grd-*.xml.gz"))
    if not prods:
        pytest.skip("%s is absent: the real-data test needs ../shared/realworld/rome" % ROME)
    dem = os.path.join(ROME, "Rome-30m-DEM.tif")
    out = tmp_path / "grd.tif"
    r = tool("layers", prods[0], "--dem", dem, "-o", out, "--every", 100, "-q")
    assert r.returncode == 0, r.stderr
    ds = gdal.Open(str(out))
    want = terrain.layers(s1.read_annotation(prods[0]), terrain.Dem.open(dem), every=100)
    ok = want.status.values == 0
    assert ok.sum() > 20
    np.testing.assert_array_equal(band(ds, "status"), want.status.values)
    for name, tol in (("latitude", 1e-9), ("longitude", 1e-9), ("height", 1e-5)):
        np.testing.assert_allclose(band(ds, name)[ok], want[name].values[ok], rtol=0, atol=tol,
                                   err_msg=name)
    assert ds.GetGCPCount() == 210


def test_rome_slc_bursts_miss_the_dem(tmp_path):
    """The IW1 SLC's bursts end west of the Rome DEM: the tool says so."""
    import glob
    prods = glob.glob(os.path.join(ROME, "s1a-iw1-slc-*.xml.gz"))
    if not prods:
        pytest.skip("%s is absent: the real-data test needs ../shared/realworld/rome" % ROME)
    r = tool("layers", prods[0], "--dem", os.path.join(ROME, "Rome-30m-DEM.tif"), "-o",
            tmp_path / "x.tif", "--every", 100)
    assert r.returncode == 2 and "Rome-30m-DEM.tif' does not cover the scene" in r.stderr
    assert "longitude 12.4500 to 12.5497" in r.stderr


def test_layers_count_statuses_warn_on_low_coverage_and_crop(tmp_path):
    # A DEM of 9 x 9 nodes about an image corner's ground point covers a few
    # per cent of the image: the closing count and the warning; --crop
    # writes only the window that holds its pixels, GCPs moved with it.
    prod = annotation(tmp_path / "s1.xml")
    full = tmp_path / "full.tif"
    assert tool("layers", prod, "--dem", hill(tmp_path / "hill.tif"), "--dem-heights",
               "ellipsoid", "-o", full, "-q").returncode == 0
    ds = gdal.Open(str(full))
    lat0, lon0 = band(ds, "latitude")[100, 85], band(ds, "longitude")[100, 85]
    d = 0.002
    z = np.full((9, 9), 120.0)
    small = write_raster(tmp_path / "small.tif", z, (lon0 - 4.5 * d, d, 0, lat0 + 4.5 * d, 0, -d))
    out, cropped = tmp_path / "few.tif", tmp_path / "crop.tif"
    r = tool("layers", prod, "--dem", small, "--dem-heights", "ellipsoid", "-o", out)
    assert r.returncode == 0, r.stderr
    st = band(gdal.Open(str(out)), "status")
    ok = int((st == 0).sum())
    assert 0 < ok < 0.1 * st.size
    assert "layers: %d of %d pixels solved" % (ok, st.size) in r.stderr
    assert "%d the point leaves the DEM" % (st == 2).sum() in r.stderr
    assert "warning: only" in r.stderr and "under 10 %" in r.stderr
    r = tool("layers", prod, "--dem", small, "--dem-heights", "ellipsoid", "-o", cropped, "-q",
            "--crop")
    assert r.returncode == 0, r.stderr
    assert "layers:" not in r.stderr  # the share solved in the window is not low
    c = gdal.Open(str(cropped))
    assert c.RasterXSize < st.shape[1] or c.RasterYSize < st.shape[0]
    g, h = c.GetGCPs()[0], gdal.Open(str(out)).GetGCPs()[0]
    col0, row0 = h.GCPPixel - g.GCPPixel, h.GCPLine - g.GCPLine
    assert col0 == int(col0) and row0 == int(row0) and (g.GCPX, g.GCPY) == (h.GCPX, h.GCPY)
    col0, row0 = int(col0), int(row0)
    for name in ("latitude", "height", "status", "layover_shadow_mask"):
        a = band(c, name)
        b = band(gdal.Open(str(out)), name)[row0:row0 + c.RasterYSize,
                                           col0:col0 + c.RasterXSize]
        assert a.tobytes() == b.tobytes(), name
    assert int((band(c, "status") == 0).sum()) == ok  # every solved pixel is in the window


def test_layers_over_a_dem_framed_by_no_data(tmp_path):
    # The same relief inside a frame of no-data 4 times its size: the tool
    # reads only the rows and columns with data; the layers agree with the
    # unframed DEM's to rounding (the nodes' coordinates are formed from
    # another origin) and so do their statuses, but for pixels on the
    # frame's first node of no-data (NO_DATA there, off the DEM beyond).
    prod = annotation(tmp_path / "s1.xml")
    d = 0.002
    lats, lons = 0.08 - np.arange(81) * d, 4.1 + np.arange(201) * d
    lat, lon = np.meshgrid(lats, lons, indexing="ij")
    z = 50.0 + 700.0 * np.exp(-(((lon - 4.3) / 0.03) ** 2 + (lat / 0.03) ** 2))
    framed = np.full((81 * 4, 201 * 4), -32768.0)
    framed[100:181, 300:501] = z
    plain = write_raster(tmp_path / "plain.tif", z, (4.1 - d / 2, d, 0, 0.08 + d / 2, 0, -d))
    big = write_raster(tmp_path / "framed.tif", framed,
                       (4.1 - 300 * d - d / 2, d, 0, 0.08 + 100 * d + d / 2, 0, -d))
    ds = gdal.Open(str(big), gdal.GA_Update)
    ds.GetRasterBand(1).SetNoDataValue(-32768.0)
    ds = None
    outs = []
    for dem in (plain, big):
        out = tmp_path / ("o_" + dem.name)
        r = tool("layers", prod, "--dem", dem, "--dem-heights", "ellipsoid", "-o", out, "-q")
        assert r.returncode == 0, r.stderr
        outs.append(gdal.Open(str(out)))
    a, b = (band(o, "status") for o in outs)
    assert ((a == b) | ((a == 2) & (b == 3))).all() and (a == 0).mean() > 0.9
    # (Newton ends within its tolerance of the DEM, from coordinates a few
    # ulps apart: heights to about 1e-6 m.)
    for name, tol in (("latitude", 1e-11), ("height", 1e-5), ("local_incidence_angle", 1e-6)):
        np.testing.assert_allclose(band(outs[1], name), band(outs[0], name), rtol=0, atol=tol,
                                   err_msg=name)
