# SPDX-License-Identifier: MIT
"""Cut Sentinel-1 annotation files down to fuzzing seeds of a few KB: the
parts the tool's reader reads (header, product information, image
information, the first few state vectors, grid points, bursts and
ground-range polynomials) and nothing else. The seeds are made at fuzzing
time from the real products (../shared/realworld) and are not committed.

    python3 fuzz/cut_annotation.py OUT_DIR FILE.xml[.gz] ...
"""

import gzip
import pathlib
import sys
import xml.etree.ElementTree as ET

# Elements kept whole (paths from <product>), and lists cut to a few items.
KEEP = ["adsHeader", "generalAnnotation/productInformation",
        "imageAnnotation/imageInformation"]
LISTS = [("generalAnnotation/orbitList", "orbit", 3),
         ("geolocationGrid/geolocationGridPointList", "geolocationGridPoint", 4),
         ("swathTiming/burstList", "burst", 2),
         ("coordinateConversion/coordinateConversionList", "coordinateConversion", 1)]
# Within a kept burst, only what the reader reads.
BURST = ["azimuthTime"]
IMAGE = ["productFirstLineUtcTime", "azimuthTimeInterval", "slantRangeTime",
         "rangePixelSpacing", "numberOfSamples", "numberOfLines"]


def child_path(dst, src_root, path):
    """dst's element at path (made as needed), and src_root's (or None)."""
    node, src = dst, src_root
    for name in path.split("/"):
        src = src.find(name) if src is not None else None
        found = node.find(name)
        node = found if found is not None else ET.SubElement(node, name)
    return node, src


def cut(root):
    out = ET.Element("product")
    for path in KEEP:
        e = root.find(path)
        if e is None:
            continue
        parent = child_path(out, root, path.rsplit("/", 1)[0])[0] if "/" in path else out
        parent.append(_only(e, IMAGE) if path.endswith("imageInformation") else e)
    for path, item, count in LISTS:
        src = root.find(path)
        if src is None:
            continue
        dst, _ = child_path(out, root, path)
        items = src.findall(item)[:count]
        dst.set("count", str(len(items)))
        for e in items:
            dst.append(_only(e, BURST) if item == "burst" else e)
    timing = root.find("swathTiming/linesPerBurst")
    if timing is not None and out.find("swathTiming") is not None:
        out.find("swathTiming").insert(0, timing)
    return out


def _only(e, names):
    kept = ET.Element(e.tag, e.attrib)
    for name in names:
        c = e.find(name)
        if c is not None:
            kept.append(c)
    return kept


def main(argv):
    out_dir = pathlib.Path(argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    for name in argv[2:]:
        data = pathlib.Path(name).read_bytes()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        seed = ET.tostring(cut(ET.fromstring(data)), encoding="utf-8")
        stem = pathlib.Path(name).name.split(".")[0][:40]
        (out_dir / ("cut-" + stem + ".xml")).write_bytes(seed)
        (out_dir / ("cut-" + stem + ".xml.gz")).write_bytes(gzip.compress(seed, mtime=0))


if __name__ == "__main__":
    main(sys.argv)
