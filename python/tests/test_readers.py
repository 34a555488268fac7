# SPDX-License-Identifier: MIT
"""The mission readers on the real products of realworld/sensors/: each
product's own geolocation points reproduced from its orbit and timing, within
what the product's own figures allow (docs/sensors.md gives the figures and
how they were measured), the format told from the content, and bad input
refused with the file and the element named.

The products are read from ../shared/realworld/sensors/ beside the source
tree (or GEOLOCATE_SHARED/realworld/sensors); the missions' own data terms
apply to them."""

import gzip
import os
import pathlib
import re

import numpy as np
import pytest

import geolocate as gl
from geolocate import readers
from geolocate.readers import ProductError, check
from geolocate.readers._xml import utc

SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
SENSORS = SHARED / "realworld" / "sensors"
TSX = SENSORS / "TSX1_SAR__EEC_RE___SM_S_SRA_20210922T205440_20210922T205448"
RCM = SENSORS / "RCM2_OK2116806_PK2116811_1_16M5_20220605_070317_HH_HV_GRD"
ICEYE = SENSORS / "ICEYE_X4_GRD_SM_38671_20201206T084201.xml.gz"
K5 = SENSORS / "K5_20210130040018_000010_40861_A_ES11_HH_GTC_B_L1D_Aux.xml.gz"
SAOCOM = SENSORS / "S1A_OPER_SAR_EOSSP__CORE_L1A_OLF_20211117T174240"
GF3 = SENSORS / "GF3_SAY_FSI_023228_W65.3_S18.7_20210107_L2_HHHV_L20005379609.meta.xml.gz"

needs_data = pytest.mark.skipif(not SENSORS.is_dir(),
                                reason="no realworld/sensors/ under %s" % SHARED)


def report(name, c):
    print("%s: horizontal %.4f m, height %.2e m, azimuth time %.3e .. %.3e s, range %.5f .. "
          "%.5f m" % (name, np.nanmax(c["horizontal"]), np.nanmax(c["height"]),
                      np.nanmin(c["azimuth_time"]), np.nanmax(c["azimuth_time"]),
                      np.nanmin(c["slant_range"]), np.nanmax(c["slant_range"])))


@needs_data
def test_terrasarx_grid_after_the_stated_corrections():
    p = readers.read(TSX)
    assert (p.format, p.mission, p.look_side) == ("TerraSAR-X", "TSX-1", int(gl.LOOK_RIGHT))
    assert p.check["latitude"].size == 7705
    c = check(p)
    report("TerraSAR-X, corrected", c)
    assert c["horizontal"].max() < 0.03
    assert c["height"].max() < 1e-3
    assert np.abs(c["azimuth_time"]).max() < 5e-6
    assert np.abs(c["slant_range"]).max() < 1e-3
    # Without the corrections the grid is off by the stated delay, c/2 times
    # the sum of the two delays (2.558 m), and by the azimuth shift.
    raw = readers.terrasarx.read(TSX, corrections=False)
    r = check(raw)
    report("TerraSAR-X, as stated", r)
    delay = p.corrections["range_delay"] * gl.SPEED_OF_LIGHT / 2.0
    assert delay == pytest.approx(2.558, abs=1e-3)
    assert np.abs(r["slant_range"] + delay).max() < 1e-3
    assert np.abs(r["azimuth_time"] - c["azimuth_time"] + p.corrections["azimuth_shift"]).max() \
        < 1e-7
    assert r["horizontal"].min() > 5.0
    # The scene's own timing moves with them: the first range by the delay.
    assert raw.first_range_time - p.first_range_time == pytest.approx(
        p.corrections["range_delay"], abs=1e-18)
    assert p.corrections["gps_minus_utc"] == 18.0


