# SPDX-License-Identifier: MIT
"""Bit-for-bit agreement of every routine with reference.py, a transcription
of the formulas in their written order, over many random inputs.

Run by ctest with GEOLOCATE_LIBRARY set to the built libgeolocate.so.
"""
import ctypes as C
import math
import os
import random
import struct

import pytest

import header
import reference as ref

lib = C.CDLL(os.environ["GEOLOCATE_LIBRARY"])
D = C.c_double
PD = C.POINTER(D)
I32 = C.c_int32
for name, args in {
    "matvec_": [PD, PD, PD],
    "lincomb_": [PD, PD, PD, PD, PD],
    "tranmat_": [PD, PD],
    "norm_": [PD, PD],
    "latlon_": [PD, PD, PD, C.POINTER(I32)],
    "enubasis_": [PD, PD, PD],
    "radar_to_xyz_": [PD, PD, PD],
    "convert_sch_to_xyz_": [PD, PD, PD, C.POINTER(I32)],
    "geolocate_": [PD, PD, PD, PD, C.POINTER(I32), PD, PD, PD, PD, PD],
}.items():
    getattr(lib, name).argtypes = args
    getattr(lib, name).restype = None
for name in ("reast_", "rnorth_", "rdir_"):
    getattr(lib, name).restype = D
lib.geolocate_wrapper.argtypes = [PD, PD, D, D, I32, D, D, PD, PD, PD]
lib.geolocate_wrapper.restype = I32
ellipsoid = (D * 2).in_dll(lib, "ellipsoid_")

N = 3000  # random cases per routine


def arr(values):
    return (D * len(values))(*values)


def bits(x):
    return struct.pack("<d", x)


def same(want, got):
    """Bit equality, except that any NaN matches any NaN (the sign and
    payload of a NaN made by the hardware and by Python differ)."""
    if math.isnan(want) and math.isnan(got):
        return True
    return bits(want) == bits(got)


def check(what, want, got):
    want, got = list(want), list(got)
    for k, (w, g) in enumerate(zip(want, got)):
        assert same(w, g), f"{what}[{k}]: want {w!r} ({bits(w).hex()}), got {g!r} ({bits(g).hex()})"


def wide(rng):
    """A double of random sign and magnitude between 1e-6 and 1e7."""
    return rng.choice((-1.0, 1.0)) * 10.0 ** rng.uniform(-6, 7)


WGS84 = header.WGS84


def ellipsoids(rng):
    return rng.choice([WGS84, header.GRS80, (WGS84[0], 0.0), (rng.uniform(1, 1e7), rng.uniform(0, 0.5))])


@pytest.fixture
def rng():
    return random.Random(20240601)


def test_vector_helpers(rng):
    for _ in range(N):
        m = [wide(rng) for _ in range(9)]
        v = [wide(rng) for _ in range(3)]
        u = [wide(rng) for _ in range(3)]
        k1, k2 = wide(rng), wide(rng)
        # matvec_, and with w over v (the written order decides the result)
        w, cw = [0.0] * 3, arr([0.0] * 3)
        ref.matvec(m, v, w)
        lib.matvec_(arr(m), arr(v), cw)
        check("matvec", w, cw)
        w, cw = list(v), arr(v)
        ref.matvec(m, w, w)
        lib.matvec_(arr(m), cw, cw)
        check("matvec in place", w, cw)
        # lincomb_, separate and in place over either input
        w, cw = [0.0] * 3, arr([0.0] * 3)
        ref.lincomb(k1, u, k2, v, w)
        lib.lincomb_(D(k1), arr(u), D(k2), arr(v), cw)
        check("lincomb", w, cw)
        cu = arr(u)
        lib.lincomb_(D(k1), cu, D(k2), arr(v), cu)
        check("lincomb w = u", w, cu)
        cv = arr(v)
        lib.lincomb_(D(k1), arr(u), D(k2), cv, cv)
        check("lincomb w = v", w, cv)
        # tranmat_, norm_
        t, ct = [0.0] * 9, arr([0.0] * 9)
        ref.tranmat(m, t)
        lib.tranmat_(arr(m), ct)
        check("tranmat", t, ct)
        n = D()
        lib.norm_(arr(v), C.byref(n))
        check("norm", [ref.norm(v)], [n.value])


