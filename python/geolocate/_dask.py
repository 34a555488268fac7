# SPDX-License-Identifier: MIT
"""Dask arrays in and out: the NumPy functions applied chunk by chunk.

Each function of the package that accepts Dask arrays builds one
``dask.array.blockwise`` layer whose blocks call the NumPy version with
``threads=1`` (Dask supplies the parallelism). Triple (and other core) axes
are kept in one chunk; the sample axes are broadcast and chunked alike.
The block functions are module-level and their arguments picklable, so the
graph runs on a ``dask.distributed`` cluster of worker processes, each of
which loads the library itself (through ``GEOLOCATE_LIBRARY`` or the
installed package).
"""

import numpy as np

from ._optional import require

SAMPLE = "abcdefghijklmnop"
IN_CORE = "wxyz"
OUT_CORE = "UVW"


# Blocks of one lazy array at most. Dask keeps a chunk entry and a task per
# block and its scheduler spends of the order of a millisecond on each, so a
# million blocks is some fifteen minutes of overhead before any is computed
# (and 10^9 of them a MemoryError while the chunks are listed).
BLOCKS_MAX = 10 ** 6


def check_blocks(name, shape, chunks):
    """ValueError when chunks (as dask.array takes them) would cut shape into
    more than BLOCKS_MAX blocks; counted without listing the chunks. Forms
    other than a number, -1/None or a tuple per axis (such as "auto") are
    counted at Dask's configured chunk size."""
    per_axis = chunks if isinstance(chunks, tuple) else (chunks,) * len(shape)
    if len(per_axis) != len(shape):
        return  # Dask's own error says what is wrong
    blocks = 1
    for n, c in zip(shape, per_axis):
        if isinstance(c, tuple):
            blocks *= max(1, len(c))
        elif c is None or (isinstance(c, (int, np.integer)) and (c == -1 or c >= n)):
            pass
        elif isinstance(c, (int, np.integer)) and c > 0:
            blocks *= -(-int(n) // int(c))
        else:
            require("dask.array", "python3-dask", "Dask arrays")  # sets array.chunk-size
            import dask
            size = dask.utils.parse_bytes(dask.config.get("array.chunk-size"))
            cells = 1
            for m in shape:
                cells *= int(m)
            blocks = max(blocks, -(-cells * 8 // size))
            break
    if blocks > BLOCKS_MAX:
        raise ValueError("%s: chunks %r cut %s into %d blocks, more than the %d a lazy array "
                         "may have here; give larger chunks" % (
                             name, chunks, " x ".join(str(int(n)) for n in shape), blocks,
                             BLOCKS_MAX))


def apply(block, args, cores, shape, out_core, dtype=np.float64):
    """block(*numpy_blocks) -> ndarray of shape block_sample_shape + out_core.

    args: arrays (Dask, NumPy or scalars); cores: the number of trailing
    core axes of each; shape: the broadcast sample shape (checked)."""
    da = require("dask.array", "python3-dask", "Dask arrays")

    nd = len(shape)
    if nd > len(SAMPLE):
        raise ValueError("at most %d sample dimensions with Dask arrays" % len(SAMPLE))
    pairs = []
    for a, c in zip(args, cores):
        x = da.asarray(a)
        x = da.broadcast_to(x, tuple(shape) + tuple(x.shape[x.ndim - c:]))
        if c:
            x = x.rechunk({i: -1 for i in range(nd, nd + c)})
        pairs += [x, SAMPLE[:nd] + IN_CORE[:c]]
    out_ind = SAMPLE[:nd] + OUT_CORE[:len(out_core)]
    return da.blockwise(block, out_ind, *pairs,
                        new_axes={OUT_CORE[i]: n for i, n in enumerate(out_core)},
                        concatenate=True, dtype=dtype,
                        meta=np.empty((0,) * len(out_ind), dtype))