@needs_data
def test_rcm_tie_points_within_their_own_departure():
    p = readers.read(RCM)
    assert p.format == "RCM" and p.sample_order == readers.SAMPLES_DECREASING
    assert p.ground_range_spacing == 6.25 and len(p.range_polynomials) == 1
    c = check(p)
    report("RCM", c)
    # The tie points depart from the product's own zero-Doppler timing and
    # its one range polynomial by a plane in line and pixel (-72 .. -98 us
    # in time, up to 4.5 cm in range); off that plane they agree to 0.13 us
    # and 1.7 mm, the rounding of the tie points themselves.
    assert np.abs(c["azimuth_time"]).max() < 1e-4
    assert np.abs(c["slant_range"]).max() < 0.05
    assert c["height"].max() < 1e-6
    a = np.c_[np.ones(p.check["line"].size), p.check["line"], p.check["pixel"]]
    for k, tol in (("azimuth_time", 2e-7), ("slant_range", 2e-3)):
        fit = np.linalg.lstsq(a, c[k], rcond=None)[0]
        assert np.abs(c[k] - a @ fit).max() < tol, k


def flipped_rcm(folder, lines=False, pixels=False):
    """The RCM product with its lines (or samples) in the other order: the
    ordering element turned and every tie point's line (or pixel) counted
    from the other end, so that the same ground points sit at the same
    times and ranges."""
    text = gzip.decompress((RCM / "metadata" / "product.xml.gz").read_bytes()).decode()
    n_lines = int(re.search(r"<numLines>(\d+)</numLines>", text).group(1))
    n_samples = int(re.search(r"<samplesPerLine>(\d+)</samplesPerLine>", text).group(1))
    if lines:
        text = text.replace("<lineTimeOrdering>Increasing", "<lineTimeOrdering>Decreasing")
        text = re.sub(r"<line>([^<]+)</line>",
                      lambda m: "<line>%r</line>" % (n_lines - 1 - float(m.group(1))), text)
    if pixels:
        text = text.replace("<pixelTimeOrdering>Decreasing", "<pixelTimeOrdering>Increasing")
        text = re.sub(r"<pixel>([^<]+)</pixel>",
                      lambda m: "<pixel>%r</pixel>" % (n_samples - 1 - float(m.group(1))), text)
    (folder / "metadata").mkdir()
    (folder / "metadata" / "product.xml").write_text(text)
    return folder


@needs_data
@pytest.mark.parametrize("lines, pixels", [(True, False), (False, True), (True, True)])
def test_rcm_line_and_pixel_orders(tmp_path, lines, pixels):
    p = readers.read(flipped_rcm(tmp_path, lines, pixels))
    assert p.line_order == (-1 if lines else 1)
    assert p.sample_order == (readers.SAMPLES_DECREASING if not pixels else
                              readers.SAMPLES_INCREASING)
    want = check(readers.read(RCM))
    got = check(p)
    for k in ("horizontal", "azimuth_time", "slant_range"):
        np.testing.assert_allclose(got[k], want[k], rtol=0, atol=1e-6, err_msg=k)


@needs_data
def test_rcm_short_orbit_and_extrapolation_are_the_librarys_word(tmp_path):
    """The reader refuses neither 7 state vectors nor an image past the last
    one: what the library does with them is what the caller sees."""
    text = gzip.decompress((RCM / "metadata" / "product.xml.gz").read_bytes()).decode()
    vectors = re.findall(r"<stateVector>.*?</stateVector>\s*", text, re.S)
    assert len(vectors) == 10
    seven = text.replace("".join(vectors[7:]), "")
    (tmp_path / "metadata").mkdir()
    (tmp_path / "metadata" / "product.xml").write_text(seven)
    p = readers.read(tmp_path)
    assert p.orbit.times.size == 7
    from geolocate.scene import SceneError
    try:
        c = check(p)
    except (gl.OrbitError, SceneError) as e:  # the library's word, with the file's name
        assert "state vectors" in str(e) and "7" in str(e)
    else:
        assert np.isfinite(c["horizontal"]).all()


