# SPDX-License-Identifier: MIT
"""table streams: flat memory for any input size, rows in input order, the
same bytes whatever the thread count, and a progress bar only on a terminal."""
import math
import os
import pty
import select
import signal
import subprocess
import threading
import time

import pytest

from conftest import (LEFT, RIGHT, TOOL, assert_same, degrees_out, geolocate, level_velocity,
                      llh_to_xyz)

HEADER = "id,x,y,z,vx,vy,vz,range,look_side\n"


def make_pool(n=997):
    """n distinct platform states over latitudes -80..80, 500-800 km high, with
    varied headings, ranges and look sides; each as (geometry, csv tail)."""
    pool = []
    for k in range(n):
        lat = math.radians(-80.0 + 160.0 * k / n)
        lon = math.radians(-180.0 + 360.0 * ((k * 37) % n) / n)
        pos = llh_to_xyz((lat, lon, 500e3 + 300e3 * ((k * 11) % n) / n))
        vel = [7500.0 * v for v in level_velocity(lat, lon, math.radians((k * 53) % 360))]
        rng = 700e3 + 400e3 * ((k * 7) % n) / n
        side = "left" if k % 3 == 0 else "right"
        tail = "," + ",".join(repr(c) for c in pos + vel) + f",{rng!r},{side}\n"
        pool.append(((pos, vel, rng, LEFT if side == "left" else RIGHT), tail))
    return pool


POOL = make_pool()


def feed(stream, n, bad_every=0):
    """Writes the header and n rows, row i carrying id i; every bad_every-th row
    (if any) has a value that is not a number."""
    try:
        stream.write(HEADER.encode())
        chunk = []
        for i in range(n):
            if bad_every and i % bad_every == bad_every - 1:
                chunk.append(f"{i},1,2,oops,4,5,6,7,right\n")
            else:
                chunk.append(str(i) + POOL[i % len(POOL)][1])
            if len(chunk) == 4096:
                stream.write("".join(chunk).encode())
                chunk = []
        stream.write("".join(chunk).encode())
    except BrokenPipeError:
        pass  # the tool stopped at a bad line and does not read the rest
    finally:
        try:
            stream.close()
        except BrokenPipeError:
            pass


def stream_through(tmp_path, n, threads, check_every=0):
    """Streams n generated rows through `table` on standard input; returns
    (rows seen, max RSS in KiB, status). Checks ids in order and, every
    check_every rows, the results against the library. The RSS is measured
    by GNU time, whose child is the tool alone (a child forked from this
    Python process would count the parent's pages too)."""
    rss_file = tmp_path / f"rss{n}"
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(rss_file), TOOL, "table",
                          "--threads", str(threads), "--quiet"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
    writer = threading.Thread(target=feed, args=(p.stdin, n))
    writer.start()
    try:
        header = p.stdout.readline().decode()
        assert header == HEADER.rstrip("\n") + ",latitude,longitude,height,look_angle," \
                                               "incidence_angle\n"
        seen = 0
        for line in p.stdout:
            i = int(line[:line.index(b",")])
            assert i == seen, f"row {seen} expected, got row {i}"
            if check_every and i % check_every == 0:
                pos, vel, rng, side = POOL[i % len(POOL)][0]
                got = [float(v) for v in line.decode().split(",")[9:]]
                want = degrees_out(geolocate(pos, vel, rng, 0.0, side))
                if not want[4] < 90.0:  # beyond the horizon: no ground point
                    want = (math.nan,) * 5
                assert_same(got, want, f"row {i}")
            seen += 1
        status = p.wait()
    finally:
        # A failed check must cost seconds, not the test's timeout: stop GNU
        # time and the tool (its child, hence the process group), which
        # unblocks the feeder, and wait for both.
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
        p.stdout.close()
        writer.join()
    return seen, int(rss_file.read_text().split()[-1]), status


def test_million_rows_flat_memory_and_in_order(tmp_path):
    small_rows, small_rss, small_status = stream_through(tmp_path, 10**5, 2)
    t0 = time.monotonic()
    rows, rss, status = stream_through(tmp_path, 10**6, 2, check_every=9973)
    elapsed = time.monotonic() - t0
    assert (small_status, status) == (0, 0)
    assert (small_rows, rows) == (10**5, 10**6)
    # Ten times the input must not need noticeably more memory: allow 20 %
    # and 4 MiB of allocator noise. Holding the input alone would take 130 MB.
    limit = 1.2 * small_rss + 4096
    print(f"max RSS: {small_rss} KiB for 1e5 rows, {rss} KiB for 1e6 rows; "
          f"1e6 rows in {elapsed:.2f} s")
    assert rss <= limit, f"max RSS want <= {limit:.0f} KiB, got {rss} KiB (1e5 rows: {small_rss})"


