# SPDX-License-Identifier: MIT
"""The package's public surface: one of each (one orbit class, one
radar_coordinates), and every public callable documented in NumPy's style
with annotated parameters (the package declares itself typed)."""
import importlib
import inspect
import pkgutil
import re

import numpy as np
import pytest

import geolocate as gl
from geolocate import scene, synthetic, terrain

C = 299792458.0


# --- every public callable: NumPy-style docstring, annotations ------------------------


def _public_modules():
    yield gl
    for m in pkgutil.walk_packages(gl.__path__, "geolocate."):
        if not any(part.startswith("_") for part in m.name.split(".")[1:]):
            yield importlib.import_module(m.name)


def _has_section(doc, name):
    # A NumPy-style section: its name, then a line of at least as many dashes.
    return re.search(r"^%s\n-{%d,}$" % (name, len(name)), doc, re.M) is not None


def _check_function(where, f, faults):
    doc = inspect.getdoc(f)
    if not doc:
        faults.append(where + ": no docstring")
        return
    sig = inspect.signature(f)
    params = [p for p in sig.parameters.values() if p.name not in ("self", "cls")]
    if params and not _has_section(doc, "Parameters"):
        faults.append(where + ": no Parameters section")
    if not _has_section(doc, "Returns"):
        faults.append(where + ": no Returns section")
    faults.extend("%s: parameter %s is not annotated" % (where, p.name) for p in params
                  if p.annotation is inspect.Parameter.empty)
    if sig.return_annotation is inspect.Signature.empty:
        faults.append(where + ": the return is not annotated")


def _check_class(where, cls, faults):
    doc = inspect.getdoc(cls)
    if not doc:
        faults.append(where + ": no docstring")
    init = vars(cls).get("__init__")
    if inspect.isfunction(init):
        params = [p for p in inspect.signature(init).parameters.values() if p.name != "self"]
        if params and doc and not _has_section(doc, "Parameters"):
            faults.append(where + ": no Parameters section for its constructor")
        faults.extend("%s(): parameter %s is not annotated" % (where, p.name) for p in params
                      if p.annotation is inspect.Parameter.empty)
    for name, member in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(member, (classmethod, staticmethod)):
            member = member.__func__
        if inspect.isfunction(member):
            _check_function(where + "." + name, member, faults)
        elif isinstance(member, property):
            if not member.__doc__:
                faults.append(where + "." + name + ": no docstring")
            if inspect.signature(member.fget).return_annotation is inspect.Signature.empty:
                faults.append(where + "." + name + ": the return is not annotated")


def test_every_public_callable_is_documented_and_annotated():
    # The public names are each public module's __all__; a callable is
    # checked once, where it is first met (geolocate re-exports many).
    faults, seen, checked = [], set(), 0
    for module in _public_modules():
        if not hasattr(module, "__all__"):
            faults.append(module.__name__ + ": no __all__")
            continue
        for name in module.__all__:
            obj = getattr(module, name)
            if id(obj) in seen or not getattr(obj, "__module__", "").startswith("geolocate"):
                continue
            seen.add(id(obj))
            where = module.__name__ + "." + name
            if inspect.isfunction(obj):
                _check_function(where, obj, faults)
            elif inspect.isclass(obj):
                _check_class(where, obj, faults)
            else:
                continue
            checked += 1
    assert checked, "no public callable found"
    assert not faults, "\n".join(faults)


def test_the_check_catches_what_it_looks_for():
    def bare(x, y: int = 0):
        """No sections."""
        return x

    def full(x: float) -> float:
        """Double.

        Parameters
        ----------
        x : float

        Returns
        -------
        float
        """
        return 2 * x

    faults = []
    _check_function("bare", bare, faults)
    assert faults == ["bare: no Parameters section", "bare: no Returns section",
                      "bare: parameter x is not annotated", "bare: the return is not annotated"]
    faults = []
    _check_function("full", full, faults)
    assert faults == []


# --- one orbit ------------------------------------------------------------------------


def test_one_orbit_class_with_its_library_record():
    t, p, v = synthetic.orbit()
    orbit = gl.Orbit(t, p, v)
    rec = orbit.record
    assert (rec.n, rec.times, rec.positions, rec.velocities) == (
        t.size, orbit.times.ctypes.data, orbit.positions.ctypes.data,
        orbit.velocities.ctypes.data)
    assert orbit.record is rec  # built once
    assert not hasattr(terrain, "StateVectors") and "StateVectors" not in terrain.__all__
    # Orbit.of: an Orbit as it is; a scene (or any holder of state vectors)
    # or a tuple as an Orbit over the same numbers, keeping the epoch.
    assert gl.Orbit.of(orbit) is orbit
    s = scene.Scene(orbit=(t, p, v), look_side=-1, wavelength=0.0555, lines=200, samples=100,
                    first_line_time=60.0, line_interval=0.008, first_range_time=2 * 850e3 / C,
                    range_sampling_rate=4e6, epoch=synthetic.EPOCH)
    for o in (gl.Orbit.of(s), gl.Orbit.of((t, p, v))):
        assert isinstance(o, gl.Orbit)
        np.testing.assert_array_equal(o.positions, p)
        np.testing.assert_array_equal(o.interpolate(65.0)[0], orbit.interpolate(65.0)[0])
    assert gl.Orbit.of(s).epoch == synthetic.EPOCH


