# SPDX-License-Identifier: MIT
"""The package against the library's single-sample routines (bit for bit)
and against independent references (pymap3d, published constants)."""

import ctypes
import math

import numpy as np
import pytest
from conftest import D, addr, assert_bits, c_geolocate, c_latlon, lib

import geolocate as gl
from geolocate import _lib


# --- geolocation -----------------------------------------------------------------


@pytest.mark.parametrize("side", [gl.LOOK_RIGHT, gl.LOOK_LEFT])
@pytest.mark.parametrize("ell", [gl.WGS84, gl.GRS80, gl.sphere(6371e3)], ids=lambda e: e.name)
def test_geolocate_image_matches_c_per_sample(orbit, ranges, side, ell):
    pos, vel = orbit
    squint = np.radians(np.linspace(-3.0, 3.0, pos.shape[0]))[:, None]
    rng = ranges.copy()
    rng[3] = 100e3   # shorter than the platform's height: NaN
    rng[5] = np.nan  # NaN in, NaN out
    r = gl.geolocate(pos[:, None, :], vel[:, None, :], rng, squint, side, ell)
    want = np.array([[c_geolocate(pos[i], vel[i], rng[j], squint[i, 0], side, ell)
                      for j in range(rng.size)] for i in range(pos.shape[0])])
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(r[k], want[..., k], name)
    assert np.isnan(r.latitude[:, 3]).all() and np.isnan(r.incidence_angle[:, 5]).all()
    assert gl.last_ellipsoid() == (ell.a, ell.e2)


def test_threads_give_the_same_bits(orbit):
    # 60 x 1000 samples: enough for the pool to split both rows and runs.
    pos, vel = orbit
    pos, vel = np.repeat(pos, 3, axis=0)[:60], np.repeat(vel, 3, axis=0)[:60]
    rng = np.linspace(750e3, 1050e3, 1000)
    one = gl.geolocate(pos[:, None], vel[:, None], rng, threads=1)
    for threads in (2, 7, None):
        many = gl.geolocate(pos[:, None], vel[:, None], rng, threads=threads)
        for k, name in enumerate(gl.Geolocation._fields):
            assert_bits(many[k], one[k], "%s threads=%s" % (name, threads))
    # Negative strides (reversed views) go to the library as they are.
    rev = gl.geolocate(pos[::-1, None], vel[::-1, None], rng[::-1], threads=3)
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(rev[k], one[k][::-1, ::-1], "%s reversed" % name)
    # One range line split inside the run (a single row of 50,000 samples).
    line = np.linspace(750e3, 1050e3, 50000)
    assert_bits(gl.geolocate(pos[0], vel[0], line, threads=5).latitude,
                gl.geolocate(pos[0], vel[0], line, threads=1).latitude, "one line")


# Broadcast shapes of (position, velocity, slant_range, squint, look_side)
# and the result's shape.
BROADCAST = [
    ((3,), (3,), (), (), (), ()),
    ((3,), (3,), (7,), (), (), (7,)),
    ((5, 1, 3), (5, 1, 3), (7,), (), (), (5, 7)),
    ((5, 1, 3), (3,), (1, 7), (5, 1), (), (5, 7)),
    ((3,), (3,), (7,), (7,), (7,), (7,)),
    ((2, 5, 1, 3), (5, 1, 3), (7,), (2, 1, 1), (1, 7), (2, 5, 7)),
    ((0, 3), (3,), (), (), (), (0,)),
]


@pytest.mark.parametrize("ps,vs,rs,ss,ks,want", BROADCAST)
def test_broadcasting(orbit, ps, vs, rs, ss, ks, want):
    pos0, vel0 = orbit
    rng = np.random.default_rng(1)

    def pick(states, shape):
        n = int(np.prod(shape[:-1], dtype=int))
        return states[rng.integers(0, states.shape[0], n)].reshape(shape)

    pos, vel = pick(pos0, ps), pick(vel0, vs)
    rho = rng.uniform(800e3, 1000e3, rs)
    sq = rng.uniform(-0.05, 0.05, ss)
    side = rng.choice(np.array([-1, 1], np.int32), ks)
    r = gl.geolocate(pos, vel, rho, sq, side)
    assert np.shape(r.latitude) == want
    P, V = np.broadcast_to(pos, want + (3,)), np.broadcast_to(vel, want + (3,))
    R, S, K = (np.broadcast_to(x, want) for x in (rho, sq, side))
    expect = np.array([c_geolocate(P[i], V[i], R[i], S[i], K[i], gl.WGS84)
                       for i in np.ndindex(*want)]).reshape(want + (5,))
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(r[k], expect[..., k], name)


