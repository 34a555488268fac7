# SPDX-License-Identifier: MIT
"""A Sentinel-1 product's pixel timing, from its annotation file.

What a whole-scene computation needs from a product: the orbit (Earth-fixed
state vectors), the azimuth time of every line and the slant range of every
sample, with the product's own timing:

- stripmap SLC: lines at a fixed interval from the first line's time;
- IW/EW SLC: bursts, each with its own first azimuth time, lines at the
  fixed interval within a burst (line ``b * linesPerBurst + i`` of the image
  is line ``i`` of burst ``b``);
- GRD: lines at a fixed interval, samples at a fixed ground-range spacing,
  turned into slant range through the annotation's ground-range to
  slant-range polynomials, the record nearest in azimuth time (which
  reproduces the product's own geolocation grid to 1e-9 m, where linear
  interpolation between records is up to 11 m off).

Times are seconds from the first state vector's time (``Scene.epoch``, a
``numpy.datetime64[ns]``); the microseconds of the file are kept. The file
is read by geolocate.sentinel1 (plain or gzipped XML); this module adds the
bursts and the GRD polynomials.
"""

import numpy as np

from . import sentinel1
from .sentinel1 import SPEED_OF_LIGHT

__all__ = ["Scene", "read_annotation", "SPEED_OF_LIGHT"]


def _floats(text):
    return np.array([float(v) for v in text.split()])


