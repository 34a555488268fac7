// SPDX-License-Identifier: MIT
//
// The time-system entry points: thin wrappers of time_systems.hpp.

#include "geolocate.h"
#include "time_systems.hpp"

using namespace geolocate::detail;

extern "C" {

// Both routines get the offset between two time systems from the same kernel, and write their
// output only when the status is GEOLOCATE_STATUS_OK.
int32_t geolocate_time_offset(int64_t time, int32_t from, int32_t to, int64_t *offset) {
    int64_t d = 0;
    const int32_t st = time_offset(time, from, to, d);
    if (st == GEOLOCATE_STATUS_OK)
        *offset = d;
    return st;
}

int32_t geolocate_time_convert(int64_t time, int32_t from, int32_t to, int64_t *result) {
    int64_t d = 0;
    const int32_t st = time_offset(time, from, to, d);
    // A time of 100 with an offset of 19 gives 119.
    if (st == GEOLOCATE_STATUS_OK)
        *result = time + d;
    return st;
}

} // extern "C"
