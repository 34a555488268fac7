# SPDX-License-Identifier: MIT
"""scripts/run.sh, the README's quick start, run as a user runs it, in a
scratch directory, with the tool and library of this build (GEOLOCATE_TOOL:
nothing installed or built): on the real Rome product and DEM, and with no
argument on the scene the project makes itself. Each run must write the
grid check, the layers, the image, the map and the picture, and its summary
must show solved pixels and a map with values."""
import os
import re
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RUN = os.path.join(ROOT, "scripts", "run.sh")
ROME = os.path.join(ROOT, "..", "shared", "realworld", "rome")
GRD = "s1b-iw-grd-vv-20211223t051122-20211223t051147-030148-039993-001.xml.gz"
FILES = ("grid_check.txt", "layers.tif", "image.vrt", "map.tif", "layers.png")


def tool_has_terrain():
    tool = os.environ.get("GEOLOCATE_TOOL")
    if not tool:
        return False
    out = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    return "layers" in out and "sentinel1" in out


NEEDS = "import osgeo, xarray, pyproj, matplotlib"
pytestmark = [
    pytest.mark.skipif(not tool_has_terrain(),
                       reason="the tool was built without sentinel1 and layers (libtinyxml2-dev, "
                              "zlib1g-dev, libgdal-dev, libproj-dev)"),
    pytest.mark.skipif(subprocess.run(["/usr/bin/python3", "-c", NEEDS],
                                      capture_output=True).returncode != 0,
                       reason="needs python3-gdal, python3-xarray, python3-pyproj and "
                              "python3-matplotlib"),
]


def run(tmp_path, *args):
    env = dict(os.environ, GEOLOCATE_RUN_DIR=str(tmp_path / "out"))
    return subprocess.run(["sh", RUN, *args], capture_output=True, text=True, env=env,
                          cwd=tmp_path)


def check_outputs(tmp_path, out):
    assert out.returncode == 0, out.stdout + out.stderr
    for name in FILES:
        path = tmp_path / "out" / name
        assert path.is_file() and path.stat().st_size > 0, name
    assert (tmp_path / "out" / "layers.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "horizontal  max" in out.stdout
    solved = re.search(r"layers: \d+ x \d+ pixels, (\d+) solved", out.stdout)
    cells = re.search(r"map: (\d+) x (\d+) cells, (\d+) with a value", out.stdout)
    assert solved and int(solved.group(1)) > 0, out.stdout
    assert cells and int(cells.group(3)) > 0.9 * int(cells.group(1)) * int(cells.group(2)), \
        out.stdout
    return cells


def test_rome_product_and_dem(tmp_path):
    if not os.path.isdir(ROME):
        pytest.skip("../shared/realworld/rome is absent")
    out = run(tmp_path, os.path.join(ROME, GRD), os.path.join(ROME, "Rome-30m-DEM.tif"))
    cells = check_outputs(tmp_path, out)
    # The map is on the DEM's grid: 360 x 360 nodes of 1 arc second.
    assert cells.group(1, 2) == ("360", "360"), out.stdout


def test_own_scene(tmp_path):
    if subprocess.run(["/usr/bin/python3", "-c", "import geolocate.synthetic"],
                      capture_output=True).returncode != 0:
        pytest.skip("this tree has no geolocate.synthetic yet")
    check_outputs(tmp_path, run(tmp_path))


def test_one_argument_is_a_usage_error(tmp_path):
    out = run(tmp_path, "product.xml")
    assert out.returncode == 2 and "usage: scripts/run.sh [PRODUCT DEM]" in out.stderr
