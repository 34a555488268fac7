# SPDX-License-Identifier: MIT
"""The thread pool under an interrupt and across fork()."""

import _thread
import multiprocessing
import threading
import time

import numpy as np
import pytest

import geolocate as gl
from geolocate import _engine


def test_interrupt_waits_for_the_calls_already_running():
    """A KeyboardInterrupt while the pool works must not leave the call while
    pool threads still write into the caller's outputs (which the caller may
    free at once): no more work is handed out, and every running call ends
    before the exception comes through."""
    running = []
    finished = []
    lock = threading.Lock()

    def call(n, addrs, strides):
        with lock:
            running.append(n)
            first = len(running) == 1
        if first:
            _thread.interrupt_main()  # Ctrl-C, delivered to the main thread
        time.sleep(0.2)
        with lock:
            finished.append(n)

    shape = (64 * _engine.MIN_PER_THREAD,)
    ops = [_engine.Operand(np.zeros(shape), shape, output=True)]
    with pytest.raises(KeyboardInterrupt):
        _engine.run(call, shape, ops, 4)
    with lock:
        assert len(finished) == len(running), "calls still running after the interrupt"
        started = len(running)
    time.sleep(0.5)
    assert len(running) == started, "work handed out after the interrupt"
    assert started < 16  # the rest of the 16 items were never started


def _child_geolocates(queue):
    r = np.linspace(800e3, 900e3, 4 * _engine.MIN_PER_THREAD)
    res = gl.geolocate([4.9e6, 0.9e6, 4.6e6], [-2e3, 1e3, 7e3], r, threads=4)
    queue.put(int(np.isfinite(res.latitude).sum()))


def test_a_forked_child_gets_a_pool_of_its_own():
    r = np.linspace(800e3, 900e3, 4 * _engine.MIN_PER_THREAD)
    parent = gl.geolocate([4.9e6, 0.9e6, 4.6e6], [-2e3, 1e3, 7e3], r, threads=4)
    assert _engine._pool is not None  # the pool exists, with its threads
    ctx = multiprocessing.get_context("fork")
    for _ in range(3):
        queue = ctx.Queue()
        child = ctx.Process(target=_child_geolocates, args=(queue,))
        child.start()
        child.join(timeout=30)
        if child.is_alive():
            child.kill()
            child.join()
            pytest.fail("a forked child hangs in its first threaded call")
        assert child.exitcode == 0
        assert queue.get(timeout=5) == int(np.isfinite(parent.latitude).sum())
