# SPDX-License-Identifier: MIT
"""ICEYE products: the metadata XML beside the image (root <Metadata>).

Read:
- the state vectors Orbit_State_Vectors/orbit_vector (time UTC, posX.. m,
  velX.. m/s, Earth-fixed);
- look_side (left or right), carrier_frequency (Hz);
- the zero-Doppler timing: zerodoppler_start_utc is line 0,
  azimuth_time_interval (s) between lines, number_of_azimuth_samples lines
  of number_of_range_samples samples;
- a ground-range product (product_level GRD): range_spacing (m) and the
  GRSR_Coefficients polynomial (coefficient by number: 1 the constant;
  zero_doppler_time, ground_range_origin m), sample 0 the nearest range; a
  slant-range one (SLC): first_pixel_time (two-way s) and
  range_sampling_rate (Hz);
- tropo_range_delay (m), reported;
- the corners coord_first_near, coord_first_far, coord_last_near,
  coord_last_far ("sample line latitude longitude", counting from 1) as the
  check points. They carry no height: they are checked at avg_scene_height
  (m), the product's reference height.
"""

from typing import Any

import numpy as np

from .._common import LOOK_LEFT, LOOK_RIGHT
from ..rangedoppler import SPEED_OF_LIGHT
from ._xml import Doc, load
from .product import Product, orbit_of

__all__ = ["read"]

CORNERS = ("coord_first_near", "coord_first_far", "coord_last_near", "coord_last_far")


def _coefficients(d, e):
    cs = sorted((d.int("number", c), d.float("value", c)) for c in d.all("coefficient", e))
    if [n for n, _ in cs] != list(range(1, len(cs) + 1)):
        d.fail("<GRSR_Coefficients> numbered %s, not 1 .. %d" % ([n for n, _ in cs], len(cs)))
    return np.array([v for _, v in cs])


def read(path: Any) -> Product:
    """The Product of an ICEYE metadata XML (plain or gzipped).

    Parameters
    ----------
    path : str or path-like

    Returns
    -------
    Product

    Raises
    ------
    ProductError
        Naming the file and the element missing or malformed.
    """
    root, source = load(path)
    d = Doc(root, source)
    if root.tag != "Metadata" or d.find("Orbit_State_Vectors", required=False) is None:
        d.fail("not an ICEYE metadata file (root <%s>, no Orbit_State_Vectors)" % root.tag)
    vecs = d.all("Orbit_State_Vectors/orbit_vector")
    times, pos, vel = d.vectors(vecs, "time", ["pos" + c for c in "XYZ"],
                                ["vel" + c for c in "XYZ"])
    epoch = times[0]
    orbit = orbit_of(times, pos, vel, epoch, source)
    look = d.text("look_side").lower()
    if look not in ("left", "right"):
        d.fail("<look_side> is '%s', not left or right" % look)
    level = d.text("product_level")
    fields = {}
    if level.upper().startswith("GRD"):
        g = d.find("GRSR_Coefficients")
        fields.update(ground_range_spacing=d.positive("range_spacing"), range_polynomials=[
            (float(orbit.seconds(d.time("zero_doppler_time", g))),
             d.float("ground_range_origin", g), _coefficients(d, g))])
    else:
        fields.update(first_range_time=d.float("first_pixel_time"),
                      range_sampling_rate=d.positive("range_sampling_rate"))
    corners = []
    for name in CORNERS:
        v = d.floats(name)
        if v.size != 4:
            d.fail("<%s> holds %d numbers, not sample line latitude longitude" % (name, v.size))
        corners.append(v)
    c = np.array(corners)
    nan = np.full(len(c), np.nan)
    href = d.float("avg_scene_height")
    return Product(
        source=source, format="ICEYE", mission=d.text("satellite_name"),
        mode=d.text("acquisition_mode"), product_type=level,
        polarisation=d.text("polarization", default=""),
        pass_direction=d.text("orbit_direction", default=""), epoch=epoch, orbit=orbit,
        look_side=int(LOOK_LEFT if look == "left" else LOOK_RIGHT),
        wavelength=SPEED_OF_LIGHT / d.positive("carrier_frequency"),
        lines=d.int("number_of_azimuth_samples"), samples=d.int("number_of_range_samples"),
        first_line_time=float(orbit.seconds(d.time("zerodoppler_start_utc"))),
        line_interval=d.positive("azimuth_time_interval"),
        check={"line": c[:, 1] - 1.0, "pixel": c[:, 0] - 1.0, "azimuth_time": nan,
               "slant_range": nan.copy(), "latitude": c[:, 2], "longitude": c[:, 3],
               "height": nan.copy()},
        reference_height=href,
        corrections={"applied": False, "tropo_range_delay": d.float("tropo_range_delay",
                                                                    default=np.nan)},
        notes=["the corners carry no height: checked at avg_scene_height %.4f m" % href],
        **fields)
