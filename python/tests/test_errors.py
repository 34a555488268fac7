# SPDX-License-Identifier: MIT
"""Bad input gets a clear exception (never a crash); NaN goes through."""

import os
import subprocess
import sys

import numpy as np
import pytest

import geolocate as gl

P = np.array([4.9e6, 0.9e6, 4.6e6])
V = np.array([-2e3, 1e3, 7e3])
R = np.linspace(800e3, 900e3, 4)


def _ro(shape):
    a = np.zeros(shape)
    a.flags.writeable = False
    return a


def _outs(**over):
    out = [np.empty(4) for _ in range(5)]
    for k, v in over.items():
        out[int(k[1:])] = v
    return tuple(out)


# (description, call, exception, message fragment)
BAD = [
    ("position not (..., 3)", lambda: gl.geolocate(np.zeros((4, 2)), V, R), ValueError,
     r"position must have shape \(\.\.\., 3\)"),
    ("position scalar", lambda: gl.geolocate(1.0, V, R), ValueError, "position must have shape"),
    ("velocity not (..., 3)", lambda: gl.geolocate(P, V[:2], R), ValueError, "velocity"),
    ("no broadcast", lambda: gl.geolocate(np.zeros((5, 3)), V, R), ValueError,
     "do not broadcast"),
    ("squint does not broadcast", lambda: gl.geolocate(P, V, R, np.zeros(3)), ValueError,
     "do not broadcast"),
    ("object ranges", lambda: gl.geolocate(P, V, np.array([1, None], dtype=object)), TypeError,
     "slant_range must be an array of real numbers"),
    ("string squint", lambda: gl.geolocate(P, V, R, "0.1"), TypeError, "squint"),
    ("complex position", lambda: gl.geolocate(P + 0j, V, R), TypeError, "position"),
    ("ragged position", lambda: gl.geolocate([[1, 2, 3], [1, 2]], V, R), TypeError, "position"),
    ("look side 0", lambda: gl.geolocate(P, V, R, look_side=0), ValueError, "look_side"),
    ("look side 2 in an array", lambda: gl.geolocate(P, V, R, look_side=[1, -1, 2, 1]),
     ValueError, "got 2"),
    ("look side float", lambda: gl.geolocate(P, V, R, look_side=1.0), TypeError, "look_side"),
    ("look side word", lambda: gl.geolocate(P, V, R, look_side="up"), ValueError, "look_side"),
    ("read-only out", lambda: gl.geolocate(P, V, R, out=_outs(o3=_ro(4))), ValueError,
     "read-only"),
    ("out of wrong shape", lambda: gl.geolocate(P, V, R, out=_outs(o0=np.empty(5))), ValueError,
     "shape"),
    ("out of wrong dtype", lambda: gl.geolocate(P, V, R, out=_outs(o1=np.empty(4, np.float32))),
     TypeError, "float64"),
    ("out overlapping an input", lambda: gl.geolocate(P, V, R, out=_outs(o2=R)), ValueError,
     "shares memory"),
    ("out arrays overlapping", lambda: gl.geolocate(P, V, R, out=(lambda a: (a, a) + _outs()[2:])(
        np.empty(4))), ValueError, "share memory"),
    ("four out arrays", lambda: gl.geolocate(P, V, R, out=_outs()[:4]), ValueError, "5 arrays"),
    ("ellipsoid not one", lambda: gl.geolocate(P, V, R, ellipsoid="WGS84"), TypeError,
     "ellipsoid"),
    ("ellipsoid tuple checked", lambda: gl.geolocate(P, V, R, ellipsoid=(6e6, 1.5)), ValueError,
     "eccentricity"),
    ("threads 0", lambda: gl.geolocate(P, V, R, threads=0), ValueError, "threads"),
    ("xyz not (..., 3)", lambda: gl.ecef_to_geodetic(np.zeros(4)), ValueError, "xyz"),
    ("read-only out of a conversion", lambda: gl.geodetic_to_ecef(0.1, 0.2, out=_ro(3)),
     ValueError, "read-only"),
    ("SCH origin array", lambda: gl.SCHFrame([0.1, 0.2], 0.0, 0.0), ValueError, "scalar"),
    ("basis out shape", lambda: gl.enu_basis(R / 1e6, 0.0, out=np.empty((4, 3))), ValueError,
     "shape"),
    ("a as text", lambda: gl.Ellipsoid("6378137", 0.0), TypeError, "semi-major axis"),
    ("boolean ranges", lambda: gl.geolocate(P, V, np.array([True, False])), TypeError,
     "slant_range must be an array of real numbers, got dtype bool"),
    ("boolean latitude", lambda: gl.east_radius(True), TypeError, "latitude"),
    ("masked ranges", lambda: gl.geolocate(P, V, np.ma.masked_array(R, [0, 1, 0, 0])),
     TypeError, r"slant_range is a masked array.*filled\(np.nan\)"),
    ("masked xyz", lambda: gl.ecef_to_geodetic(np.ma.masked_array([P], [[0, 0, 1]])), TypeError,
     "xyz is a masked array"),
    ("zero-stride out", lambda: gl.geolocate(P, V, R, out=_outs(o3=_zero_stride(4))),
     ValueError, "share memory.*zero or overlapping stride"),
    ("overlapping out", lambda: gl.east_radius(np.zeros(4), out=np.lib.stride_tricks.as_strided(
        np.empty(3), (4,), (4,))), ValueError, "share memory"),
    ("zero-stride basis out", lambda: gl.enu_basis(np.zeros(4), 0.0, out=_zero_stride(
        (4, 3, 3))), ValueError, "share memory"),
    ("threads -1, nothing to do", lambda: gl.geolocate(P, V, np.zeros(0), threads=-1),
     ValueError, "threads"),
    ("threads 0, nothing to do", lambda: gl.east_radius(np.zeros(0), threads=0), ValueError,
     "threads"),
    # Latitudes beyond a pole: the formulas would fold them over silently.
    ("latitude 91 degrees", lambda: gl.geodetic_to_ecef(91.0, 10.0, deg=True), ValueError,
     "latitude must be within -90 to 90 degrees.*got 91.0 degrees"),
    ("latitude 1.6 rad", lambda: gl.east_radius([0.1, -1.6]), ValueError, "got -1.6"),
    ("latitude of a heading radius", lambda: gl.heading_radius(0.0, 2.0), ValueError,
     "latitude must be within"),
    ("latitude of a basis", lambda: gl.enu_basis(-95.0, 0.0, deg=True), ValueError,
     "latitude must be within"),
    ("latitude of an SCH frame", lambda: gl.SCHFrame(100.0, 0.0, 0.0, deg=True), ValueError,
     "latitude must be within"),
]


