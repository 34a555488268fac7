# SPDX-License-Identifier: MIT
"""Sentinel-1 from a SAFE folder, a zipped SAFE and /vsizip/ paths: a SAFE
made here from the shared annotations (two sub-swaths and polarisations of
one pass, and a calibration file that is no annotation)."""

import gzip
import os
import shutil

import pytest

import geolocate as gl
from geolocate import safe

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "realworld"))
IW1 = "s1b-iw1-slc-vv-20210401t052624-20210401t052649-026269-032297-004.xml"
IW2 = "s1b-iw2-slc-vh-20210401t052622-20210401t052650-026269-032297-002.xml"
SAFE = "S1B_IW_SLC__1SDV_20210401T052622_20210401T052650_026269_032297_0000.SAFE"

pytestmark = pytest.mark.skipif(not os.path.exists(os.path.join(SHARED, IW1 + ".gz")),
                                reason="no shared data at %s" % SHARED)


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    d = tmp_path_factory.mktemp("safe")
    s = d / SAFE
    (s / "annotation" / "calibration").mkdir(parents=True)
    (s / "manifest.safe").write_text("<xfdu/>")
    (s / "annotation" / "calibration" / ("calibration-" + IW1)).write_text("<x/>")
    for a in (IW1, IW2):
        with gzip.open(os.path.join(SHARED, a + ".gz"), "rb") as f:
            (s / "annotation" / a).write_bytes(f.read())
    z = shutil.make_archive(str(d / SAFE[:-5]), "zip", str(d), SAFE)
    return s, z


def test_picks_by_swath_and_polarisation(made):
    s, z = made
    iw1, iw2 = ((s / "annotation" / a).read_bytes() for a in (IW1, IW2))
    for path, sw, pol, want in [
        (s, "iw1", None, iw1), (s, "IW2", "VH", iw2), (s / "manifest.safe", None, "vv", iw1),
        (s / "annotation" / IW2, "iw1", None, iw2), (z, "iw2", None, iw2),
        ("/vsizip/" + z, None, "vv", iw1), ("/vsizip/%s/%s" % (z, SAFE), "iw1", "vv", iw1),
        ("/vsizip/%s/%s/annotation/%s" % (z, SAFE, IW2), None, None, iw2),
    ]:
        assert safe.annotation_bytes(path, sw, pol)[0] == want, (path, sw, pol)
    a = gl.sentinel1.read(z, swath="iw2")
    assert a.source.endswith("annotation/%s in %s" % (IW2, z))


@pytest.mark.parametrize("sw,pol,msg", [
    (None, None, r"holds 2 annotations \(iw1 vv, iw2 vh\): choose one with swath= and "
                 "polarisation="),
    ("iw3", None, "holds no annotation for swath iw3: it holds annotations for iw1 vv, iw2 vh"),
    ("iw1", "vh", "no annotation for swath iw1 polarisation vh"),
])
def test_absent_or_ambiguous(made, sw, pol, msg):
    for where in made:
        with pytest.raises(safe.SafeError, match=msg):
            safe.annotation_bytes(where, sw, pol)


def test_a_folder_without_annotations(made, tmp_path):
    with pytest.raises(safe.SafeError, match="is a directory, not a metadata file nor a SAFE"):
        safe.annotation_bytes(made[0].parent, "iw1")
    (tmp_path / "empty.SAFE" / "annotation").mkdir(parents=True)
    with pytest.raises(safe.SafeError, match=r"no annotation/s1\*\.xml at all"):
        safe.annotation_bytes(tmp_path / "empty.SAFE", "iw1")
