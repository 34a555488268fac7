// SPDX-License-Identifier: MIT
#include "scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cli {

namespace {

// Converts between image pixels and pairs of azimuth time and slant range. The constructor turns
// the annotation's times into seconds and keeps the burst starts and the ground-to-slant
// polynomials. line_time and sample_range go from pixel to time and range, and pixel_of goes back
// with the same model, so a change to one direction needs the matching change in the other. An
// empty burst list means evenly timed lines.
double horner(const std::vector<double> &c, double x) {
    double y = 0.0;
    for (size_t k = c.size(); k-- > 0;)
        y = y * x + c[k];
    return y;
}

// Stops before c[0], whose derivative is zero. With c = {5, 3, 2} and x = 2 it gives 2 * 2 = 4,
// then 4 * 2 + 3 = 11.
double horner_derivative(const std::vector<double> &c, double x) {
    double y = 0.0;
    for (size_t k = c.size(); k-- > 1;)
        y = y * x + static_cast<double>(k) * c[k];
    return y;
}

} // namespace

pixel_timing::pixel_timing(const sentinel1::annotation &a)
    : first_time_(a.seconds(a.first_line_time)), interval_(a.line_interval),
      first_range_time_(a.first_range_time), sampling_rate_(a.range_sampling_rate),
      pixel_spacing_(a.range_pixel_spacing), lines_(static_cast<double>(a.number_of_lines)),
      samples_(static_cast<double>(a.number_of_samples)), ground_range_(a.product_type == "GRD"),
      lines_per_burst_(static_cast<double>(a.lines_per_burst)) {
    // Ground range products keep the list empty, which sends line_time and pixel_of down their
    // evenly spaced branch.
    if (!ground_range_)
        for (const int64_t t : a.burst_times)
            burst_times_.push_back(a.seconds(t));
    for (const auto &c : a.conversions)
        conversions_.push_back({a.seconds(c.azimuth_time), c.gr0, c.grsr});
}

double pixel_timing::line_time(double line) const {
    if (burst_times_.empty())
        return first_time_ + line * interval_;
    const double last = static_cast<double>(burst_times_.size() - 1);
    const double b = std::clamp(std::floor(line / lines_per_burst_), 0.0, last);
    return burst_times_[static_cast<size_t>(b)] + (line - b * lines_per_burst_) * interval_;
}

// Needs at least one conversion record. On a tie in time the earlier record stays.
void pixel_timing::grsr_at(double t, double &gr0, std::vector<double> &c) const {
    // The record nearest in time: what the product's own geolocation grid
    // uses (to 1e-9 m; interpolating between records is up to 11 m off).
    size_t best = 0;
    for (size_t k = 1; k < conversions_.size(); ++k)
        if (std::fabs(conversions_[k].time - t) < std::fabs(conversions_[best].time - t))
            best = k;
    gr0 = conversions_[best].gr0;
    c = conversions_[best].grsr;
}

double pixel_timing::sample_range(double sample, double t) const {
    if (ground_range_) {
        double gr0;
        std::vector<double> c;
        grsr_at(t, gr0, c);
        // The polynomial takes ground distance from gr0, not from the first sample. t matters only
        // on this branch, to choose the record.
        return horner(c, sample * pixel_spacing_ - gr0);
    }
    return (first_range_time_ + sample / sampling_rate_) * (sentinel1::speed_of_light / 2.0);
}

bool pixel_timing::pixel_of(double t, double range, double &line, double &sample) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Set first, so every false return leaves both outputs NaN; they are filled only once line and
    // sample have both passed.
    line = sample = nan;
    if (!std::isfinite(t) || !std::isfinite(range))
        return false;
    double l;
    if (burst_times_.empty()) {
        l = (t - first_time_) / interval_;
    } else {
        size_t best = 0;
        double best_d = std::numeric_limits<double>::infinity();
        for (size_t b = 0; b < burst_times_.size(); ++b) {
            // Where bursts overlap in time, the one whose middle is nearest wins. For 1500 lines
            // the middle lies 749.5 intervals after the start.
            const double centre = burst_times_[b] + 0.5 * (lines_per_burst_ - 1.0) * interval_;
            const double d = std::fabs(t - centre);
            if (d < best_d) {
                best_d = d;
                best = b;
            }
        }
        const double within = (t - burst_times_[best]) / interval_;
        // A time in a gap between bursts belongs to no line.
        if (within < -0.5 || within > lines_per_burst_ - 0.5)
            return false;
        l = static_cast<double>(best) * lines_per_burst_ + within;
    }
    double s;
    if (ground_range_) {
        // Newton on the ground-to-slant polynomial, from the near edge.
        double gr0;
        std::vector<double> c;
        grsr_at(t, gr0, c);
        // The search starts at mid-swath, shifted by gr0 into the polynomial's own variable.
        double x = 0.5 * samples_ * pixel_spacing_ - gr0;
        for (int k = 0; k < 30; ++k) {
            const double step = (horner(c, x) - range) / horner_derivative(c, x);
            x -= step;
            // A zero derivative makes the step infinite or NaN and ends up here.
            if (!std::isfinite(x))
                return false;
            if (std::fabs(step) < 1e-9)
                break;
        }
        s = (x + gr0) / pixel_spacing_;
    } else {
        s = (range * (2.0 / sentinel1::speed_of_light) - first_range_time_) * sampling_rate_;
    }
    // Whole numbers are pixel centres, so the image reaches half a pixel beyond its first and last
    // ones.
    if (l < -0.5 || l > lines_ - 0.5 || s < -0.5 || s > samples_ - 0.5)
        return false;
    line = l;
    sample = s;
    return true;
}

} // namespace cli
