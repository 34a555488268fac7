#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Benchmark of the Python package against its baselines, side by side.

    GEOLOCATE_LIBRARY=build/libgeolocate.so.1 PYTHONPATH=python \\
        /usr/bin/python3 python/bench.py [--samples 1000000] [--repeat 5]

Prints a Markdown table: the time per sample of each way of doing the
same work, and its ratio to the baseline named in the same block.

- geolocate: an image of --samples range samples (1000 ranges per line,
  one platform state per line). The baseline is the C batch cost: one
  ctypes call of geolocate_batch over ready-made contiguous arrays, with
  the outputs allocated beforehand (so it is the library's arithmetic and
  nothing else). Against it: the package on one thread with the same
  arrays and with the natural broadcast inputs (positions (lines, 1, 3),
  ranges (1000,)), allocating its outputs; the package on all cores; and a
  Python loop calling geolocate_wrapper once per sample (timed on a
  subset, since it is slow, and given per sample).
- conversions: geodetic to ECEF and back for --samples points, the
  package (one thread, all cores) against pymap3d's vectorised NumPy
  functions and against one ctypes call of latlon_batch.

Each figure is the best of --repeat runs (the least disturbed by the
rest of the machine). The machine's core count is printed with them.
"""

import argparse
import ctypes
import os
import platform
import time

import numpy as np

import geolocate as gl
from geolocate import _engine
from geolocate import _lib
from geolocate._lib import lib
from geolocate.plot import circular_pass


def side_by_side(fns, repeat):
    """Best time of each function, the functions run in turn in each of
    ``repeat`` rounds so that a slow spell of the machine hits them all."""
    best = [float("inf")] * len(fns)
    for _ in range(repeat):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            fn()
            best[i] = min(best[i], time.perf_counter() - t0)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--samples", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--loop-samples", type=int, default=20_000)
    args = ap.parse_args()
    n = args.samples
    cols = 1000
    rows = max(1, n // cols)
    n = rows * cols
    cores = _engine.cpu_count()

    pos0, vel0 = circular_pass(40.0, 10.0, 700e3, -12.0, duration=rows * 0.01, samples=rows,
                               deg=True)
    rng0 = np.linspace(800e3, 1000e3, cols)
    pos = np.ascontiguousarray(np.repeat(pos0, cols, axis=0))
    vel = np.ascontiguousarray(np.repeat(vel0, cols, axis=0))
    rho = np.ascontiguousarray(np.tile(rng0, rows))
    sq = np.zeros(1)
    side = np.full(1, -1, np.int32)
    tgt, look, inc = np.empty((n, 3)), np.empty(n), np.empty(n)
    e = ctypes.addressof(gl.WGS84._params)

    def c_batch():
        lib.geolocate_batch(n, pos.ctypes.data, 3, vel.ctypes.data, 3, rho.ctypes.data, 1,
                            sq.ctypes.data, 0, side.ctypes.data, 0, e, tgt.ctypes.data, 3,
                            look.ctypes.data, 1, inc.ctypes.data, 1)

    rows_out = []

    def add(block, what, seconds, count, base):
        rows_out.append((block, what, seconds / count * 1e9, base))

    outs = tuple(np.empty(n) for _ in range(5))
    t_c, t1, t2, t3, t4, t5, t6 = side_by_side([
        c_batch,
        lambda: gl.geolocate(pos, vel, rho, threads=1),
        lambda: gl.geolocate(pos0[:, None], vel0[:, None], rng0, threads=1),
        lambda: gl.geolocate(pos0[:, None], vel0[:, None], rng0),
        lambda: gl.geolocate(pos, vel, rho, out=outs),
        lambda: gl.geolocate(pos0[:, None], vel0[:, None], rng0, threads=1, fast=True),
        lambda: gl.geolocate(pos0[:, None], vel0[:, None], rng0, fast=True),
    ], args.repeat)
    add("geolocate", "C batch: one geolocate_batch call (baseline)", t_c, n, None)
    add("geolocate", "package, 1 thread, contiguous (n, 3) inputs", t1, n, t_c / n)
    add("geolocate", "package, 1 thread, broadcast (lines, 1, 3) x (1000,)", t2, n, t_c / n)
    add("geolocate", "package, all %d cores, broadcast" % cores, t3, n, t_c / n)
    add("geolocate", "package, all %d cores, out= arrays given" % cores, t4, n, t_c / n)
    add("geolocate", "package fast=True, 1 thread, broadcast", t5, n, t_c / n)
    add("geolocate", "package fast=True, all %d cores, broadcast" % cores, t6, n, t_c / n)

    m = min(args.loop_samples, n)
    t_out, l_out, i_out = (ctypes.c_double * 3)(), ctypes.c_double(), ctypes.c_double()
    pts = [(ctypes.c_double * 3)(*pos[k]) for k in range(m)]
    vls = [(ctypes.c_double * 3)(*vel[k]) for k in range(m)]
    rs = rho[:m].tolist()
    a, e2 = gl.WGS84.a, gl.WGS84.e2
    w = lib.geolocate_wrapper
    ta, la, ia = ctypes.addressof(t_out), ctypes.addressof(l_out), ctypes.addressof(i_out)

    def loop():
        for k in range(m):
            w(ctypes.addressof(pts[k]), ctypes.addressof(vls[k]), rs[k], 0.0, -1, a, e2, ta, la, ia)

    (t,) = side_by_side([loop], max(1, args.repeat // 2))
    add("geolocate", "Python loop over geolocate_wrapper (%d samples)" % m, t, m, t_c / n)

    # --- conversions -------------------------------------------------------------
    g = np.random.default_rng(3)
    lat = g.uniform(-89.0, 89.0, n)
    lon = g.uniform(-180.0, 180.0, n)
    h = g.uniform(-1e3, 1e4, n)
    llh = np.stack([np.radians(lat), np.radians(lon), h], axis=-1)
    xyz = np.empty((n, 3))

    def c_fwd():
        lib.latlon_batch(e, n, xyz.ctypes.data, 3, llh.ctypes.data, 3, _lib.LLH_TO_XYZ)

    xyz_ro = np.empty((n, 3))
    c_fwd()
    xyz_ro[:] = xyz
    back = np.empty((n, 3))

    def c_inv():
        lib.latlon_batch(e, n, xyz_ro.ctypes.data, 3, back.ctypes.data, 3, _lib.XYZ_TO_LLH)

    x, y, z = xyz_ro[:, 0].copy(), xyz_ro[:, 1].copy(), xyz_ro[:, 2].copy()
    try:
        import pymap3d as pm

        ell = pm.Ellipsoid("wgs84")
        pm_fwd = lambda: pm.geodetic2ecef(lat, lon, h, ell=ell, deg=True)  # noqa: E731
        pm_inv = lambda: pm.ecef2geodetic(x, y, z, ell=ell, deg=True)  # noqa: E731
    except ImportError:  # pragma: no cover
        pm_fwd = pm_inv = lambda: None
    fwd = side_by_side([pm_fwd, c_fwd,
                        lambda: gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=1),
                        lambda: gl.geodetic_to_ecef(lat, lon, h, deg=True),
                        lambda: gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=1, fast=True)],
                       args.repeat)
    inv = side_by_side([pm_inv, c_inv,
                        lambda: gl.ecef_to_geodetic(xyz_ro, deg=True, threads=1),
                        lambda: gl.ecef_to_geodetic(xyz_ro, deg=True),
                        lambda: gl.ecef_to_geodetic(xyz_ro, deg=True, threads=1, fast=True)],
                       args.repeat)
    for block, (tp, tc, ta, tb, tf), pmname in (("geodetic to ECEF", fwd, "geodetic2ecef"),
                                                ("ECEF to geodetic", inv, "ecef2geodetic")):
        add(block, "pymap3d.%s, NumPy arrays, degrees (baseline)" % pmname, tp, n, None)
        add(block, "C batch: one latlon_batch call, radians", tc, n, tp / n)
        add(block, "package, 1 thread, degrees", ta, n, tp / n)
        add(block, "package, all %d cores, degrees" % cores, tb, n, tp / n)
        add(block, "package fast=True, 1 thread, degrees", tf, n, tp / n)

    print("%d samples, best of %d runs; %s, %d cores available, Python %s, NumPy %s"
          % (n, args.repeat, platform.processor() or platform.machine(), cores,
             platform.python_version(), np.__version__))
    print()
    print("| work | way | ns per sample | ratio to baseline |")
    print("|---|---|---:|---:|")
    for block, what, ns, base in rows_out:
        ratio = "1 (baseline)" if base is None else "%.2f" % (ns / (base * 1e9))
        print("| %s | %s | %.1f | %s |" % (block, what, ns, ratio))


if __name__ == "__main__":
    main()
