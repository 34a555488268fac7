# SPDX-License-Identifier: MIT
"""The caps the front ends apply before allocating for a file's declared
sizes (GEOLOCATE_METADATA_MAX_BYTES and GEOLOCATE_GRID_MAX_CELLS in
geolocate.h, where their reasons are given; a test checks these copies
against the header), and the package's one reader of metadata files."""

import gzip
import os

METADATA_MAX_BYTES = 268435456  # 256 MiB
GRID_MAX_CELLS = 4294967296.0


def read_metadata(path):
    """The bytes of a metadata file, plain or gzipped, refusing more than
    METADATA_MAX_BYTES once decompressed (a gzip bomb stops at the cap)."""
    path = os.fspath(path)
    if os.path.isdir(path):
        raise ValueError("%s is a directory, not a metadata file" % path)
    with open(path, "rb") as raw:
        head = raw.read(2)
    opener = gzip.open if head == b"\x1f\x8b" else open
    with opener(path, "rb") as f:
        data = f.read(METADATA_MAX_BYTES + 1)
    if len(data) > METADATA_MAX_BYTES:
        raise ValueError("%s holds more than %d MiB once decompressed: too large for a "
                         "product's metadata (a corrupt or hostile file?)"
                         % (path, METADATA_MAX_BYTES >> 20))
    return data