def test_degrees_and_out_arrays(orbit, ranges):
    pos, vel = orbit[0][7], orbit[1][7]
    rad = gl.geolocate(pos, vel, ranges, 0.01, gl.LOOK_LEFT)
    deg = gl.geolocate(pos, vel, ranges, math.degrees(0.01), "left", deg=True)
    # deg=True converts the squint in and the angles out, nothing else.
    sq_rad = np.radians(np.float64(math.degrees(0.01)))
    ref = gl.geolocate(pos, vel, ranges, sq_rad, gl.LOOK_LEFT)
    for k, name in enumerate(gl.Geolocation._fields):
        want = np.degrees(ref[k]) if name != "height" else ref[k]
        assert_bits(deg[k], want, name)
    assert abs(sq_rad - 0.01) < 1e-17
    # out=: separate arrays, and interleaved views of one (n, 5) array.
    sep = tuple(np.empty(ranges.size) for _ in range(5))
    block = np.empty((ranges.size, 5))
    for out in (sep, tuple(block[:, i] for i in range(5))):
        res = gl.geolocate(pos, vel, ranges, 0.01, gl.LOOK_LEFT, out=out)
        for k in range(5):
            assert res[k] is out[k]
            assert_bits(out[k], rad[k], gl.Geolocation._fields[k])


# --- conversions, radii, basis, SCH: bit for bit with the single routines ------------


def _geodetic_grid():
    lat = np.radians(np.array([-90.0, -89.9999, -60.0, -1e-9, 0.0, 33.3, 89.99, 90.0]))
    lon = np.radians(np.array([-180.0, -45.0, 0.0, 120.0, 180.0]))
    h = np.array([-5e3, 0.0, 700e3, 3.6e7])
    return np.meshgrid(lat, lon, h, indexing="ij")


@pytest.mark.parametrize("ell", [gl.WGS84, gl.GRS80, gl.sphere(1.0), gl.Ellipsoid(3.0, 0.5)],
                         ids=repr)
def test_geodetic_ecef_match_latlon(ell):
    lat, lon, h = _geodetic_grid()
    xyz = gl.geodetic_to_ecef(lat, lon, h, ellipsoid=ell, threads=2)
    want = np.array([c_latlon(ell, llh=(a, b, c)) for a, b, c in
                     zip(lat.ravel(), lon.ravel(), h.ravel())]).reshape(xyz.shape)
    assert_bits(xyz, want, "xyz")
    back = gl.ecef_to_geodetic(xyz, ellipsoid=ell)
    want = np.array([c_latlon(ell, xyz=p) for p in xyz.reshape(-1, 3)]).reshape(xyz.shape)
    for k, name in enumerate(gl.Geodetic._fields):
        assert_bits(back[k], want[..., k], name)


def test_radii_basis_match_single_routines():
    lat = np.radians(np.linspace(-90.0, 90.0, 37))
    hdg = np.radians(np.linspace(-180.0, 180.0, 25))[:, None]
    for ell in (gl.WGS84, gl.Ellipsoid(2.0, 0.9)):
        a, e2 = D(ell.a), D(ell.e2)
        one = [D(x) for x in lat]
        assert_bits(gl.east_radius(lat, ellipsoid=ell),
                    [lib.reast_(addr(a), addr(e2), addr(x)) for x in one], "reast")
        assert_bits(gl.north_radius(lat, ellipsoid=ell),
                    [lib.rnorth_(addr(a), addr(e2), addr(x)) for x in one], "rnorth")
        heads = [D(h) for h in hdg[:, 0]]  # kept alive across the calls
        want = [[lib.rdir_(addr(a), addr(e2), addr(h), addr(x)) for x in one] for h in heads]
        assert_bits(gl.heading_radius(hdg, lat, ellipsoid=ell), want, "rdir")
    lon = np.radians(np.linspace(-180.0, 180.0, 13))[:, None]
    m = gl.enu_basis(lat, lon)
    assert m.shape == (13, 37, 3, 3)
    for i in np.ndindex(13, 37):
        c, la, lo = (D * 9)(), D(lat[i[1]]), D(lon[i[0], 0])
        lib.enubasis_(addr(la), addr(lo), addr(c))
        # element (row r, column k) is c[r + 3 k]
        assert_bits(m[i], np.array(c[:]).reshape(3, 3).T, "enubasis %s" % (i,))
    # The basis at (0, 0): east (0, 1, 0), north (0, 0, 1), up (1, 0, 0).
    # (East's x is -sin 0 = -0, equal to 0.)
    np.testing.assert_array_equal(gl.enu_basis(0.0, 0.0), [[0, 0, 1], [1, 0, 0], [0, 1, 0]])