@needs_data
def test_an_image_past_its_last_state_vector_is_the_librarys_word(tmp_path):
    """ICEYE's vectors cut 0.46 s before its last line: the reader reads the
    product; the last corners get the library's word, no silent result."""
    text = gzip.decompress(ICEYE.read_bytes()).decode()
    vectors = re.findall(r"<orbit_vector>.*?</orbit_vector>\s*", text, re.S)
    late = [v for v in vectors
            if re.search(r"<time>(.*?)</time>", v).group(1) > "2020-12-06T08:42:10.300000"]
    f = tmp_path / "iceye.xml"
    f.write_text(text.replace("".join(late), ""))
    p = readers.read(f)
    last = float(p.orbit.times[-1])
    assert p.first_line_time + (p.lines - 1) * p.line_interval - last == pytest.approx(0.46,
                                                                                       abs=0.02)
    try:
        c = check(p)
    except gl.OrbitError as e:
        assert "outside the state vectors' span" in str(e) or "extrapolat" in str(e)
    else:
        assert np.isfinite(c["horizontal"]).all()


@needs_data
def test_iceye_corners_at_the_reference_height():
    p = readers.read(ICEYE)
    assert p.look_side == int(gl.LOOK_LEFT) and p.reference_height == pytest.approx(1.3344536)
    c = check(p)
    report("ICEYE", c)
    # 1.1 .. 5.1 m horizontally; 67 us (0.19 lines) early, 0.34 .. 1.34 m
    # near in range.
    assert c["horizontal"].max() < 6.0
    assert np.abs(c["azimuth_time"]).max() < 1e-4
    assert np.abs(c["slant_range"]).max() < 1.5


@needs_data
def test_kompsat5_corners_a_constant_range_off():
    p = readers.read(K5)
    c = check(p)
    report("KOMPSAT-5", c)
    assert np.abs(c["azimuth_time"]).max() < 2e-6
    assert np.abs(c["slant_range"] + 3.31).max() < 0.01  # the corners 3.31 m long
    assert c["horizontal"].max() < 5.0


@needs_data
def test_saocom_vertices_at_the_frame_corners():
    p = readers.read(SAOCOM)
    assert p.orbit.times.size == 89 and (p.lines, p.samples) == (32596, 6419)
    c = check(p)
    report("SAOCOM", c)
    first = (p.check["line"] == 0) & (p.check["pixel"] == 0)
    assert first.sum() == 1
    # The first vertex within 0.2 lines (0.55 m) of pixel (0, 0); the far
    # ones one sample past the last, the late ones 1.1 .. 1.2 lines past.
    assert abs(c["line"][first][0]) < 0.2 and abs(c["pixel"][first][0]) < 1e-3
    far = p.check["pixel"] > 0
    assert np.abs(c["pixel"][far] - 1.0).max() < 1e-3
    late = p.check["line"] > 0
    assert ((c["line"][late] > 1.1) & (c["line"][late] < 1.2)).all()


@needs_data
def test_gaofen3_corners_at_its_doppler_not_at_zero():
    p = readers.read(GF3)
    assert p.check_doppler and p.doppler["coefficients"] == [-1.522085]
    c = check(p)
    report("Gaofen-3", c)
    # Every corner within 0.06 m of its frame's range and within a line of
    # its first or last line (the early ones 0.16 lines).
    assert np.abs(c["slant_range"]).max() < 0.1
    assert np.abs(c["line"]).max() < 1.0
    p.check_doppler = False
    z = check(p)
    assert np.abs(z["line"]).max() > 1.0  # zero Doppler: more than a line off


