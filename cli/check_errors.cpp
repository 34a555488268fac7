// SPDX-License-Identifier: MIT
#include "check_errors.hpp"

#include "common.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace cli {

// Measures how far solved ground points lie from reference points and condenses such differences
// into printed statistics. ground_errors produces signed height and unsigned horizontal
// differences per point; error_lines runs these and the caller's time and range differences
// through summarise, which drops non-finite values and works on magnitudes. No state is kept
// between calls.
summary summarise(const std::vector<double> &all) {
    summary s;
    std::vector<double> v;
    for (const double x : all)
        if (std::isfinite(x))
            v.push_back(std::fabs(x));
    // With no finite value both statistics stay 0, which looks the same as perfect agreement.
    if (v.empty())
        return s;
    s.max = *std::max_element(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(mid), v.end());
    s.median = v[mid];
    if (v.size() % 2 == 0) {
        // nth_element leaves nothing larger before mid, so the lower middle value is that part's
        // maximum: 1, 2, 3, 10 gives (3 + 2) / 2 = 2.5.
        const double below = *std::max_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(mid));
        s.median = 0.5 * (s.median + below);
    }
    return s;
}

void ground_errors(std::vector<double> llh, std::vector<double> target,
                   std::vector<double> &horizontal, std::vector<double> &dheight) {
    const ellipsoid_params wgs = from_flattening(wgs84);
    const size_t n = llh.size() / 3;
    std::vector<double> xyz0(3 * n), xyz(3 * n);
    latlon_batch(&wgs, n, xyz0.data(), 3, llh.data(), 3, GEOLOCATE_LLH_TO_XYZ);
    latlon_batch(&wgs, n, xyz.data(), 3, target.data(), 3, GEOLOCATE_LLH_TO_XYZ);
    horizontal.resize(n);
    dheight.resize(n);
    for (size_t k = 0; k < n; ++k) {
        double enu[9];
        enubasis_(&llh[3 * k], &llh[3 * k + 1], enu);
        double d2 = 0.0, up = 0.0;
        for (size_t i = 0; i < 3; ++i) {
            const double d = xyz[3 * k + i] - xyz0[3 * k + i];
            d2 += d * d;
            up += d * enu[6 + i];
        }
        // Rounding can push a nearly vertical difference below zero, hence the clamp. The argument
        // order matters: std::max returns its first argument when that is NaN, so unsolved points
        // stay NaN instead of becoming 0.
        horizontal[k] = std::sqrt(std::max(d2 - up * up, 0.0));
        dheight[k] = target[3 * k + 2] - llh[3 * k + 2];
    }
}

std::string error_lines(const std::string &to_ground, const std::vector<double> &horizontal,
                        const std::vector<double> &dheight, const std::string &to_pixel,
                        const std::vector<double> &dt, const std::vector<double> &dr) {
    const summary h = summarise(horizontal), z = summarise(dheight), t = summarise(dt),
                  r = summarise(dr);
    // Both headings must bring their own newline.
    return fmt::format("{}"
                       "  horizontal  max {:10.4f} m   median {:10.4f} m\n"
                       "  height      max {:10.4f} mm  median {:10.4f} mm\n"
                       "{}"
                       "  azimuth     max {:10.3f} us  median {:10.3f} us\n"
                       "  range       max {:10.3f} mm  median {:10.3f} mm\n",
                       to_ground, h.max, h.median, z.max * 1e3, z.median * 1e3, to_pixel,
                       t.max * 1e6, t.median * 1e6, r.max * 1e3, r.median * 1e3);
}

} // namespace cli
