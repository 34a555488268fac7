// SPDX-License-Identifier: MIT
//
// The areas of the fuzz target, one source file each; the first byte of an
// input picks the area and the routine (fuzz_main.cpp).
#pragma once

#include "fuzz_support.hpp"

namespace fuzz {

// Vectors, geodetic conversions, radii, the ENU basis, the SCH frame, the
// geolocation of a range sample and the batches (fuzz_geodesy.cpp);
// routine 0 .. 13.
void geodesy(input &in, int routine);
// Orbit interpolation, the Doppler routines, ground to pixel and the image
// (fuzz_range_doppler.cpp); routine 0 .. 5.
void range_doppler(input &in, int routine);
// DEM heights, layers and map to radar (fuzz_terrain.cpp); routine 0 .. 2.
void terrain(input &in, int routine);

} // namespace fuzz
