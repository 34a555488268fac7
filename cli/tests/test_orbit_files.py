# SPDX-License-Identifier: MIT
"""geolocate sentinel1 with --orbit (the grid checked from the orbit file and
from the annotation's own orbit, and the shift between them), and from a
SAFE folder and its zip with --swath and --polarisation. The data is the
shared restituted orbit and the IW3 annotation it covers, and a SAFE made
here from two shared annotations of one pass."""
import gzip
import os
import re
import shutil

import pytest

from conftest import HAS_SENTINEL1, tool

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "realworld"))
ORBITS = os.path.join(SHARED, "orbits")
EOF_GZ = os.path.join(ORBITS, "S1A_OPER_AUX_RESORB_OPOD_20220918T093241_V20220918T053155_"
                      "20220918T084925.EOF.gz")
IW3 = os.path.join(ORBITS, "s1a-iw3-slc-vv-20220918t074921-20220918t074946-045056-056232-006"
                   ".xml.gz")
IW1 = "s1b-iw1-slc-vv-20210401t052624-20210401t052649-026269-032297-004.xml"
IW2 = "s1b-iw2-slc-vh-20210401t052622-20210401t052650-026269-032297-002.xml"
SAFE = "S1B_IW_SLC__1SDV_20210401T052622_20210401T052650_026269_032297_0000.SAFE"

pytestmark = [
    pytest.mark.skipif(not HAS_SENTINEL1, reason="the tool has no sentinel1 subcommand"),
    pytest.mark.skipif(not os.path.exists(EOF_GZ), reason="no shared data at %s" % ORBITS),
]


def test_grid_against_both_orbits():
    out = tool("sentinel1", IW3, "--orbit", EOF_GZ)
    assert out.returncode == 0, out.stderr
    text = out.stdout
    # From the file's orbit: 2.7-3.5 mm in range; from the annotation's: 0.
    ranges = [float(m) for m in re.findall(r"range\s+max\s+(\S+) mm", text)]
    assert len(ranges) == 2 and 2.7 < ranges[0] < 3.6 and ranges[1] < 0.05, text
    assert "21 state vectors from 2022-09-18T07:47:55.470319000Z" in text
    m = re.search(r"along track (\S+) \.\. (\S+) m, across \(right\) (\S+) \.\. (\S+) m, "
                  r"radial (\S+) \.\. (\S+) m", text)
    assert m, text
    a0, a1, c0, c1, r0, r1 = map(float, m.groups())
    assert -0.020 < a0 <= a1 < -0.010 and -0.006 < c0 <= c1 < -0.005 and -0.0025 < r0 <= r1 < 0.0025
    # Without --orbit the output is the annotation's check alone, as before.
    plain = tool("sentinel1", IW3)
    assert plain.returncode == 0 and "orbit:" not in plain.stdout


def test_an_orbit_file_that_does_not_cover_the_product(tmp_path):
    iw1 = os.path.join(SHARED, IW1 + ".gz")  # 2021: the 2022 file does not cover it
    out = tool("sentinel1", iw1, "--orbit", EOF_GZ)
    assert out.returncode != 0
    assert re.search(r"does not cover the product: its state vectors run from "
                     r"2022-09-18T05:31:55.470319000 to 2022-09-18T08:49:25.470319000 UTC, the "
                     r"product from 2021-04-01T05:2\S+ to 2021-04-01T05:2\S+ UTC", out.stderr), \
        out.stderr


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
    return s, shutil.make_archive(str(d / SAFE[:-5]), "zip", str(d), SAFE)


def test_safe_and_zip(made):
    s, z = made
    want = tool("sentinel1", s / "annotation" / IW2).stdout.splitlines()[1:]
    for path in (s, z, "/vsizip/%s/%s" % (z, SAFE)):
        out = tool("sentinel1", path, "--swath", "iw2")
        if out.returncode != 0 and "without zip support" in out.stderr:
            continue
        assert out.returncode == 0, out.stderr
        assert out.stdout.splitlines()[1:] == want, path
    out = tool("sentinel1", s)
    assert out.returncode != 0
    assert ("holds 2 annotations (iw1 vv, iw2 vh): choose one with --swath and --polarisation"
            in out.stderr), out.stderr
    out = tool("sentinel1", s, "--swath", "iw3")
    assert "holds no annotation for --swath iw3: it holds annotations for iw1 vv, iw2 vh" \
        in out.stderr


@pytest.mark.skipif(os.environ.get("GEOLOCATE_CLI_TERRAIN", "ON").upper() not in ("ON", "1"),
                    reason="the tool has no layers subcommand")
@pytest.mark.parametrize("sub", ["layers", "geocode"])
def test_layers_and_geocode_take_the_orbit_file(tmp_path, sub):
    rome = os.path.join(SHARED, "rome")
    product = os.path.join(rome, "s1a-iw1-slc-vv-20220104t170558-20220104t170623-041314-04e951"
                           "-004.xml.gz")
    if not os.path.exists(product):
        pytest.skip("no %s" % product)
    extra = ["--image", product] if sub == "geocode" else []
    out = tool(sub, product, "--dem", os.path.join(rome, "Rome-30m-DEM.tif"), "--orbit", EOF_GZ,
              "-o", tmp_path / "out.tif", *extra)
    assert out.returncode != 0
    assert "does not cover the product" in out.stderr and "2022-01-04T17:0" in out.stderr, \
        out.stderr
    assert not (tmp_path / "out.tif").exists()
