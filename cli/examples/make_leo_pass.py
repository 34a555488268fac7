#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Write leo_pass.csv: range samples of a low-Earth-orbit SAR pass.

The orbit is circular and sun-synchronous, like Sentinel-1's: 693 km above
the equatorial radius, inclination 98.18 degrees, period about 98.7 minutes.
The platform is propagated in an inertial frame (two-body motion, GM of
WGS84) and turned into Earth-fixed coordinates by the Earth's rotation; the
Earth-fixed velocity includes the -omega x r term. The pass is ascending,
near 40 N 10 E. Every second for 20 s, ten slant ranges from 800 to 950 km
are taken, looking right: 200 rows.

    /usr/bin/python3 cli/examples/make_leo_pass.py > cli/examples/leo_pass.csv

Columns: time (s from the first line), x, y, z (m), vx, vy, vz (m/s),
range (m), look_side. Numbers are written with the shortest digits that
read back to the same double. Standard library only.
"""
import math
import os
import re
import sys

GM = 3.986004418e14  # m^3/s^2, WGS84 (NIMA TR8350.2, table 3.1)
OMEGA_EARTH = 7.292115e-5  # rad/s, WGS84 (NIMA TR8350.2, table 3.1)

def _header_macro(name):
    """A number defined in include/geolocate.h, where the ellipsoids are."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "include", "geolocate.h")) as f:
        return float(re.search(r"#define %s (\S+)" % name, f.read()).group(1))


A_WGS84 = _header_macro("GEOLOCATE_WGS84_A")  # m

ALTITUDE = 693e3  # m
INCLINATION = math.radians(98.18)
# Ascending node and argument of latitude at t = 0, chosen so that the
# first line is at about 40 N 10 E.
NODE = math.radians(16.92)
ARG_LAT0 = math.radians(40.47)
TIMES = range(20)  # s
RANGES = [800e3 + 150e3 * k / 9 for k in range(10)]  # m


def state(t):
    r = A_WGS84 + ALTITUDE
    n = math.sqrt(GM / r**3)  # mean motion of the circular orbit
    u = ARG_LAT0 + n * t
    cO, sO, ci, si = math.cos(NODE), math.sin(NODE), math.cos(INCLINATION), math.sin(INCLINATION)
    # Inertial position and velocity on the orbit.
    p = [r * (cO * math.cos(u) - sO * math.sin(u) * ci),
         r * (sO * math.cos(u) + cO * math.sin(u) * ci),
         r * (math.sin(u) * si)]
    v = [r * n * (-cO * math.sin(u) - sO * math.cos(u) * ci),
         r * n * (-sO * math.sin(u) + cO * math.cos(u) * ci),
         r * n * (math.cos(u) * si)]
    # Earth-fixed: rotate by -theta, the Earth's rotation since t = 0.
    th = OMEGA_EARTH * t
    c, s = math.cos(th), math.sin(th)
    x = [c * p[0] + s * p[1], -s * p[0] + c * p[1], p[2]]
    vr = [c * v[0] + s * v[1], -s * v[0] + c * v[1], v[2]]
    # v_ecef = R v_eci - omega x r_ecef, omega along z.
    vx = [vr[0] + OMEGA_EARTH * x[1], vr[1] - OMEGA_EARTH * x[0], vr[2]]
    return x, vx


def main():
    out = sys.stdout
    out.write("time,x,y,z,vx,vy,vz,range,look_side\n")
    for t in TIMES:
        x, v = state(float(t))
        for rho in RANGES:
            out.write(",".join([repr(float(t))] + [repr(c) for c in x + v] +
                               [repr(rho), "right"]) + "\n")


if __name__ == "__main__":
    main()
