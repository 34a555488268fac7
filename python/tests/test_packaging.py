# SPDX-License-Identifier: MIT
"""The package without its optional dependencies: it imports and computes
without Dask and matplotlib, and a feature that needs one says which Debian
package provides it. Run in a child interpreter in which importing dask or
matplotlib fails, as on a machine without them."""
import os
import subprocess
import sys

BLOCK = """
import sys
class Block:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("dask", "distributed", "matplotlib"):
            raise ImportError("No module named %r (blocked for the test)" % name)
sys.meta_path.insert(0, Block())
"""

CHILD = BLOCK + """
import geolocate as gl
from geolocate import _optional, plot
r = gl.geolocate(gl.geodetic_to_ecef(0.7, 0.2, 700e3), [0.0, 0.0, 7500.0], 850e3)
assert r.latitude == r.latitude, r
pos, vel = plot.circular_pass(40.0, 10.0, 700e3, -12.0, deg=True)
for call, package in ((lambda: plot.plot_swath(pos, vel, 800e3, 1e6), "python3-matplotlib"),
                      (lambda: _optional.require("dask.array", "python3-dask", "Dask arrays"),
                       "python3-dask")):
    try:
        call()
    except ImportError as e:
        assert package in str(e), str(e)
    else:
        raise AssertionError("no ImportError naming " + package)
print("ok")
"""


def test_imports_and_names_missing_optional_packages():
    out = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True,
                         env=dict(os.environ))
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stderr
