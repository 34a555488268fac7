# SPDX-License-Identifier: MIT
"""The library's geolocate_scene record of a scene.Scene, for the RTC and
InSAR modules, and the record of output addresses their routines fill.
Private: the scene record is the Scene's own (scene.Scene builds it, once,
from its fields); this only keeps the Scene alive with it."""

import ctypes

import numpy as np

from .scene import Scene


class Held:
    """A Scene's ctypes record and its address, the Scene kept alive."""

    def __init__(self, scene):
        self.scene = scene

    @property
    def record(self):
        return self.scene.record

    @property
    def address(self):
        return self.scene._ptr()


def record_of(scene, *, bursts=True):
    """The record of a scene. bursts=False describes a burst image by its
    first line time and interval alone, a continuous time law (for work that
    compares through times, not lines): the Scene's fields without its
    bursts."""
    if not bursts and scene.bursts:
        scene = Scene(**dict(scene._fields, bursts=None))
    return Held(scene)


def held(s, *, bursts=True):
    """s itself when it is a record already (it has an address), else
    record_of(s, bursts=bursts)."""
    return s if hasattr(s, "address") else record_of(s, bursts=bursts)


def layers_record(names):
    """The ctypes record of output addresses a layer routine fills: one
    pointer for each of the named layers, then the status's."""
    class Layers(ctypes.Structure):
        _fields_ = [(n, ctypes.c_void_p) for n in tuple(names) + ("status",)]
    return Layers


def outputs(record, names, shape):
    """The arrays a layer routine fills, of that shape: float64 for each
    named layer, int32 for "status"; and the record of their addresses."""
    out = {k: np.empty(shape) for k in names}
    out["status"] = np.empty(shape, np.int32)
    return out, record(**{k: v.ctypes.data for k, v in out.items()})
