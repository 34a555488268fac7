#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Benchmark: a scene's terrain layers on a Dask cluster against threads, side by side.

    GEOLOCATE_LIBRARY=build/libgeolocate.so.1 PYTHONPATH=python \\
        /usr/bin/python3 python/bench_dask.py [--lines 4500] [--samples 4500] [--rounds 5]

The image: a stripmap scene on the synthetic orbit (geolocate.synthetic's,
700 km, zero Doppler, looking right) of --lines x --samples pixels over 16
s of lines and 75 km of slant range, and the synthetic relief (two hills
and a ripple, heights above the ellipsoid) on a DEM of 0.001 degree over
its footprint and a margin of 0.05 degree; made in memory, nothing read.

Baseline: ``terrain.layers(scene, dem, threads=W)`` (W = --workers, 15 by
default), the layers as NumPy arrays in this process. Against it, on a
``distributed.LocalCluster(n_workers=W, threads_per_worker=1)`` started
once (its start-up timed apart and not counted): ``terrain.layers(scene,
dem, chunks=C)`` then ``.persist()`` (the image built and held on the
workers), ``.compute()`` (the image built and gathered into this process,
through the scheduler: Dask's default) and ``.compute(direct=True)``
(gathered from the workers directly), with the DEM in memory (one key of
the graph, sent to a worker and fetched from there by the others) and
with the DEM memory-mapped from a file (``Dem.memory_map``: each worker
maps it). Each round runs the seven
in turn; the times of every round are printed with their ratios to the
same round's baseline, then the spread and the median of those ratios
(which a slow spell of a shared machine distorts less). The cluster's
results are checked to equal the threads' bit for bit.
"""

import argparse
import os
import tempfile
import time

import numpy as np

C = 299792458.0


def scene_and_dem(lines, samples):
    """The scene and its DEM (see the module's docstring)."""
    from geolocate import scene, synthetic, terrain
    t, p, v = synthetic.orbit()
    sc = scene.Scene(orbit=(t, p, v), look_side=-1, wavelength=0.0555, lines=lines,
                     samples=samples, first_line_time=60.0, line_interval=16.0 / lines,
                     first_range_time=2 * 850e3 / C, range_sampling_rate=4e6 * samples / 2000,
                     epoch=synthetic.EPOCH)
    g, st = sc.footprint(0.0, deg=True)
    step = 0.001
    south, north = g[:, 0].min() - 0.05, g[:, 0].max() + 0.05
    west, east = g[:, 1].min() - 0.05, g[:, 1].max() + 0.05
    lat = north - np.arange(int((north - south) / step) + 1) * step
    lon = west + np.arange(int((east - west) / step) + 1) * step
    z = synthetic.dem_heights(*np.meshgrid(lat, lon, indexing="ij"), g[:, 0].mean(),
                              g[:, 1].mean())
    return sc, terrain.Dem(z, lat[0], lon[0], -step, step, source="synthetic relief")


def main():
    import distributed

    import geolocate as gl
    from geolocate import terrain

    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lines", type=int, default=4500)
    ap.add_argument("--samples", type=int, default=4500)
    ap.add_argument("--workers", type=int, default=15)
    ap.add_argument("--chunks", type=int, default=0,
                    help="lines a Dask chunk (default: four chunks a worker)")
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    w = args.workers
    sc, dem = scene_and_dem(args.lines, args.samples)
    chunks = args.chunks or -(-args.lines // (4 * w))
    print("scene %d x %d pixels, DEM %d x %d nodes (%.1f MB), %d workers, chunks of %d lines; "
          "load average at start %s" % (args.lines, args.samples, dem.shape[0], dem.shape[1],
                                         dem.heights.nbytes / 1e6, w, chunks,
                                         " ".join("%.1f" % x for x in os.getloadavg())))
    want = terrain.layers(sc, dem, threads=w)

    t0 = time.perf_counter()
    cluster = distributed.LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       env={"GEOLOCATE_LIBRARY": gl.library_path()})
    client = distributed.Client(cluster)
    client.run(lambda: __import__("geolocate.terrain"))
    print("cluster start-up (not counted): %.2f s" % (time.perf_counter() - t0))

    tmp = tempfile.TemporaryDirectory()
    ways = [("persist", dem), ("compute", dem), ("compute direct", dem)]
    mapped = None
    if hasattr(dem, "memory_map"):  # absent from older packages: the rest still runs
        mapped = dem.memory_map(os.path.join(tmp.name, "dem.npy"))
        ways += [("persist", mapped), ("compute", mapped), ("compute direct", mapped)]
    rows = []
    for r in range(args.rounds):
        t0 = time.perf_counter()
        terrain.layers(sc, dem, threads=w)
        times = [time.perf_counter() - t0]
        for k, (how, d) in enumerate(ways):
            t0 = time.perf_counter()
            lazy = terrain.layers(sc, d, chunks=chunks)
            if how == "persist":
                got = lazy.persist()
                distributed.wait(got)
            else:
                got = lazy.compute(direct=how == "compute direct")
            times.append(time.perf_counter() - t0)
            if r == 0 and how != "persist":
                for v in want.data_vars:
                    if got[v].values.tobytes() != want[v].values.tobytes():
                        raise SystemExit("the cluster's %s differs from the threads'" % v)
            del got, lazy
        rows.append(times)
        print("round %d: threads=%d %.2f s | %s | load average %.1f" % (
            r + 1, w, times[0], " | ".join(
                "%s %s %.2f s (%.2f)" % (how, "mapped" if d is mapped else "in memory", t,
                                         t / times[0])
                for (how, d), t in zip(ways, times[1:])), os.getloadavg()[0]))
    a = np.array(rows)
    px = args.lines * args.samples
    print()
    print("| way | s (%d rounds) | ns a pixel | ratio to threads=%d | median ratio |"
          % (args.rounds, w))
    print("|---|---:|---:|---:|---:|")
    names = ["`threads=%d` (baseline)" % w] + [
        "LocalCluster %d x 1, DEM %s, `%s`" % (
            w, "mapped" if d is mapped else "in memory",
            "compute(direct=True)" if how == "compute direct" else how + "()")
        for how, d in ways]
    for k, name in enumerate(names):
        q = a[:, k] / a[:, 0]
        ratio = "1" if k == 0 else "%.2f–%.2f" % (q.min(), q.max())
        print("| %s | %.2f–%.2f | %.0f–%.0f | %s | %.2f |" % (
            name, a[:, k].min(), a[:, k].max(), a[:, k].min() / px * 1e9,
            a[:, k].max() / px * 1e9, ratio, np.median(q)))
    client.close()
    cluster.close()
    tmp.cleanup()


if __name__ == "__main__":
    main()
