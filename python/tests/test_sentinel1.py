# SPDX-License-Identifier: MIT
"""The Sentinel-1 annotation reader on a small file the test writes, and the
geolocation grids of eight real products (the six of realworld/ and the two
over Rome) reproduced through the package.

The real products are read from ../shared/realworld/ beside the source tree
(or GEOLOCATE_SHARED/realworld); they contain modified Copernicus Sentinel
data 2021, 2022."""

import gzip
import os
import pathlib
import re

import numpy as np
import pytest

import geolocate as gl
from geolocate import sentinel1 as s1

SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
REALWORLD = SHARED / "realworld"
# The six products of realworld/ and the two over Rome.
PRODUCTS = sorted(REALWORLD.glob("*.xml.gz")) + sorted(REALWORLD.glob("rome/*.xml.gz"))


def annotation_xml(orbit_times=None, grid=None, drop=None):
    """A minimal annotation document: ten state vectors, the image timing and
    a two-point grid, times with microseconds. drop: a tag to leave out."""
    if orbit_times is None:
        orbit_times = ["2021-04-01T05:25:%02d.000001" % (10 + 5 * k) for k in range(10)]
    if grid is None:
        grid = [("2021-04-01T05:25:24.209736", 5.343035814454385e-03, 0, 0),
                ("2021-04-01T05:25:27.123456", 5.359851355612008e-03, 1500, 1082)]
    orbits = "".join(
        "<orbit><time>%s</time><frame>Earth Fixed</frame><position><x>%r</x><y>%r</y><z>%r</z>"
        "</position><velocity><x>%r</x><y>%r</y><z>%r</z></velocity></orbit>"
        % (t, 4.3e6 + k, 1.45e6, 5.4e6, 5962.6, -91.1 + k, -4695.2)
        for k, t in enumerate(orbit_times))
    points = "".join(
        "<geolocationGridPoint><azimuthTime>%s</azimuthTime><slantRangeTime>%r</slantRangeTime>"
        "<line>%d</line><pixel>%d</pixel><latitude>47.09</latitude><longitude>12.43</longitude>"
        "<height>2322.0</height><incidenceAngle>30.74</incidenceAngle>"
        "<elevationAngle>27.42</elevationAngle></geolocationGridPoint>" % p for p in grid)
    text = (
        '<?xml version="1.0" encoding="UTF-8"?>\n<product><adsHeader><missionId>S1B</missionId>'
        "<productType>SLC</productType><polarisation>VV</polarisation><mode>IW</mode>"
        "<swath>IW1</swath></adsHeader><generalAnnotation><productInformation>"
        "<pass>Descending</pass><projection>Slant Range</projection>"
        "<rangeSamplingRate>6.434523812571428e+07</rangeSamplingRate>"
        "<radarFrequency>5.405000454334350e+09</radarFrequency></productInformation>"
        "<orbitList count=\"10\">" + orbits + "</orbitList></generalAnnotation>"
        "<imageAnnotation><imageInformation>"
        "<productFirstLineUtcTime>2021-04-01T05:25:24.209990</productFirstLineUtcTime>"
        "<slantRangeTime>5.343035814454385e-03</slantRangeTime>"
        "<rangePixelSpacing>2.329562e+00</rangePixelSpacing>"
        "<azimuthTimeInterval>2.055556299999998e-03</azimuthTimeInterval>"
        "<numberOfSamples>21632</numberOfSamples><numberOfLines>13509</numberOfLines>"
        "</imageInformation></imageAnnotation><geolocationGrid><geolocationGridPointList>"
        + points + "</geolocationGridPointList></geolocationGrid></product>\n")
    if drop:
        start = re.search("<%s[ >]" % drop, text).start()
        end = text.index("</%s>" % drop) + len(drop) + 3
        text = text[:start] + text[end:]
    return text


def test_reader_plain_and_gzipped(tmp_path):
    plain = tmp_path / "a.xml"
    plain.write_text(annotation_xml())
    packed = tmp_path / "a.xml.gz"
    packed.write_bytes(gzip.compress(plain.read_bytes()))
    a, b = s1.read(plain), s1.read(str(packed))
    for ann in (a, b):
        assert (ann.mission, ann.mode, ann.swath, ann.product_type, ann.polarisation,
                ann.pass_direction) == ("S1B", "IW", "IW1", "SLC", "VV", "Descending")
        assert ann.look_side == gl.LOOK_RIGHT
        assert ann.radar_frequency == 5.405000454334350e9
        assert ann.wavelength == 299792458.0 / 5.405000454334350e9
        t = ann.timing
        assert t.first_line_time == np.datetime64("2021-04-01T05:25:24.209990", "ns")
        assert (t.line_interval, t.first_range_time, t.range_pixel_spacing) == (
            2.055556299999998e-03, 5.343035814454385e-03, 2.329562)
        assert (t.number_of_lines, t.number_of_samples, t.projection) == (13509, 21632,
                                                                          "Slant Range")
        assert ann.first_slant_range == 5.343035814454385e-03 * 299792458.0 / 2
        # The microseconds of every time, exactly, in nanoseconds.
        assert ann.orbit.epoch == np.datetime64("2021-04-01T05:25:10.000001000")
        assert ann.orbit.times[-1] == 45.0
        assert ann.orbit.positions[3, 0] == 4.3e6 + 3 and ann.orbit.velocities[2, 1] == -89.1
        g = ann.grid
        assert g.azimuth_time.dtype == np.dtype("datetime64[ns]")
        assert (g.azimuth_time.astype(np.int64) % 10**9).tolist() == [209736000, 123456000]
        assert g.line.tolist() == [0, 1500] and g.pixel.tolist() == [0, 1082]
        assert g.slant_range_time[1] == 5.359851355612008e-03
        assert (g.latitude[0], g.height[1], g.elevation_angle[0]) == (47.09, 2322.0, 27.42)
    assert s1.parse_time("2021-04-01T05:25:24.123456789Z") == np.datetime64(
        "2021-04-01T05:25:24.123456789")