def call_latlon(ell, xyz, llh, direction):
    cx, cl = arr(xyz), arr(llh)
    lib.latlon_(arr(ell), cx, cl, C.byref(I32(direction)))
    return list(cx), list(cl)


def test_latlon_forward(rng):
    for _ in range(N):
        ell = ellipsoids(rng)
        llh = [rng.uniform(-1.6, 1.6), rng.uniform(-4, 4), rng.uniform(-1e4, 4e7)]
        want = [0.0] * 3
        ref.latlon(ell, want, llh, header.LLH_TO_XYZ)
        got, _ = call_latlon(ell, [0.0] * 3, llh, header.LLH_TO_XYZ)
        check(f"latlon_ 1 {ell} {llh}", want, got)


def inverse_inputs(rng):
    for _ in range(N):
        ell = ellipsoids(rng)
        kind = rng.randrange(4)
        if kind == 0:  # anywhere around the ellipsoid
            llh = [rng.uniform(-1.57, 1.57), rng.uniform(-3.2, 3.2), rng.uniform(-1e4, 4e7)]
            xyz = [0.0] * 3
            ref.latlon(ell, xyz, llh, 1)
        elif kind == 1:  # near the axis, on both sides of the height switch
            d = 10.0 ** rng.uniform(-12, 4)
            az = rng.uniform(-math.pi, math.pi)
            zs = rng.choice((-1.0, 1.0)) * (ell[0] * math.sqrt(1 - ell[1]) + rng.uniform(-1e4, 1e6))
            xyz = [d * math.cos(az), d * math.sin(az), zs]
        elif kind == 2:  # on the axis, signed zeros included
            xyz = [rng.choice((0.0, -0.0)), rng.choice((0.0, -0.0)),
                   rng.choice((0.0, -0.0, wide(rng) * 1e3))]
        else:  # anywhere in a cube
            xyz = [wide(rng) * 10, wide(rng) * 10, wide(rng) * 10]
        yield ell, xyz


def test_latlon_inverse(rng):
    for ell, xyz in inverse_inputs(rng):
        want = [0.0] * 3
        ref.latlon(ell, xyz, want, header.XYZ_TO_LLH)
        _, got = call_latlon(ell, xyz, [0.0] * 3, header.XYZ_TO_LLH)
        check(f"latlon_ 2 {ell} {xyz}", want, got)


def test_radii_and_basis(rng):
    for _ in range(N):
        a, e2 = ellipsoids(rng)
        lat, hdg = rng.uniform(-1.6, 1.6), rng.uniform(-7, 7)
        ca, ce, cl, ch = D(a), D(e2), D(lat), D(hdg)
        check("reast", [ref.reast(a, e2, lat)], [lib.reast_(C.byref(ca), C.byref(ce), C.byref(cl))])
        check("rnorth", [ref.rnorth(a, e2, lat)],
              [lib.rnorth_(C.byref(ca), C.byref(ce), C.byref(cl))])
        check("rdir", [ref.rdir(a, e2, hdg, lat)],
              [lib.rdir_(C.byref(ca), C.byref(ce), C.byref(ch), C.byref(cl))])
        m, cm = [0.0] * 9, arr([0.0] * 9)
        ref.enubasis(lat, hdg, m)
        lib.enubasis_(C.byref(cl), C.byref(ch), cm)
        check("enubasis", m, cm)


def test_sch_frame(rng):
    for _ in range(N):
        ell = ellipsoids(rng)
        origin = [rng.uniform(-1.6, 1.6), rng.uniform(-4, 4), rng.uniform(-7, 7)]
        want = ref.radar_to_xyz(ell, origin)
        frame = arr([0.0] * 22)
        lib.radar_to_xyz_(arr(ell), arr(origin), frame)
        check("radar_to_xyz", want, frame)
        sch = [rng.uniform(-1e6, 1e6), rng.uniform(-1e6, 1e6), rng.uniform(-1e4, 1e6)]
        xyz, cx, cs = [0.0] * 3, arr([0.0] * 3), arr(sch)
        ref.convert_sch_to_xyz(want, sch, xyz, header.SCH_TO_XYZ)
        lib.convert_sch_to_xyz_(frame, cs, cx, C.byref(I32(header.SCH_TO_XYZ)))
        check("convert_sch_to_xyz 0", xyz, cx)
        # back, from a slightly moved point so the inverse has work to do
        xyz[0] += 1234.5
        back, cb = [0.0] * 3, arr([0.0] * 3)
        ref.convert_sch_to_xyz(want, back, xyz, header.XYZ_TO_SCH)
        lib.convert_sch_to_xyz_(frame, cb, arr(xyz), C.byref(I32(header.XYZ_TO_SCH)))
        check("convert_sch_to_xyz 1", back, cb)


