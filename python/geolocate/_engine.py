# SPDX-License-Identifier: MIT
"""Checking arrays and driving the library's batch routines over them.

Every operand of a batch call is an array whose shape is the broadcast
sample shape followed by its core shape: () for a scalar per sample, (3,)
for a triple, (9,) for a matrix. The sample axes are merged wherever every
operand allows it, so that the innermost run is as long as possible; the
batch routine is then called once per run (once in all for contiguous or
broadcast-scalar operands), never once per sample. Runs are split over a
thread pool; ctypes releases the GIL for the length of each call, and the
library guarantees that slices give the same bits as one call.
"""

import os
import queue
import threading

import numpy as np

from . import _limits

F8 = np.dtype(np.float64)
I4 = np.dtype(np.int32)

# Below this many samples per thread the pool costs more than it saves.
MIN_PER_THREAD = 8192
# Runs shorter than this over many rows: copy the inputs to make one run.
SHORT_RUN = 256

_pool = None
_pool_lock = threading.Lock()


def cpu_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # pragma: no cover - not Linux
        return os.cpu_count() or 1


class _Pool:
    """Daemon threads running the functions put on one queue. Daemon, so
    that an interrupt while they start (or a pool a fork left behind) never
    keeps the interpreter from exiting."""

    def __init__(self, n):
        self._tasks = queue.SimpleQueue()
        for i in range(n):
            threading.Thread(target=self._loop, name="geolocate-%d" % i, daemon=True).start()

    def _loop(self):
        while True:
            self._tasks.get()()

    def submit(self, fn):
        self._tasks.put(fn)


def _executor():
    global _pool
    with _pool_lock:
        if _pool is None:
            _pool = _Pool(cpu_count())
        return _pool


def _forget_pool_in_child():
    """A forked child inherits the pool without its threads (and perhaps its
    lock held): work handed to it would never run. The child drops both and
    makes a new pool on demand."""
    global _pool, _pool_lock
    _pool = None
    _pool_lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_pool_in_child)


def thread_count(threads):
    if threads is None:
        return cpu_count()
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError("threads must be a positive integer or None (all cores), got %r"
                         % (threads,))
    return int(threads)


def is_dask(x):
    return type(x).__module__.split(".")[0] == "dask"


# --- checking ------------------------------------------------------------------


def refuse_masked(name, x):
    if isinstance(x, np.ma.MaskedArray):
        raise TypeError("%s is a masked array, which the library cannot honour (its masked "
                        "samples would be geolocated as the values under the mask); pass "
                        "%s.filled(np.nan) to get NaN results there" % (name, name))


def real_array(name, x):
    """x as an aligned float64 array; TypeError for anything that is not real
    numbers (booleans included) and for masked arrays."""
    refuse_masked(name, x)
    try:
        a = np.asarray(x)
    except Exception as e:  # ragged lists and the like
        raise TypeError("%s must be an array of real numbers: %s" % (name, e)) from None
    if a.dtype.kind not in "iuf":
        raise TypeError("%s must be an array of real numbers, got dtype %s" % (name, a.dtype))
    # The library loads whole doubles: an unaligned view is copied.
    return np.require(a.astype(F8, copy=False), requirements="A")


def check_latitude(name, lat, deg):
    """Refuse latitudes beyond a pole (NaN passes, to give NaN results)."""
    limit = 90.0 if deg else 0.5 * np.pi
    with np.errstate(invalid="ignore"):
        bad = np.abs(lat) > limit
    if np.any(bad):
        raise ValueError("%s must be within -90 to 90 degrees (pi/2 rad), got %r%s"
                         % (name, float(np.asarray(lat)[bad].flat[0]), " degrees" if deg else ""))


def check_cells(what, shape, hint):
    """ValueError saying the size, before a grid of this shape is allocated,
    when it has more cells than the header's GEOLOCATE_GRID_MAX_CELLS."""
    cells = 1
    for n in shape:
        cells *= int(n)
    if cells > _limits.GRID_MAX_CELLS:
        raise ValueError("%s of %s = %d cells is more than the %d (GEOLOCATE_GRID_MAX_CELLS) a "
                         "grid in memory may have; %s" % (
                             what, " x ".join(str(int(n)) for n in shape), cells,
                             _limits.GRID_MAX_CELLS, hint))


