# SPDX-License-Identifier: MIT
"""The InSAR pair's geometry through the package: the real Sentinel-1 pair
of ../shared/realworld/pairs (every grid point of the secondary found at
its own azimuth time and slant range from its reference pixel at its own
height; the perpendicular baseline across the sub-swath), and a stack of
secondaries over Dask, bit for bit one at a time.

Contains modified Copernicus Sentinel data 2021."""

import os
import pathlib

import numpy as np
import pytest

from geolocate import insar, scene

SHARED = pathlib.Path(os.environ.get("GEOLOCATE_SHARED",
                                     pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"))
PAIR = sorted((SHARED / "realworld" / "pairs").glob("*.xml.gz"))

needs_pair = pytest.mark.skipif(len(PAIR) != 2, reason="../shared/realworld/pairs is absent")


def _pair():
    return scene.read_annotation(PAIR[0]), scene.read_annotation(PAIR[1])


def _reference_pixels(ref, points_llh):
    """The reference's fractional pixels of ground points (deg, deg, m) by
    its zero-Doppler time and range (the time law of its first line
    extended: the pair is compared through times, not burst lines)."""
    import geolocate as gl
    p = np.asarray(points_llh, dtype=np.float64)
    t, r, _, st = gl.radar_coordinates(ref, p[..., 0], p[..., 1], p[..., 2], deg=True,
                                       row_length=0)
    assert np.all(st == 0)
    lines = (t - ref.first_line_time) / ref.line_interval
    samples = (r * (2.0 / 299792458.0) - ref.first_range_time) * ref.range_sampling_rate
    return lines, samples


@needs_pair
def test_real_pair_finds_every_secondary_grid_point_and_reports_the_baseline():
    ref, sec = _pair()
    # The secondary's clock in the reference's epoch is not needed: each
    # scene's times are on its own orbit's clock.
    g = sec.grid
    llh = np.stack([g["latitude"], g["longitude"], g["height"]], axis=-1)
    lines, samples = _reference_pixels(ref, llh)
    out = insar.pixels(ref, sec, lines, samples, g["height"], bursts=False)
    assert np.all(out["status"] == 0), np.unique(out["status"])
    dt = out["secondary_time"] - g["azimuth_time"]
    dr = out["secondary_range"] - g["slant_range"]
    print("pair: %d grid points; azimuth time within %.3g us, slant range within %.3g mm; "
          "perpendicular baseline %.2f .. %.2f m, parallel %.2f .. %.2f m, along-track "
          "%.2f .. %.2f m; height of ambiguity %.1f .. %.1f m"
          % (dt.size, np.abs(dt).max() * 1e6, np.abs(dr).max() * 1e3,
             out["perpendicular_baseline"].min(), out["perpendicular_baseline"].max(),
             out["parallel_baseline"].min(), out["parallel_baseline"].max(),
             out["along_track_baseline"].min(), out["along_track_baseline"].max(),
             out["height_of_ambiguity"].min(), out["height_of_ambiguity"].max()))
    assert np.abs(dt).max() <= 3e-6
    assert np.abs(dr).max() <= 1e-3
    # The secondary (June) passes below the reference's (May) line of sight:
    # the perpendicular baseline is negative, about 114 to 120 m long.
    b = out["perpendicular_baseline"]
    assert -124.0 < b.min() < b.max() < -110.0
    assert np.all(out["vertical_wavenumber"] < 0.0)


@needs_pair
def test_a_stack_over_dask_is_bit_for_bit_one_secondary_at_a_time():
    pytest.importorskip("dask")
    pytest.importorskip("xarray")
    ref, sec = _pair()
    one = insar.geometry(ref, sec, every=97, height=50.0, bursts=False)
    again = insar.geometry(ref, sec, every=97, height=50.0, bursts=False, chunks=3)
    st = insar.stack(ref, [sec, ref, sec], every=97, height=50.0, bursts=False, chunks=5).compute()
    for k in insar.LAYERS:
        a = one[k].values
        assert np.array_equal(a.view(np.uint64), again[k].values.view(np.uint64)), k
        assert np.array_equal(a.view(np.uint64), st[k].values[0].view(np.uint64)), k
        assert np.array_equal(a.view(np.uint64), st[k].values[2].view(np.uint64)), k
    # The reference against itself: no baseline, no phase.
    assert np.nanmax(np.abs(st["perpendicular_baseline"].values[1])) < 1e-6


@needs_pair
def test_over_a_flat_dem_the_pair_is_the_pair_at_its_height_and_any_split_the_same_bits():
    # The DEM's path (the library's lines with the DEM's statistics once a
    # block): a DEM at 50 m over the reference's footprint gives what
    # height=50 gives, to the terrain solution's micrometre.
    pytest.importorskip("xarray")
    from geolocate import terrain
    ref, sec = _pair()
    g = ref.grid
    lat, lon = g["latitude"], g["longitude"]
    top, west = lat.max() + 0.3, lon.min() - 0.3
    rows = int((top - lat.min() + 0.3) / 0.01) + 2
    cols = int((lon.max() + 0.3 - west) / 0.01) + 2
    dem = terrain.Dem(np.full((rows, cols), 50.0), top, west, -0.01, 0.01)
    over = insar.geometry(ref, sec, dem=dem, every=211, bursts=False)
    flat = insar.geometry(ref, sec, height=50.0, every=211, bursts=False)
    assert np.all(over["status"].values == 0)
    for k, tol in (("secondary_line", 1e-6), ("secondary_sample", 1e-6),
                   ("topographic_phase", 1e-4), ("perpendicular_baseline", 1e-6)):
        assert np.abs(over[k].values - flat[k].values).max() <= tol, k
    again = insar.geometry(ref, sec, dem=dem, every=211, bursts=False, chunks=4)
    for k in insar.LAYERS:
        assert np.array_equal(over[k].values.view(np.uint64), again[k].values.view(np.uint64)), k

