# SPDX-License-Identifier: MIT
"""One range sample, from the Python package: the geometry of
examples/point.c, in degrees; the same call takes whole arrays of ranges,
positions and velocities.

    python3 examples/point_numpy.py
"""
import math

import geolocate as gl

deg = math.pi / 180.0
heading, speed = -12.0 * deg, 7500.0
position = gl.geodetic_to_ecef(40.0 * deg, 10.0 * deg, 700e3)
enu = gl.enu_basis(40.0 * deg, 10.0 * deg)          # columns: east, north, up in ECEF
velocity = enu @ [speed * math.sin(heading), speed * math.cos(heading), 0.0]
r = gl.geolocate(position, velocity, 850e3, look_side=gl.LOOK_RIGHT, ellipsoid=gl.WGS84)
print("%.9f %.9f %.4f %.6f %.6f" % (r.latitude / deg, r.longitude / deg, r.height,
                                    r.look_angle / deg, r.incidence_angle / deg))
