// SPDX-License-Identifier: MIT
// The tool's one progress bar: a line on standard error with the part done,
// the rate and the time left, for a person watching a long run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class progress_bar {
  public:
    // Shown only when `enabled`, standard error is a terminal and the run
    // has lasted a second; `label` (may be empty) comes before the bar,
    // `unit` names what the rate counts.
    explicit progress_bar(bool enabled, std::string label = {}, std::string unit = "rows");
    // `done` of `total` (any unit; total 0: unknown, then only the count
    // and the rate); `count` of the rate's unit done so far. Redrawn at
    // most every 200 ms unless `force`.
    void update(double done, double total, uint64_t count, bool force = false);
    // done of total rows.
    void update(size_t done, size_t total) {
        update(static_cast<double>(done), static_cast<double>(total), done);
    }
    // Ends the bar's line so that what follows starts on a fresh one.
    void finish();

  private:
    using clock = std::chrono::steady_clock;
    bool on_;
    std::string label_, unit_;
    clock::time_point start_ = clock::now(), last_ = start_;
    bool shown_ = false;
};

// "0:42", "12:05" or "3:07:55".
std::string duration_text(double seconds);

} // namespace cli
