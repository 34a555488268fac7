# SPDX-License-Identifier: MIT
"""The caps the front ends apply before allocating for a file's declared
sizes (GEOLOCATE_METADATA_MAX_BYTES and GEOLOCATE_GRID_MAX_CELLS in
geolocate.h, where their reasons are given; a test checks these copies
against the header), and the package's one reader of metadata files."""

import gzip
import os
import zlib

METADATA_MAX_BYTES = 268435456  # 256 MiB
GRID_MAX_CELLS = 4294967296.0


def _too_large(source):
    return ValueError("%s holds more than %d MiB once decompressed: too large for a product's "
                      "metadata (a corrupt or hostile file?)" % (source, METADATA_MAX_BYTES >> 20))


def gunzip(data, source):
    """The bytes of a gzip stream (concatenated members included), refusing
    more than METADATA_MAX_BYTES of output: a gzip bomb stops at the cap, not
    when the memory runs out. OSError for a damaged stream."""
    out = []
    size = 0
    while data:
        d = zlib.decompressobj(16 + zlib.MAX_WBITS)
        chunk = d.decompress(data, METADATA_MAX_BYTES + 1 - size)
        while True:
            size += len(chunk)
            out.append(chunk)
            if size > METADATA_MAX_BYTES:
                raise _too_large(source)
            if d.eof or not d.unconsumed_tail:
                break
            chunk = d.decompress(d.unconsumed_tail, METADATA_MAX_BYTES + 1 - size)
        if not d.eof:
            raise OSError("the gzip stream is cut short")
        data = d.unused_data
    return b"".join(out)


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
        raise _too_large(path)
    return data


def split_vsizip(path):
    """(archive, member) of a GDAL-style /vsizip/archive.zip/member path:
    the archive ends at the first ".zip" followed by "/" or the end."""
    rest = path[len("/vsizip/"):]
    at = rest.find(".zip")
    while at >= 0:
        end = at + 4
        if end == len(rest) or rest[end] == "/":
            return rest[:end], rest[end + 1:]
        at = rest.find(".zip", at + 1)
    return rest, ""