# The span of datetime64[ns], the unit every time is taken to: int64
# nanoseconds from 1970 (the most negative value is NaT).
NS_RANGE = "1677-09-21T00:12:43.145224193 to 2262-04-11T23:47:16.854775807"


def datetime_ns(name, t):
    """datetime64 values t as datetime64[ns], exactly. ValueError naming
    ``name`` for NaT (not a time) and for times outside NS_RANGE, which
    NumPy's conversion wraps without a word (1600-01-01 would become
    2184-07-20)."""
    a = np.asarray(t)
    if a.dtype.kind != "M":
        raise TypeError("%s must be numpy.datetime64, got dtype %s" % (name, a.dtype))
    nat = np.isnat(a)
    if nat.any():
        if a.ndim == 0:
            raise ValueError("%s is NaT (not a time)" % name)
        raise ValueError("%s: NaT (not a time) at index %d of %d"
                         % (name, np.flatnonzero(nat.ravel())[0], a.size))
    ns = a.astype("datetime64[ns]")
    # A coarser unit holds times the nanosecond cannot: such a time does not
    # come back from nanoseconds unchanged. Finer units (ps, fs, as) span
    # less than the nanosecond and only lose their digits.
    if np.datetime_data(a.dtype)[0] not in ("ps", "fs", "as"):
        bad = ns.astype(a.dtype) != a
        if bad.any():
            v = a.ravel()[np.flatnonzero(bad.ravel())[0]]
            raise ValueError("%s: %s is outside the times datetime64[ns] can hold (%s)"
                             % (name, v, NS_RANGE))
    return ns


def seconds_from(name, t, epoch, epoch_name="the epoch"):
    """datetime64 values t as seconds from the datetime64[ns] epoch: whole
    nanoseconds from it (int64, exact), divided once by 1e9. ValueError
    naming ``name`` for NaT, for times datetime64[ns] cannot hold (see
    datetime_ns) and for times more than 292 years from the epoch, whose
    nanoseconds would wrap (epoch_name says whose epoch)."""
    if epoch is None or np.isnat(np.datetime64(epoch)):
        raise TypeError("%s: times as datetime64 need an epoch, and there is none" % name)
    a = np.asarray(t)
    ns, e = datetime_ns(name, a).view(np.int64), np.datetime64(epoch, "ns").view(np.int64)
    # A float difference is monotone, so >= 2^63 holds for every difference
    # too large for int64.
    far = np.abs(ns.astype(np.float64) - float(e)) >= 2.0 ** 63
    if far.any():
        raise ValueError("%s: %s is more than 292 years from %s %s"
                         % (name, a.ravel()[np.flatnonzero(far.ravel())[0]], epoch_name, epoch))
    return np.asarray(ns - e, dtype=np.float64) / 1e9


def check_dtype(name, x):
    """The dtype check of real_array, for arrays (Dask) that are not converted."""
    kind = np.dtype(x.dtype).kind
    if kind not in "iuf":
        raise TypeError("%s must be an array of real numbers, got dtype %s" % (name, x.dtype))


def check_triple(name, shape):
    if len(shape) == 0 or shape[-1] != 3:
        raise ValueError("%s must have shape (..., 3), got %s" % (name, tuple(shape)))


def broadcast_shape(named_shapes):
    try:
        return np.broadcast_shapes(*(s for _, s in named_shapes))
    except ValueError:
        desc = ", ".join("%s %s" % (n, tuple(s)) for n, s in named_shapes)
        raise ValueError("shapes do not broadcast: " + desc) from None


