# SPDX-License-Identifier: MIT
"""The package's release; its major number must be the library's."""

__version__ = "1.0.0"
