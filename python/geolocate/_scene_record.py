# SPDX-License-Identifier: MIT
"""The library's geolocate_scene record for ctypes, filled from a
scene.Scene (or any object with its attributes), for the RTC and InSAR
modules. Private: the record's layout is the header's, and the arrays it
points into are kept alive by the returned holder."""

import ctypes

import numpy as np

_p = ctypes.c_void_p
_d = ctypes.c_double
_n = ctypes.c_size_t
_i = ctypes.c_int32

RANGE_TERMS = 8      # GEOLOCATE_RANGE_TERMS
DOPPLER_TERMS = 16   # GEOLOCATE_DOPPLER_TERMS
SAMPLES_INCREASING = 1


class Orbit(ctypes.Structure):
    _fields_ = [("n", _n), ("times", _p), ("positions", _p), ("velocities", _p)]


class Burst(ctypes.Structure):
    _fields_ = [("first_line_time", _d), ("first_line", _n), ("lines", _n)]


class RangePolynomial(ctypes.Structure):
    _fields_ = [("azimuth_time", _d), ("ground_range_origin", _d), ("terms", _n),
                ("coefficients", _d * RANGE_TERMS)]


class DopplerModel(ctypes.Structure):
    _fields_ = [("azimuth_terms", _n), ("range_terms", _n), ("reference_time", _d),
                ("reference_range_time", _d), ("coefficients", _d * DOPPLER_TERMS)]


class SceneRecord(ctypes.Structure):
    _fields_ = [("orbit", Orbit), ("look_side", _i), ("wavelength", _d),
                ("doppler", DopplerModel), ("lines", _n), ("samples", _n),
                ("first_line_time", _d), ("line_interval", _d), ("burst_count", _n),
                ("bursts", _p), ("first_range_time", _d), ("range_sampling_rate", _d),
                ("ground_range_spacing", _d), ("range_polynomial_count", _n),
                ("range_polynomials", _p), ("sample_order", _i)]


class Held:
    """A SceneRecord with the arrays it points into."""

    def __init__(self, record, arrays):
        self.record = record
        self._arrays = arrays

    @property
    def address(self):
        return ctypes.addressof(self.record)


def record_of(scene, *, bursts=True):
    """The record of a scene. bursts=False describes a burst image by its
    first line time and interval alone, a continuous time law (for work that
    compares through times, not lines)."""
    t = np.ascontiguousarray(scene.times, dtype=np.float64)
    p = np.ascontiguousarray(scene.positions, dtype=np.float64)
    v = np.ascontiguousarray(scene.velocities, dtype=np.float64)
    keep = [t, p, v]
    r = SceneRecord()
    r.orbit = Orbit(t.size, t.ctypes.data, p.ctypes.data, v.ctypes.data)
    r.look_side = int(scene.look_side)
    r.wavelength = float(scene.wavelength)
    r.lines, r.samples = int(scene.lines), int(scene.samples)
    r.first_line_time = float(scene.first_line_time)
    r.line_interval = float(scene.line_interval)
    r.first_range_time = float(scene.slant_range_time)
    r.range_sampling_rate = float(scene.sampling_rate)
    r.sample_order = SAMPLES_INCREASING
    ground_range = bool(getattr(scene, "ground_range", False))
    times = np.asarray(getattr(scene, "burst_times", ()), dtype=np.float64)
    if bursts and times.size and not ground_range:
        per = int(scene.lines_per_burst)
        b = (Burst * times.size)(*[Burst(float(tk), k * per, per) for k, tk in enumerate(times)])
        keep.append(b)
        r.burst_count, r.bursts = times.size, ctypes.addressof(b)
    if ground_range:
        k = len(scene.grsr_times)
        polys = (RangePolynomial * k)()
        for j in range(k):
            c = np.asarray(scene.grsr[j], dtype=np.float64)[:RANGE_TERMS]
            polys[j].azimuth_time = float(scene.grsr_times[j])
            polys[j].ground_range_origin = float(scene.gr0[j])
            polys[j].terms = c.size
            for m, x in enumerate(c):
                polys[j].coefficients[m] = float(x)
        keep.append(polys)
        r.ground_range_spacing = float(scene.range_pixel_spacing)
        r.range_polynomial_count, r.range_polynomials = k, ctypes.addressof(polys)
    return Held(r, keep)
