# SPDX-License-Identifier: MIT
"""The package's Sentinel-1 orbit file reader on the shared restituted orbit
(../shared/realworld/orbits/): as delivered (gzipped), plain and zipped
copies made here, the selection around a product (bit for bit the whole
file's interpolation), the annotation's own orbit against the file's, and
the refusals."""

import gzip
import os
import shutil
import zipfile

import numpy as np
import pytest

import geolocate as gl
from geolocate import orbit_file

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "realworld", "orbits"))
NAME = "S1A_OPER_AUX_RESORB_OPOD_20220918T093241_V20220918T053155_20220918T084925.EOF"
GZ = os.path.join(SHARED, NAME + ".gz")
ANNOTATION = os.path.join(SHARED, "s1a-iw3-slc-vv-20220918t074921-20220918t074946-045056-056232-006"
                          ".xml.gz")

pytestmark = pytest.mark.skipif(not os.path.exists(GZ), reason="no shared data at %s" % SHARED)


@pytest.fixture(scope="module")
def whole():
    return orbit_file.read(GZ)


def test_reads_gzipped_plain_and_zipped(whole, tmp_path):
    assert whole.file_type == "AUX_RESORB" and whole.mission == "Sentinel-1A"
    assert whole.times.size == 1186
    assert whole.times[0] == np.datetime64("2022-09-18T05:31:55.470319")
    assert whole.times[-1] == np.datetime64("2022-09-18T08:49:25.470319")
    assert whole.positions[0, 0] == -7017370.359270 and whole.velocities[0, 2] == 7430.427935
    plain = tmp_path / NAME
    with gzip.open(GZ, "rb") as f:
        plain.write_bytes(f.read())
    zipped = tmp_path / (NAME + ".zip")
    with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(plain, NAME)
    for p in (plain, zipped, "/vsizip/%s/%s" % (zipped, NAME)):
        o = orbit_file.read(p)
        assert (o.times == whole.times).all(), p
        assert (o.positions == whole.positions).all() and (o.velocities == whole.velocities).all()


def test_selection_interpolates_as_the_whole_file(whole):
    first = np.datetime64("2022-09-18T07:49:21.5")
    last = np.datetime64("2022-09-18T07:49:46.2")
    s = whole.around(first, last)
    assert s.times[0] == np.datetime64("2022-09-18T07:47:55.470319")
    assert s.times[-1] == np.datetime64("2022-09-18T07:51:15.470319")
    t = first + np.arange(0, 24.7, 0.37) * np.timedelta64(10**9, "ns")
    a, b = whole.orbit(epoch=first), s.orbit(epoch=first)
    pa, va = a.interpolate(t)
    pb, vb = b.interpolate(t)
    assert (pa == pb).all() and (va == vb).all()


def test_the_annotation_orbit_against_the_file(whole):
    # The annotation's vectors are stamped 130 us after the file's
    # (07:48:15.470449 against .470319), so side by side, vector by vector,
    # they differ by about 1 m (0.13 ms at 7.5 km/s); at the same instant the
    # two orbits differ by 1.1-1.9 cm along track (the two 1.1 cm vectors are
    # the two stamped 1 us later, .470450), 0.5-0.6 cm across, 2 mm
    # radially, 0.03-0.04 mm/s in velocity.
    o = gl.sentinel1.read(ANNOTATION).orbit
    times = o.datetime(o.times)
    assert times[0] - whole.around(times[0], times[0]).times[8] == np.timedelta64(130, "us")
    p, v = whole.around(times[0], times[-1]).orbit(epoch=o.epoch).interpolate(times)
    d = p - o.positions
    along = o.velocities / np.linalg.norm(o.velocities, axis=1)[:, None]
    radial = o.positions / np.linalg.norm(o.positions, axis=1)[:, None]
    across = np.cross(along, radial)
    a, c, r = ((d * u).sum(axis=1) for u in (along, across, radial))
    assert (-0.020 < a).all() and (a < -0.010).all(), a
    assert (-0.0060 < c).all() and (c < -0.0050).all(), c
    assert (np.abs(r) < 0.0025).all(), r
    dv = np.linalg.norm(v - o.velocities, axis=1)
    assert (3e-5 < dv).all() and (dv < 5e-5).all(), dv