def run_bytes(threads, n, bad_every, extra):
    p = subprocess.Popen([TOOL, "table", "--threads", str(threads)] + extra,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    writer = threading.Thread(target=feed, args=(p.stdin, n, bad_every))
    writer.start()
    err = []
    errors = threading.Thread(target=lambda: err.append(p.stderr.read()))
    errors.start()
    out = p.stdout.read()
    writer.join()
    errors.join()
    return out, err[0], p.wait()


def test_threads_give_identical_output():
    # 60000 rows are 15 blocks of 4096; bad lines fall in several blocks.
    for bad_every, extra, status in [(0, [], 0), (7919, ["--keep-going"], 1), (45001, [], 2)]:
        one = run_bytes(1, 60000, bad_every, extra)
        eight = run_bytes(8, 60000, bad_every, extra)
        assert one[2] == status, one[1]
        assert one == eight, f"--threads 1 and 8 differ (bad_every {bad_every})"
        ids = [int(l.split(b",")[0]) for l in one[0].splitlines()[1:]]
        assert ids == list(range(len(ids)))
        if status == 2:
            # Stopped at the bad row, with every row before it written.
            assert len(ids) == 45000
            assert one[1] == b"geolocate: <stdin>:45002: column 4 (z): 'oops' is not a number\n"


def progress_output(extra, piped=False):
    """Runs `table` with standard error on a pseudo-terminal and rows arriving
    for 1.6 s; returns what appeared on the terminal. With piped, the results
    go into a pipe (drained by a thread), as into another program."""
    master, slave = pty.openpty()
    p = subprocess.Popen([TOOL, "table", "--threads", "2"] + extra, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE if piped else subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    if piped:
        threading.Thread(target=p.stdout.read, daemon=True).start()
    p.stdin.write(HEADER.encode())
    for k in range(16):
        p.stdin.write("".join(str(i) + POOL[i % len(POOL)][1]
                              for i in range(k * 5000, (k + 1) * 5000)).encode())
        p.stdin.flush()
        time.sleep(0.1)
    p.stdin.close()
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            break
        try:
            data = os.read(master, 4096)
        except OSError:  # the terminal closed with the child
            break
        if not data:
            break
        seen += data
    os.close(master)
    assert p.wait(timeout=10) == 0
    return seen.decode()


def test_progress_bar_on_terminal_only():
    shown = progress_output([])
    assert "rows/s" in shown and "80000 rows" in shown, shown
    # No bar (the count of rows without a ground point may be there).
    for shown in (progress_output(["--quiet"]), progress_output([], piped=True)):
        assert "rows/s" not in shown and "\r" not in shown.replace("\r\n", ""), shown


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                    reason="under AddressSanitizer the resident size is its shadow memory and "
                           "quarantine, not the tool's")
def test_memory_bounded_in_bytes_for_long_rows(tmp_path):
    """Rows carrying a 10 KB column: blocks close on bytes as well as rows and the
    blocks in flight do not grow with --threads, so the tool stays far below
    200 MB of resident memory (4096-row blocks, one per thread, took GBs)."""
    blob = "b" * 10000
    n = 20000  # 200 MB of input
    for threads in (2, 32):
        rss_file = tmp_path / f"rss{threads}"
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(rss_file), TOOL, "table",
                              "--threads", str(threads), "--quiet", "-o", os.devnull],
                             stdin=subprocess.PIPE, start_new_session=True)
        try:
            p.stdin.write(b"blob," + HEADER.encode())
            chunk = "".join(blob + "," + str(i) + POOL[i % len(POOL)][1]
                            for i in range(100)).encode()
            for _ in range(n // 100):
                p.stdin.write(chunk)
            p.stdin.close()
            assert p.wait(timeout=120) == 0
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        rss_mib = int(rss_file.read_text().split()[-1]) / 1024
        print(f"--threads {threads}: max RSS {rss_mib:.0f} MiB for {n} rows of 10 KB")
        assert rss_mib < 200, f"--threads {threads}: max RSS {rss_mib:.0f} MiB, want < 200"
