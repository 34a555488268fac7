# SPDX-License-Identifier: MIT
"""The library's geolocate_scene record of a scene.Scene, for the RTC and
InSAR modules. Private: the record is the Scene's own (scene.Scene builds
it, once, from its fields); this only keeps the Scene alive with it."""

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
