# SPDX-License-Identifier: MIT
"""Orbit, pixel to ground, ground to pixel and the image form, against the
library's single-sample routines (bit for bit) and against the geometry's
own equations."""

import ctypes
from fractions import Fraction

import numpy as np
import pytest
from conftest import D, addr, assert_bits, lib

import geolocate as gl
from geolocate.plot import circular_pass

P = ctypes.c_void_p
lib.geolocate_doppler_.argtypes = [P] * 13
lib.geolocate_doppler_.restype = ctypes.c_int32
lib.geolocate_height_.argtypes = [P] * 12
lib.geolocate_height_.restype = ctypes.c_int32

EPOCH = np.datetime64("2021-04-01T05:25:19.000000", "ns")
C_BAND = gl.SPEED_OF_LIGHT / 5.405e9  # wavelengths, m
L_BAND = gl.SPEED_OF_LIGHT / 1.2575e9


@pytest.fixture(scope="module")
def vectors():
    """17 state vectors 10 s apart (as Sentinel-1 ships them) of a 700 km
    pass over 40 N 10 E; the velocities are the positions' derivatives."""
    pos, vel = circular_pass(40.0, 10.0, 700e3, -12.0, duration=160.0, samples=17, deg=True)
    times = EPOCH + np.arange(17) * np.timedelta64(10, "s")
    return times, pos, vel


@pytest.fixture(scope="module")
def orbit(vectors):
    return gl.Orbit(*vectors)


def c_doppler(p, v, rho, fd, lam, side, h, ell=gl.WGS84):
    p3, v3, t = (D * 3)(*p), (D * 3)(*v), (D * 3)()
    args = [D(rho), D(fd), D(lam), ctypes.c_int32(int(side)), D(ell.a), D(ell.e2), D(h)]
    look, inc, steps = D(), D(), ctypes.c_int32()
    st = lib.geolocate_doppler_(addr(p3), addr(v3), *(addr(a) for a in args), addr(t),
                                addr(look), addr(inc), addr(steps))
    return (t[0], t[1], t[2], look.value, inc.value, steps.value, st)


def c_height(p, v, rho, squint, side, h, ell=gl.WGS84):
    p3, v3, t = (D * 3)(*p), (D * 3)(*v), (D * 3)()
    args = [D(rho), D(squint), ctypes.c_int32(int(side)), D(ell.a), D(ell.e2), D(h)]
    look, inc, steps = D(), D(), ctypes.c_int32()
    st = lib.geolocate_height_(addr(p3), addr(v3), *(addr(a) for a in args), addr(t),
                               addr(look), addr(inc), addr(steps))
    return (t[0], t[1], t[2], look.value, inc.value, steps.value, st)


# --- Orbit -------------------------------------------------------------------------


def test_orbit_times_as_datetime_or_seconds(vectors, orbit):
    times, pos, vel = vectors
    assert orbit.epoch == EPOCH and orbit.span == (0.0, 160.0)
    # At its own times the orbit gives each state vector, bit for bit.
    p, v = orbit.interpolate(times)
    assert_bits(p, pos, "positions at the vectors' times")
    assert_bits(v, vel, "velocities at the vectors' times")
    # Seconds from a named epoch are the same orbit.
    secs = gl.Orbit(np.arange(17) * 10.0, pos, vel, epoch="2021-04-01T05:25:19")
    t = EPOCH + np.array([1234567, 65209736, 159999999], "timedelta64[us]")
    assert_bits(secs.interpolate(t)[0], orbit.interpolate(t)[0], "epoch given")
    # Microseconds survive: 65.209736 s exactly as the decimal reads.
    assert orbit.seconds(t)[1] == 65.209736
    assert (orbit.datetime(orbit.seconds(t)) == t).all()
    # Any shape of times; the result adds the triple axis.
    assert orbit.interpolate(np.full((2, 3), 5.5))[1].shape == (2, 3, 3)


