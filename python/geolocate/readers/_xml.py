# SPDX-License-Identifier: MIT
"""What every mission reader shares: a metadata file read plain or gzipped
(told apart by the gzip magic number, not by the name), its elements found
without their namespace, numbers and times parsed or failed with the file
and the element named."""

import pathlib
import re
import xml.etree.ElementTree as ET

import numpy as np

from .._limits import read_metadata


class ProductError(ValueError):
    """The file is not a product this package reads, or a part it needs is
    missing or malformed; the message names the file and the element."""


def find_file(path):
    """The path, or the same path with .gz added when only that exists (a
    product's files are read as delivered, or gzipped)."""
    p = pathlib.Path(path)
    if p.exists():
        return p
    gz = p.with_name(p.name + ".gz")
    return gz if gz.exists() else p


def read_bytes(path):
    """The bytes of a metadata file, gunzipped when they start with the gzip
    magic number (the package's one reader of metadata files)."""
    p = find_file(path)
    try:
        return read_metadata(p)
    except OSError as e:
        raise ProductError("%s: cannot be read: %s" % (p, e.strerror or e)) from None
    except (ValueError, EOFError) as e:
        raise ProductError("%s: %s" % (p, e)) from None


def local(tag):
    """An element's name without its namespace."""
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def namespace(tag):
    """An element's namespace URI, "" without one."""
    return tag[1:].split("}", 1)[0] if isinstance(tag, str) and tag.startswith("{") else ""


def parse(data, source):
    """(root, namespace of the root) of an XML document, every element
    renamed to its local name."""
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        raise ProductError("%s: not well-formed XML: %s" % (source, e)) from None
    ns = namespace(root.tag)
    for e in root.iter():
        e.tag = local(e.tag)
    return root, ns


def load(path):
    """(root, source) of a metadata file, its elements without namespaces."""
    p = find_file(path)
    return parse(read_bytes(p), str(p))[0], str(p)


class Doc:
    """An element tree with readers that name the file and the element when
    a value is missing or malformed."""

    def __init__(self, root, source):
        self.root, self.source = root, source

    def fail(self, what):
        raise ProductError("%s: %s" % (self.source, what))

    def find(self, path, where=None, required=True):
        e = (self.root if where is None else where).find(path)
        if e is None and required:
            self.fail("no <%s> element" % path)
        return e

    def all(self, path, where=None, required=True):
        items = (self.root if where is None else where).findall(path)
        if not items and required:
            self.fail("no <%s> element" % path)
        return items

    def text(self, path, where=None, default=None):
        e = self.find(path, where, required=default is None)
        if e is None:
            return default
        if e.text is None or not e.text.strip():
            if default is not None:
                return default
            self.fail("<%s> is empty" % path)
        return e.text.strip()

    def float(self, path, where=None, default=None):
        t = self.text(path, where, None if default is None else "")
        if t == "" and default is not None:
            return default
        try:
            v = float(t)
        except ValueError:
            self.fail("<%s> is '%s', not a number" % (path, t))
        if not np.isfinite(v):
            self.fail("<%s> is '%s', not a finite number" % (path, t))
        return v

    def int(self, path, where=None):
        t = self.text(path, where)
        try:
            return int(t)
        except ValueError:
            self.fail("<%s> is '%s', not an integer" % (path, t))

    def floats(self, path, where=None, sep=None):
        t = self.text(path, where)
        try:
            v = np.array([float(x) for x in (t.split(sep) if sep else t.replace(",", " ").split())])
        except ValueError:
            self.fail("<%s> holds '%s', not numbers" % (path, t[:80]))
        if not np.isfinite(v).all():
            self.fail("<%s> holds a number that is not finite" % path)
        return v

    def time(self, path, where=None):
        t = self.text(path, where)
        try:
            return utc(t)
        except ValueError:
            self.fail("<%s> is '%s', not a UTC time" % (path, t))

    def vectors(self, elements, time, position, velocity):
        """(times, positions, velocities) of state-vector elements: each
        one's time under the name time, its three position and three
        velocity components under the names in position and velocity (read
        in that order: all times, then positions, then velocities)."""
        times = np.array([self.time(time, v) for v in elements])
        pos = np.array([[self.float(k, v) for k in position] for v in elements])
        vel = np.array([[self.float(k, v) for k in velocity] for v in elements])
        return times, pos, vel

    def positive(self, path, where=None):
        v = self.float(path, where)
        if not v > 0.0:
            self.fail("<%s> is %r: it must be > 0" % (path, v))
        return v


_MONTHS = {m: i + 1 for i, m in enumerate(
    "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split())}
_ISO = re.compile(r"^(\d{4})[-.](\d\d)[-.](\d\d)[T /_ ](\d\d):(\d\d):(\d\d)(?:\.(\d+))?Z?$")
_DMY = re.compile(r"^(\d\d?)-([A-Za-z]{3})-(\d{4}) (\d\d):(\d\d):(\d\d)(?:\.(\d+))?$")


def utc(text):
    """A UTC time string as numpy.datetime64[ns]: ISO 8601 with 'T' or a
    space (2021-09-22T20:54:40.918000Z, 2021-01-30 04:00:18.951156000,
    2019.07.01/00:00:00.000000) or day-month-year (14-NOV-2021
    22:17:23.058780018675). Fraction digits past the ninth are rounded to
    the nanosecond."""
    s = text.strip()
    m = _ISO.match(s)
    if m:
        y, mo, d, hh, mi, ss, frac = m.groups()
    else:
        m = _DMY.match(s)
        if not m:
            raise ValueError("'%s' is not a UTC time" % text)
        d, mon, y, hh, mi, ss, frac = m.groups()
        if mon.upper() not in _MONTHS:
            raise ValueError("'%s': no month '%s'" % (text, mon))
        mo = "%02d" % _MONTHS[mon.upper()]
    frac = frac or ""
    ns = int((frac + "000000000")[:9])
    if len(frac) > 9 and frac[9] >= "5":
        ns += 1
    try:
        base = np.datetime64("%s-%s-%sT%s:%s:%s" % (y, mo, d.zfill(2), hh, mi, ss), "ns")
    except ValueError:
        raise ValueError("'%s' is not a valid date and time" % text) from None
    return base + np.timedelta64(ns, "ns")