def test_enu_basis_into_out_arrays():
    """out= of either memory order gets element (i, j) at out[..., i, j]."""
    lat, lon = np.radians([10.0, -35.0, 80.0]), np.radians([5.0, 120.0, -170.0])
    want = gl.enu_basis(lat, lon)
    for order in ("C", "F"):
        out = np.empty((3, 3, 3), order=order)
        assert gl.enu_basis(lat, lon, out=out) is out
        assert_bits(out, want, "enu_basis out, order %s" % order)


def _unaligned(a):
    """a copied into memory one byte off the alignment of a double."""
    a = np.asarray(a, np.float64)
    raw = np.zeros(a.nbytes + 1, np.uint8)
    u = raw[1:].view(np.float64).reshape(a.shape)
    u[...] = a
    assert not u.flags.aligned
    return u


def test_unaligned_arrays_give_the_aligned_results(orbit, ranges):
    pos, vel = orbit[0][:4], orbit[1][:4]
    rng = ranges[:4]
    want = gl.geolocate(pos, vel, rng)
    got = gl.geolocate(_unaligned(pos), _unaligned(vel), _unaligned(rng))
    out = tuple(_unaligned(np.zeros(4)) for _ in range(5))
    into = gl.geolocate(pos, vel, rng, out=out)
    for k, name in enumerate(gl.Geolocation._fields):
        assert_bits(got[k], want[k], name)
        assert_bits(into[k], want[k], name + " (out)")
    xyz = _unaligned(np.zeros((4, 3)))
    gl.geodetic_to_ecef(want.latitude, want.longitude, want.height, out=xyz)
    assert_bits(xyz, gl.geodetic_to_ecef(want.latitude, want.longitude, want.height), "xyz")


def test_sch_frame_matches_single_routines():
    ell = gl.WGS84
    frame = gl.SCHFrame(40.0, 10.0, 78.0, ell, deg=True)
    origin = (D * 3)(*frame.origin)
    f = _lib.SchFrame()
    lib.radar_to_xyz_(addr(ell._params), addr(origin), addr(f))
    assert frame.sphere_radius == f.sphere_radius
    assert_bits(frame.sphere_center, f.sphere_center[:], "centre")
    assert_bits(frame.sch_to_xyz, np.array(f.sch_to_xyz[:]).reshape(3, 3).T, "sch_to_xyz")
    s = np.linspace(-2e5, 2e5, 9)[:, None]
    c = np.linspace(-1e5, 1e5, 5)
    h = 700e3
    to_xyz, to_sch = ctypes.c_int32(_lib.SCH_TO_XYZ), ctypes.c_int32(_lib.XYZ_TO_SCH)
    xyz = frame.to_ecef(s, c, h)
    for i in np.ndindex(9, 5):
        sch, out = (D * 3)(s[i[0], 0], c[i[1]], h), (D * 3)()
        lib.convert_sch_to_xyz_(addr(f), addr(sch), addr(out), addr(to_xyz))
        assert_bits(xyz[i], out[:], "to_ecef %s" % (i,))
        back = (D * 3)()
        lib.convert_sch_to_xyz_(addr(f), addr(back), addr(out), addr(to_sch))
        got = frame.from_ecef(xyz[i])
        assert_bits(np.array(got), back[:], "from_ecef %s" % (i,))
    # Round trip, up to rounding on the sphere (a few ulp of the radius).
    r = frame.from_ecef(xyz)
    np.testing.assert_allclose(r.s, np.broadcast_to(s, (9, 5)), rtol=0, atol=1e-8)
    np.testing.assert_allclose(r.c, np.broadcast_to(c, (9, 5)), rtol=0, atol=1e-8)


def test_vector_helpers_match_c():
    rng = np.random.default_rng(7)
    m, v, u = rng.normal(size=(50, 3, 3)) * 1e3, rng.normal(size=(50, 3)), rng.normal(size=(50, 3))
    k1, k2 = rng.normal(size=50), rng.normal(size=50)
    w, n = gl.matvec(m, v), gl.norm(v)
    lc, t = gl.lincomb(k1, u, k2, v), gl.tranmat(m)
    for i in range(50):
        cm = (D * 9)(*m[i].T.ravel())  # column by column
        cv, cu, cw, cn, ct = (D * 3)(*v[i]), (D * 3)(*u[i]), (D * 3)(), D(), (D * 9)()
        lib.matvec_(addr(cm), addr(cv), addr(cw))
        assert_bits(w[i], cw[:], "matvec")
        lib.norm_(addr(cv), addr(cn))
        assert_bits(n[i], cn.value, "norm")
        c1, c2 = D(k1[i]), D(k2[i])
        lib.lincomb_(addr(c1), addr(cu), addr(c2), addr(cv), addr(cw))
        assert_bits(lc[i], cw[:], "lincomb")
        lib.tranmat_(addr(cm), addr(ct))
        assert_bits(t[i], np.array(ct[:]).reshape(3, 3).T, "tranmat")


