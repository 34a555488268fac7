# SPDX-License-Identifier: MIT
"""--fast on swath and table: the library's geolocate_batch_fast, to the bit,
and within the header's bounds of the exact output; exact stays the default."""
import csv
import ctypes
import io

from conftest import LIB, POSITION, RIGHT, VELOCITY, WGS84, Ellipsoid, run

XYZ = ",".join(repr(c) for c in POSITION)
VXYZ = ",".join(repr(c) for c in VELOCITY)
P = ctypes.POINTER(ctypes.c_double)
LIB.geolocate_batch_fast.restype = None


def fast_batch(ranges, side=RIGHT):
    """geolocate_batch_fast over one platform state, results in radians."""
    n = len(ranges)
    D = ctypes.c_double
    pos, vel, rng = (D * 3)(*POSITION), (D * 3)(*VELOCITY), (D * n)(*ranges)
    sq, sd = D(0.0), ctypes.c_int32(side)
    tgt, look, inc = (D * (3 * n))(), (D * n)(), (D * n)()
    s = ctypes.c_ssize_t
    LIB.geolocate_batch_fast(ctypes.c_size_t(n), pos, s(0), vel, s(0), rng, s(1), ctypes.byref(sq),
                             s(0), ctypes.byref(sd), s(0), ctypes.byref(Ellipsoid(*WGS84)), tgt,
                             s(3), look, s(1), inc, s(1))
    return [(tgt[3 * k], tgt[3 * k + 1], tgt[3 * k + 2], look[k], inc[k]) for k in range(n)]


def swath_rows(extra):
    p = run(["swath", "--position", XYZ, "--velocity", VXYZ, "--near", "800e3", "--far", "1e6",
             "--samples", "9", "--csv", "--radians"] + extra, check=0)
    return [[float(v) for v in r] for r in list(csv.reader(io.StringIO(p.stdout)))[1:]]


def test_swath_fast_is_the_fast_batch_and_near_the_exact():
    fast, exact = swath_rows(["--fast"]), swath_rows([])
    want = fast_batch([r[0] for r in fast])
    for got, w in zip(fast, want):
        assert tuple(got[1:]) == w  # shortest round-trip digits read back to the same doubles
    for f, e in zip(fast, exact):
        for k, tol in ((1, 1e-15), (2, 1e-15), (3, 30e-9), (4, 4e-16), (5, 2e-12)):
            assert abs(f[k] - e[k]) <= tol, (k, f[k], e[k])


def test_table_fast_matches_the_fast_batch(tmp_csv):
    ranges = [800e3 + 25e3 * k for k in range(9)]
    lines = ["x,y,z,vx,vy,vz,range"] + [",".join(repr(v) for v in POSITION + VELOCITY + [r])
                                       for r in ranges]
    p = run(["table", tmp_csv("\n".join(lines) + "\n"), "--radians", "--fast", "--threads", "2"],
            check=0)
    out = [[float(v) for v in r[7:]] for r in list(csv.reader(io.StringIO(p.stdout)))[1:]]
    assert [tuple(r) for r in out] == fast_batch(ranges)
