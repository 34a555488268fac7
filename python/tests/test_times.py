# SPDX-License-Identifier: MIT
"""Times that are not times: NaT, blank text, and datetime64 values outside
what datetime64[ns] holds, at every place a time enters the package.

Pins two faults: NaT passed for a time (it was read as the most negative
int64 nanosecond count, so Orbit.interpolate(NaT) gave the first state
vector, doppler_image a whole image with status 0, and the annotation
reader a grid point 442 km off), and NumPy's silent wrap of a time the
nanosecond cannot hold (1600-01-01 became +5.15e9 s from a 2021 epoch)."""

import numpy as np
import pytest
from test_sentinel1 import annotation_xml

import geolocate as gl
from geolocate import sentinel1 as s1
from geolocate.plot import circular_pass

EPOCH = np.datetime64("2021-04-01T05:25:19.000000", "ns")
NAT = np.datetime64("NaT")
OLD = np.datetime64("1600-01-01")  # 1600-01-01 as datetime64[D]
NS_RANGE = r"outside the times datetime64\[ns\] can hold \(1677-09-21"


@pytest.fixture(scope="module")
def vectors():
    pos, vel = circular_pass(40.0, 10.0, 700e3, -12.0, duration=160.0, samples=17, deg=True)
    return EPOCH + np.arange(17) * np.timedelta64(10, "s"), pos, vel


@pytest.fixture(scope="module")
def orbit(vectors):
    return gl.Orbit(*vectors)


def with_nat(times, k):
    t = times.copy()
    t[k] = NAT
    return t


# (what, call on (orbit, times, positions, velocities), message)
REFUSED = [
    ("orbit time NaT", lambda o, t, p, v: gl.Orbit(with_nat(t, 4), p, v),
     "times: NaT \\(not a time\\) at index 4 of 17"),
    ("orbit time 1600", lambda o, t, p, v:
     gl.Orbit(np.r_[np.array([OLD], "M8[us]"), t[1:].astype("M8[us]")], p, v),
     "times: 1600-01-01T00:00:00.000000 is " + NS_RANGE),
    ("epoch NaT", lambda o, t, p, v: gl.Orbit(np.arange(17) * 10.0, p, v, epoch=NAT),
     "epoch is NaT"),
    ("epoch blank", lambda o, t, p, v: gl.Orbit(np.arange(17) * 10.0, p, v, epoch=""),
     "epoch is NaT"),
    ("epoch 1600", lambda o, t, p, v: gl.Orbit(np.arange(17) * 10.0, p, v, epoch="1600-01-01"),
     "epoch: 1600-01-01 is " + NS_RANGE),
    ("epoch not a time", lambda o, t, p, v: gl.Orbit(np.arange(17) * 10.0, p, v, epoch="soon"),
     "epoch: 'soon' is not a time"),
    ("seconds NaT", lambda o, t, p, v: o.seconds(NAT), "time is NaT"),
    ("seconds 1600", lambda o, t, p, v: o.seconds(OLD), "time: 1600-01-01 is " + NS_RANGE),
    ("seconds 2300", lambda o, t, p, v: o.seconds(np.datetime64("2300-01-01", "s")),
     "time: 2300-01-01T00:00:00 is " + NS_RANGE),
    ("seconds 331 years off", lambda o, t, p, v: o.seconds(np.datetime64("1690-01-01", "ns")),
     "time: 1690-01-01T00:00:00.000000000 is more than 292 years from the orbit's epoch"),
    ("interpolate NaT", lambda o, t, p, v: o.interpolate(NAT), "time is NaT"),
    ("interpolate NaT in an array", lambda o, t, p, v: o.interpolate(with_nat(t, 2)),
     "time: NaT \\(not a time\\) at index 2 of 17"),
    ("image first line NaT", lambda o, t, p, v: gl.doppler_image(o, (NAT, 0.01, 3), [8e5]),
     "azimuth_time is NaT"),
    ("image line NaT", lambda o, t, p, v: gl.doppler_image(o, with_nat(t[:3], 1), [8e5]),
     "azimuth_time: NaT \\(not a time\\) at index 1 of 3"),
    ("image first line 1600", lambda o, t, p, v: gl.doppler_image(o, (OLD, 0.01, 3), [8e5]),
     "azimuth_time: 1600-01-01 is " + NS_RANGE),
    ("image step NaT", lambda o, t, p, v: gl.doppler_image(
        o, (t[0], np.timedelta64("NaT"), 3), [8e5]), "the step is NaT"),
    ("datetime of 1e10 s", lambda o, t, p, v: o.datetime(1e10),
     "seconds: 10000000000.0 s from the epoch 2021-04-01T05:25:19.000000000 is " + NS_RANGE),
    ("datetime of inf", lambda o, t, p, v: o.datetime([1.0, np.inf]), "seconds: inf s"),
]


