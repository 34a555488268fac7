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


def matvec(m, v):
    """w = m v, each w[i] = (m[i,0] v[0] + m[i,1] v[1]) + m[i,2] v[2]."""
    m, v = _matrix("m", m), _vector("v", v)
    return np.stack([(m[..., i, 0] * v[..., 0] + m[..., i, 1] * v[..., 1]) + m[..., i, 2] * v[..., 2]
                     for i in range(3)], axis=-1)


def lincomb(k1, u, k2, v):
    """w = k1 u + k2 v, element by element; k1 and k2 broadcast over (...)."""
    k1, k2 = real_array("k1", k1)[..., None], real_array("k2", k2)[..., None]
    return k1 * _vector("u", u) + k2 * _vector("v", v)


def tranmat(a):
    """The transpose of a, shape (..., 3, 3)."""
    return np.ascontiguousarray(_matrix("a", a).swapaxes(-1, -2))


def norm(v):
    """Euclidean length sqrt((v0^2 + v1^2) + v2^2), without scaling (it
    overflows beyond about 1e154, as the library's does)."""
    v = _vector("v", v)
    return np.sqrt((v[..., 0] * v[..., 0] + v[..., 1] * v[..., 1]) + v[..., 2] * v[..., 2])
