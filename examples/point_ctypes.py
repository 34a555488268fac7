# SPDX-License-Identifier: MIT
"""One range sample, from Python through ctypes alone: the geometry of
examples/point.c. The library is libgeolocate.so.1 on the system's library
path, or the file named by GEOLOCATE_LIBRARY.

    python3 examples/point_ctypes.py
"""
import ctypes
import math
import os


class Ellipsoid(ctypes.Structure):
    _fields_ = [("semi_major_axis", ctypes.c_double), ("eccentricity_squared", ctypes.c_double)]


LLH_TO_XYZ = 1       # GEOLOCATE_LLH_TO_XYZ
LOOK_RIGHT = -1      # GEOLOCATE_LOOK_RIGHT

lib = ctypes.CDLL(os.environ.get("GEOLOCATE_LIBRARY", "libgeolocate.so.1"))
pd = ctypes.POINTER(ctypes.c_double)
lib.latlon_.argtypes = [ctypes.POINTER(Ellipsoid), pd, pd, ctypes.POINTER(ctypes.c_int32)]
lib.enubasis_.argtypes = [pd, pd, pd]
lib.matvec_.argtypes = [pd, pd, pd]
lib.geolocate_wrapper.argtypes = [pd, pd, ctypes.c_double, ctypes.c_double, ctypes.c_int32,
                                  ctypes.c_double, ctypes.c_double, pd, pd, pd]
lib.geolocate_wrapper.restype = ctypes.c_int32
wgs84 = Ellipsoid.in_dll(lib, "geolocate_wgs84")

Vec3 = ctypes.c_double * 3
deg = math.pi / 180.0
heading, speed = -12.0 * deg, 7500.0
llh, position = Vec3(40.0 * deg, 10.0 * deg, 700e3), Vec3()
lib.latlon_(ctypes.byref(wgs84), position, llh, ctypes.byref(ctypes.c_int32(LLH_TO_XYZ)))

enu, velocity = (ctypes.c_double * 9)(), Vec3()   # columns: east, north, up in ECEF
lib.enubasis_(ctypes.byref(ctypes.c_double(llh[0])), ctypes.byref(ctypes.c_double(llh[1])), enu)
lib.matvec_(enu, Vec3(speed * math.sin(heading), speed * math.cos(heading), 0.0), velocity)

target, look, incidence = Vec3(), ctypes.c_double(), ctypes.c_double()
lib.geolocate_wrapper(position, velocity, 850e3, 0.0, LOOK_RIGHT, wgs84.semi_major_axis,
                      wgs84.eccentricity_squared, target, ctypes.byref(look),
                      ctypes.byref(incidence))
print("%.9f %.9f %.4f %.6f %.6f" % (target[0] / deg, target[1] / deg, target[2],
                                    look.value / deg, incidence.value / deg))
