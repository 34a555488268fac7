# SPDX-License-Identifier: MIT
"""The package's private plumbing, shared by its public modules: the look
side and ellipsoid arguments, array shapes, Dask detection, output buffers,
packing of coordinate arrays and pointers for ctypes. Nothing here is
public: a public function calls down into this module, never back up into
another public one.
"""

import ctypes
import enum
from typing import Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _engine
from ._engine import I4, check_triple, real_array
from .ellipsoid import Ellipsoid

class LookSide(enum.IntEnum):
    """The side the radar looks to, relative to the flight direction. The
    values are the library's codes, which it uses as a signed multiplier."""

    RIGHT = -1
    LEFT = 1


LOOK_RIGHT = LookSide.RIGHT
LOOK_LEFT = LookSide.LEFT

# An ellipsoid argument: an Ellipsoid or an (a, e2) pair.
EllipsoidLike = Union[Ellipsoid, Tuple[float, float]]
LookSideLike = Union[LookSide, int, str, ArrayLike]


# --- argument handling ----------------------------------------------------------


def _ellipsoid(e):
    if isinstance(e, Ellipsoid):
        return e
    if isinstance(e, tuple) and len(e) == 2:
        return Ellipsoid(*e)
    raise TypeError("ellipsoid must be an Ellipsoid (e.g. geolocate.WGS84) or an (a, e2) "
                    "tuple, got %r" % (e,))


def _any_dask(*xs):
    return any(_engine.is_dask(x) for x in xs)


def _shape_of(name, x, core=0):
    """Shape (sample part) of x without converting it; checks the dtype."""
    if _engine.is_dask(x):
        _engine.check_dtype(name, x)
        shape = tuple(x.shape)
        if any(s != s for s in shape):  # NaN: chunks of unknown size
            raise ValueError("%s is a Dask array of unknown chunk sizes (shape %s), as after "
                             "boolean indexing; call %s.compute_chunk_sizes() first"
                             % (name, shape, name))
    else:
        shape = real_array(name, x).shape
    if core:
        check_triple(name, shape)
        return shape[:-1]
    return shape


def _rad(x):
    return np.asarray(np.radians(x))


# The factors np.radians and np.degrees multiply by (each is one
# multiplication by a double, the one nearest pi / 180 and 180 / pi): the
# library's latlon_batch_arrays, given them as its angle scale, converts
# degrees to the same bits as those functions. Taken from the functions
# themselves (x times the factor, at x = 1, is the factor).
RAD_PER_DEG = float(np.radians(1.0))
DEG_PER_RAD = float(np.degrees(1.0))


def _plain(shape, res):
    """NumPy's convention: a result of sample shape () is a scalar."""
    if shape != ():
        return res
    if isinstance(res, tuple):
        return type(res)(*(np.float64(r) if np.ndim(r) == 0 else r for r in res))
    return np.float64(res) if np.ndim(res) == 0 else res


def _no_out_with_dask(out):
    if out is not None:
        raise TypeError("out= is not supported with Dask arrays")


def _ptr(a):
    return ctypes.addressof(a)


def _triple_out_arrays(names, out, shape, inputs):
    """The three out= arrays, checked (each an out= array, no two sharing
    memory)."""
    if len(out) != 3:
        raise ValueError("out must be a sequence of %d arrays (%s)" % (3, ", ".join(names)))
    outs = [_engine.out_array("out[%d] (%s)" % (i, n), o, shape, inputs)
            for i, (n, o) in enumerate(zip(names, out))]
    _engine.check_disjoint(list(zip(names, outs)))
    return outs


def _triple_out(names, out, shape, inputs):
    """(buffer of shape (..., 3), the caller's three out arrays or None,
    whether the buffer is those arrays themselves).

    out may be None, or a sequence of three arrays; when the three are
    interleaved views of one (..., 3) array they are written directly."""
    if out is None:
        return np.empty(tuple(shape) + (3,)), None, False
    outs = _triple_out_arrays(names, out, shape, inputs)
    a, b, c = outs
    if (a.strides == b.strides == c.strides and a.flags.aligned
            and b.ctypes.data == a.ctypes.data + 8 and c.ctypes.data == a.ctypes.data + 16
            and all(s % 8 == 0 for s in a.strides)):
        view = np.lib.stride_tricks.as_strided(a, tuple(shape) + (3,), a.strides + (8,))
        return view, outs, True
    return np.empty(tuple(shape) + (3,)), outs, False


def _finish_triple(buf, outs, direct, deg_mask, wrap):
    parts = [buf[..., i] for i in range(3)]
    if outs is None:
        return wrap(*(np.degrees(p) if d else p for p, d in zip(parts, deg_mask)))
    for p, o, d in zip(parts, outs, deg_mask):
        if d:
            np.degrees(p, out=o)
        elif not direct:
            np.copyto(o, p)
    return wrap(*outs)


def _single_out(name, out, shape, inputs, core=()):
    if out is None:
        return np.empty(tuple(shape) + tuple(core)), None
    o = _engine.out_array(name, out, shape, inputs, core)
    buf = _engine.output_buffer(o, len(core))
    return buf, (o if buf is not o else None)


def _done(buf, copy_to):
    if copy_to is not None:
        np.copyto(copy_to, buf)
        return copy_to
    return buf


def _pack(arrays, shape, deg_mask=None):
    """Broadcast arrays into one (..., k) contiguous array (the triples the
    library reads), converting the ones flagged in deg_mask from degrees."""
    packed = np.empty(tuple(shape) + (len(arrays),))
    for i, a in enumerate(arrays):
        if deg_mask is not None and deg_mask[i]:
            np.radians(a, out=packed[..., i])
        else:
            packed[..., i] = a
    return packed


# --- geodetic and ECEF ------------------------------------------------------------


def _look_side(look_side):
    if _engine.is_dask(look_side):
        raise TypeError("look_side must be LOOK_RIGHT, LOOK_LEFT or a NumPy array of them, "
                        "not a Dask array")
    if isinstance(look_side, str):
        look_side = look_side.lower()
        if look_side not in ("right", "left"):
            raise ValueError("look_side must be LOOK_RIGHT, LOOK_LEFT, 'right' or 'left', got %r"
                             % look_side)
        return np.asarray(LOOK_RIGHT if look_side == "right" else LOOK_LEFT, I4)
    a = np.asarray(look_side)
    if a.dtype.kind not in "iu":
        raise TypeError("look_side must be LOOK_RIGHT (-1) or LOOK_LEFT (+1) (integers), got %r"
                        % (look_side,))
    bad = (a != -1) & (a != 1)
    if bad.any():
        raise ValueError("look_side must be LOOK_RIGHT (-1) or LOOK_LEFT (+1), got %r"
                         % (a[bad].flat[0],))
    return a.astype(I4)
