// SPDX-License-Identifier: MIT
//
// libFuzzer target over every exported routine. The first byte picks a
// routine; the rest supplies its arguments: doubles drawn either from a
// table of awkward values (NaN, infinities, signed zeros, subnormals, the
// extremes, e2 at and beyond 1, Earth-sized lengths) or as raw bits, and
// direction codes and look sides as any 32-bit integer.
//
// Beyond crashes and sanitizer reports, each call is checked for:
//   - writes outside its outputs: every output lies in a buffer with guard
//     values on both sides (and between strided samples);
//   - writes into its inputs;
//   - unknown direction codes writing nothing;
//   - finite outputs where the routine promises them: finite inputs inside
//     the domain (0 <= e2 < 1, a > 0) and small enough that no intermediate
//     overflows or underflows (the bounds are stated at each check);
//   - the batch entry points agreeing with the single-sample ones, and
//     geolocate_wrapper with geolocate_.
// The range-Doppler routines get state vectors of any count (below, at and
// above GEOLOCATE_ORBIT_MIN_POINTS) with sorted, unsorted, duplicate or NaN
// times, or a circular orbit built here from a few bytes; on top of the
// checks above: every status as the header defines it (NaN outputs where
// it says so, nothing written by geolocate_orbit_interpolate on an error),
// the batch and image forms against the single calls (bit for bit; the
// radar-coordinates batch within its stated tolerance), the wrapper against
// geolocate_doppler_, and for the circular orbit finite results with status
// OK, the pixel at its range, height and Doppler, and the round trip
// ground -> pixel back to the time and range it was made from.
// The terrain routines get DEMs of 2x2 to 6x6 nodes (and fewer than 2 rows
// or columns, which must be refused) with signed, huge or subnormal
// spacings, NaN and no-data nodes and grids across the antimeridian, or the
// whole globe at one height; radar grids with every-line, shared or odd
// range strides; the orbits above. On top of the guards and unwritten
// inputs: every status as the header defines it (NaN layers where not OK,
// a point outside or on a hole never a height), the bilinear value inside a
// cell, every solved pixel on the DEM, any split of the lines (with any
// layers null) or of the map rows giving the same bits as one call, and
// over a flat DEM under the circular orbit, the layers equal to the
//
// One source file per area of the API (fuzz_geodesy.cpp,
// fuzz_range_doppler.cpp, fuzz_terrain.cpp), over the shared input and
// checks of fuzz_support.hpp and the orbits of fuzz_orbits.hpp.
#include "fuzz_areas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::input in(data, size);
    fuzz::check(geolocate_version() == GEOLOCATE_VERSION, "geolocate_version",
                "not the header's");
    // One byte picks the routine: below 224 as byte % 14 (the routines
    // before the range-Doppler ones, so that their seeds keep their
    // meaning), from 224 on as (byte - 224) % 9: the six range-Doppler
    // routines, then the three terrain ones.
    const uint8_t pick = in.fdp.ConsumeIntegral<uint8_t>();
    if (pick >= 224) {
        const int k = (pick - 224) % 9;
        if (k < 6)
            fuzz::range_doppler(in, k);
        else
            fuzz::terrain(in, k - 6);
        return 0;
    }
    fuzz::geodesy(in, pick % 14);
    return 0;
}