@needs_data
@pytest.mark.parametrize("path", [TSX, RCM, ICEYE, K5, SAOCOM, GF3], ids=lambda p: p.name[:8])
def test_the_scene_record_has_the_readers_laws(path):
    """Each product as the library's scene record: its pixels' radar
    coordinates are those the reader's check uses."""
    import inspect
    from geolocate import scene
    if "orbit" not in inspect.signature(scene.Scene).parameters:
        pytest.skip("the package's Scene is not yet built from fields")
    p = readers.read(path)
    s = p.scene()
    lines = np.array([0.0, p.lines / 3.0, p.lines - 1.0])
    samples = np.array([0.0, p.samples / 2.0, p.samples - 1.0])
    t, r = s.radar(lines, samples)[:2]
    want_t, want_r = p._radar(lines, samples)
    np.testing.assert_allclose(t, want_t, rtol=0, atol=1e-9)
    np.testing.assert_allclose(r, want_r, rtol=0, atol=1e-6)
    if p.check_doppler:
        assert s.doppler(t[0], r[0]) == p.doppler_at(t[0], r[0])


def test_times_in_every_format_to_the_nanosecond():
    ns = np.datetime64("2021-11-14T22:17:23.058780019", "ns")
    assert utc("14-NOV-2021 22:17:23.058780018675") == ns
    assert utc("2021-11-14T22:17:23.058780019Z") == ns
    assert utc("2021-11-14 22:17:23.058780019") == ns
    assert utc("2019.07.01/00:00:00.000000") == np.datetime64("2019-07-01", "ns")
    for bad in ("14-XYZ-2021 22:17:23", "2021-13-01T00:00:00", "yesterday"):
        with pytest.raises(ValueError):
            utc(bad)


@needs_data
@pytest.mark.parametrize("path, name", [(TSX, "terrasarx"), (RCM, "rcm"), (ICEYE, "iceye"),
                                        (K5, "kompsat5"), (SAOCOM, "saocom"), (GF3, "gaofen3")])
def test_format_from_the_content_plain_or_gzipped(tmp_path, path, name):
    assert readers.detect(path) == name
    # The same product as delivered, its files plain and under other names.
    if path.is_dir():
        copy = tmp_path / path.name
        for f in path.rglob("*.gz"):
            dest = copy / f.relative_to(path).with_suffix("")
            dest.parent.mkdir(parents=True, exist_ok=True)
            dest.write_bytes(gzip.decompress(f.read_bytes()))
    else:
        copy = tmp_path / "metadata.xml"
        copy.write_bytes(gzip.decompress(path.read_bytes()))
    assert readers.detect(copy) == name
    a, b = readers.read(path), readers.read(copy)
    assert (a.lines, a.samples, a.first_line_time, a.first_range_time) == \
        (b.lines, b.samples, b.first_line_time, b.first_range_time)
    np.testing.assert_array_equal(a.orbit.positions, b.orbit.positions)
    np.testing.assert_array_equal(a.check["latitude"], b.check["latitude"])


def test_what_is_not_a_product_is_named(tmp_path):
    f = tmp_path / "other.xml"
    f.write_text("<catalogue><item/></catalogue>")
    with pytest.raises(ProductError, match="root element <catalogue>"):
        readers.read(f)
    (tmp_path / "empty").mkdir()
    with pytest.raises(ProductError, match="no product layout"):
        readers.read(tmp_path / "empty")
    f.write_text("<level1Product><productInfo>")
    with pytest.raises(ProductError, match="not well-formed"):
        readers.read(f)


def modified(tmp_path, product, name, old, new):
    """A plain copy of a product with old replaced by new in its file whose
    name starts with name (the element must be there to be replaced)."""
    if product.is_dir():
        copy = tmp_path / product.name
        files = product.rglob("*.gz")
    else:
        copy, files = tmp_path, [product]
    for f in files:
        rel = f.relative_to(product) if product.is_dir() else pathlib.Path(f.name)
        dest = copy / rel.with_suffix("")
        dest.parent.mkdir(parents=True, exist_ok=True)
        text = gzip.decompress(f.read_bytes()).decode("utf-8-sig")
        if rel.name.startswith(name):
            assert old in text, (rel, old)
            text = text.replace(old, new, 1)
        dest.write_text(text)
    return copy if product.is_dir() else dest