ORBIT_ERRORS = [
    ("unsorted", lambda t, p, v: gl.Orbit(t[[0, 2, 1] + list(range(3, 17))], p, v),
     gl.OrbitError, "strictly increasing: time 2"),
    ("repeated", lambda t, p, v: gl.Orbit(np.r_[0.0, 0.0, np.arange(2, 17) * 10.0], p, v),
     gl.OrbitError, "strictly increasing"),
    ("nan time", lambda t, p, v: gl.Orbit(np.r_[np.nan, np.arange(1, 17) * 10.0], p, v),
     gl.OrbitError, "finite"),
    ("nan position", lambda t, p, v: gl.Orbit(t, np.where(np.arange(17)[:, None] == 3, np.nan, p),
                                              v), gl.OrbitError, "finite"),
    ("shapes", lambda t, p, v: gl.Orbit(t, p[:5], v), ValueError, r"shape \(17, 3\)"),
    ("too few", lambda t, p, v: gl.Orbit(t[:3], p[:3], v[:3]).interpolate(t[2]), gl.OrbitError,
     "needs more state vectors than the 3 given"),
    ("before", lambda t, p, v: gl.Orbit(t, p, v).interpolate(t[0] - np.timedelta64(1, "us")),
     gl.OrbitError, r"outside the state vectors' span \[0.0, 160.0\]"),
    ("after", lambda t, p, v: gl.Orbit(t, p, v).interpolate([1.0, 160.5]), gl.OrbitError,
     "at 1 of 2 times; the first, 160.5 s"),
    ("no epoch", lambda t, p, v: gl.Orbit(np.arange(17) * 10.0, p, v).interpolate(t[3]),
     TypeError, "epoch="),
]


@pytest.mark.parametrize("what,call,exc,msg", ORBIT_ERRORS, ids=[c[0] for c in ORBIT_ERRORS])
def test_orbit_errors(vectors, what, call, exc, msg):
    with pytest.raises(exc, match=msg):
        call(*vectors)


# --- pixel to ground ---------------------------------------------------------------


@pytest.mark.parametrize("side", [gl.LOOK_RIGHT, gl.LOOK_LEFT])
@pytest.mark.parametrize("fd,lam", [(0.0, 0.0), (2000.0, C_BAND), (-2000.0, L_BAND)])
def test_doppler_matches_c_and_its_equations(orbit, side, fd, lam):
    pos, vel = orbit.interpolate(np.linspace(20.0, 140.0, 9))
    rng = np.linspace(750e3, 1050e3, 13)
    rng[4] = 100e3  # shorter than the platform's height
    h = np.linspace(-200.0, 4000.0, 13)
    r = gl.geolocate_doppler(pos[:, None], vel[:, None], rng, fd, lam, side, h)
    want = np.array([[c_doppler(pos[i], vel[i], rng[j], fd, lam, side, h[j])
                      for j in range(13)] for i in range(9)])
    for k, name in enumerate(gl.SolvedGeolocation._fields):
        assert_bits(r[k], want[..., k], name)
    assert (r.status[:, 4] == gl.Status.NO_SOLUTION).all() and np.isnan(r.latitude[:, 4]).all()
    # The three equations, from the result alone (ECEF by the closed form).
    ok = r.status == gl.Status.OK
    t = gl.geodetic_to_ecef(r.latitude, r.longitude, r.height)
    d = t - pos[:, None]
    dist = np.linalg.norm(d, axis=-1)
    assert np.abs(dist - rng)[ok].max() <= 1e-6
    # Distance from the Doppler cone: the along-velocity offset it needs.
    speed = np.linalg.norm(vel, axis=-1)[:, None]
    along = np.sum(d * vel[:, None], axis=-1) / speed
    assert np.abs(along - lam * fd * rng / (2.0 * speed))[ok].max() <= 1e-3
    assert np.abs(r.height - h)[ok].max() <= 1e-12 * gl.WGS84.a
    # Threads and degrees change nothing but the unit.
    assert_bits(gl.geolocate_doppler(pos[:, None], vel[:, None], rng, fd, lam, side, h,
                                     threads=3).longitude, r.longitude, "threads")
    deg = gl.geolocate_doppler(pos[:, None], vel[:, None], rng, fd, lam, side, h, deg=True)
    assert_bits(deg.incidence_angle, np.degrees(r.incidence_angle), "deg")


def test_doppler_errors_reach_the_status(orbit):
    pos, vel = orbit.interpolate(50.0)
    cases = [  # (velocity, slant range, doppler, wavelength, status)
        (vel, 900e3, 0.0, 0.0, gl.Status.OK),
        (np.zeros(3), 900e3, 0.0, 0.0, gl.Status.DEGENERATE),
        (vel, np.nan, 0.0, 0.0, gl.Status.DEGENERATE),
        (vel, 900e3, 500.0, 0.0, gl.Status.DEGENERATE),  # a Doppler needs a wavelength
        (vel, 10e3, 0.0, 0.0, gl.Status.NO_SOLUTION),
    ]
    for v, rho, fd, lam, st in cases:
        r = gl.geolocate_doppler(pos, v, rho, fd, lam)
        assert r.status == st, (v, rho, fd, lam, r)
        assert np.isnan(r.latitude) == (st != gl.Status.OK)
    with pytest.raises(ValueError, match="look_side"):
        gl.geolocate_doppler(pos, vel, 9e5, look_side=0)


