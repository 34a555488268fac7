#!/bin/sh
# SPDX-License-Identifier: MIT
# pip as a user of Debian 12 meets it. The system's Python is externally
# managed (PEP 668: `pip install` there stops with externally-managed-
# environment), so the documented form is a virtual environment that sees
# the system's site packages (NumPy from python3-numpy, setuptools from
# python3-setuptools), then pip without build isolation:
#   python3 -m venv --system-site-packages VENV
#   VENV/bin/pip install --no-build-isolation ./python
# Run here with no index and no links, so that anything pip would fetch is
# an error rather than a download. The package installed must import from
# the venv and load the library given.
# Usage: pip_venv.sh PYTHON SOURCE SCRATCH LIBRARY
set -eu
python=$1 source=$2 scratch=$3 library=$4
if ! "$python" -c 'import ensurepip' 2>/dev/null; then
    echo "skipped: '$python -m venv' needs the Debian package python3-venv"
    exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch"
# A copy: setuptools writes its build directory beside the sources.
cp -r "$source" "$scratch/python"
cd "$scratch"
"$python" -m venv --system-site-packages venv
env -u PIP_FIND_LINKS -u PYTHONPATH PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    PIP_ROOT_USER_ACTION=ignore venv/bin/pip install -q --no-build-isolation ./python
cd /
env -u PYTHONPATH GEOLOCATE_LIBRARY="$library" "$scratch/venv/bin/python" -c '
import importlib.metadata as m, os, sys
import geolocate as gl
venv, library = sys.argv[1:]
assert gl.__file__.startswith(venv + os.sep), gl.__file__
assert os.path.realpath(gl.library_path()) == os.path.realpath(library), gl.library_path()
assert m.version("geolocate") == gl.__version__
r = gl.geolocate(gl.geodetic_to_ecef(0.7, 0.2, 700e3), [0.0, 0.0, 7500.0], 850e3)
assert abs(r.height) < 1.0, r
print(gl.__file__, gl.library_path())
' "$scratch/venv" "$library"