# --- independent references ------------------------------------------------------------


def test_conversions_against_pymap3d():
    pm = pytest.importorskip("pymap3d")
    lat = np.linspace(-89.0, 89.0, 31)[:, None]
    lon = np.linspace(-179.0, 179.0, 17)
    h = 1500.0
    xyz = gl.geodetic_to_ecef(lat, lon, h, deg=True)
    x, y, z = pm.geodetic2ecef(*np.broadcast_arrays(lat, lon, h), ell=pm.Ellipsoid("wgs84"))
    # Both are the closed form; they differ by rounding only: 1e-8 m.
    np.testing.assert_allclose(xyz, np.stack([x, y, z], axis=-1), rtol=0, atol=1e-8)
    g = gl.ecef_to_geodetic(xyz, deg=True)
    # Bowring's single pass near the surface: well below 1e-9 degrees and
    # 1e-6 m against pymap3d's iterated solution (and the inputs).
    np.testing.assert_allclose(g.latitude, np.broadcast_to(lat, g.latitude.shape), atol=1e-9,
                               rtol=0)
    np.testing.assert_allclose(g.height, 1500.0, atol=1e-6, rtol=0)


ELLIPSOIDS = [
    # name, value, a, e2 (source)
    ("WGS84", gl.WGS84, 6378137.0, 0.00669437999014),   # NIMA TR8350.2 table 3.3
    ("GRS80", gl.GRS80, 6378137.0, 0.00669438002290),   # Moritz (1980), derived constants
    ("sphere", gl.sphere(6371e3), 6371e3, 0.0),
]


@pytest.mark.parametrize("name,ell,a,e2", ELLIPSOIDS, ids=[e[0] for e in ELLIPSOIDS])
def test_named_ellipsoids(name, ell, a, e2):
    # The published e2 are rounded to 14 decimals.
    assert ell.a == a and abs(ell.e2 - e2) <= 5e-15, "want %.17g got %.17g" % (e2, ell.e2)


def test_grs80_flattening_comes_back():
    # 1/f = 298.257222101 (Moritz 1980, rounded as PROJ defines GRS80),
    # back from e2 through f = 1 - sqrt(1 - e2).
    assert abs(1.0 / gl.GRS80.flattening - 298.257222101) <= 5e-10, 1.0 / gl.GRS80.flattening


def test_radii_closed_forms():
    # At the equator N = a and M = (1 - e2) a; on a sphere both are a exactly.
    e = gl.WGS84
    assert gl.east_radius(0.0) == e.a
    assert abs(gl.north_radius(0.0) - (1 - e.e2) * e.a) <= 1e-9
    s = gl.sphere(5.0)
    assert np.all(gl.east_radius(np.linspace(-1.5, 1.5, 9), ellipsoid=s) == 5.0)
    # At heading pi/4 the harmonic mean of N and M (Euler), to 1e-15 relative.
    n, m = gl.east_radius(0.7), gl.north_radius(0.7)
    assert abs(gl.heading_radius(math.pi / 4, 0.7) / (2 * n * m / (n + m)) - 1) < 1e-15


@pytest.mark.parametrize("a,e2,word", [
    (0.0, 0.0, "semi-major axis"), (-1.0, 0.0, "semi-major axis"),
    (math.inf, 0.0, "semi-major axis"), (math.nan, 0.0, "semi-major axis"),
    (1.0, -1e-3, "eccentricity"), (1.0, 1.0, "eccentricity"), (1.0, math.nan, "eccentricity"),
])
def test_ellipsoid_checked(a, e2, word):
    with pytest.raises(ValueError, match=word):
        gl.Ellipsoid(a, e2)


def test_version():
    assert gl.__version__ == "1.0.0"
    assert gl.library_version()[0] == int(gl.__version__.split(".")[0])
    _lib.check_version(10203)
    with pytest.raises(gl.LibraryError, match="major versions differ"):
        _lib.check_version(20000)