READER_ERRORS = [
    ("radarFrequency", "no <generalAnnotation/productInformation/radarFrequency>"),
    ("orbitList", r"no orbit state vectors"),
    ("geolocationGridPointList", "no geolocation grid points"),
    ("azimuthTimeInterval", "no <imageAnnotation/imageInformation/azimuthTimeInterval>"),
]


@pytest.mark.parametrize("drop,msg", READER_ERRORS)
def test_reader_names_what_is_missing(tmp_path, drop, msg):
    p = tmp_path / "bad.xml"
    p.write_text(annotation_xml(drop=drop))
    with pytest.raises(s1.AnnotationError, match=msg) as e:
        s1.read(p)
    assert str(p) in str(e.value)


def test_reader_rejects_what_is_not_an_annotation(tmp_path):
    cases = [
        ("<manifest/>", "root element is <manifest>"),
        ("<product><adsHeader>", "not well-formed XML"),
        (gzip.compress(b"<product/>")[:-6], "bad gzip data"),
        (annotation_xml(grid=[("01/04/2021 05:25:24", 5e-3, 0, 0)]), "azimuthTime"),
        (annotation_xml(orbit_times=["2021-04-01T05:25:%02d" % (50 - k) for k in range(10)]),
         "x.xml: orbit state vectors: .* strictly increasing"),
        (annotation_xml().replace("5.405000454334350e+09", "0"), "radarFrequency> is '0', "
                                                                  "not a positive finite"),
        # Non-finite and non-positive values, named (they once read as numbers).
        (annotation_xml().replace("5.405000454334350e+09", "inf"), "radarFrequency> is 'inf'"),
    ]
    text = annotation_xml()
    for tag, value, msg in [("azimuthTimeInterval", "nan", "not a positive finite number"),
                            ("azimuthTimeInterval", "-0.002", "not a positive finite number"),
                            ("rangeSamplingRate", "0", "not a positive finite number"),
                            ("numberOfLines", "0", "not a positive integer"),
                            ("x", "nan", "position/x> of element 1 is 'nan', not a finite"),
                            ("latitude", "inf", "latitude> of element 1 is 'inf'")]:
        a = text.index("<%s>" % tag) + len(tag) + 2
        cases.append((text[:a] + value + text[text.index("</", a):], msg))
    for data, msg in cases:
        with pytest.raises(ValueError, match=msg):
            s1.parse(data, "x.xml")


@pytest.mark.skipif(not PRODUCTS, reason="no real products: %s is absent" % REALWORLD)
@pytest.mark.parametrize("path", PRODUCTS, ids=lambda p: p.name[:23])
def test_real_products_grid_reproduced(path):
    ann = s1.read(path)
    check = s1.reproduce_grid(ann)
    # Tolerances of the issue: ESA's azimuth times are rounded to 1 us (7 mm
    # along track) and its points sit up to 2 us off zero Doppler.
    assert check.horizontal_error.max() <= 0.05, check.horizontal_error.max()
    assert check.height_error.max() <= 1e-3, check.height_error.max()
    assert np.abs(check.azimuth_time_error).max() <= 3e-6
    assert np.abs(check.slant_range_error).max() <= 1e-3
    # The image form with the grid's times as lines and its ranges as
    # samples holds each grid point on its diagonal, bit for bit.
    k = slice(0, 120)
    t = ann.orbit.seconds(ann.grid.azimuth_time[k])
    r = s1.slant_range(ann.grid.slant_range_time[k])
    img = gl.doppler_image(ann.orbit, t, r, terrain_height=ann.grid.height[k][None], deg=True)
    assert (np.diagonal(img.status) == 0).all()
    np.testing.assert_array_equal(np.diagonal(img.latitude), check.latitude[k])
    np.testing.assert_array_equal(np.diagonal(img.longitude), check.longitude[k])


def test_a_gzip_bomb_is_refused_at_the_cap_naming_the_file(tmp_path):
    # 300 MiB of zeros in about 300 KB: decompression stops at the cap
    # (GEOLOCATE_METADATA_MAX_BYTES), not when the memory runs out.
    bomb = tmp_path / "bomb.xml.gz"
    with gzip.open(bomb, "wb", compresslevel=9) as f:
        block = b"\0" * (1 << 20)
        for _ in range(300):
            f.write(block)
    with pytest.raises(s1.AnnotationError, match=r"bomb.xml.gz holds more than 256 MiB"):
        s1.read(bomb)
    # Two gzip members are one stream, as gzip itself reads them.
    two = tmp_path / "two.gz"
    two.write_bytes(gzip.compress(b"<pro") + gzip.compress(b"duct/>"))
    with pytest.raises(s1.AnnotationError, match="adsHeader"):
        s1.read(two)