def test_height_matches_c(orbit):
    pos, vel = orbit.interpolate(np.linspace(20.0, 140.0, 5))
    rng, sq, h = np.linspace(800e3, 1e6, 7), np.radians(1.5), np.linspace(0.0, 3e3, 7)
    r = gl.geolocate_height(pos[:, None], vel[:, None], rng, sq, gl.LOOK_LEFT, h)
    want = np.array([[c_height(pos[i], vel[i], rng[j], sq, gl.LOOK_LEFT, h[j])
                      for j in range(7)] for i in range(5)])
    for k, name in enumerate(gl.SolvedGeolocation._fields):
        assert_bits(r[k], want[..., k], name)
    # At squint 0 and height 0 on a sphere it is geolocate_ to rounding.
    s = gl.sphere(6371e3)
    a, b = gl.geolocate_height(pos[0], vel[0], rng, 0.0, ellipsoid=s), gl.geolocate(
        pos[0], vel[0], rng, 0.0, ellipsoid=s)
    assert np.abs(a.latitude - b.latitude).max() < 1e-14


# --- ground to pixel ---------------------------------------------------------------


def test_radar_coordinates_round_trip(orbit):
    t = np.linspace(5.3, 154.7, 31)
    rng = np.linspace(800e3, 1000e3, 11)
    pos, vel = orbit.interpolate(t)
    for fd, lam in ((0.0, 0.0), (1500.0, C_BAND)):
        g = gl.geolocate_doppler(pos[:, None], vel[:, None], rng, fd, lam, gl.LOOK_RIGHT, 300.0,
                                 deg=True)
        back = gl.radar_coordinates(orbit, g.latitude, g.longitude, g.height, fd, lam, deg=True)
        assert (back.status == 0).all()
        assert np.abs(back.azimuth_time - t[:, None]).max() <= 1e-9
        assert np.abs(back.slant_range - rng).max() <= 1e-6
        # Threads split the fixed blocks only: the same bits.
        many = gl.radar_coordinates(orbit, g.latitude, g.longitude, g.height, fd, lam, deg=True,
                                    threads=4)
        assert_bits(many.azimuth_time, back.azimuth_time, "threads")
    one = gl.radar_coordinates(orbit, g.latitude[3, 4], g.longitude[3, 4], g.height[3, 4], fd,
                               lam, deg=True)
    assert np.ndim(one.azimuth_time) == 0 and one.status == 0
    # A point the orbit never sees at zero Doppler: the far side of the Earth.
    far = gl.radar_coordinates(orbit, -40.0, -170.0, deg=True)
    assert far.status == 1 and np.isnan(far.azimuth_time)


# --- a whole image -----------------------------------------------------------------


def test_image_is_interpolation_then_doppler(orbit):
    lines, samples = 40, 25
    t0, dt, r0, dr = 12.5, 0.37, 800e3, 7.5e3
    h = np.linspace(0.0, 2e3, lines * samples).reshape(lines, samples)
    img = gl.doppler_image(orbit, (t0, dt, lines), (r0, dr, samples), 0.0, 0.0, gl.LOOK_RIGHT,
                           h)
    t = t0 + np.arange(lines) * dt
    r = r0 + np.arange(samples) * dr
    pos, vel = orbit.interpolate(t)
    want = gl.geolocate_doppler(pos[:, None], vel[:, None], r, 0.0, 0.0, gl.LOOK_RIGHT, h)
    for name in gl.ImageGeolocation._fields:
        assert_bits(getattr(img, name), getattr(want, name), name)
    # Given arrays (times as datetime64), threads and degrees: the same bits.
    arr = gl.doppler_image(orbit, t, r, terrain_height=h, threads=4)
    assert_bits(arr.latitude, img.latitude, "arrays")
    tt = orbit.datetime(t)  # rounded to the nanosecond
    assert_bits(gl.doppler_image(orbit, tt, r, terrain_height=h).height,
                gl.doppler_image(orbit, orbit.seconds(tt), r, terrain_height=h).height,
                "datetime64 lines")
    deg = gl.doppler_image(orbit, (t0, dt, lines), (r0, dr, samples), terrain_height=h,
                           deg=True)
    assert_bits(deg.look_angle, np.degrees(img.look_angle), "deg")
    # A line outside the orbit is marked, the rest computed.
    out = gl.doppler_image(orbit, np.array([10.0, 170.0]), r)
    assert (out.status[1] == 4).all() and np.isnan(out.latitude[1]).all()
    assert (out.status[0] == 0).all()