def test_chunked_conversions_equal_the_general_path():
    # Whole contiguous arrays go through the chunked path (conversion and
    # packing on the pool's threads); broadcast views through the general
    # one. Both must give the same bits, at any thread count and however a
    # chunk is cut into scratch blocks (three on one thread here), and the
    # latitude check must name the first value beyond a pole.
    from geolocate import geodesy
    g = np.random.default_rng(5)
    n = 2 * geodesy._BLOCK + 7
    lat, lon, h = g.uniform(-90, 90, n), g.uniform(-180, 180, n), g.uniform(-1e3, 1e4, n)
    want = gl.geodetic_to_ecef(lat[:, None], lon[:, None], h[:, None], deg=True, threads=1)[:, 0]
    for threads in (1, 3, None):
        got = gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=threads)
        np.testing.assert_array_equal(got, want)
        back = gl.ecef_to_geodetic(got, deg=True, threads=threads)
        ref = gl.ecef_to_geodetic(got[:, None, :], deg=True, threads=1)
        for b, r in zip(back, ref):
            np.testing.assert_array_equal(b, r[:, 0])
    bad = lat.copy()
    bad[[70000, 150000]] = [91.5, 95.0]
    with pytest.raises(ValueError, match="got 91.5 degrees"):
        gl.geodetic_to_ecef(bad, lon, h, deg=True)


def test_degrees_convert_as_numpy_does_on_every_path():
    # The library reads latitude, longitude and height where they lie and
    # scales the angles itself (latlon_batch_arrays); its factors must be
    # the ones np.radians and np.degrees multiply by, so that each path
    # gives the bits of latlon_batch on triples packed from np.radians (and
    # np.degrees of its radians back): the chunked path (one library call a
    # chunk, on 1 or several threads, out= or not), a scalar height, the
    # general path for broadcast and strided arrays.
    g = np.random.default_rng(11)
    n = 100_003
    lat, lon, h = g.uniform(-90, 90, n), g.uniform(-720, 720, n), g.uniform(-1e3, 1e6, n)
    lat[:4], lon[4:8], h[8:10] = [90.0, -90.0, -0.0, np.nan], [np.inf, -np.inf, -0.0, 1e300], [
        np.nan, -np.inf]
    e = ctypes.addressof(gl.WGS84._params)

    def forward(la, lo, hh):
        la, lo, hh = np.broadcast_arrays(la, lo, hh)
        llh = np.stack([np.radians(la), np.radians(lo), hh], axis=-1).reshape(-1, 3)
        xyz = np.empty_like(llh)
        lib.latlon_batch(e, len(llh), xyz.ctypes.data, 3, llh.ctypes.data, 3, _lib.LLH_TO_XYZ)
        return xyz.reshape(la.shape + (3,))

    want = forward(lat, lon, h)
    for threads in (1, 3, None):
        assert_bits(gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=threads), want, "chunked")
        out = np.empty((n, 3))
        gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=threads, out=out)
        assert_bits(out, want, "chunked, out=")
        assert_bits(gl.geodetic_to_ecef(lat, lon, 250.0, deg=True, threads=threads),
                    forward(lat, lon, 250.0), "scalar height")
        assert_bits(gl.geodetic_to_ecef(lat[:300, None], lon[None, :400], h[:400], deg=True,
                                        threads=threads),
                    forward(lat[:300, None], lon[None, :400], h[:400]), "broadcast")
        strided = np.empty((n, 6))[:, ::2]
        gl.geodetic_to_ecef(lat, lon, h, deg=True, threads=threads, out=strided)
        assert_bits(strided, want, "strided out=")
        assert_bits(gl.geodetic_to_ecef(np.radians(lat[::2]), np.radians(lon[::2]), h[::2],
                                        threads=threads), want[::2], "radians, strided")

    xyz = np.ascontiguousarray(want)
    llh = np.empty_like(xyz)
    lib.latlon_batch(e, n, xyz.ctypes.data, 3, llh.ctypes.data, 3, _lib.XYZ_TO_LLH)
    back = (np.degrees(llh[:, 0]), np.degrees(llh[:, 1]), llh[:, 2])
    for threads in (1, 3, None):
        outs = [
            None, [np.empty(n) for _ in range(3)], list(np.empty((n, 3)).T),
            [np.empty(2 * n)[::2] for _ in range(3)]]
        for out in outs:
            got = gl.ecef_to_geodetic(xyz, deg=True, threads=threads, out=out)
            for k, name in enumerate(gl.Geodetic._fields):
                assert_bits(got[k], back[k], "%s, out= %s" % (name, out is not None))
                if out is not None:
                    assert got[k] is out[k]
        got = gl.ecef_to_geodetic(xyz[::2], threads=threads)
        for k, name in enumerate(gl.Geodetic._fields):
            assert_bits(got[k], llh[::2, k], "%s, radians, strided" % name)
