# SPDX-License-Identifier: MIT
"""The plot command writes a PNG of the size asked for."""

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
    pos, vel = circular_pass(-20.0, 150.0, 600e3, 190.0, samples=11)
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
