# SPDX-License-Identifier: MIT
"""Optional dependencies, imported only when a feature needs them, with an
error that names the Debian package to install."""

import importlib
from types import ModuleType


def require(module: str, debian_package: str, feature: str) -> ModuleType:
    """Import ``module`` or raise ImportError saying what provides it.

    Parameters
    ----------
    module : str
        Dotted module name, e.g. ``"dask.array"``.
    debian_package : str
        The Debian package that provides it, e.g. ``"python3-dask"``.
    feature : str
        What needs it, for the message.

    Returns
    -------
    module
        The imported module.
    """
    try:
        return importlib.import_module(module)
    except ImportError as e:
        raise ImportError("%s needs %s, which is not installed (Debian package %s): %s"
                          % (feature, module.split(".")[0], debian_package, e)) from e