def geolocate_inputs(rng):
    for _ in range(N):
        a, e2 = ellipsoids(rng)
        height = 10.0 ** rng.uniform(3, 6.3) * (a / 6378137.0)
        llh = [rng.uniform(-1.55, 1.55), rng.uniform(-3.2, 3.2), height]
        pos = [0.0] * 3
        ref.latlon((a, e2), pos, llh, header.LLH_TO_XYZ)
        vel = [wide(rng) for _ in range(3)]
        rho = height * rng.uniform(0.9, 3.0)  # below 1: no solution, NaN
        squint = rng.uniform(-0.2, 0.2)
        side = rng.choice((-1, 1, -1, 1, 0, 2))
        yield pos, vel, rho, squint, side, a, e2
    # The nadir look from a platform on the frame's axis (r_h = 0).
    for side in (-1, 1):
        yield [6378137.0 + 700e3, 0.0, 0.0], [0.0, 0.0, 7500.0], 700e3, 0.0, side, 6378137.0, 0.0


def test_geolocate(rng):
    for pos, vel, rho, squint, side, a, e2 in geolocate_inputs(rng):
        target, look, inc, record = ref.geolocate(pos, vel, rho, squint, side, a, e2)
        ct, cl, ci = arr([0.0] * 3), D(), D()
        lib.geolocate_(arr(pos), arr(vel), C.byref(D(rho)), C.byref(D(squint)),
                       C.byref(I32(side)), C.byref(D(a)), C.byref(D(e2)), ct, C.byref(cl),
                       C.byref(ci))
        what = f"geolocate_ {pos} {vel} {rho!r} {squint!r} {side} {a!r} {e2!r}"
        check(what, target + [look, inc], list(ct) + [cl.value, ci.value])
        check("ellipsoid_", record, ellipsoid)
        wt, wl, wi = arr([0.0] * 3), D(), D()
        assert lib.geolocate_wrapper(arr(pos), arr(vel), rho, squint, side, a, e2, wt,
                                     C.byref(wl), C.byref(wi)) == 1
        check("geolocate_wrapper " + what, target + [look, inc], list(wt) + [wl.value, wi.value])


def test_the_nadir_case_is_exercised():
    target, look, _, _ = ref.geolocate([6378137.0 + 700e3, 0.0, 0.0], [0.0, 0.0, 7500.0], 700e3,
                                       0.0, 1, 6378137.0, 0.0)
    assert look == 0.0 and target == [0.0, 0.0, 0.0]


# --- awkward inputs: every routine over arbitrary doubles -----------------------
# Random bit patterns, NaN, infinities, signed zeros, subnormals, extremes and
# the values where the formulas change behaviour, for every argument at
# once, ellipsoids included.

SPECIAL = [0.0, -0.0, 1.0, -1.0, math.inf, -math.inf, math.nan, -math.nan,
           5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
           -1.7976931348623157e308, 1e-300, 1e300, 1e-5, WGS84[0], -WGS84[0],
           WGS84[0] * math.sqrt(1 - WGS84[1]), WGS84[1], math.pi / 2, -math.pi / 2, math.pi,
           -math.pi, 7e6, 7500.0]
N_WILD = 4000


def wild(rng):
    """Any double: a random bit pattern half of the time, otherwise uniform in
    [-1e7, 1e7] or one of SPECIAL."""
    pick = rng.getrandbits(3)
    if pick & 1:
        return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
    if pick & 2:
        return rng.uniform(-1e7, 1e7)
    return rng.choice(SPECIAL)


def wild_ellipsoid(rng):
    return (wild(rng), wild(rng)) if rng.random() < 0.5 else ellipsoids(rng)


