# SPDX-License-Identifier: MIT
"""Finding a Sentinel-1 annotation in what a user points at, as the tool
does (cli/safe.cpp): the annotation file itself (plain or gzipped), a SAFE
folder (or its manifest.safe), a zipped SAFE, or a GDAL-style
``/vsizip/ARCHIVE.zip[/PATH]`` path. A SAFE holds one annotation per
sub-swath and polarisation directly under ``annotation/`` (named
``s1a-iw2-slc-vv-...-005.xml``); the swath and polarisation asked for pick
one, and a choice that is absent or ambiguous is refused with the list of
what is there."""

import os
import zipfile
from typing import Any, Iterable, Optional, Tuple

from ._limits import METADATA_MAX_BYTES as MAX_BYTES
from ._limits import split_vsizip

__all__ = ["SafeError", "annotation_name", "pick", "annotation_bytes"]


class SafeError(ValueError):
    """No annotation, or more than one, for the choice made."""


def annotation_name(name: str) -> Optional[Tuple[str, str]]:
    """The swath and polarisation an annotation file's name gives.

    Parameters
    ----------
    name : str
        A file name or path ("s1b-iw2-slc-vh-....xml").

    Returns
    -------
    (str, str) or None
        (swath, polarisation), lower case ("iw2", "vh"); None for a name
        that is not an annotation's.
    """
    base = name.replace("\\", "/").rsplit("/", 1)[-1].lower()
    if not (base.endswith(".xml") or base.endswith(".xml.gz")):
        return None
    parts = base.split("-")
    if len(parts) < 9 or len(parts[0]) != 3 or not parts[0].startswith("s1"):
        return None
    return parts[1], parts[3]


def pick(names: Iterable[str], swath: Optional[str] = None,
         polarisation: Optional[str] = None, where: str = "?") -> str:
    """The one annotation among names for a swath and polarisation.

    Parameters
    ----------
    names : iterable of str
        Paths; only annotations directly in an annotation/ folder count.
    swath, polarisation : str, optional
        None: any.
    where : str, optional
        The SAFE, for messages.

    Returns
    -------
    str
        The name chosen.

    Raises
    ------
    SafeError
        When none or more than one match, with the list of what is there.
    """
    found, labels, found_labels = [], [], []
    for n in names:
        parts = n.replace("\\", "/").split("/")
        sp = annotation_name(n)
        if len(parts) < 2 or parts[-2] != "annotation" or sp is None:
            continue
        labels.append("%s %s" % sp)
        if ((not swath or swath.lower() == sp[0])
                and (not polarisation or polarisation.lower() == sp[1])):
            found.append(n)
            found_labels.append(labels[-1])
    there = ("annotations for " + ", ".join(sorted(labels)) if labels
             else "no annotation/s1*.xml at all")
    asked = "".join(" %s %s" % (k, v) for k, v in (("swath", swath),
                                                   ("polarisation", polarisation)) if v)
    if not found:
        raise SafeError("'%s' holds no annotation%s: it holds %s"
                        % (where, " for" + asked if asked else "", there))
    if len(found) > 1:
        raise SafeError("'%s' holds %d annotations%s (%s): choose one with swath= and "
                        "polarisation=" % (where, len(found), " for" + asked if asked else "",
                                           ", ".join(sorted(found_labels))))
    return found[0]


def _capped(f, what):
    data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise SafeError("%s holds more than %d MiB: too large for a product's metadata"
                        % (what, MAX_BYTES >> 20))
    return data


def annotation_bytes(path: Any, swath: Optional[str] = None,
                     polarisation: Optional[str] = None) -> Tuple[bytes, str]:
    """The annotation a path names or holds.

    Parameters
    ----------
    path : str or path-like
        An annotation file (read as it is; swath and polarisation not
        used), a SAFE folder or its manifest.safe, a zipped SAFE or a
        /vsizip/ path.
    swath, polarisation : str, optional
        Which annotation of a SAFE.

    Returns
    -------
    (bytes, str)
        The file's contents (capped at the metadata limit) and its source.
    """
    path = os.fspath(path)
    if path.startswith("/vsizip/"):
        archive, member = split_vsizip(path)
    elif os.path.isfile(path) and zipfile.is_zipfile(path):
        archive, member = path, ""
    else:
        p = os.path.dirname(path) if os.path.basename(path) == "manifest.safe" else path
        if not os.path.isdir(p):
            with open(path, "rb") as f:
                return _capped(f, "'%s'" % path), path
        folder = os.path.join(p, "annotation")
        if not os.path.isdir(folder):
            raise SafeError("'%s' is a directory, not a metadata file nor a SAFE folder (it has "
                            "no annotation/ folder)" % p)
        names = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
        chosen = pick(names, swath, polarisation, p)
        with open(chosen, "rb") as f:
            return _capped(f, "'%s'" % chosen), chosen
    with zipfile.ZipFile(archive) as z:
        if not member or ".xml" not in member.rsplit("/", 1)[-1].lower():
            prefix = member + "/" if member else ""
            member = pick([n for n in z.namelist() if n.startswith(prefix)], swath,
                          polarisation, path)
        try:
            with z.open(member) as f:
                data = _capped(f, "'%s' in '%s'" % (member, archive))
        except KeyError:
            raise SafeError("'%s' has no member '%s'" % (archive, member)) from None
    return data, "%s in %s" % (member, archive)
