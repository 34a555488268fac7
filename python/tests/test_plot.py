# SPDX-License-Identifier: MIT
"""The plot command writes a PNG of the size asked for."""

import math
import struct
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib")
from geolocate.plot import circular_pass, plot_swath  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


def test_command_writes_png(tmp_path):
    out = tmp_path / "swath.png"
    p = subprocess.run([sys.executable, "-m", "geolocate.plot", "--side", "left", "--width", "8",
                        "--height-inches", "5", "--dpi", "50", "--output", str(out)],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert png_size(out) == (400, 250)


def test_function_and_its_checks(tmp_path):
    pos, vel = circular_pass(-20.0, 150.0, 600e3, 190.0, samples=11, deg=True)
    # The pass passes through its mid-point at the asked height (metres).
    mid = np.linalg.norm(pos[5])
    assert 6.9e6 < mid < 7.0e6
    fig = plot_swath(pos, vel, 700e3, 900e3, path=tmp_path / "f.png", figsize=(6, 4), dpi=40)
    assert png_size(tmp_path / "f.png") == (240, 160)
    assert fig.axes[0].get_xlabel() == "longitude (degrees east)"
    with pytest.raises(ValueError, match="near_range"):
        plot_swath(pos, vel, 900e3, 700e3)
    with pytest.raises(ValueError, match="position"):
        plot_swath(pos[:1], vel[:1], 700e3, 900e3)


def test_circular_pass_in_radians_as_the_package():
    """Radians by default, degrees with deg=True, the same pass; degrees
    given without deg=True are a latitude beyond a pole, refused."""
    rad = circular_pass(math.radians(-20.0), math.radians(150.0), 600e3, math.radians(190.0),
                        samples=5)
    deg = circular_pass(-20.0, 150.0, 600e3, 190.0, samples=5, deg=True)
    for a, b in zip(rad, deg):
        np.testing.assert_allclose(a, b, rtol=0, atol=1e-6)
    for lat, kw in ((40.0, {}), (-1.6, {}), (91.0, {"deg": True})):
        with pytest.raises(ValueError, match="beyond a pole"):
            circular_pass(lat, 10.0, 700e3, -12.0, **kw)


def test_help_names_the_layers_picture():
    p = subprocess.run([sys.executable, "-m", "geolocate.plot", "--help"], capture_output=True,
                       text=True)
    assert p.returncode == 0 and "geolocate.plot layers PRODUCT --dem DEM" in p.stdout
    p = subprocess.run([sys.executable, "-m", "geolocate.plot", "layers", "--help"],
                       capture_output=True, text=True)
    assert p.returncode == 0 and "--map" in p.stdout and "--crop" in p.stdout
