#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Benchmark: the package's conversions on N threads against the C library on N threads.

    GEOLOCATE_LIBRARY=build/libgeolocate.so.1 PYTHONPATH=python \\
        /usr/bin/python3 python/bench_threads.py [--samples 1000000] [--rounds 25]
        [--compare DIR]

geodetic_to_ecef (degrees in, 1e6 random points by default: latitude
-89..89, longitude -180..180, height -1..10 km) and ecef_to_geodetic of
their positions (degrees out), with threads=N (--threads, 15 by default),
the results allocated by the package; and with out= arrays given.

Baseline: the C library on the same points on as many threads: N Python
threads (threading.Thread, started for each run, as a caller of the
library would) each making one ctypes call of latlon_batch over its
contiguous slice of radian triples, into outputs allocated beforehand
(ctypes releases the GIL for the call). The time to start and join N
threads that do nothing is printed with it. Beside it, the floor of the
package's own machinery: latlon_batch on the same radian triples through
the package's thread pool (geolocate._engine.run_chunks, its chunks and
hand-outs as the package gives them to a chunk that is one library call,
nothing converted or packed): what the package costs above it is the
conversion of units and the reading and writing of three arrays (in the
library, by latlon_batch_arrays) and, where it allocates its results, the
first touch of their pages.

--compare DIR: also another copy of the package, the directory ``geolocate``
in DIR (say an older commit's: ``git archive COMMIT python/geolocate | tar
-x -C /tmp/old`` and --compare /tmp/old/python), imported beside this one
under another name and run in the same rounds.