def test_radar_coordinates_root_at_a_state_vector(orbit):
    # Targets seen at t = 5 s and t = 10 s (a state vector's own time), 1500 Hz at C band:
    # alone, the second converges in one step; after the first it must too.
    p, v = orbit.interpolate(np.array([5.0, 10.0]))
    g = gl.geolocate_doppler(p, v, np.array([1000e3, 800e3]), 1500.0, C_BAND)
    back = gl.radar_coordinates(orbit, g.latitude, g.longitude, g.height, 1500.0, C_BAND)
    assert back.status.tolist() == [0, 0], back


BAD_CALLS = [
    ("radar wavelength per target",
     lambda o: gl.radar_coordinates(o, [0.7, 0.7], 0.2, 0.0, 100.0, [0.05, 0.05]), ValueError,
     "wavelength must be one number"),
    ("image axis", lambda o: gl.doppler_image(o, (0.0, 1.0), [8e5]), ValueError,
     r"azimuth_time must be an array or \(first, step, count\)"),
    ("image count", lambda o: gl.doppler_image(o, (0.0, 1.0, 2.5), [8e5]), ValueError,
     "count must be a non-negative integer"),
    ("image plane", lambda o: gl.doppler_image(o, [1.0, 2.0], [8e5, 9e5], terrain_height=[1, 2, 3]),
     ValueError, r"terrain_height of shape \(3,\) does not broadcast to the image's \(2, 2\)"),
    ("image look sides", lambda o: gl.doppler_image(o, [1.0], [8e5], look_side=[-1, 1]),
     ValueError, "one value for the image"),
    ("doppler not numbers", lambda o: gl.geolocate_doppler(np.ones(3), np.ones(3), 1.0, "fast"),
     TypeError, "doppler must be an array of real numbers"),
    ("doppler shapes", lambda o: gl.geolocate_doppler(np.ones((2, 3)), np.ones(3), np.ones(3)),
     ValueError, "shapes do not broadcast"),
]


@pytest.mark.parametrize("what,call,exc,msg", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_bad_calls_say_what(orbit, what, call, exc, msg):
    with pytest.raises(exc, match=msg):
        call(orbit)


def _lagrange_basis(nodes, k, t):
    """L_k(t) over the nodes, exactly (Fractions)."""
    out = Fraction(1)
    for j, x in enumerate(nodes):
        if j != k:
            out *= (t - x) / (nodes[k] - x)
    return out


def test_orbit_window_is_the_8_vectors_around_the_interval():
    # Pins the window of the interpolation: 20 vectors at 0 .. 190 s, all
    # zero but vector k = (1, 0, 0) (velocity (0, 1, 0)), so that the
    # orbit at t is the Lagrange basis polynomial L_k(t) of the 8 vectors
    # the library takes: those from 3 before the interval holding t to 4
    # after its start (4 at or before the interval, 3 after it), moved in
    # from the ends of the orbit. The reference is computed here in exact
    # rational arithmetic; a window one vector off changes every value.
    n, times = 20, [Fraction(10 * i) for i in range(20)]
    at = [Fraction(10 * i) + d for i in range(n - 1) for d in (Fraction(13, 4), Fraction(5))]
    for k in range(n):
        p, v = np.zeros((n, 3)), np.zeros((n, 3))
        p[k, 0], v[k, 1] = 1.0, 1.0
        got_p, got_v = gl.Orbit(np.arange(n) * 10.0, p, v).interpolate([float(t) for t in at])
        for t, gp, gv in zip(at, got_p, got_v):
            i = int(t // 10)
            first = min(max(i - 3, 0), n - 8)
            window = times[first:first + 8]
            want = _lagrange_basis(window, k - first, t) if first <= k < first + 8 else 0
            # Seven roundings of a product: within 4 ulp of its size.
            tol = 4e-16 * max(1.0, abs(float(want)))
            assert abs(gp[0] - float(want)) <= tol, (k, float(t), gp[0], float(want))
            assert gv[1] == gp[0] and gp[1] == gp[2] == gv[0] == gv[2] == 0.0
    # The case, to the bit: vector 9 at 55 s is -5/2048.
    p = np.zeros((n, 3))
    p[9, 0] = 1.0
    x = gl.Orbit(np.arange(n) * 10.0, p, np.zeros((n, 3))).interpolate(55.0)[0][0]
    assert _lagrange_basis(times[2:10], 7, Fraction(55)) == Fraction(-5, 2048)
    assert x == -0.00244140625
