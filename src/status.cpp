// SPDX-License-Identifier: MIT
//
// The one status space: each GEOLOCATE_STATUS_ code's sentence, and the
// translation of the older families' codes into it. The Python package and
// the tool read their tables from here (geolocate_status_text).

#include "geolocate.h"

#include <array>

namespace {

// Gives each status code a fixed English sentence by table lookup, and folds the codes of the
// separate families into that one status space by a switch on the family and then on the code. A
// family's code goes through geolocate_status_of first, and the result can then index the
// sentences. Nothing here changes after start-up, so calls need no order. The sentences must stand
// in the numeric order of the GEOLOCATE_STATUS_ constants; an entry too many does not compile, but
// one too few leaves a null pointer at the end.
constexpr std::array<const char *, GEOLOCATE_STATUS_COUNT> texts = {
    "ok",
    "the time is outside the orbit's span",
    "the point leaves the DEM",
    "the point lands on a DEM cell without a height",
    "the range does not reach the ground",
    "the iteration did not converge",
    "the orbit cannot be interpolated",
    "the geometry is degenerate",
    "an input is not finite or outside its domain",
    "the point is on the side the radar does not look at",
    "the point is outside the image",
    "the scene record is unusable",
    "the pixel is in radar shadow",
    "computed from an extrapolated orbit",
};

} // namespace

extern "C" {

const char *geolocate_status_text(int32_t code) {
    // The test for a negative code must come before the cast below, which would turn -1 into a
    // huge index.
    if (code < 0 || code >= GEOLOCATE_STATUS_COUNT)
        return "unknown status";
    return texts[static_cast<std::size_t>(code)];
}

int32_t geolocate_status_of(int32_t family, int32_t code) {
    switch (family) {
    // Both families share this switch, so the image-only codes must differ in value from the
    // height codes, or the case labels would clash.
    case GEOLOCATE_FAMILY_HEIGHT:
    case GEOLOCATE_FAMILY_IMAGE:
        switch (code) {
        case GEOLOCATE_HEIGHT_OK:
            return GEOLOCATE_STATUS_OK;
        case GEOLOCATE_HEIGHT_NO_SOLUTION:
            return GEOLOCATE_STATUS_NO_SOLUTION;
        case GEOLOCATE_HEIGHT_DEGENERATE:
            return GEOLOCATE_STATUS_DEGENERATE;
        case GEOLOCATE_HEIGHT_NOT_CONVERGED:
            return GEOLOCATE_STATUS_NOT_CONVERGED;
        case GEOLOCATE_IMAGE_OUTSIDE_ORBIT:
            // Under the height family this code has no meaning and falls through to the final
            // return.
            if (family == GEOLOCATE_FAMILY_IMAGE)
                return GEOLOCATE_STATUS_OUTSIDE_ORBIT;
            break;
        case GEOLOCATE_IMAGE_BAD_ORBIT:
            if (family == GEOLOCATE_FAMILY_IMAGE)
                return GEOLOCATE_STATUS_BAD_ORBIT;
            break;
        default:
            break;
        }
        break;
    case GEOLOCATE_FAMILY_ORBIT:
        switch (code) {
        case GEOLOCATE_ORBIT_OK:
            return GEOLOCATE_STATUS_OK;
        case GEOLOCATE_ORBIT_OUTSIDE_SPAN:
            return GEOLOCATE_STATUS_OUTSIDE_ORBIT;
        // Both faults become one status, so the caller can no longer tell them apart.
        case GEOLOCATE_ORBIT_TOO_FEW_VECTORS:
        case GEOLOCATE_ORBIT_BAD_TIMES:
            return GEOLOCATE_STATUS_BAD_ORBIT;
        default:
            break;
        }
        break;
    case GEOLOCATE_FAMILY_RADAR:
        switch (code) {
        case GEOLOCATE_RADAR_OK:
            return GEOLOCATE_STATUS_OK;
        case GEOLOCATE_RADAR_OUTSIDE_SPAN:
            return GEOLOCATE_STATUS_OUTSIDE_ORBIT;
        case GEOLOCATE_RADAR_NOT_CONVERGED:
            return GEOLOCATE_STATUS_NOT_CONVERGED;
        case GEOLOCATE_RADAR_BAD_ORBIT:
            return GEOLOCATE_STATUS_BAD_ORBIT;
        case GEOLOCATE_RADAR_BAD_INPUT:
            return GEOLOCATE_STATUS_BAD_INPUT;
        default:
            break;
        }
        break;
    case GEOLOCATE_FAMILY_DEM:
        switch (code) {
        case GEOLOCATE_DEM_OK:
            return GEOLOCATE_STATUS_OK;
        case GEOLOCATE_DEM_OUTSIDE:
            return GEOLOCATE_STATUS_OUTSIDE_DEM;
        case GEOLOCATE_DEM_NO_DATA:
            return GEOLOCATE_STATUS_NO_DATA;
        default:
            break;
        }
        break;
    case GEOLOCATE_FAMILY_TERRAIN:
        // The terrain codes are this space's values.
        if (code >= 0 && code < GEOLOCATE_STATUS_COUNT)
            return code;
        // A negative code, or one equal to GEOLOCATE_STATUS_COUNT, ends up here.
        break;
    default:
        break;
    }
    // Reached for an unknown family or an unmatched code, so this result can also mean that the
    // translation itself failed.
    return GEOLOCATE_STATUS_BAD_INPUT;
}

} // extern "C"
