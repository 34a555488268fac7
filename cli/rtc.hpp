// SPDX-License-Identifier: MIT
// Radiometric terrain correction for the tool: the beta0 -> gamma0 factor
// of a Sentinel-1 scene over a DEM (the library's geolocate_scene_rtc), as
// a band of layers and as the correction geocode --rtc applies to a beta0
// image in radar geometry before it goes on the map.
#pragma once

#include "scene_record.hpp"

#include <geolocate.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

class rtc_correction {
  public:
    // product: the annotation; dem: the library's record of the DEM (kept by
    // the caller for the correction's life); threads: 0 for every core.
    rtc_correction(const std::string &product, const geolocate_dem &dem, unsigned threads);

    // The factor A_beta / A_gamma at every every-th line and sample (the
    // layers' grid): output rows first .. first + count - 1, samples
    // ceil(samples / every) a row, into out; NaN where the pixel's status
    // is not OK (shadow, off the DEM). With every > 1 the factor is that of
    // the coarse pixel every x every product pixels wide, the areas summed
    // over it.
    void factors(std::size_t every, std::size_t first, std::size_t count, double *out) const;

    // beta0 -> gamma0 in place over image rows first .. first + count - 1 of
    // a beta0 image (the product's full width a row); NaN where the factor
    // is not defined.
    void to_gamma0(std::size_t first, std::size_t count, std::vector<double> &rows) const;

  private:
    scene_of scene_;
    geolocate_dem dem_;
    unsigned threads_;
};

} // namespace cli