def out_array(name, out, shape, inputs, core=()):
    """Check an out= array: float64, writeable, of the right shape, sharing
    no memory with any input."""
    if not isinstance(out, np.ndarray):
        raise TypeError("%s must be a NumPy array, got %s" % (name, type(out).__name__))
    want = tuple(shape) + tuple(core)
    if out.shape != want:
        raise ValueError("%s has shape %s, want %s" % (name, out.shape, want))
    if out.dtype != F8:
        raise TypeError("%s must have dtype float64, got %s" % (name, out.dtype))
    if not out.flags.writeable:
        raise ValueError("%s is read-only" % name)
    refuse_masked(name, out)
    if not distinct_elements(out):
        raise ValueError("%s has elements that share memory (a zero or overlapping stride, as "
                         "from broadcast_to or as_strided): every sample needs its own "
                         "element" % name)
    for a in inputs:
        if isinstance(a, np.ndarray) and overlap(out, a):
            raise ValueError("%s shares memory with an input; the library's outputs must not "
                             "overlap its inputs" % name)
    return out


def distinct_elements(a):
    """Whether no two elements of a share memory."""
    dims = sorted((abs(st), n) for st, n in zip(a.strides, a.shape) if n > 1)
    span = a.itemsize
    for st, n in dims:
        if st < span:
            break
        span += st * (n - 1)
    else:
        return True  # each axis steps over the whole of the faster ones
    # An interleaved layout: compare the elements' offsets themselves.
    offsets = np.zeros(1, np.int64)
    for st, n in zip(a.strides, a.shape):
        offsets = (offsets[:, None] + st * np.arange(n, dtype=np.int64)).ravel()
    offsets.sort()
    return bool(np.all(np.diff(offsets) >= a.itemsize))


def overlap(a, b):
    """Whether a and b share an element: exact for the strided views that
    occur (columns of one block, say), and True when NumPy gives up."""
    if not np.may_share_memory(a, b):
        return False
    try:
        return np.shares_memory(a, b, max_work=100000)
    except np.TooHardError:
        return True


def check_disjoint(named):
    for i, (n1, a) in enumerate(named):
        for n2, b in named[i + 1:]:
            if overlap(a, b):
                raise ValueError("%s and %s share memory" % (n1, n2))


# --- running ---------------------------------------------------------------------


