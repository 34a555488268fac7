# SPDX-License-Identifier: MIT
"""The numeric macros of include/geolocate.h, read from the header itself,
and the named ellipsoids formed from them as the header says:
e2 = f (2 - f) with f = 1 / inv_f, in that order."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include",
                      "geolocate.h")


def macros(path=HEADER):
    """{name: number} for every '#define GEOLOCATE_X <number>' of the header."""
    out = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"#define\s+(GEOLOCATE_\w+)\s+\(?(-?[0-9][0-9.eE+-]*)\)?\s*(/\*.*)?$",
                         line.strip())
            if m:
                text = m.group(2)
                out[m.group(1)] = float(text) if any(c in text for c in ".eE") else int(text)
    return out


def e2_from_inv_f(inv_f):
    f = 1.0 / inv_f
    return f * (2.0 - f)


M = macros()
WGS84 = (M["GEOLOCATE_WGS84_A"], e2_from_inv_f(M["GEOLOCATE_WGS84_INV_F"]))
GRS80 = (M["GEOLOCATE_GRS80_A"], e2_from_inv_f(M["GEOLOCATE_GRS80_INV_F"]))
LLH_TO_XYZ, XYZ_TO_LLH = M["GEOLOCATE_LLH_TO_XYZ"], M["GEOLOCATE_XYZ_TO_LLH"]
SCH_TO_XYZ, XYZ_TO_SCH = M["GEOLOCATE_SCH_TO_XYZ"], M["GEOLOCATE_XYZ_TO_SCH"]