# (product, file, text, replacement, what the message says): one bad or
# missing element per format.
BAD_ELEMENTS = [
    (TSX, "TSX1", "<lookDirection>RIGHT", "<lookDirection>UP", "'UP', not RIGHT or LEFT"),
    (TSX, "GEOREF", "<tauReferenceTime>3.75394821809032228E-03</tauReferenceTime>", "",
     "gridReferenceTime/tauReferenceTime>"),
    (RCM, "product", "<antennaPointing>Right", "<antennaPointing>Up", "'Up', not Right or Left"),
    (RCM, "product", "<pixelTimeOrdering>Decreasing", "<pixelTimeOrdering>Sideways",
     "'Sideways', not Increasing or Decreasing"),
    (ICEYE, "ICEYE", "<look_side>left</look_side>", "", "no <look_side>"),
    (ICEYE, "ICEYE", "<carrier_frequency>9650000000.0", "<carrier_frequency>-1",
     "carrier_frequency> is -1"),
    (K5, "K5", "<StateVectorsTimes>13, ", "<StateVectorsTimes>", "18 StateVectorsTimes but 57"),
    (SAOCOM, "slc", "<nSV_n>89", "<nSV_n>90", "nSV_n is 90 but pSV_m holds 267"),
    (SAOCOM, "slc", "<LinesStart unit=\"Utc\">14-NOV", "<LinesStart unit=\"Utc\">14-XYZ",
     "not a UTC time"),
    (GF3, "GF3", "<lookDirection>R", "<lookDirection>X", "'X', not R or L"),
]


@needs_data
@pytest.mark.parametrize("product, name, old, new, message", BAD_ELEMENTS,
                         ids=["%s-%d" % (c[0].name[:4], k) for k, c in enumerate(BAD_ELEMENTS)])
def test_each_format_names_a_bad_element(tmp_path, product, name, old, new, message):
    path = modified(tmp_path, product, name, old, new)
    with pytest.raises(ProductError) as e:
        readers.read(path)
    assert message in str(e.value) and str(tmp_path) in str(e.value), str(e.value)


@needs_data
def test_a_missing_or_bad_element_is_named(tmp_path):
    text = gzip.decompress(ICEYE.read_bytes()).decode()
    cases = [("<look_side>left</look_side>", "", "no <look_side>"),
             ("<look_side>left</look_side>", "<look_side>up</look_side>", "'up', not left"),
             ("<carrier_frequency>9650000000.0</carrier_frequency>",
              "<carrier_frequency>-1</carrier_frequency>", "carrier_frequency> is -1.0"),
             ("<azimuth_time_interval>", "<azimuth_time_interval>x", "not a number")]
    for old, new, message in cases:
        assert old in text
        f = tmp_path / "iceye.xml"
        f.write_text(text.replace(old, new, 1))
        with pytest.raises(ProductError, match=message) as e:
            readers.read(f)
        assert str(f) in str(e.value)


@needs_data
def test_read_product_gives_the_scene_every_function_takes():
    """read_product of any format is the package's Scene: the terrain
    layers of the RCM product over a flat DEM at its tie points' height
    span the product's own near and far incidence angles."""
    from geolocate import scene, terrain
    pytest.importorskip("xarray")
    for path in (TSX, RCM, ICEYE, K5, SAOCOM, GF3):
        assert isinstance(gl.read_product(path), scene.Scene), path
    s = gl.read_product(RCM)
    dem = terrain.Dem(np.full((200, 200), 44.93683335950466), 14.2, -16.9, -0.006, 0.006)
    ds = terrain.layers(s, dem, every=64)
    inc = ds["incidence_angle"].values
    # incAngNearRng 26.2354, incAngFarRng 28.8369: sample 0 is the far edge.
    assert inc[:, 0].min() == pytest.approx(28.8369, abs=0.02)
    assert inc[:, -1].max() == pytest.approx(26.2354, abs=0.05)
