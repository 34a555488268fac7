// SPDX-License-Identifier: MIT
// A Sentinel-1 product's pixel timing: the azimuth time of every line and
// the slant range of every sample, with the product's own rules (stripmap
// SLC lines at a fixed interval, IW/EW SLC bursts each from its own first
// time, GRD samples in ground range through the annotation's polynomials),
// and the inverse, a pixel from radar coordinates.
#pragma once

#include "sentinel1.hpp"

namespace cli {

class pixel_timing {
  public:
    explicit pixel_timing(const sentinel1::annotation &a);

    // Seconds on the orbit's time axis (annotation::seconds) of an image
    // line, integer or fractional.
    double line_time(double line) const;
    // Slant range (m) of a sample of the line seen at time t.
    double sample_range(double sample, double t) const;
    // The fractional pixel of radar coordinates; false (and NaN) outside
    // the image. For bursts, the burst whose centre is nearest in time.
    bool pixel_of(double t, double range, double &line, double &sample) const;

    bool ground_range() const { return ground_range_; }
    double lines() const { return lines_; }
    double samples() const { return samples_; }

  private:
    struct conversion {
        double time, gr0;
        std::vector<double> grsr;
    };
    // The polynomial at t: the record nearest in time.
    void grsr_at(double t, double &gr0, std::vector<double> &c) const;

    double first_time_, interval_, first_range_time_, sampling_rate_, pixel_spacing_;
    double lines_, samples_;
    bool ground_range_;
    double lines_per_burst_;
    std::vector<double> burst_times_;
    std::vector<conversion> conversions_;
};

} // namespace cli