class Operand:
    """An array broadcast to sample shape + core shape, with its element size.

    Inputs whose core is not contiguous are copied; outputs must already
    have a contiguous core (see ``output_buffer``)."""

    __slots__ = ("arr", "output", "itemsize")

    def __init__(self, arr, shape, core=(), output=False):
        arr = np.asarray(arr)
        want = tuple(shape) + tuple(core)
        if arr.shape != want:
            arr = np.broadcast_to(arr, want)
        if not output and not _core_contiguous(arr, len(core)):
            arr = np.ascontiguousarray(arr)
        self.arr = arr
        self.output = output
        self.itemsize = arr.dtype.itemsize

    def sample_strides(self, nd):
        s = self.arr.strides[:nd]
        if any(x % self.itemsize for x in s):
            return None
        return [x // self.itemsize for x in s]


def _core_contiguous(arr, ncore):
    step = arr.itemsize
    for i in range(arr.ndim - 1, arr.ndim - 1 - ncore, -1):
        if arr.shape[i] != 1 and arr.strides[i] != step:
            return False
        step *= arr.shape[i]
    return True


def output_buffer(out, ncore):
    """The array the library writes into for an out= array: the array itself
    when its core is contiguous and its strides whole elements, otherwise a
    fresh array to be copied back with ``np.copyto(out, buffer)``."""
    if (out.flags.aligned and _core_contiguous(out, ncore)
            and all(x % out.itemsize == 0 for x in out.strides)):
        return out
    return np.empty(out.shape, out.dtype)


def _layout(shape, ops):
    """Merge sample axes. Returns (outer_shape, outer_strides per op (bytes),
    inner_n, inner_stride per op (elements)), or None when some stride is
    not a whole number of elements."""
    nd = len(shape)
    strides = []
    for op in ops:
        s = op.sample_strides(nd)
        if s is None:
            return None
        strides.append(s)
    axes = [i for i in range(nd) if shape[i] != 1]
    if not axes:
        return (), [[] for _ in ops], 1, [0] * len(ops)
    # Merge from the innermost axis outwards while every operand allows it.
    last = axes[-1]
    inner_n = shape[last]
    k = len(axes) - 2
    while k >= 0 and all(s[axes[k]] == s[last] * inner_n for s in strides):
        inner_n *= shape[axes[k]]
        k -= 1
    outer = axes[:k + 1]
    inner_strides = [s[last] for s in strides]
    outer_shape = tuple(shape[a] for a in outer)
    outer_strides = [[s[a] * op.itemsize for a in outer] for s, op in zip(strides, ops)]
    return outer_shape, outer_strides, inner_n, inner_strides


def run(call, shape, ops, threads):
    """Call ``call(n, addresses, strides)`` over all samples of ``shape``,
    with one address and one stride (in elements) per operand.

    ops: list of Operand, inputs and outputs alike; outputs writeable and
    sharing no memory with anything else."""
    nthreads = thread_count(threads)  # checked whatever the size
    total = int(np.prod(shape, dtype=np.int64))
    if total == 0:
        return
    lay = _layout(shape, ops)
    if lay is None or (lay[2] < SHORT_RUN and int(np.prod(lay[0], dtype=np.int64)) > 16):
        # Short runs over many rows (or odd strides): copy the inputs into
        # contiguous arrays so that the runs merge.
        for op in ops:
            if not op.output:
                op.arr = np.ascontiguousarray(op.arr)
        lay = _layout(shape, ops)
    outer_shape, outer_strides, inner_n, inner_strides = lay
    bases = [op.arr.ctypes.data for op in ops]
    sizes = [op.itemsize for op in ops]

    if outer_shape:
        runs = [[b + sum(i * s for i, s in zip(idx, os_)) for b, os_ in zip(bases, outer_strides)]
                for idx in np.ndindex(*outer_shape)]
    else:
        runs = [bases]

    nthreads = min(nthreads, max(1, total // MIN_PER_THREAD))
    if nthreads == 1:
        for addrs in runs:
            call(inner_n, addrs, inner_strides)
        return

    # Work items: whole runs when there are plenty, else runs cut into
    # pieces; several per thread, taken from a shared queue, so that a
    # thread the system delays does not hold up the rest.
    want = 4 * nthreads
    if len(runs) >= want:
        items = [(inner_n, r) for r in runs]
    else:
        cut = max(1, -(-(inner_n * len(runs)) // want))
        items = []
        for addrs in runs:
            for start in range(0, inner_n, cut):
                items.append((min(cut, inner_n - start),
                              [a + start * st * sz for a, st, sz in zip(addrs, inner_strides, sizes)]))
    run_items(lambda item: call(item[0], item[1], inner_strides), items, nthreads)


def run_items(do, items, nthreads, meanwhile=None):
    """Call ``do(item)`` for every item on ``nthreads`` of the shared pool's
    threads, the items taken in turn from one queue, so that a thread the
    system delays does not hold up the rest. Returns when every call has
    ended; the first exception of a call is raised then, after the rest
    have stopped taking items. ``meanwhile()``, if given, runs on the
    calling thread while the pool works; an exception from it stops the
    pool's threads taking items and is raised once their calls have ended.

    Each thread takes the GIL as few times as it can: an item is taken by
    one next() on a list iterator (atomic under the GIL, no lock), and the
    caller is woken once, by the last thread to end. With 15 threads a
    lock around every item and a wake-up of the caller per item cost as
    much as a short batch call itself, each hand-over of the GIL waiting
    on a thread the system has to schedule first."""
    pending = iter(list(items))
    stopped = []   # not empty: hand out no more items
    errors = []    # the calls' exceptions, in the order they were raised
    ended = []     # one entry per thread that has returned
    done = threading.Event()

    def work():
        try:
            for item in pending:
                if stopped:
                    return
                try:
                    do(item)
                except BaseException as e:
                    errors.append(e)
                    stopped.append(True)
                    return
        finally:
            ended.append(True)
            if len(ended) == nthreads:
                done.set()

    try:
        pool = _executor()
        for _ in range(nthreads):
            pool.submit(work)
        if meanwhile is not None:
            meanwhile()
        # Woken by the last thread; the timeout only lets an interrupt that
        # is not a signal (_thread.interrupt_main) be seen meanwhile.
        while not done.wait(0.05):
            pass
    except BaseException:
        # KeyboardInterrupt, say: the outputs belong to the caller, who may
        # free them as soon as this returns. Hand out no more work and wait
        # for the threads, whose calls already running are each one item, a
        # fraction of the whole, before letting the exception go.
        stopped.append(True)
        while True:
            try:
                while not done.wait(0.05):
                    pass
                break
            except BaseException:  # a second Ctrl-C: the calls must still end
                continue
        raise
    if errors:
        raise errors[0]


def flat_operands(shape, arrays):
    """The arrays as flat views of ``shape``'s samples, when each is a scalar
    (0-d) or a C-contiguous array of exactly that shape (the common case of
    whole images and point lists); None otherwise."""
    out = []
    for a in arrays:
        if a.ndim == 0:
            out.append(a)
        elif a.shape == tuple(shape) and a.flags.c_contiguous:
            out.append(a.reshape(-1))
        else:
            return None
    return out


_scratch = threading.local()


def scratch(rows, cols):
    """A (rows, cols) float64 work block of the calling thread's own, kept
    between calls: the chunked paths fill one per chunk, and a fresh
    allocation of that size each time would map and unmap pages, whose TLB
    shootdowns stall every thread of the process."""
    buf = getattr(_scratch, "buf", None)
    if buf is None or buf.shape[0] < rows or buf.shape[1] != cols:
        buf = np.empty((rows, cols))
        _scratch.buf = buf
    return buf[:rows]


# Samples of the smallest chunk run_chunks hands a thread when it gives a
# thread more than one: each chunk costs a few hand-overs of the GIL
# (tens of microseconds each on a loaded machine), which a chunk of this
# size (some milliseconds of work) hides.
MIN_CHUNK = 131072

# The same for a part that is one library call, the GIL released
# throughout (no NumPy work around it): a chunk costs one hand-over of the
# GIL, which 16,384 samples (a millisecond or more of work) hide, and
# more chunks a thread let the others take over the work of a thread that
# shares its core with another process.
MIN_CALL_CHUNK = 16384


def run_chunks(part, total, threads, meanwhile=None, min_chunk=MIN_CHUNK):
    """Call ``part(start, stop)`` over [0, total) in contiguous chunks on the
    pool's threads (run_items' discipline), so that the per-sample NumPy work
    around a batch call (unit conversion, packing, unpacking: ufuncs release
    the GIL) is split over the threads with the call itself, and every page
    of a fresh result is first touched by the thread that fills it. One
    chunk a thread, or up to four where each still holds ``min_chunk``
    samples (so that a thread the system delays leaves its later chunks to
    the others). A chunk's results depend on that chunk alone.
    ``meanwhile()`` as for run_items (on one thread: before the part)."""
    nthreads = min(thread_count(threads), max(1, total // MIN_PER_THREAD))
    if nthreads == 1:
        if meanwhile is not None:
            meanwhile()
        part(0, total)
        return
    chunks = min(4 * nthreads, max(nthreads, total // min_chunk))
    cut = -(-total // chunks)
    run_items(lambda a: part(a, min(a + cut, total)), range(0, total, cut), nthreads,
              meanwhile)


def parallel_map(fn, items, threads):
    """[fn(x) for x in items], on up to ``threads`` pool threads (None: all
    cores), with run_items' discipline: an interrupt stops handing out
    items and waits for the calls already running, which may write into
    the caller's arrays, before it is raised."""
    items = list(items)
    nthreads = min(thread_count(threads), len(items))
    if nthreads <= 1:
        return [fn(x) for x in items]
    results = [None] * len(items)

    def do(k):
        results[k] = fn(items[k])

    run_items(do, range(len(items)), nthreads)
    return results