@pytest.mark.parametrize("text,msg", [
    ("<product/>", "not an Earth Explorer file"),
    ("<Earth_Explorer_File><Earth_Explorer_Header><Variable_Header><Ref_Frame>TOD</Ref_Frame>"
     "</Variable_Header></Earth_Explorer_Header></Earth_Explorer_File>", "frame TOD"),
    ("<Earth_Explorer_File><Data_Block><List_of_OSVs><OSV><UTC>UTC=2022-01-01T00:00:00</UTC>"
     "<X>1.5.2</X></OSV></List_of_OSVs></Data_Block></Earth_Explorer_File>",
     r"state vector 1: <X> is '1.5.2', not a finite number"),
    ("<Earth_Explorer_File><Data_Block><List_of_OSVs></List_of_OSVs></Data_Block>"
     "</Earth_Explorer_File>", "holds 0 state vectors, fewer than the 4"),
    ("not xml", "not well-formed XML"),
])
def test_bad_files(tmp_path, text, msg):
    p = tmp_path / "bad.EOF"
    p.write_text(text)
    with pytest.raises(orbit_file.OrbitFileError, match=msg):
        orbit_file.read(p)


def test_not_covering_is_refused_with_both_spans(whole):
    with pytest.raises(orbit_file.OrbitFileError) as e:
        whole.around(np.datetime64("2022-09-18T08:49:20"), np.datetime64("2022-09-18T08:49:30"))
    m = str(e.value)
    assert "does not cover the product" in m
    assert "2022-09-18T05:31:55.470319" in m and "2022-09-18T08:49:25.470319" in m
    assert "2022-09-18T08:49:30" in m


def test_tai_only_through_the_leap_seconds(tmp_path):
    osv = ("<OSV><TAI>TAI=2022-01-01T00:00:%02d</TAI><X>1</X><Y>2</Y><Z>3</Z><VX>4</VX>"
           "<VY>5</VY><VZ>6</VZ></OSV>")
    p = tmp_path / "tai.EOF"
    p.write_text("<Earth_Explorer_File><Data_Block><List_of_OSVs>%s</List_of_OSVs></Data_Block>"
                 "</Earth_Explorer_File>" % "".join(osv % s for s in (37, 47, 57, 59)))
    assert orbit_file.read(p).times[0] == np.datetime64("2022-01-01T00:00:00")


def test_scene_with_the_orbit_file_and_the_grid_against_both(whole):
    # The grid fits the annotation's own orbit (ESA made it from that one);
    # from the file's orbit the same points come back 2.7-3.5 mm longer in
    # range, the along-track shift of 1.1-1.9 cm seen across the beam.
    from geolocate import scene as sc
    own = sc.read_annotation(ANNOTATION)
    s = sc.read_annotation(ANNOTATION, orbit=whole)
    assert s.times.size == 21 and s.orbit_file == whole.source
    assert (s.annotation_orbit.positions == own.orbit.positions).all()
    assert s.epoch == own.epoch
    first, last = orbit_file.product_span(own)
    a, c, r = orbit_file.orbit_shift(own.orbit, s.orbit,
                                     first + (last - first) * np.linspace(0, 1, 101))
    assert (-0.020 < a).all() and (a < -0.010).all(), a
    assert (np.abs(c + 0.0056) < 0.0005).all(), c
    assert (np.abs(r) < 0.0025).all(), r
    cp = own.check_points
    t = own.epoch + (cp["azimuth_time"] * 1e9).astype(np.int64).astype("timedelta64[ns]")
    for orb, lo, hi in ((own.orbit, -1e-4, 1e-4), (s.orbit, 2.5e-3, 3.6e-3)):
        back = gl.radar_coordinates(orb, cp["latitude"], cp["longitude"], cp["height"], deg=True)
        dr = back.slant_range - cp["slant_range"]
        assert (lo < dr).all() and (dr < hi).all(), (lo, hi, dr.min(), dr.max())
    with pytest.raises(orbit_file.OrbitFileError, match="does not cover"):
        orbit_file.with_orbit_file(own, whole.around(whole.times[0], whole.times[20]))
