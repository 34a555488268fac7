# SPDX-License-Identifier: MIT
"""The library's vector and matrix helpers over arrays of triples.

Products, sums and the square root are correctly rounded IEEE operations
in NumPy as in C, so these are computed with NumPy in the library's order
and association and equal matvec_, lincomb_, tranmat_ and norm_ bit for
bit. Matrices are (..., 3, 3) arrays indexed m[..., i, j] (row i, column j);
the library's column-by-column storage is an implementation detail of the
C interface.
"""

import numpy as np
from numpy.typing import ArrayLike

from ._engine import check_triple, real_array

__all__ = ["matvec", "lincomb", "tranmat", "norm"]


def _matrix(name, m):
    m = real_array(name, m)
    if m.shape[-2:] != (3, 3):
        raise ValueError("%s must have shape (..., 3, 3), got %s" % (name, m.shape))
    return m


def _vector(name, v):
    v = real_array(name, v)
    check_triple(name, v.shape)
    return v


def matvec(m: ArrayLike, v: ArrayLike) -> np.ndarray:
    """Matrix times vector, as matvec_ forms it.

    Parameters
    ----------
    m : array_like
        Matrices, shape (..., 3, 3), m[..., i, j] row i, column j.
    v : array_like
        Triples, shape (..., 3).

    Returns
    -------
    ndarray
        w, shape (..., 3), each w[i] = (m[i,0] v[0] + m[i,1] v[1]) + m[i,2] v[2].
    """
    m, v = _matrix("m", m), _vector("v", v)
    return np.stack([(m[..., i, 0] * v[..., 0] + m[..., i, 1] * v[..., 1]) + m[..., i, 2] * v[..., 2]
                     for i in range(3)], axis=-1)


def lincomb(k1: ArrayLike, u: ArrayLike, k2: ArrayLike, v: ArrayLike) -> np.ndarray:
    """Linear combination k1 u + k2 v, element by element, as lincomb_.

    Parameters
    ----------
    k1, k2 : array_like
        Scalars, broadcast over (...).
    u, v : array_like
        Triples, shape (..., 3).

    Returns
    -------
    ndarray
        Shape (..., 3).
    """
    k1, k2 = real_array("k1", k1)[..., None], real_array("k2", k2)[..., None]
    return k1 * _vector("u", u) + k2 * _vector("v", v)


def tranmat(a: ArrayLike) -> np.ndarray:
    """Transpose, as tranmat_.

    Parameters
    ----------
    a : array_like
        Matrices, shape (..., 3, 3).

    Returns
    -------
    ndarray
        The transposes, shape (..., 3, 3), C-contiguous.
    """
    return np.ascontiguousarray(_matrix("a", a).swapaxes(-1, -2))


def norm(v: ArrayLike) -> np.ndarray:
    """Euclidean length sqrt((v0^2 + v1^2) + v2^2), as norm_, without
    scaling (it overflows beyond about 1e154, as the library's does).

    Parameters
    ----------
    v : array_like
        Triples, shape (..., 3).

    Returns
    -------
    ndarray
        Shape (...).
    """
    v = _vector("v", v)
    return np.sqrt((v[..., 0] * v[..., 0] + v[..., 1] * v[..., 1]) + v[..., 2] * v[..., 2])
