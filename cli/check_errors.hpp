// SPDX-License-Identifier: MIT
// What grid checks of a product share: the distance of solved ground points
// from the product's own, and the summary of such differences.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct summary {
    double max = 0.0, median = 0.0;
};

// Of the finite values' magnitudes: a point that found no solution is NaN
// and is counted apart.
summary summarise(const std::vector<double> &all);

// The difference of each solved point (target: latitude, longitude in rad,
// height in m; packed by 3) from the product's (llh, the same), both on
// WGS84: the horizontal part of the ECEF difference (less its component
// along the normal at the product's point) and the height, in m.
void ground_errors(std::vector<double> llh, std::vector<double> target,
                   std::vector<double> &horizontal, std::vector<double> &dheight);

// The four lines of statistics, headed by what each way did: horizontal and
// height after "pixel to ground", azimuth time and slant range after "ground
// to pixel".
std::string error_lines(const std::string &to_ground, const std::vector<double> &horizontal,
                        const std::vector<double> &dheight, const std::string &to_pixel,
                        const std::vector<double> &dt, const std::vector<double> &dr);

} // namespace cli
