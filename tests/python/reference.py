# SPDX-License-Identifier: MIT
"""A plain transcription of the library's formulas, term by term in their
written order and association, on Python floats (IEEE binary64) and the
math module (the same C library's elementary functions).

It is the reference for the bit-exact test: the library must agree with it
to the last bit, so any reordering of a sum or product in the library shows.
Arrays are Python lists updated in place, so the routines' aliasing rules
(lincomb_ may write over an input; matvec_ stores w(i) before forming
w(i + 1)) can be reproduced.

Python raises where IEEE arithmetic returns NaN or infinity; the helpers
below restore the IEEE results.
"""
import math

HALF_PI = 1.5707963267948966
NEAR_AXIS_COS = 1e-3
HORIZONTAL_VELOCITY_MIN = 1e-6  # GEOLOCATE_HORIZONTAL_VELOCITY_MIN

nan = float("nan")
inf = float("inf")


def div(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        if a == 0.0 or math.isnan(a):
            return nan
        return math.copysign(inf, a) * math.copysign(1.0, b)


def _ieee(f):
    def g(*args):
        try:
            return f(*args)
        except ValueError:
            return nan
        except OverflowError:
            return inf

    return g


sqrt = _ieee(math.sqrt)
sin = _ieee(math.sin)
cos = _ieee(math.cos)
atan = _ieee(math.atan)
atan2 = _ieee(math.atan2)
asin = _ieee(math.asin)
acos = _ieee(math.acos)
pow_ = _ieee(math.pow)


# --- vectors and matrices: element (i, j), from 1, at (i-1) + 3 (j-1) ---------

def matvec(m, v, w):
    for i in range(3):
        w[i] = (m[i] * v[0] + m[i + 3] * v[1]) + m[i + 6] * v[2]


def lincomb(k1, u, k2, v, w):
    for i in range(3):
        w[i] = k1 * u[i] + k2 * v[i]


def tranmat(a, b):
    for i in range(3):
        for j in range(3):
            b[i + 3 * j] = a[j + 3 * i]


def norm(v):
    return sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2])


# --- geodetic and ECEF -----------------------------------------------------------

def latlon(ell, xyz, llh, direction):
    a, e2 = ell
    if direction == 1:
        lat, lon, h = llh
        n = div(a, sqrt(1.0 - e2 * (sin(lat) * sin(lat))))
        xyz[0] = ((h + n) * cos(lat)) * cos(lon)
        xyz[1] = ((h + n) * cos(lat)) * sin(lon)
        xyz[2] = (h + (1.0 - e2) * n) * sin(lat)
    elif direction == 2:
        x, y, z = xyz
        q2 = div(1.0, 1.0 - e2)
        q = sqrt(q2)
        ep2 = q2 - 1.0
        b = a * sqrt(1.0 - e2)
        llh[1] = atan2(y, x)
        p = sqrt(x * x + y * y)
        if p == 0.0 and not math.isnan(z):
            # Decision on the axis: the pole on z's side.
            lat = math.copysign(HALF_PI, z)
        else:
            theta = atan(q * div(z, p))
            st, ct = sin(theta), cos(theta)
            lat = atan(div(z + ep2 * b * (st * st * st), p - e2 * a * (ct * ct * ct)))
        llh[0] = lat
        n = div(a, sqrt(1.0 - e2 * (sin(lat) * sin(lat))))
        if cos(lat) < NEAR_AXIS_COS:
            # Mend near the axis: height from z.
            llh[2] = div(z, sin(lat)) - (1.0 - e2) * n
        else:
            llh[2] = div(p, cos(lat)) - n


# --- radii and basis ---------------------------------------------------------------

def reast(a, e2, lat):
    s = sin(lat)
    return div(a, sqrt(1.0 - e2 * (s * s)))


def rnorth(a, e2, lat):
    s = sin(lat)
    return div((1.0 - e2) * a, pow_(1.0 - e2 * (s * s), 1.5))


def rdir(a, e2, hdg, lat):
    n = reast(a, e2, lat)
    m = rnorth(a, e2, lat)
    return div(n * m, m * (sin(hdg) * sin(hdg)) + n * (cos(hdg) * cos(hdg)))


def enubasis(lat, lon, m):
    m[0:3] = [-sin(lon), cos(lon), 0.0]
    m[3:6] = [-sin(lat) * cos(lon), -sin(lat) * sin(lon), cos(lat)]
    m[6:9] = [cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat)]


# --- SCH frame: 22 doubles, sch_to_xyz, xyz_to_sch, centre, radius -------------------