Each round runs every contender once, in turn. Printed: the best time of
each over the rounds and its ratio to the best baseline, and the median
over the rounds of the ratio to the same round's baseline (which a slow
spell of a shared machine distorts less).
"""

import argparse
import ctypes
import os
import sys
import threading
import time
import types

import numpy as np

import geolocate as gl
from geolocate import _engine, _lib
from geolocate._lib import lib


def load_copy(directory):
    """The package in directory/geolocate, as a module of another name: a
    package module of that name over the copy's folder, its ``__init__``
    run in it, so that its relative imports find the copy's modules."""
    name = "geolocate_compared"
    folder = os.path.join(directory, "geolocate")
    init = os.path.join(folder, "__init__.py")
    mod = types.ModuleType(name)
    mod.__path__ = [folder]
    mod.__package__ = name
    mod.__file__ = init
    sys.modules[name] = mod
    with open(init, encoding="utf-8") as f:
        exec(compile(f.read(), init, "exec"), mod.__dict__)
    return mod


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--samples", type=int, default=1_000_000)
    ap.add_argument("--threads", type=int, default=15)
    ap.add_argument("--rounds", type=int, default=25)
    ap.add_argument("--compare", help="a directory holding another copy of geolocate/")
    args = ap.parse_args()
    n, nt = args.samples, args.threads
    g = np.random.default_rng(3)
    lat = g.uniform(-89.0, 89.0, n)
    lon = g.uniform(-180.0, 180.0, n)
    h = g.uniform(-1e3, 1e4, n)
    llh = np.stack([np.radians(lat), np.radians(lon), h], axis=-1)
    xyz, back = np.empty((n, 3)), np.empty((n, 3))
    e = ctypes.addressof(gl.WGS84._params)
    lib.latlon_batch(e, n, xyz.ctypes.data, 3, llh.ctypes.data, 3, _lib.LLH_TO_XYZ)
    xyz_in = xyz.copy()

    def on_threads(fn):
        cut = -(-n // nt)
        ts = [threading.Thread(target=fn, args=(a, min(a + cut, n))) for a in range(0, n, cut)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()

    def c_fwd():
        on_threads(lambda a, b: lib.latlon_batch(e, b - a, xyz[a].ctypes.data, 3,
                                                 llh[a].ctypes.data, 3, _lib.LLH_TO_XYZ))

    def c_inv():
        on_threads(lambda a, b: lib.latlon_batch(e, b - a, xyz_in[a].ctypes.data, 3,
                                                 back[a].ctypes.data, 3, _lib.XYZ_TO_LLH))

    chunk = getattr(_engine, "MIN_CALL_CHUNK", None)  # as the package's one-call chunks
    floor = {} if chunk is None else {"min_chunk": chunk}

    def pool_fwd():
        _engine.run_chunks(lambda a, b: lib.latlon_batch(e, b - a, xyz[a].ctypes.data, 3,
                                                         llh[a].ctypes.data, 3,
                                                         _lib.LLH_TO_XYZ), n, nt, **floor)

    def pool_inv():
        _engine.run_chunks(lambda a, b: lib.latlon_batch(e, b - a, xyz_in[a].ctypes.data, 3,
                                                         back[a].ctypes.data, 3,
                                                         _lib.XYZ_TO_LLH), n, nt, **floor)

    out_xyz = np.empty((n, 3))
    out_llh = tuple(np.empty(n) for _ in range(3))
    packages = [("package", gl)]
    if args.compare:
        packages.append(("compared copy", load_copy(args.compare)))
    pool = "latlon_batch through the package's pool, radian triples (no packing)"
    fwd = [("C: latlon_batch on %d threads, radians (baseline)" % nt, c_fwd), (pool, pool_fwd)]
    inv = [("C: latlon_batch on %d threads, radians (baseline)" % nt, c_inv), (pool, pool_inv)]
    for name, p in packages:
        fwd += [("%s, threads=%d, degrees" % (name, nt),
                 lambda p=p: p.geodetic_to_ecef(lat, lon, h, deg=True, threads=nt)),
                ("%s, threads=%d, degrees, out= given" % (name, nt),
                 lambda p=p: p.geodetic_to_ecef(lat, lon, h, deg=True, threads=nt,
                                                out=out_xyz))]
        inv += [("%s, threads=%d, degrees" % (name, nt),
                 lambda p=p: p.ecef_to_geodetic(xyz_in, deg=True, threads=nt)),
                ("%s, threads=%d, degrees, out= given" % (name, nt),
                 lambda p=p: p.ecef_to_geodetic(xyz_in, deg=True, threads=nt, out=out_llh))]
        # The same bits as the library, on any number of threads.
        if not np.array_equal(p.geodetic_to_ecef(lat, lon, h, deg=True, threads=nt).view(np.uint64),
                              gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=1)
                              .view(np.uint64)):
            raise SystemExit("%s: threads=%d differs from one thread" % (name, nt))
    blocks = [("geodetic to ECEF", fwd), ("ECEF to geodetic", inv)]
    times = {b: np.zeros((args.rounds, len(c))) for b, c in blocks}
    idle = []
    load0 = os.getloadavg()
    for r in range(args.rounds):
        for b, contenders in blocks:
            for k, (_, fn) in enumerate(contenders):
                t0 = time.perf_counter()
                fn()
                times[b][r, k] = time.perf_counter() - t0
        t0 = time.perf_counter()
        on_threads(lambda a, b: None)
        idle.append(time.perf_counter() - t0)
    print("%d samples, %d rounds, %d threads; load average %s at the start, %s at the end"
          % (n, args.rounds, nt, " ".join("%.1f" % x for x in load0),
             " ".join("%.1f" % x for x in os.getloadavg())))
    print()
    print("| work | way | ns a point, best | ratio of the bests | median ratio over rounds |")
    print("|---|---|---:|---:|---:|")
    for b, contenders in blocks:
        t = times[b]
        best = t.min(axis=0)
        for k, (name, _) in enumerate(contenders):
            print("| %s | %s | %.1f | %.2f | %.2f |" % (b, name, best[k] / n * 1e9,
                                                       best[k] / best[0],
                                                       np.median(t[:, k] / t[:, 0])))
    print()
    print("starting and joining %d threads that do nothing: %.2f ms (best), %.2f ms (median)"
          % (nt, min(idle) * 1e3, np.median(idle) * 1e3))


if __name__ == "__main__":
    main()
