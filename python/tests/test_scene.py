# SPDX-License-Identifier: MIT
"""scene.Scene, the constructor every reader calls: the fields as the
library's record, the library's sentence for a bad one, and the scene
routines through it against closed forms (the laws themselves are tested
in tests/scene through the C ABI, and against the synthetic products'
own timing in cli/tests/test_scene.py)."""
import numpy as np
import pytest

from geolocate import scene, synthetic

C = 299792458.0


def fields(**kw):
    t, p, v = synthetic.orbit()
    f = dict(orbit=(t, p, v), look_side=-1, wavelength=0.0555, lines=200, samples=100,
             first_line_time=60.0, line_interval=0.008, first_range_time=2 * 850e3 / C,
             range_sampling_rate=4e6)
    f.update(kw)
    return f


def test_stripmap_and_bursts_by_their_fields():
    s = scene.Scene(**fields())
    t, r, st = s.radar([0.0, 10.5], [0.0, 3.0])
    assert (st == 0).all()
    assert t.tolist() == [60.0 + 0.0 * 0.008, 60.0 + 10.5 * 0.008]
    assert r.tolist() == [(2 * 850e3 / C + j / 4e6) * (C / 2) for j in (0.0, 3.0)]
    line, sample, other, st = s.pixel(t, r)
    np.testing.assert_allclose(line, [0.0, 10.5], atol=1e-9)
    np.testing.assert_allclose(sample, [0.0, 3.0], atol=1e-9)
    assert np.isnan(other).all() and (st == 0).all()
    # Two bursts of 100 lines, the second 80 lines' time after the first.
    b = scene.Scene(**fields(bursts=[(60.0, 0, 100), (60.64, 100, 100)]))
    t, _, _ = b.radar([90.0, 110.0], 0.0)
    np.testing.assert_allclose(t, [60.72, 60.72], atol=1e-12)  # one time, two lines
    line, _, other, _ = b.pixel(t, b.radar(0.0, 0.0)[1])
    np.testing.assert_allclose([line[0], other[0]], [110.0, 90.0], atol=1e-6)  # nearer centre
    assert b.burst_times.tolist() == [60.0, 60.64]
    g, st = b.footprint(0.0, deg=True)
    assert (st == 0).all() and g.shape == (4, 3) and np.abs(g[:, 2]).max() < 1e-5
    assert s.doppler(61.0, 850e3) == 0.0
    d = scene.Scene(**fields(doppler=(60.0, 0.0057, [[10.0, 0.0], [2.0, 0.0]])))
    assert d.doppler(61.5, 850e3) == pytest.approx(10.0 + 2.0 * 1.5, abs=1e-12)


@pytest.mark.parametrize("change,message", [
    (dict(line_interval=-0.008), "line_interval is -0.008: it must be finite and > 0"),
    (dict(wavelength=float("nan")), "wavelength is nan"),
    (dict(look_side=0), "look_side is 0"),
    (dict(lines=0), "the image is 0 x 100"),
    (dict(bursts=[(61.0, 0, 100), (60.0, 100, 100)]), "bursts[1].first_line_time is 60"),
    (dict(ground_range_spacing=10.0), "a ground-range image (ground_range_spacing 10) needs"),
    (dict(ground_range_spacing=10.0, range_polynomials=[(60.0, 5.0, [850e3, np.inf])]),
     "range_polynomials[0].coefficients[1] is inf"),
    (dict(sample_order=2), "sample_order is 2"),
])
def test_a_bad_field_gets_the_librarys_sentence(change, message):
    with pytest.raises(scene.SceneError) as e:
        scene.Scene(**fields(path="x.xml", **change))
    assert str(e.value).startswith("x.xml: " + message), str(e.value)


def test_a_bad_orbit_is_named():
    t, p, v = synthetic.orbit()
    p = p.copy()
    p[3, 1] = np.nan
    with pytest.raises(scene.SceneError, match=r"orbit.positions\[10\] is nan"):
        scene.Scene(**fields(orbit=(t, p, v)))


def test_a_scene_travels_by_pickle():
    # Dask's distributed workers receive scenes by pickle: the copy is
    # rebuilt from the fields, its own record over its own arrays.
    import pickle
    s = scene.Scene(**fields(bursts=[(60.0, 0, 100), (60.64, 100, 100)], path="p.xml"))
    c = pickle.loads(pickle.dumps(s))
    assert c.path == "p.xml" and c.record is not s.record
    a, b = s.radar([5.0, 150.0], [1.0, 2.0]), c.radar([5.0, 150.0], [1.0, 2.0])
    assert all(np.array_equal(x, y) for x, y in zip(a, b))


def test_seconds_from_the_epoch_and_times_that_are_not_refused():
    # Whole nanoseconds from the epoch divided once by 1e9, as the orbit
    # counts them; NaT, a scene without an epoch and a time whose
    # nanoseconds from the epoch would wrap int64 are refused, not counted.
    e = np.datetime64("2024-02-29T00:00:00", "ns")
    s = scene.Scene(**fields(epoch=e))
    t = np.array(["2024-02-29T00:01:00.000000001", "2024-02-28T23:59:59.5"], "datetime64[ns]")
    assert s.seconds(t).tolist() == [60000000001 / 1e9, -0.5]
    with pytest.raises(ValueError, match="t is NaT"):
        s.seconds(np.datetime64("NaT"))
    with pytest.raises(ValueError, match="more than 292 years from the epoch"):
        s.seconds(np.datetime64("1690-01-01", "ns"))
    with pytest.raises(TypeError, match="need an epoch"):
        scene.Scene(**fields()).seconds(t)