class Scene:
    """A product's orbit and pixel timing. See the module's docstring.

    Built on sentinel1.Annotation (``annotation``), whose orbit, timing and
    grid it keeps, with what a whole scene adds: the bursts' first times and
    the GRD polynomials. Attributes: path, mode, product_type, epoch
    (datetime64[ns]); times, positions, velocities (the state vectors, times
    in s from the epoch); wavelength (m); look_side (-1: right); lines,
    samples; grid (the geolocation grid as a dict: line, pixel,
    azimuth_time (s), slant_range (m), latitude, longitude (deg), height).
    """

    def __init__(self, path):
        self.path = str(path)
        try:
            a = sentinel1.read(path)
        except OSError as e:
            raise ValueError("%s: not a readable annotation file: %s" % (path, e)) from None
        self.annotation = a
        try:
            self._read(a)
        except (ValueError, TypeError, AttributeError) as e:
            raise ValueError("%s: %s" % (path, e)) from None

    def _read(self, a):
        root = a.root
        self.mode, self.product_type = a.mode, a.product_type
        self.epoch = a.orbit.epoch
        self.times, self.positions, self.velocities = a.orbit.times, a.orbit.positions, \
            a.orbit.velocities
        self.wavelength = a.wavelength
        self.look_side = int(a.look_side)
        tm = a.timing
        self.first_line_time = self.seconds(tm.first_line_time)
        self.line_interval = tm.line_interval
        self.slant_range_time = tm.first_range_time
        self.sampling_rate = tm.range_sampling_rate
        self.range_pixel_spacing = tm.range_pixel_spacing
        self.lines, self.samples = tm.number_of_lines, tm.number_of_samples
        self.ground_range = self.product_type == "GRD"
        bursts = root.findall("swathTiming/burstList/burst")
        self.lines_per_burst = int(root.findtext("swathTiming/linesPerBurst")) if bursts else 0
        self.burst_times = np.array(
            [self.seconds(sentinel1.parse_time(b.findtext("azimuthTime"))) for b in bursts])
        conv = root.findall("coordinateConversion/coordinateConversionList/coordinateConversion")
        self.grsr_times = np.array(
            [self.seconds(sentinel1.parse_time(c.findtext("azimuthTime"))) for c in conv])
        self.gr0 = np.array([float(c.findtext("gr0")) for c in conv])
        self.grsr = np.array([_floats(c.findtext("grsrCoefficients")) for c in conv])
        self.sr0 = np.array([float(c.findtext("sr0")) for c in conv])
        self.srgr = np.array([_floats(c.findtext("srgrCoefficients")) for c in conv])
        if self.ground_range and not conv:
            raise ValueError("a GRD product without ground-range to slant-range polynomials")
        g = a.grid
        self.grid = {"line": np.asarray(g.line), "pixel": np.asarray(g.pixel),
                     "azimuth_time": self.seconds(g.azimuth_time),
                     "slant_range": np.asarray(g.slant_range_time) * (SPEED_OF_LIGHT / 2.0),
                     "latitude": np.asarray(g.latitude), "longitude": np.asarray(g.longitude),
                     "height": np.asarray(g.height)}

    def seconds(self, t):
        """datetime64 -> seconds from the epoch, float64."""
        return (np.asarray(t, "datetime64[ns]") - self.epoch).astype(np.float64) * 1e-9

    # --- pixel timing ----------------------------------------------------------

    def line_times(self, lines):
        """Azimuth time (s) of image lines (integers or fractional)."""
        lines = np.asarray(lines, dtype=np.float64)
        if self.burst_times.size and not self.ground_range:
            b = np.clip(np.floor(lines / self.lines_per_burst), 0, self.burst_times.size - 1)
            return self.burst_times[b.astype(int)] + (lines - b * self.lines_per_burst) \
                * self.line_interval
        return self.first_line_time + lines * self.line_interval

    def _grsr_at(self, t):
        """Ground-range to slant-range coefficients at time t: the record
        nearest in time, as ESA's own geolocation grids use them (they agree
        with it to 1e-9 m; interpolating between records is 4 to 11 m off)."""
        k = int(np.argmin(np.abs(self.grsr_times - t)))
        return self.gr0[k], self.grsr[k]

    def _weights(self, t):
        """Record index k and weight w (the record used is k + w, w 0 or 1):
        the record nearest in time, as _grsr_at."""
        ts = self.grsr_times
        t = np.asarray(t, dtype=np.float64)
        if ts.size == 1:
            return np.zeros(t.shape), np.zeros(t.shape, int)
        near = np.abs(np.nan_to_num(t)[..., None] - ts).argmin(axis=-1)
        k = np.minimum(near, ts.size - 2)
        return (near - k).astype(np.float64), k

    def sample_ranges(self, samples, line_time=None):
        """Slant range (m) of samples (integers or fractional) of a line."""
        j = np.asarray(samples, dtype=np.float64)
        if self.ground_range:
            gr0, c = self._grsr_at(line_time)
            return np.polynomial.polynomial.polyval(j * self.range_pixel_spacing - gr0, c)
        return (self.slant_range_time + j / self.sampling_rate) * (SPEED_OF_LIGHT / 2.0)

    def radar_grid(self, lines=None, samples=None, every=1):
        """(azimuth_times, slant_ranges) of the pixels at the given lines and
        samples (default: every ``every``-th of the image); slant_ranges is
        (samples,) for a slant-range product and (lines, samples) for GRD."""
        lines = np.arange(0, self.lines, every) if lines is None else np.asarray(lines)
        samples = np.arange(0, self.samples, every) if samples is None else np.asarray(samples)
        t = self.line_times(lines)
        if self.ground_range:
            r = np.stack([self.sample_ranges(samples, ti) for ti in t]) if t.size else \
                np.zeros((0, samples.size))
        else:
            r = self.sample_ranges(samples)
        return t, r

    def pixel_of(self, azimuth_time, slant_range):
        """Fractional (line, sample) of radar coordinates; NaN outside the
        image. For bursts the burst whose centre is nearest in time."""
        t = np.asarray(azimuth_time, dtype=np.float64)
        r = np.asarray(slant_range, dtype=np.float64)
        if self.burst_times.size and not self.ground_range:
            centre = self.burst_times + 0.5 * (self.lines_per_burst - 1) * self.line_interval
            b = np.abs(t[..., None] - centre).argmin(axis=-1) if t.size else t.astype(int)
            line = b * self.lines_per_burst + (t - self.burst_times[b]) / self.line_interval
            inside = (line - b * self.lines_per_burst >= -0.5) & \
                (line - b * self.lines_per_burst <= self.lines_per_burst - 0.5)
        else:
            line = (t - self.first_line_time) / self.line_interval
            inside = np.ones(t.shape, bool)
        if self.ground_range:
            # Ground range from the slant-range to ground-range polynomial,
            # then one Newton step on the ground-to-slant one, so that the
            # sample is the inverse of sample_ranges to rounding.
            w, k = self._weights(t)
            sr0 = (1 - w) * self.sr0[k] + w * self.sr0[k + 1]
            srgr = (1 - w)[..., None] * self.srgr[k] + w[..., None] * self.srgr[k + 1]
            gr0 = (1 - w) * self.gr0[k] + w * self.gr0[k + 1]
            grsr = (1 - w)[..., None] * self.grsr[k] + w[..., None] * self.grsr[k + 1]
            gr = _horner(srgr, r - sr0)
            x = gr - gr0
            sr = _horner(grsr, x)
            d = _horner(grsr[..., 1:] * np.arange(1, grsr.shape[-1]), x)
            gr = gr + (r - sr) / d
            sample = gr / self.range_pixel_spacing
        else:
            sample = (r * (2.0 / SPEED_OF_LIGHT) - self.slant_range_time) * self.sampling_rate
        inside &= (line >= -0.5) & (line <= self.lines - 0.5) & (sample >= -0.5) & \
            (sample <= self.samples - 0.5)
        return np.where(inside, line, np.nan), np.where(inside, sample, np.nan)


def _horner(c, x):
    """Polynomials with coefficients c[..., k] (of x^k) at x, elementwise."""
    out = np.zeros(np.shape(x)) + c[..., -1]
    for k in range(c.shape[-1] - 2, -1, -1):
        out = out * x + c[..., k]
    return out


def read_annotation(path):
    """The Scene of a Sentinel-1 annotation file (plain or gzipped)."""
    return Scene(path)