@pytest.mark.parametrize("what,call,msg", REFUSED, ids=[c[0] for c in REFUSED])
def test_times_that_are_not_times_are_refused(orbit, vectors, what, call, msg):
    with pytest.raises(ValueError, match=msg):
        call(orbit, *vectors)


def test_lazy_times_refused_when_computed(orbit, vectors):
    da = pytest.importorskip("dask.array")
    p, _ = orbit.interpolate(da.from_array(with_nat(vectors[0], 5), chunks=4))
    with pytest.raises(ValueError, match="time: NaT"):
        p.compute()


def test_real_times_still_exact(orbit, vectors):
    times = vectors[0]
    # The edges of datetime64[ns] are times; a coarser unit converts exactly.
    edge = gl.Orbit(np.arange(17) * 10.0, vectors[1], vectors[2],
                    epoch=np.datetime64("2262-04-11T23:47:06.854775807"))
    assert edge.seconds(np.datetime64("2262-04-11T23:47:16.854775807")) == 10.0
    assert orbit.seconds(np.datetime64("2021-04-01T05:26", "m")) == 41.0
    # A timedelta64 line interval is seconds, not a count of its unit.
    a = gl.doppler_image(orbit, (times[1], np.timedelta64(10, "ms"), 3), [8e5, 9e5])
    b = gl.doppler_image(orbit, (10.0, 0.01, 3), [8e5, 9e5])
    assert (a.status == 0).all()
    assert a.latitude.tobytes() == b.latitude.tobytes()
    # A time not found (NaN seconds, as radar_coordinates gives) is NaT.
    back = orbit.datetime([0.0, np.nan, 1.5])
    assert back[0] == EPOCH and np.isnat(back[1])
    assert back[2] == EPOCH + np.timedelta64(1500, "ms")
    miss = gl.radar_coordinates(orbit, 0.2, 1.0, deg=False)  # far from the pass
    assert miss.status != 0 and np.isnat(orbit.datetime(miss.azimuth_time))


@pytest.mark.parametrize("text", ["NaT", "nat", "", "   ", "NaTZ"])
def test_parse_time_refuses_nat_and_blank(text):
    with pytest.raises(ValueError, match="is not a UTC time"):
        s1.parse_time(text)
    with pytest.raises(ValueError, match="is not a UTC time"):
        s1.parse_time(["2021-04-01T05:25:24.209736", text])


def test_parse_time_refuses_what_the_nanosecond_cannot_hold():
    with pytest.raises(ValueError, match="UTC time: 1600-01-01 is " + NS_RANGE):
        s1.parse_time("1600-01-01T00:00:00.000001Z")
    # Nine fraction digits are read straight into nanoseconds, where NumPy
    # wraps them (to 2184-07-20).
    for text in ["1600-01-01T00:00:00.000000001", "2262-04-11T23:50:00.000000000"]:
        with pytest.raises(ValueError, match=NS_RANGE):
            s1.parse_time(text)
    assert s1.parse_time("2262-04-11T23:47:16.854775807") == np.datetime64(
        "2262-04-11T23:47:16.854775807")
    assert s1.parse_time(np.array([], dtype=str)).dtype == np.dtype("datetime64[ns]")


@pytest.mark.parametrize("where,text", [("state vector", "NaT"), ("state vector", " "),
                                        ("grid point", "NaT"), ("grid point", "1600-01-01")])
def test_annotation_refuses_a_time_that_is_not_one(tmp_path, where, text):
    if where == "state vector":
        t = ["2021-04-01T05:25:%02d.000001" % (10 + 5 * k) for k in range(10)]
        t[3] = text
        doc, tag = annotation_xml(orbit_times=t), "<time>"
    else:
        doc = annotation_xml(grid=[(text, 5.343035814454385e-03, 0, 0),
                                   ("2021-04-01T05:25:27.123456", 5.359851355612008e-03, 1500,
                                    1082)])
        tag = "<azimuthTime>"
    p = tmp_path / "a.xml"
    p.write_text(doc)
    with pytest.raises(s1.AnnotationError, match=tag) as e:
        s1.read(p)
    assert str(p) in str(e.value)


def test_terrain_grid_takes_seconds_not_datetimes():
    # datetime64 (or NaT) would otherwise be read as float nanoseconds.
    from geolocate import terrain
    with pytest.raises(TypeError, match="azimuth_times must be an array of real numbers"):
        terrain.RadarGrid(np.array([NAT, EPOCH]), [8e5, 9e5])
    assert terrain.RadarGrid([1.0, 2.0], [8e5, 9e5]).azimuth_times[1] == 2.0