def radar_to_xyz(ell, origin):
    a, e2 = ell
    lat, lon, hdg = origin
    cp, sp, cl, sl, ce, se = cos(lat), sin(lat), cos(lon), sin(lon), cos(hdg), sin(hdg)
    r = [cp * cl, cp * sl, sp,
         -(se * sl) - sp * cl * ce, cl * se - sp * sl * ce, cp * ce,
         sl * ce - sp * cl * se, -(cl * ce) - sp * sl * se, cp * se]
    t = [0.0] * 9
    tranmat(r, t)
    radius = rdir(a, e2, hdg, lat)
    p = [0.0] * 3
    latlon(ell, p, [lat, lon, 0.0], 1)
    u = [cp * cl, cp * sl, sp]
    centre = [p[i] - radius * u[i] for i in range(3)]
    return r + t + centre + [radius]


def convert_sch_to_xyz(frame, sch, xyz, direction):
    rot, inv, centre, radius = frame[0:9], frame[9:18], frame[18:21], frame[21]
    sphere = (radius, 0.0)
    if direction == 0:
        v = [0.0] * 3
        latlon(sphere, v, [div(sch[1], radius), div(sch[0], radius), sch[2]], 1)
        matvec(rot, v, xyz)
        lincomb(1.0, xyz, 1.0, centre, xyz)
    elif direction == 1:
        t = [0.0] * 3
        lincomb(1.0, xyz, -1.0, centre, t)
        w = [0.0] * 3
        matvec(inv, t, w)
        llh = [0.0] * 3
        latlon(sphere, w, llh, 2)
        sch[0] = llh[1] * radius
        sch[1] = llh[0] * radius
        sch[2] = llh[2]


# --- geolocation --------------------------------------------------------------------

def geolocate(position, velocity, rho, squint, look_side, a, e2):
    """Returns (target, look_angle, incidence_angle, ellipsoid record)."""
    ell = (a, e2)
    if not rho > 0.0:
        # Guard: a range that is not positive has no ground point.
        return [nan] * 3, nan, nan, (a, e2)
    b = sqrt((1.0 - e2) * (a * a))
    delta = (HALF_PI - squint) * -float(look_side)
    llh = [0.0] * 3
    latlon(ell, list(position), llh, 2)
    lat, lon = llh[0], llh[1]
    e = [0.0] * 9
    enubasis(lat, lon, e)
    et = [0.0] * 9
    tranmat(e, et)
    v = [0.0] * 3
    matvec(et, velocity, v)
    psi = atan2(v[0], v[1])
    # Guard: no flight heading without a horizontal velocity at the nadir.
    horizontal = max(abs(v[0]), abs(v[1]))
    size = max(abs(velocity[0]), abs(velocity[1]), abs(velocity[2]))
    if not horizontal > HORIZONTAL_VELOCITY_MIN * size:
        psi = nan
    eta = psi + delta
    rc = rdir(a, e2, eta, lat)
    frame = radar_to_xyz(ell, (lat, lon, eta))
    p = [0.0] * 3
    convert_sch_to_xyz(frame, p, list(position), 1)
    big_r = p[2] + rc
    look = acos(div((big_r * big_r + rho * rho) - rc * rc, rho * (2.0 * big_r)))
    ell_v = [sin(look), 0.0, -cos(look)]
    t = [rho * ell_v[i] + p[i] for i in range(3)]
    r_h = sqrt(t[0] * t[0] + t[1] * t[1])
    z = t[2] + rc
    d = sqrt(r_h * r_h + z * z)
    if r_h == 0.0:
        # Mend: a nadir look from a platform on the frame's axis.
        s, c = 0.0, 0.0
    else:
        s = rc * atan(div(r_h, z) * div(t[0], r_h))
        c = rc * asin(div(r_h, d) * div(t[1], r_h))
    h = d - rc
    tx = [0.0] * 3
    convert_sch_to_xyz(frame, [s, c, h], tx, 0)
    target = [0.0] * 3
    latlon(ell, list(tx), target, 2)
    x, y, zz = tx
    g = [div(2.0 * x, a * a), div(2.0 * y, a * a), div(2.0 * zz, b * b)]
    gl = 2.0 * sqrt((div(x, a * a) * div(x, a * a) + div(y, a * a) * div(y, a * a))
                    + div(zz, b * b) * div(zz, b * b))
    n = [div(g[i], gl) for i in range(3)]
    dd = [tx[i] - position[i] for i in range(3)]
    dl = sqrt((dd[0] * dd[0] + dd[1] * dd[1]) + dd[2] * dd[2])
    u = [div(dd[i], dl) for i in range(3)]
    c_inc = ((-(u[0] * n[0])) - u[1] * n[1]) - u[2] * n[2]
    # A cosine rounded past 1 (a look straight down) is the angle 0, not NaN.
    c_inc = 1.0 if c_inc > 1.0 else (-1.0 if c_inc < -1.0 else c_inc)
    inc = acos(c_inc)
    return target, look, inc, (a, e2)
