// SPDX-License-Identifier: MIT
// Radiometric terrain correction for the tool: the beta0 -> gamma0 factor
// of a product's scene over a DEM (the library's geolocate_scene_rtc), as
// a band of layers and as the correction geocode --rtc applies to a beta0
// image in radar geometry before it goes on the map.
#pragma once

#include <geolocate.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

class rtc_correction {
  public:
    // scene: the library's record of the product the caller read (named
    // source in messages), dem: the DEM's; both kept by the caller for the
    // correction's life. threads: 0 for every core.
    rtc_correction(const geolocate_scene &scene, const std::string &source,
                   const geolocate_dem &dem, unsigned threads);

    // The factor A_beta / A_gamma at every every-th line and sample (the
    // layers' grid): output rows first .. first + count - 1, samples
    // ceil(samples / every) a row, into out; NaN where the pixel's status
    // is not OK (shadow, off the DEM). With every > 1 the factor is that of
    // the coarse pixel every x every product pixels wide, the areas summed
    // over it.
    void factors(std::size_t every, std::size_t first, std::size_t count, double *out) const;

    // beta0 -> gamma0 in place over image rows first .. first + count - 1 of
    // a beta0 image (the product's full width a row); NaN where the factor
    // is not defined. The factors of the rows the last call shares with
    // this one are reused (a block's window overlaps the one before).
    void to_gamma0(std::size_t first, std::size_t count, std::vector<double> &rows);

  private:
    geolocate_scene scene_;
    geolocate_dem dem_;
    unsigned threads_;
    std::vector<double> cached_; // the last window's factors
    std::size_t cached_first_ = 0, cached_count_ = 0;
};

} // namespace cli
