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