# --- one radar_coordinates ---------------------------------------------------------


def _scene_and_cells():
    t, p, v = synthetic.orbit()
    s = scene.Scene(orbit=(t, p, v), look_side=-1, wavelength=0.0555, lines=2000,
                    samples=2000, first_line_time=60.0, line_interval=0.002,
                    first_range_time=2 * 850e3 / C, range_sampling_rate=1e6)
    g, st = s.footprint(0.0, deg=True)
    assert (st == 0).all()
    lat, lon = np.meshgrid(np.linspace(g[:, 0].min(), g[:, 0].max(), 23),
                           np.linspace(g[:, 1].min(), g[:, 1].max(), 31), indexing="ij")
    h = 200.0 * np.sin(7.0 * lat) * np.cos(5.0 * lon)
    return s, np.stack([lat, lon, h], -1)


def test_rows_start_afresh_as_the_map_lookups_rows_do():
    # radar_coordinates(row_length=k) solves each row of k targets from the
    # row's own start, on any number of threads: the times of the library's
    # map-to-radar (geolocate_scene_map_to_radar, rows of the same length)
    # within 6.7e-12 s and its ranges within 8.4e-8 m (ten times the largest
    # differences measured: the map starts each target from a prediction and
    # takes the orbit's polynomials in Taylor form, not
    # geolocate_orbit_interpolate's weights).
    s, cells = _scene_and_cells()
    cols = cells.shape[1]
    _, _, at, sr, st = terrain.scene_map_to_radar(s, cells, row_length=cols)
    inside = st == 0
    assert inside.mean() > 0.2  # the footprint is a slanted quadrilateral in its box
    for threads in (1, 4):
        r = gl.radar_coordinates(s, cells[..., 0], cells[..., 1], cells[..., 2], deg=True,
                                 row_length=cols, threads=threads)
        assert (r.status == 0).all()
        np.testing.assert_allclose(r.azimuth_time[inside], at[inside], rtol=0, atol=6.7e-12)
        np.testing.assert_allclose(r.slant_range[inside], sr[inside], rtol=0, atol=8.4e-8)
    # Radians are the default; deg=True is the same targets in degrees.
    rad = gl.radar_coordinates(s, np.radians(cells[..., 0]), np.radians(cells[..., 1]),
                               cells[..., 2], row_length=cols)
    np.testing.assert_array_equal(rad.azimuth_time, r.azimuth_time)
    # Blocks (the default) start each target from its predecessor across
    # rows: the same solutions to the solver's tolerance.
    blocks = gl.radar_coordinates(s, cells[..., 0], cells[..., 1], cells[..., 2], deg=True)
    np.testing.assert_allclose(blocks.azimuth_time, r.azimuth_time, rtol=0, atol=1e-9)
    np.testing.assert_allclose(blocks.slant_range, r.slant_range, rtol=0, atol=1e-5)


@pytest.mark.parametrize("row_length", [-1, 2.5, True])
def test_a_bad_row_length_is_refused(row_length):
    s, cells = _scene_and_cells()
    with pytest.raises(ValueError, match="row_length must be a non-negative integer"):
        gl.radar_coordinates(s, 0.7, 0.2, row_length=row_length)


def test_dem_heights_take_degrees_or_radians():
    lat = np.linspace(40.0, 41.0, 5)
    lon = np.linspace(12.0, 13.5, 7)
    z = np.add.outer(10.0 * lat, lon)
    dem = terrain.Dem(z, lat[0], lon[0], 0.25, 0.25)
    pts = (np.array([40.1, 40.6, 40.99]), np.array([12.1, 12.7, 13.4]))
    deg = dem.height(*pts)
    np.testing.assert_allclose(deg, 10.0 * pts[0] + pts[1], rtol=0, atol=1e-9)
    np.testing.assert_array_equal(dem.height(*np.radians(pts), deg=False), deg)
    cells = dem.cells(deg=False)
    np.testing.assert_array_equal(cells[..., :2], np.radians(dem.cells()[..., :2]))