def _zero_stride(shape):
    """A writeable array whose elements are all one double."""
    shape = tuple(np.atleast_1d(shape))
    return np.lib.stride_tricks.as_strided(np.empty(1), shape, (0,) * len(shape))


@pytest.mark.parametrize("what,call,exc,msg", BAD, ids=[b[0] for b in BAD])
def test_bad_input_raises(what, call, exc, msg):
    with pytest.raises(exc, match=msg):
        call()


def test_unknown_dask_chunks_are_named():
    da = pytest.importorskip("dask.array")
    r = da.from_array(R, chunks=2)
    r = r[r > 0]  # boolean indexing: chunk sizes unknown until computed
    with pytest.raises(ValueError, match=r"slant_range is a Dask array of unknown chunk sizes.*"
                                         r"compute_chunk_sizes\(\)"):
        gl.geolocate(P, V, r)
    assert np.isnan(r.shape[0])


def test_nan_in_nan_out():
    r = gl.geolocate(P, V, [np.nan, 850e3], [0.0, np.nan])
    assert all(np.isnan(x).all() for x in r)
    # No ground point, as in the library: a range that is not positive, a
    # velocity with no horizontal part.
    r = gl.geolocate(P, [V, V, [0.0, 0.0, 0.0]], [-850e3, 0.0, 850e3])
    assert all(np.isnan(x).all() for x in r)
    assert np.isnan(gl.geodetic_to_ecef(np.nan, 0.0)).all()
    assert np.isnan(gl.ecef_to_geodetic([np.nan, 1.0, 1.0]).latitude)


@pytest.mark.parametrize("value,msg", [
    ("/nonexistent/libgeolocate.so.1", "cannot load GEOLOCATE_LIBRARY=/nonexistent"),
    (sys.executable, "cannot load GEOLOCATE_LIBRARY"),  # not a shared library
])
def test_bad_library_path_is_reported(value, msg):
    # The library is loaded on first use: the import needs none, the first
    # call reports the bad path.
    env = dict(os.environ, GEOLOCATE_LIBRARY=value)
    p = subprocess.run([sys.executable, "-c", "import geolocate; print(geolocate.WGS84)"],
                       env=env, capture_output=True, text=True)
    assert p.returncode == 0 and "6378137" in p.stdout, p.stderr
    p = subprocess.run([sys.executable, "-c", "import geolocate; geolocate.geodetic_to_ecef(0, 0)"],
                       env=env, capture_output=True, text=True)
    assert p.returncode != 0 and msg in p.stderr, p.stderr


def test_library_of_another_major_version_is_refused(tmp_path):
    # A stand-in library that reports version 2.0.0.
    import shutil

    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler")
    src = tmp_path / "v2.c"
    src.write_text("int geolocate_version(void) { return 20000; }\n")
    so = tmp_path / "libgeolocate.so.1"
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(so), str(src)], check=True)
    env = dict(os.environ, GEOLOCATE_LIBRARY=str(tmp_path))  # a directory holding it
    p = subprocess.run([sys.executable, "-c", "import geolocate; geolocate.library_version()"],
                       env=env, capture_output=True, text=True)
    assert p.returncode != 0
    assert "libgeolocate 2.0.0 is not compatible" in p.stderr and "major" in p.stderr, p.stderr