def test_awkward_inputs(rng):
    for _ in range(N_WILD):
        ell = wild_ellipsoid(rng)
        w3 = lambda: [wild(rng) for _ in range(3)]  # noqa: E731
        # vectors
        m, v, u, k1, k2 = [wild(rng) for _ in range(9)], w3(), w3(), wild(rng), wild(rng)
        w, cw = [0.0] * 3, arr([0.0] * 3)
        ref.matvec(m, v, w)
        lib.matvec_(arr(m), arr(v), cw)
        check(f"matvec {m} {v}", w, cw)
        ref.lincomb(k1, u, k2, v, w)
        lib.lincomb_(D(k1), arr(u), D(k2), arr(v), cw)
        check(f"lincomb {k1!r} {u} {k2!r} {v}", w, cw)
        n = D()
        lib.norm_(arr(v), C.byref(n))
        check(f"norm {v}", [ref.norm(v)], [n.value])
        # geodetic <-> ECEF, both directions
        llh, xyz = w3(), w3()
        want = [0.0] * 3
        ref.latlon(ell, want, llh, header.LLH_TO_XYZ)
        got, _ = call_latlon(ell, [0.0] * 3, llh, header.LLH_TO_XYZ)
        check(f"latlon_ 1 {ell} {llh}", want, got)
        want = [0.0] * 3
        ref.latlon(ell, xyz, want, header.XYZ_TO_LLH)
        _, got = call_latlon(ell, xyz, [0.0] * 3, header.XYZ_TO_LLH)
        check(f"latlon_ 2 {ell} {xyz}", want, got)
        # radii and basis
        a, e2 = ell
        lat, hdg = wild(rng), wild(rng)
        ca, ce, cl, ch = D(a), D(e2), D(lat), D(hdg)
        check(f"radii {ell} {lat!r} {hdg!r}",
              [ref.reast(a, e2, lat), ref.rnorth(a, e2, lat), ref.rdir(a, e2, hdg, lat)],
              [lib.reast_(C.byref(ca), C.byref(ce), C.byref(cl)),
               lib.rnorth_(C.byref(ca), C.byref(ce), C.byref(cl)),
               lib.rdir_(C.byref(ca), C.byref(ce), C.byref(ch), C.byref(cl))])
        mm, cm = [0.0] * 9, arr([0.0] * 9)
        ref.enubasis(lat, hdg, mm)
        lib.enubasis_(C.byref(cl), C.byref(ch), cm)
        check(f"enubasis {lat!r} {hdg!r}", mm, cm)
        # SCH frame and both conversions
        origin, point = w3(), w3()
        frame_want = ref.radar_to_xyz(ell, origin)
        frame = arr([0.0] * 22)
        lib.radar_to_xyz_(arr(ell), arr(origin), frame)
        check(f"radar_to_xyz {ell} {origin}", frame_want, frame)
        xyz_want, cx = [0.0] * 3, arr([0.0] * 3)
        ref.convert_sch_to_xyz(frame_want, point, xyz_want, header.SCH_TO_XYZ)
        lib.convert_sch_to_xyz_(frame, arr(point), cx, C.byref(I32(header.SCH_TO_XYZ)))
        check(f"convert_sch_to_xyz 0 {origin} {point}", xyz_want, cx)
        sch_want, cs = [0.0] * 3, arr([0.0] * 3)
        ref.convert_sch_to_xyz(frame_want, sch_want, point, header.XYZ_TO_SCH)
        lib.convert_sch_to_xyz_(frame, cs, arr(point), C.byref(I32(header.XYZ_TO_SCH)))
        check(f"convert_sch_to_xyz 1 {origin} {point}", sch_want, cs)
        # geolocation, with look sides the library does not validate
        pos, vel, rho, squint = w3(), w3(), wild(rng), wild(rng)
        side = rng.choice((1, -1, 0, 2, -7))
        target, look, inc, _ = ref.geolocate(pos, vel, rho, squint, side, a, e2)
        ct, cl2, ci = arr([0.0] * 3), D(), D()
        lib.geolocate_(arr(pos), arr(vel), C.byref(D(rho)), C.byref(D(squint)),
                       C.byref(I32(side)), C.byref(D(a)), C.byref(D(e2)), ct, C.byref(cl2),
                       C.byref(ci))
        check(f"geolocate_ {pos} {vel} {rho!r} {squint!r} {side} {a!r} {e2!r}",
              target + [look, inc], list(ct) + [cl2.value, ci.value])
